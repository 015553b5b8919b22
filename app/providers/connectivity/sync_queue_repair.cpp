#include <algorithm>
#include <map>
#include <utility>
#include <unordered_set>

#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "data_local/outbox/known_sync_entity_keys.h"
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

// Collects the tasks of one repair: at most one per unknown key, with consecutive sequence numbers. Payloads are
// built only for the records queued.
class RepairQueue {
public:
    RepairQueue(SyncCoordinator& coordinator, const KnownSyncEntityKeys& known)
        : _coordinator(coordinator), _known(known), _sequence(coordinator.nextPendingSequenceNumber()) {}

    // Queues the record when the outbox does not know its key.
    template <class Payload>
    void add(const std::string& entityId, const std::string& entityType, SyncOperation operation,
             Payload&& payload) {
        if (_known.contains(entityType, entityId)) return;
        addUnknown(entityId, entityType, operation, std::forward<Payload>(payload));
    }
    // Queues a record the store already found unknown, unless this repair queued its key.
    template <class Payload>
    void addUnknown(const std::string& entityId, const std::string& entityType, SyncOperation operation,
                    Payload&& payload) {
        if (!_queued.insert(syncEntityKey(entityType, entityId)).second) return;
        tasks.push_back(_coordinator.preparePendingTask(entityId, entityType, operation, payload(), _sequence++));
    }

    std::vector<SyncTask> tasks;

private:
    SyncCoordinator& _coordinator;
    const KnownSyncEntityKeys& _known;
    std::unordered_set<std::string> _queued;
    std::int64_t _sequence;
};

}  // namespace

int Connectivity::repairMissingLocalSyncTasks() {
    const SyncContext& scope = _context.syncContext;
    const ScopeFilter filter{
        .branchId = scope.branchId, .deviceId = scope.deviceId, .storeId = scope.storeId, .tenantId = scope.tenantId};
    PosRepository& repository = *_context.repository;
    const KnownSyncEntityKeys known(repository.store(), filter);
    RepairQueue queue(*_context.syncCoordinator, known);
    const auto create = SyncOperation::create;
    // The records of a large table are read only when the store finds some of them unknown.
    const auto eachUnknown = [&](SyncEntitySource source, const std::string& entityType, const auto& list,
                                 const auto& payloadOf) {
        const std::unordered_set<std::string> unknown = known.unknownIds(source, entityType);
        if (unknown.empty()) return;
        for (const auto& record : list()) {
            if (!unknown.contains(record.id)) continue;
            queue.addUnknown(record.id, entityType, create, [&] { return payloadOf(record); });
        }
    };

    queue.add(_context.storeProfile.id, "store", create, [&] { return _context.storeProfile.toMap(); });
    const SystemSettings& settings = _backOffice.systemSettings();
    queue.add(settings.id, "systemSettings", create, [&] { return settings.toMap(); });
    if (_repairSources.categories) {
        for (const Category& category : _repairSources.categories()) {
            queue.add(category.id, "category", create, [&] {
                return JsonMap{{"id", category.id},
                               {"name", category.name},
                               {"tenantId", scope.tenantId},
                               {"storeId", scope.storeId},
                               {"branchId", scope.branchId},
                               {"deviceId", scope.deviceId}};
            });
        }
    }
    if (_repairSources.unitTypes) {
        for (const UnitType& unit : _repairSources.unitTypes()) {
            queue.add(unit.id, "unit_type", create, [&] {
                return JsonMap{{"id", unit.id},
                               {"name", unit.name},
                               {"tenantId", scope.tenantId},
                               {"storeId", scope.storeId},
                               {"branchId", scope.branchId},
                               {"deviceId", scope.deviceId},
                               {"isStockTrackedByDefault", unit.isStockTrackedByDefault ? 1 : 0}};
            });
        }
    }
    if (_repairSources.staff) {
        for (const auto& [id, payload] : _repairSources.staff()) {
            queue.add(id, "user", create, [&] { return payload; });
        }
    }
    if (_repairSources.products) {
        eachUnknown(SyncEntitySource::products, "product", _repairSources.products,
                    [](const Product& product) { return product.toMap(); });
    }
    if (_repairSources.customers) {
        eachUnknown(SyncEntitySource::customers, "customer", _repairSources.customers,
                    [](const Customer& customer) { return customer.toMap(); });
    }
    eachUnknown(
        SyncEntitySource::sessions, "session",
        [&] { return repository.listSessions(scope.deviceId, scope.storeId, scope.tenantId, scope.branchId); },
        [](const SessionRecord& session) { return session.toMap(); });
    eachUnknown(
        SyncEntitySource::cashMovements, "cash_movement", [&] { return repository.listCashMovements(filter); },
        [](const CashMovement& movement) { return movement.toMap(); });
    // Every order stays at hand: the supplier payments' running totals need them whether queued or not.
    std::map<std::string, Purchase> orders;
    {
        const std::unordered_set<std::string> unknown = known.unknownIds(SyncEntitySource::purchases, "purchase");
        for (const Purchase& order : repository.listPurchases(filter)) {
            if (unknown.contains(order.id)) queue.addUnknown(order.id, "purchase", create, [&] { return order.toMap(); });
            orders.emplace(order.id, order);
        }
    }
    eachUnknown(
        SyncEntitySource::stockMovements, "stock_movement", [&] { return repository.listStockMovements(filter); },
        [](const StockMovement& movement) { return movement.toMap(); });
    std::vector<SupplierPayment> payments =
        repository.listSupplierPayments(scope.branchId, scope.storeId, scope.tenantId, scope.deviceId);
    std::sort(payments.begin(), payments.end(), [](const SupplierPayment& a, const SupplierPayment& b) {
        return a.occurredAt != b.occurredAt ? a.occurredAt < b.occurredAt : a.id < b.id;
    });
    const std::unordered_set<std::string> unknownPayments =
        payments.empty() ? std::unordered_set<std::string>{}
                         : known.unknownIds(SyncEntitySource::supplierPayments, "supplier_payment");
    // Each order's running total carries from one payment to the next whether or not the payment is queued.
    std::map<std::string, std::int64_t> paidSoFar;
    std::map<std::string, std::int64_t> returnCredits;
    for (const SupplierPayment& payment : payments) {
        const auto order = orders.find(payment.purchaseId);
        if (order == orders.end() || order->second.status != PurchaseStatus::received) continue;
        const std::int64_t amount = money::roundedMinorUnits(payment.amount);
        std::int64_t& paid = paidSoFar[order->first];
        if (unknownPayments.contains(payment.id)) {
            queue.addUnknown(payment.id, "supplier_payment", create, [&] {
                if (!returnCredits.contains(order->first)) {
                    returnCredits[order->first] = repository.supplierReturnCreditMinorForPurchase(order->second);
                }
                const std::int64_t gross = purchaseGrossMinor(order->second);
                const PayableFigures figures{.gross = gross,
                                             .returnCredit = returnCredits[order->first],
                                             .paidBefore = paid,
                                             .outstandingBefore = gross - returnCredits[order->first] - paid};
                return supplierPaymentPayload(payment, figures, amount);
            });
        }
        paid += amount;
    }
    for (const Sale& sale : repository.listUnsyncedSales(filter)) {
        queue.add(sale.id, "sale", sale.originalSaleId ? SyncOperation::update : create, [&] { return sale.toMap(); });
    }

    if (queue.tasks.empty()) return 0;
    repository.commitScopedMutationBatch(ScopedMutationBatch{.syncTasks = queue.tasks});
    return static_cast<int>(queue.tasks.size());
}

}  // namespace pos
