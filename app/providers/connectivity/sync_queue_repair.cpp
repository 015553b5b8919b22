#include <algorithm>
#include <map>
#include <unordered_set>

#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/back_office/back_office.h"
#include "providers/connectivity/connectivity.h"
#include "providers/controller_context.h"
#include "providers/suppliers/supplier_payment_payload.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

// How the queue knows an entity: the type in lower case, a colon, the id (other spellings of a type stay apart).
std::string syncEntityKey(const std::string& entityType, const std::string& entityId) {
    return text::asciiLower(entityType) + ":" + entityId;
}

// Collects the tasks of one repair: at most one per unknown key, with consecutive sequence numbers.
class RepairQueue {
public:
    RepairQueue(SyncCoordinator& coordinator, std::unordered_set<std::string> known)
        : _coordinator(coordinator), _known(std::move(known)), _sequence(coordinator.nextPendingSequenceNumber()) {}

    bool knows(const std::string& entityType, const std::string& entityId) const {
        return _known.contains(syncEntityKey(entityType, entityId));
    }
    void add(const std::string& entityId, const std::string& entityType, SyncOperation operation,
             const JsonMap& payload) {
        if (!_known.insert(syncEntityKey(entityType, entityId)).second) return;
        tasks.push_back(_coordinator.preparePendingTask(entityId, entityType, operation, payload, _sequence++));
    }

    std::vector<SyncTask> tasks;

private:
    SyncCoordinator& _coordinator;
    std::unordered_set<std::string> _known;
    std::int64_t _sequence;
};

}  // namespace

int Connectivity::repairMissingLocalSyncTasks() {
    const SyncContext& scope = _context.syncContext;
    const ScopeFilter filter{
        .branchId = scope.branchId, .deviceId = scope.deviceId, .storeId = scope.storeId, .tenantId = scope.tenantId};
    PosRepository& repository = *_context.repository;
    std::unordered_set<std::string> known;
    for (const SyncTask& task : repository.listSyncTasks(scope.branchId, scope.deviceId, scope.storeId, scope.tenantId)) {
        known.insert(syncEntityKey(task.entityType, task.entityId));
    }
    for (const SyncedSyncTaskRecord& synced :
         repository.listSyncedSyncTasks(scope.branchId, scope.deviceId, scope.storeId, scope.tenantId)) {
        known.insert(syncEntityKey(synced.entityType, synced.entityId));
    }
    RepairQueue queue(*_context.syncCoordinator, std::move(known));
    const auto create = SyncOperation::create;

    queue.add(_context.storeProfile.id, "store", create, _context.storeProfile.toMap());
    const SystemSettings& settings = _backOffice.systemSettings();
    queue.add(settings.id, "systemSettings", create, settings.toMap());
    if (_repairSources.categories) {
        for (const Category& category : _repairSources.categories()) {
            queue.add(category.id, "category", create,
                      JsonMap{{"id", category.id},
                              {"name", category.name},
                              {"tenantId", scope.tenantId},
                              {"storeId", scope.storeId},
                              {"branchId", scope.branchId},
                              {"deviceId", scope.deviceId}});
        }
    }
    if (_repairSources.unitTypes) {
        for (const UnitType& unit : _repairSources.unitTypes()) {
            queue.add(unit.id, "unit_type", create,
                      JsonMap{{"id", unit.id},
                              {"name", unit.name},
                              {"tenantId", scope.tenantId},
                              {"storeId", scope.storeId},
                              {"branchId", scope.branchId},
                              {"deviceId", scope.deviceId},
                              {"isStockTrackedByDefault", unit.isStockTrackedByDefault ? 1 : 0}});
        }
    }
    if (_repairSources.staff) {
        for (const auto& [id, payload] : _repairSources.staff()) queue.add(id, "user", create, payload);
    }
    if (_repairSources.products) {
        for (const Product& product : _repairSources.products()) queue.add(product.id, "product", create, product.toMap());
    }
    if (_repairSources.customers) {
        for (const Customer& customer : _repairSources.customers()) {
            queue.add(customer.id, "customer", create, customer.toMap());
        }
    }
    for (const SessionRecord& session : repository.listSessions(scope.deviceId, scope.storeId, scope.tenantId, scope.branchId)) {
        queue.add(session.id, "session", create, session.toMap());
    }
    for (const CashMovement& movement : repository.listCashMovements(filter)) {
        queue.add(movement.id, "cash_movement", create, movement.toMap());
    }
    std::map<std::string, Purchase> orders;
    for (const Purchase& order : repository.listPurchases(filter)) {
        queue.add(order.id, "purchase", create, order.toMap());
        orders.emplace(order.id, order);
    }
    for (const StockMovement& movement : repository.listStockMovements(filter)) {
        queue.add(movement.id, "stock_movement", create, movement.toMap());
    }
    std::vector<SupplierPayment> payments =
        repository.listSupplierPayments(scope.branchId, scope.storeId, scope.tenantId, scope.deviceId);
    std::sort(payments.begin(), payments.end(), [](const SupplierPayment& a, const SupplierPayment& b) {
        return a.occurredAt != b.occurredAt ? a.occurredAt < b.occurredAt : a.id < b.id;
    });
    // Each order's running total carries from one payment to the next whether or not the payment is queued.
    std::map<std::string, std::int64_t> paidSoFar;
    std::map<std::string, std::int64_t> returnCredits;
    for (const SupplierPayment& payment : payments) {
        const auto order = orders.find(payment.purchaseId);
        if (order == orders.end() || order->second.status != PurchaseStatus::received) continue;
        if (!returnCredits.contains(order->first)) {
            returnCredits[order->first] = repository.supplierReturnCreditMinorForPurchase(order->second);
        }
        const std::int64_t amount = money::roundedMinorUnits(payment.amount);
        const std::int64_t gross = purchaseGrossMinor(order->second);
        std::int64_t& paid = paidSoFar[order->first];
        const PayableFigures figures{.gross = gross,
                                     .returnCredit = returnCredits[order->first],
                                     .paidBefore = paid,
                                     .outstandingBefore = gross - returnCredits[order->first] - paid};
        queue.add(payment.id, "supplier_payment", create, supplierPaymentPayload(payment, figures, amount));
        paid += amount;
    }
    for (const Sale& sale : repository.listUnsyncedSales(filter)) {
        if (queue.knows("sale", sale.id)) continue;
        queue.add(sale.id, "sale", sale.originalSaleId ? SyncOperation::update : create, sale.toMap());
    }

    if (queue.tasks.empty()) return 0;
    repository.commitScopedMutationBatch(ScopedMutationBatch{.syncTasks = queue.tasks});
    return static_cast<int>(queue.tasks.size());
}

}  // namespace pos
