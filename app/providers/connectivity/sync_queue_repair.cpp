/*
 * Finds local records the outbox knows nothing of and queues a task for each, so that they reach
 * the sync partner after all. One entry point does its lookups on the calling thread. The other
 * reads a snapshot on a pool thread and then corrects the findings for what changed meanwhile.
 * Both hand their knowledge as two callbacks to queueUnknownRecords, which builds the payloads and
 * commits the tasks in a single batch. The entity type strings must agree throughout, because
 * outbox keys are made from type and id.
 */
#include <SQLiteCpp/Database.h>
#include <qcoro/qcorofuture.h>

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core_domain/value_objects/money.h"
#include "data_local/outbox/known_sync_entity_keys.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/snapshot_connection.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/back_office/back_office.h"
#include "providers/connectivity/connectivity.h"
#include "providers/controller_context.h"
#include "providers/suppliers/supplier_payment_payload.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

// What a repair knows of the outbox: whether a key is known, and which ids of a source table are not.
struct Connectivity::RepairKnowledge {
    // Answers for one record at a time; used for the store, the settings and the short lists.
    std::function<bool(std::string_view entityType, const std::string& entityId)> known;
    // Answers for a whole table at once, so large tables need no lookup per record.
    std::function<std::unordered_set<std::string>(SyncEntitySource source, std::string_view entityType)> unknownIds;
};

namespace {

// Collects the tasks of one repair: at most one per unknown key, with consecutive sequence numbers. Payloads are
// built only for the records queued.
class RepairQueue {
public:
    // The next sequence number is read once and then counted up here. No other task may be queued
    // before this repair's batch is committed, or numbers would be used twice.
    explicit RepairQueue(SyncCoordinator& coordinator)
        : _coordinator(coordinator), _sequence(coordinator.nextPendingSequenceNumber()) {}

    // Queues a record found unknown, unless this repair queued its key already.
    template <class Payload>
    void add(const std::string& entityId, const std::string& entityType, SyncOperation operation, Payload&& payload) {
        // A duplicate returns before its payload is built and before a number is taken. With 41
        // next, records A, A and B become tasks 41 and 42, with no gap.
        if (!_queued.insert(syncEntityKey(entityType, entityId)).second) return;
        tasks.push_back(_coordinator.preparePendingTask(entityId, entityType, operation, payload(), _sequence++));
    }

    std::vector<SyncTask> tasks;

private:
    SyncCoordinator& _coordinator;
    std::unordered_set<std::string> _queued;
    std::int64_t _sequence;
};

// Pairs each table with the entity type its tasks carry. The types must match those used in
// queueUnknownRecords, or the ids found here would be tested under different keys. The pool thread
// calls this too, which is sound because a local static is initialised once and only read
// afterwards.
const std::vector<std::pair<SyncEntitySource, std::string>>& repairSources() {
    static const std::vector<std::pair<SyncEntitySource, std::string>> sources = {
        {SyncEntitySource::products, "product"},
        {SyncEntitySource::customers, "customer"},
        {SyncEntitySource::sessions, "session"},
        {SyncEntitySource::cashMovements, "cash_movement"},
        {SyncEntitySource::purchases, "purchase"},
        {SyncEntitySource::stockMovements, "stock_movement"},
        {SyncEntitySource::supplierPayments, "supplier_payment"},
        {SyncEntitySource::sales, "sale"}};
    return sources;
}

// Whatever a read on its own thread hands back: its findings or its failure.
struct RepairRead {
    // Without an error, this can still be empty when the read ended with no findings; the caller
    // then gives up the repair.
    std::optional<UnknownSyncEntities> found{};
    std::exception_ptr error{};
};

}  // namespace

// A source that is not set gives an empty list, so its records are left out of this repair.
Connectivity::RepairLists Connectivity::repairLists() const {
    RepairLists lists;
    if (_repairSources.categories) lists.categories = _repairSources.categories();
    if (_repairSources.unitTypes) lists.unitTypes = _repairSources.unitTypes();
    if (_repairSources.staff) lists.staff = _repairSources.staff();
    return lists;
}

// Reads and queues without suspending, so nothing on this thread can change the outbox between
// lookup and commit. Returns the number of tasks queued.
int Connectivity::repairMissingLocalSyncTasks() {
    const SyncContext& scope = _context.syncContext;
    const KnownSyncEntityKeys known(
        _context.store->connection(),
        {.branchId = scope.branchId, .deviceId = scope.deviceId, .storeId = scope.storeId, .tenantId = scope.tenantId});
    return queueUnknownRecords(
        repairLists(),
        {.known = [&](std::string_view type, const std::string& id) { return known.contains(type, id); },
         .unknownIds = [&](SyncEntitySource source, std::string_view type) { return known.unknownIds(source, type); }});
}

// Takes the scope, lists and keys on the calling thread, reads on another one, then checks and
// queues back here. No value means the result was dropped because the owner was gone, the scope
// had changed or the read found nothing to report. A read error is rethrown to the caller.
QCoro::Task<std::optional<int>> Connectivity::repairMissingLocalSyncTasksAside() {
    // A copy, so that it can be compared with the live scope after the await.
    const SyncContext scope = _context.syncContext;
    const ScopeFilter filter{
        .branchId = scope.branchId, .deviceId = scope.deviceId, .storeId = scope.storeId, .tenantId = scope.tenantId};
    const RepairLists lists = repairLists();
    // Records held in memory are asked about by key; the large tables are covered by
    // repairSources().
    std::vector<std::pair<std::string, std::string>> keys = {{"store", _context.storeProfile.id},
                                                             {"systemSettings", _backOffice.systemSettings().id}};
    for (const Category& category : lists.categories) keys.emplace_back("category", category.id);
    for (const UnitType& unit : lists.unitTypes) keys.emplace_back("unit_type", unit.id);
    for (const auto& [id, payload] : lists.staff) keys.emplace_back("user", id);
    auto connection = std::make_shared<SnapshotConnection>(_context.store->databasePath());
    // The connection is shared between this member and the thread's call, so it lives until the
    // read is over even if the member is reset first.
    _repairRead = connection;
    const std::shared_ptr<bool> alive = _alive;
    // Not a coroutine: everything the thread uses is copied into its call.
    QFuture<RepairRead> reading = QtConcurrent::run([connection, filter, keys]() -> RepairRead {
        // Failures travel back as a value, so they can be rethrown after the checks on the calling
        // thread.
        try {
            return {.found = connection->run([&](SQLite::Database& db) {
                return findUnknownSyncEntities(db, filter, keys, repairSources());
            })};
        } catch (...) {
            return {.error = std::current_exception()};
        }
    });
    RepairRead read = co_await reading;
    // Comes before any use of a member, since the object may have been destroyed during the read.
    if (!*alive) co_return std::nullopt;
    // Another repair may have put its own connection here in the meantime, and that one must stay.
    if (_repairRead == connection) _repairRead.reset();
    // Findings for the old scope would queue records under the new one's ids, so they are dropped,
    // as is any error from that read.
    if (_context.isDisposed() || _context.syncContext != scope) co_return std::nullopt;
    if (read.error) std::rethrow_exception(read.error);
    if (!read.found) co_return std::nullopt;
    const UnknownSyncEntities& found = *read.found;
    // Tasks queued or acknowledged since the read: their keys are known now.
    const std::unordered_set<std::string> learned =
        syncEntityKeysAfter(_context.store->connection(), found.newestSequence);
    // The store profile and the settings are read afresh when queueing, so their ids may differ
    // from those the read was asked about. This set shows which answers exist.
    std::unordered_set<std::string> asked;
    for (const auto& [type, id] : keys) asked.insert(syncEntityKey(type, id));
    co_return queueUnknownRecords(
        lists, {.known =
                    [&](std::string_view type, const std::string& id) {
                        // A key the read was not asked about waits for the next repair rather than risk a second task.
                        const std::string key = syncEntityKey(type, id);
                        // Answering true means "do not queue". A record is queued only if the read
                        // was asked about it, did not find it, and nothing has been queued for it
                        // since.
                        return !asked.contains(key) || found.knownKeys.contains(key) || learned.contains(key);
                    },
                .unknownIds =
                    [&](SyncEntitySource source, std::string_view type) {
                        const auto ids = found.unknownIds.find(source);
                        std::unordered_set<std::string> unknown =
                            ids == found.unknownIds.end() ? std::unordered_set<std::string>{} : ids->second;
                        // Takes out what was queued during the read. If sales a, b and c were
                        // unknown and b has since been queued, only a and c remain.
                        std::erase_if(unknown,
                                      [&](const std::string& id) { return learned.contains(syncEntityKey(type, id)); });
                        return unknown;
                    }});
}

// Runs without an await, so the knowledge, the sequence numbers and the commit belong to the same
// state of the outbox. Records are handled in a fixed order, with the store first and sales last,
// and that order sets their sequence numbers.
int Connectivity::queueUnknownRecords(const RepairLists& lists, const RepairKnowledge& knowledge) {
    const SyncContext& scope = _context.syncContext;
    const ScopeFilter filter{
        .branchId = scope.branchId, .deviceId = scope.deviceId, .storeId = scope.storeId, .tenantId = scope.tenantId};
    PosRepository& repository = *_context.repository;
    RepairQueue queue(*_context.syncCoordinator);
    const auto create = SyncOperation::create;
    // The payload is passed as a function, so a known record costs a lookup and no map.
    const auto addIfUnknown = [&](const std::string& id, const std::string& type, const auto& payload) {
        if (!knowledge.known(type, id)) queue.add(id, type, create, payload);
    };
    // The records of a large table are read only when the store finds some of them unknown.
    const auto eachUnknown = [&](SyncEntitySource source, const std::string& entityType, const auto& list,
                                 const auto& payloadOf) {
        const std::unordered_set<std::string> unknown = knowledge.unknownIds(source, entityType);
        if (unknown.empty()) return;
        for (const auto& record : list()) {
            if (unknown.contains(record.id))
                queue.add(record.id, entityType, create, [&] { return payloadOf(record); });
        }
    };

    addIfUnknown(_context.storeProfile.id, "store", [&] { return _context.storeProfile.toMap(); });
    const SystemSettings& settings = _backOffice.systemSettings();
    addIfUnknown(settings.id, "systemSettings", [&] { return settings.toMap(); });
    for (const Category& category : lists.categories) {
        addIfUnknown(category.id, "category", [&] {
            return JsonMap{{"id", category.id},        {"name", category.name},      {"tenantId", scope.tenantId},
                           {"storeId", scope.storeId}, {"branchId", scope.branchId}, {"deviceId", scope.deviceId}};
        });
    }
    for (const UnitType& unit : lists.unitTypes) {
        addIfUnknown(unit.id, "unit_type", [&] {
            return JsonMap{{"id", unit.id},
                           {"name", unit.name},
                           {"tenantId", scope.tenantId},
                           {"storeId", scope.storeId},
                           {"branchId", scope.branchId},
                           {"deviceId", scope.deviceId},
                           {"isStockTrackedByDefault", unit.isStockTrackedByDefault ? 1 : 0}};
        });
    }
    for (const auto& [id, payload] : lists.staff) addIfUnknown(id, "user", [&staff = payload] { return staff; });
    // An unset source is skipped before the lookup, because eachUnknown would otherwise call an
    // empty function.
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
        // Does not use eachUnknown, which skips reading the list when nothing is unknown; the
        // orders are needed below in either case.
        const std::unordered_set<std::string> unknown = knowledge.unknownIds(SyncEntitySource::purchases, "purchase");
        for (const Purchase& order : repository.listPurchases(filter)) {
            if (unknown.contains(order.id)) queue.add(order.id, "purchase", create, [&] { return order.toMap(); });
            orders.emplace(order.id, order);
        }
    }
    eachUnknown(
        SyncEntitySource::stockMovements, "stock_movement", [&] { return repository.listStockMovements(filter); },
        [](const StockMovement& movement) { return movement.toMap(); });
    std::vector<SupplierPayment> payments =
        repository.listSupplierPayments(scope.branchId, scope.storeId, scope.tenantId, scope.deviceId);
    // The running totals depend on this order. The id breaks ties between equal times, so that
    // repeated repairs work out the same figures.
    std::sort(payments.begin(), payments.end(), [](const SupplierPayment& a, const SupplierPayment& b) {
        return a.occurredAt != b.occurredAt ? a.occurredAt < b.occurredAt : a.id < b.id;
    });
    const std::unordered_set<std::string> unknownPayments =
        payments.empty() ? std::unordered_set<std::string>{}
                         : knowledge.unknownIds(SyncEntitySource::supplierPayments, "supplier_payment");
    // Each order's running total carries from one payment to the next whether or not the payment is queued.
    std::map<std::string, std::int64_t> paidSoFar;
    // Filled when an order's first unknown payment is queued, so orders whose payments are all
    // known cost no credit lookup.
    std::map<std::string, std::int64_t> returnCredits;
    for (const SupplierPayment& payment : payments) {
        const auto order = orders.find(payment.purchaseId);
        // A payment whose order is not listed or not received is neither queued nor counted in a
        // total.
        if (order == orders.end() || order->second.status != PurchaseStatus::received) continue;
        // Each payment is rounded to whole minor units before it is added, so the totals are exact
        // integers.
        const std::int64_t amount = money::roundedMinorUnits(payment.amount);
        std::int64_t& paid = paidSoFar[order->first];
        if (unknownPayments.contains(payment.id)) {
            // The queue calls this at once, if at all, so "paid" still holds the total before this
            // payment.
            queue.add(payment.id, "supplier_payment", create, [&] {
                if (!returnCredits.contains(order->first)) {
                    returnCredits[order->first] = repository.supplierReturnCreditMinorForPurchase(order->second);
                }
                // With gross 10,000, a return credit of 1,000 and 4,000 already paid, a payment of
                // 3,000 gets paidBefore 4,000 and outstandingBefore 5,000. Its own amount is added
                // only afterwards, making 7,000 for the next one.
                const std::int64_t gross = purchaseGrossMinor(order->second);
                const PayableFigures figures{.gross = gross,
                                             .returnCredit = returnCredits[order->first],
                                             .paidBefore = paid,
                                             .outstandingBefore = gross - returnCredits[order->first] - paid};
                return supplierPaymentPayload(payment, figures, amount);
            });
        }
        // Known payments are added as well; leaving them out would make a later payment's
        // paidBefore too low.
        paid += amount;
    }
    const std::unordered_set<std::string> unknownSales = knowledge.unknownIds(SyncEntitySource::sales, "sale");
    if (!unknownSales.empty()) {
        for (const Sale& sale : repository.listUnsyncedSales(filter)) {
            if (!unknownSales.contains(sale.id)) continue;
            // A sale that refers to an original sale goes out as an update, any other as a create.
            // Unknown sales that listUnsyncedSales does not return are not queued.
            queue.add(sale.id, "sale", sale.originalSaleId ? SyncOperation::update : create,
                      [&] { return sale.toMap(); });
        }
    }

    // With nothing queued, the store is not written to at all.
    if (queue.tasks.empty()) return 0;
    repository.commitScopedMutationBatch(ScopedMutationBatch{.syncTasks = queue.tasks});
    return static_cast<int>(queue.tasks.size());
}

}  // namespace pos
