/*
 * Checks the repair that goes through a register's stored records and queues a sync task for each
 * one the outbox does not know. RestoredTill writes records straight to the repository, which
 * queues nothing, and notes the tasks that were there already. The tests run the repair through
 * repairOnce, in place or with its reads aside, and read the queue back with liveTasks, whose
 * sequence order makes the order of queueing visible. Further tests cover records pulled from
 * another till, a task queued or a controller closed during the read aside, and the retry times of
 * failed tasks.
 */
#include <gtest/gtest.h>

#include <QThreadPool>
#include <latch>
#include <map>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "core_domain/json_text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/snapshot_connection.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/connectivity/connectivity.h"
#include "sync_engine/pull/pos_materialized_pull_hydrator.h"
#include "test_support/ledger_records.h"
#include "test_support/sale_builders.h"
#include "test_support/sync_task_builders.h"
#include "tests/controller_fixture.h"

namespace pos {
namespace {

using test::ControllerFixture;

// Returns the tasks of the register's own scope in the order they were queued, so callers can
// compare neighbours and use positions. A task without a sequence number counts as 0 and comes
// first.
std::vector<SyncTask> liveTasks(ControllerFixture& fixture) {
    const SyncContext& scope = fixture.controller().syncContext();
    std::vector<SyncTask> tasks = fixture.internals().repository->listSyncTasks(scope.branchId, scope.deviceId,
                                                                                scope.storeId, scope.tenantId);
    std::sort(tasks.begin(), tasks.end(),
              [](const SyncTask& a, const SyncTask& b) { return a.sequenceNumber.value_or(0) < b.sequenceNumber.value_or(0); });
    return tasks;
}

// A register restored from a backup whose queue and acknowledgement history are empty, holding a received order
// of 100.00 paid 30.00 then 20.00 (the store takes payments of received orders only), a draft order, and a sale
// with its refund.
struct RestoredTill {
    ControllerFixture fixture;
    RestoredTill() {
        ControllerContext& ctx = fixture.internals();
        const SyncContext scope = ctx.syncContext;
        PosRepository& repository = *ctx.repository;
        Product rice = test::shopProduct("prod_rice");
        repository.upsertProduct(test::rescope(rice, scope));
        // Ten units at 10.00 make the order total of 100.00, which the payment payloads later show
        // as 10000 minor units.
        Purchase received = test::receivedPurchase("po_received", "PO-1", {test::purchaseLine("pl_1", "prod_rice", 10, 10.0)});
        repository.upsertPurchase(test::rescope(received, scope));
        Purchase draft = test::receivedPurchase("po_draft", "PO-2", {test::purchaseLine("pl_2", "prod_rice", 1, 5.0)});
        // The helper builds a received order, so the status has to be changed before the order is
        // saved.
        draft.status = PurchaseStatus::draft;
        repository.upsertPurchase(test::rescope(draft, scope));
        SupplierPayment first = test::supplierPayment(received, "sp_1", SupplierPaymentMethod::bankTransfer, 30.0);
        SupplierPayment second = test::supplierPayment(received, "sp_2", SupplierPaymentMethod::bankTransfer, 20.0);
        // The payments are a minute apart and are saved in reverse below. The running totals
        // therefore come out right only if the repair goes by the time of payment and not by the
        // order of saving.
        second.occurredAt = first.occurredAt.addSeconds(60);
        for (SupplierPayment* payment : {&second, &first}) {
            repository.saveSupplierPayment(test::rescope(*payment, scope));
        }
        Sale sale = test::cashSale("sale_restored", {{.productId = "prod_rice", .quantity = 2, .unitPrice = 5.0}});
        repository.saveSaleWithPaymentReferenceGuard(test::rescope(sale, scope));
        Sale refund = test::refundReceipt(sale, "refund_restored", {{.productId = "prod_rice", .quantity = 1, .unitPrice = 5.0}}, false);
        repository.saveSaleWithPaymentReferenceGuard(test::rescope(refund, scope));
        // Must come after the records are saved and before any repair, so that the tests can
        // subtract these ids and keep just what the repair added.
        for (const SyncTask& task : liveTasks(fixture)) queuedBefore.insert(task.id);
    }
    // What the start-up itself queued.
    std::set<std::string> queuedBefore;
};

// The repair as the manual roads run it, and with its reads on a thread of their own as the automatic pass does.
int repairOnce(Connectivity& connectivity, bool aside) {
    if (!aside) return connectivity.repairMissingLocalSyncTasks();
    // waitFor runs the event loop until the coroutine ends. An empty result means that the
    // controller went away during the read, which must not happen here; the -1 then matches
    // neither an expected 0 nor a number of tasks, so the caller's check fails too.
    const std::optional<int> queued = QCoro::waitFor(connectivity.repairMissingLocalSyncTasksAside());
    EXPECT_TRUE(queued.has_value());
    return queued.value_or(-1);
}

TEST(SyncQueueRepair, QueuesEachUnknownRecordOnceInCandidateOrder) {
    // Both ways of running the repair must give the same result, and each gets a fresh register
    // because a first repair leaves nothing for a second.
    for (const bool aside : {false, true}) {
        SCOPED_TRACE(aside ? "read aside" : "read in place");
        RestoredTill till;
        Connectivity& connectivity = till.fixture.controller().connectivity();
        const int queued = repairOnce(connectivity, aside);
        std::vector<SyncTask> tasks = liveTasks(till.fixture);
        std::erase_if(tasks, [&](const SyncTask& task) { return till.queuedBefore.contains(task.id); });
        // The returned number must be the number of tasks really added. This is fatal because the
        // checks below build on the list.
        ASSERT_EQ(static_cast<std::size_t>(queued), tasks.size());

        const std::vector<std::string> order = {"store",         "systemSettings", "category",       "unit_type",
                                                "user",          "product",        "customer",       "session",
                                                "cash_movement", "purchase",       "stock_movement", "supplier_payment",
                                                "sale"};
        // The rank only moves forward, so types may be absent or repeat in a row but may not come
        // back later. A product after a customer, for example, would push the rank from 6 past the
        // last of the 13 entries and fail the assertion.
        std::size_t rank = 0;
        // Points into the task vector, which must not change size from here on. The key is the
        // entity id without its type.
        std::map<std::string, const SyncTask*> byEntity;
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            if (i > 0) {
                // New tasks take consecutive sequence numbers, without a gap between one record
                // kind and the next.
                EXPECT_EQ(tasks[i].sequenceNumber.value_or(0), tasks[i - 1].sequenceNumber.value_or(0) + 1);
            }
            while (rank < order.size() && order[rank] != tasks[i].entityType) ++rank;
            ASSERT_LT(rank, order.size()) << tasks[i].entityType << " out of order";
            byEntity[tasks[i].entityId] = &tasks[i];
        }
        for (const char* id :
             {"prod_rice", "po_received", "po_draft", "sp_1", "sp_2", "sale_restored", "refund_restored"}) {
            EXPECT_TRUE(byEntity.contains(id)) << id;
        }
        // A refund is stored as a sale too, but it goes out as an update, while the plain sale
        // goes out as a create.
        EXPECT_EQ(byEntity["sale_restored"]->operation, SyncOperation::create);
        EXPECT_EQ(byEntity["refund_restored"]->operation, SyncOperation::update);
        // For sp_1 nothing was paid before, and 10000 - 3000 leaves 7000. For sp_2 the 3000 of
        // sp_1 come first, and 10000 - 3000 - 2000 leaves 5000.
        const JsonMap first = json::parse(byEntity["sp_1"]->payloadJson);
        const JsonMap second = json::parse(byEntity["sp_2"]->payloadJson);
        EXPECT_EQ(first["paidBeforeMinor"], 0);
        EXPECT_EQ(first["outstandingAfterMinor"], 7000);
        EXPECT_EQ(second["paidBeforeMinor"], 3000);
        EXPECT_EQ(second["outstandingAfterMinor"], 5000);
        EXPECT_EQ(second["grossPurchaseMinor"], 10000);

        // The tasks from the first run make the records known, so a repeat adds nothing, whichever
        // of the two ways it takes.
        EXPECT_EQ(repairOnce(connectivity, aside), 0);
        EXPECT_EQ(repairOnce(connectivity, !aside), 0);
    }
}

// Records the outbox knows, by a live task or by an acknowledgement under another spelling of their type, get no
// new task; the unknown ones of each kind do, in candidate order. A known payment still counts in its order's
// running total.
TEST(SyncQueueRepair, RecordsKnownUnderAnySpellingOfTheirTypeGetNoTask) {
    for (const bool aside : {false, true}) {
        SCOPED_TRACE(aside ? "read aside" : "read in place");
        RestoredTill till;
        ControllerContext& ctx = till.fixture.internals();
        const SyncContext scope = ctx.syncContext;
        PosRepository& repository = *ctx.repository;
        SqliteLocalStore& store = *ctx.store;
        // One product will be known by a waiting task and the other by an acknowledgement; the
        // cash movements below repeat this and add one that stays unknown.
        for (const char* id : {"prod_live", "prod_acked"}) {
            Product product = test::shopProduct(id);
            repository.upsertProduct(test::rescope(product, scope));
        }
        const DateTime at = till.fixture.clock().nowUtc();
        for (const char* id : {"cash_live", "cash_acked", "cash_new"}) {
            CashMovement movement = test::drawerMovement(id, CashMovementType::payIn, 5.0, at);
            repository.saveCashMovement(test::rescope(movement, scope));
        }
        Sale known = test::cashSale("sale_live", {{.productId = "prod_rice", .quantity = 1, .unitPrice = 5.0}});
        repository.saveSaleWithPaymentReferenceGuard(test::rescope(known, scope));
        const Purchase order =
            *repository.getPurchaseById("po_received", ScopeFilter{.storeId = scope.storeId, .tenantId = scope.tenantId});
        // Dated before sp_1 and known to the outbox, so it gets no task of its own but must raise
        // the amount paid before sp_1.
        SupplierPayment earliest = test::supplierPayment(order, "sp_0", SupplierPaymentMethod::bankTransfer, 10.0);
        earliest.occurredAt = earliest.occurredAt.addSeconds(-60);
        repository.saveSupplierPayment(test::rescope(earliest, scope));

        // The spellings differ from the lower-case types the repair queues, so a plain text
        // comparison would miss these records and queue them again.
        const struct {
            const char* type;
            const char* id;
            bool acknowledged;
        } knownKeys[] = {{"PRODUCT", "prod_live", false},       {"Product", "prod_acked", true},
                         {"Cash_Movement", "cash_live", false}, {"CASH_MOVEMENT", "cash_acked", true},
                         {"Sale", "sale_live", false},          {"Supplier_Payment", "sp_0", false}};
        std::set<std::string> knownTasks;
        for (const auto& key : knownKeys) {
            SyncTask task = test::pendingSyncTask(std::string("known_") + key.id, store.nextSyncSequenceNumber(), at);
            test::rescope(task, scope);
            task.entityType = key.type;
            task.entityId = key.id;
            task.payloadJson = std::string("{\"id\":\"") + key.id + "\"}";
            store.enqueue(task);
            knownTasks.insert(task.id);
            if (!key.acknowledged) continue;
            // An acknowledgement needs the whole path: the task is claimed first, and the leased
            // copy that the claim returns, not the task built above, is what gets finalized as
            // applied.
            const SyncTask leased = *store.claimSyncTaskAttempt(at, task, task);
            store.finalizeSuccessfulSyncTask(
                {.remoteOutcome = "APPLIED", .remoteStatusCode = 200, .syncedAt = at.addSeconds(1), .task = leased});
        }

        const int queued = repairOnce(till.fixture.controller().connectivity(), aside);
        std::vector<SyncTask> tasks = liveTasks(till.fixture);
        // Drops the start-up tasks and the ones entered by hand; what is left came from the
        // repair.
        std::erase_if(tasks, [&](const SyncTask& task) {
            return till.queuedBefore.contains(task.id) || knownTasks.contains(task.id);
        });
        EXPECT_EQ(static_cast<std::size_t>(queued), tasks.size());
        std::vector<std::string> queuedTypes;
        std::set<std::string> queuedIds;
        for (const SyncTask& task : tasks) {
            for (const auto& key : knownKeys) EXPECT_NE(task.entityId, key.id) << task.entityType;
            // Compares just the kinds this test has set up. The repair may queue others, such as
            // stock movements, and those would make the expected list depend on the fixture.
            if (task.entityType == "product" || task.entityType == "cash_movement" || task.entityType == "purchase" ||
                task.entityType == "supplier_payment" || task.entityType == "sale") {
                queuedTypes.push_back(task.entityType);
                queuedIds.insert(task.entityId);
            }
        }
        // One product and one cash movement remain, since two of each kind are known. The order
        // and the draft give two purchases, and the second "sale" is the refund.
        EXPECT_EQ(queuedTypes, (std::vector<std::string>{"product", "cash_movement", "purchase", "purchase",
                                                         "supplier_payment", "supplier_payment", "sale", "sale"}));
        // Eight distinct ids for eight listed types also show that no record was queued twice.
        EXPECT_EQ(queuedIds, (std::set<std::string>{"prod_rice", "cash_new", "po_received", "po_draft", "sp_1", "sp_2",
                                                    "sale_restored", "refund_restored"}));
        for (const SyncTask& task : tasks) {
            if (task.entityId != "sp_1") continue;
            const JsonMap payload = json::parse(task.payloadJson);
            // The known sp_0 counts 1000 before sp_1, and 10000 - 1000 - 3000 leaves 6000.
            EXPECT_EQ(payload.at("paidBeforeMinor"), 1000);
            EXPECT_EQ(payload.at("outstandingAfterMinor"), 6000);
        }
        EXPECT_EQ(repairOnce(till.fixture.controller().connectivity(), aside), 0);
    }
}

// What another till made reaches this one by a pull and names that till: it queued the records, and a repair here
// would push each of them back.
TEST(SyncQueueRepair, RecordsPulledFromAnotherTillGetNoTask) {
    for (const bool aside : {false, true}) {
        SCOPED_TRACE(aside ? "read aside" : "read in place");
        RestoredTill till;
        ControllerContext& ctx = till.fixture.internals();
        const SyncContext scope = ctx.syncContext;
        Connectivity& connectivity = till.fixture.controller().connectivity();
        repairOnce(connectivity, aside);  // this till's own records first

        // The other till's id goes into both the item and its payload, along with this register's
        // own scope, so the records belong to the same branch but name a different device. The
        // payload is taken by value, so the caller's map is not changed.
        const auto item = [&](const std::string& type, const std::string& id, JsonMap payload) {
            payload["tenantId"] = scope.tenantId;
            payload["storeId"] = scope.storeId;
            payload["branchId"] = scope.branchId;
            payload["deviceId"] = "till_other";
            return JsonMap{{"entityType", type},        {"entityId", id},           {"operation", "upsert"},
                           {"tenantId", scope.tenantId}, {"storeId", scope.storeId}, {"branchId", scope.branchId},
                           {"deviceId", "till_other"},   {"payload", payload}};
        };
        std::vector<JsonMap> items;
        for (int i = 0; i < 400; ++i) {
            const std::string id = "prod_other_" + std::to_string(i);
            items.push_back(item("product", id, test::shopProduct(id, 0).toMap()));
        }
        for (int i = 0; i < 300; ++i) {
            const std::string id = "cust_other_" + std::to_string(i);
            items.push_back(item("customer", id, JsonMap{{"id", id}, {"name", "Customer " + std::to_string(i)}}));
        }
        // The movements come last because each refers to a product of the same index: 0 to 299 are
        // all among the 400 products applied in earlier pages.
        for (int i = 0; i < 300; ++i) {
            StockMovement opening{.id = "move_other_" + std::to_string(i),
                                  .productId = "prod_other_" + std::to_string(i),
                                  .tenantId = scope.tenantId,
                                  .storeId = scope.storeId,
                                  .branchId = scope.branchId,
                                  .deviceId = "till_other",
                                  .quantityDelta = 4,
                                  .type = StockMovementType::openingStock,
                                  .occurredAt = DateTime::utc(2024, 2, 1)};
            items.push_back(item("stock_movement", opening.id, opening.toMap()));
        }
        PosMaterializedPullHydrator hydrator(*ctx.repository, scope);
        // 400 + 300 + 300 items make 1,000, which is exactly five pages of 200. The slice always
        // takes a full page, so a total that is not a multiple of 200 would read past the end.
        for (std::size_t page = 0; page < items.size(); page += 200) {
            const std::vector<JsonMap> slice(items.begin() + static_cast<std::ptrdiff_t>(page),
                                             items.begin() + static_cast<std::ptrdiff_t>(page + 200));
            // A blocked page would leave its records out, and the zero expected from the repair
            // would then prove nothing.
            ASSERT_FALSE(hydrator.applyItems(slice, true).blocked);
        }
        // The queue length is checked beside the returned number, so a task added without being
        // counted would show as well.
        const std::size_t queuedBefore = liveTasks(till.fixture).size();
        EXPECT_EQ(repairOnce(connectivity, aside), 0);
        EXPECT_EQ(liveTasks(till.fixture).size(), queuedBefore);
    }
}

// A record that gets its task while the reads run aside is not queued a second time, whichever came first.
TEST(SyncQueueRepair, ATaskQueuedDuringTheReadAsideIsNotDoubled) {
    RestoredTill till;
    SqliteLocalStore& store = *till.fixture.internals().store;
    // A QCoro task starts running when it is called, so the read is already under way here, while
    // its result is picked up later, when waitFor runs the event loop.
    QCoro::Task<std::optional<int>> running = till.fixture.controller().connectivity().repairMissingLocalSyncTasksAside();
    SyncTask edit = test::pendingSyncTask("edit_rice", store.nextSyncSequenceNumber(), till.fixture.clock().nowUtc());
    test::rescope(edit, till.fixture.internals().syncContext);
    edit.entityType = "product";
    edit.entityId = "prod_rice";
    edit.operation = SyncOperation::update;
    edit.payloadJson = "{\"id\":\"prod_rice\"}";
    // Queued between the start of the read and the handling of its answer. If the read did not see
    // this task, the repair has to notice it before it queues prod_rice.
    store.enqueue(edit);
    ASSERT_TRUE(QCoro::waitFor(std::move(running)).has_value());
    std::size_t riceTasks = 0;
    for (const SyncTask& task : liveTasks(till.fixture)) {
        if (task.entityType == "product" && task.entityId == "prod_rice") ++riceTasks;
    }
    // Two would mean that the record was doubled; none would mean that the edit was lost.
    EXPECT_EQ(riceTasks, 1u);
}

// Quitting does not wait for the repair's read of a large shop: the controller going cuts the read short, and its
// late answer touches nothing of the controller.
TEST(SyncQueueRepair, QuittingCutsTheReadAsideShort) {
    ControllerFixture fixture;
    QThreadPool& pool = *QThreadPool::globalInstance();
    // The pool threads hold a reference to this latch, so they must all have left it before the
    // test returns; waitForDone below sees to that.
    std::latch release(1);
    // Every thread of the pool is held, so the read is still waiting when the controller goes.
    for (int i = 0; i < pool.maxThreadCount(); ++i) pool.start([&release] { release.wait(); });
    // The counter is shared by the whole process and may not start at zero, so the test compares
    // the difference.
    const int before = SnapshotConnection::cutShortReads();
    QCoro::Task<std::optional<int>> running = fixture.controller().connectivity().repairMissingLocalSyncTasksAside();
    // Ends the controller while its coroutine is still unfinished. The threads are released only
    // afterwards, so the read cannot start before the controller has gone.
    fixture.restart();  // the program quits; the next start finds the same files
    release.count_down();
    // An empty answer, unlike 0, says that the repair was given up and not that nothing was
    // missing.
    EXPECT_EQ(QCoro::waitFor(std::move(running)), std::nullopt);
    // The read runs on the pool, so its cut is sure to be counted only once the pool has finished.
    pool.waitForDone();
    EXPECT_EQ(SnapshotConnection::cutShortReads(), before + 1);
}

TEST(SyncQueueRepair, FailedTasksBecomeDueNowUnlessMarkedForReview) {
    ControllerFixture fixture;
    ControllerContext& ctx = fixture.internals();
    // Used here just to fill the queue; the three cases below need a task each, and the assertion
    // guards the indexing.
    fixture.controller().connectivity().repairMissingLocalSyncTasks();
    std::vector<SyncTask> tasks = liveTasks(fixture);
    ASSERT_GE(tasks.size(), 3u);
    const DateTime now = fixture.clock().nowUtc();
    // A failed task waiting 300 more seconds loses its time and is due at once. One already due a
    // minute ago keeps its time, and one marked for manager review keeps its wait.
    const struct {
        std::optional<DateTime> nextAttemptAt;
        bool review;
        std::optional<DateTime> expected;
    } cases[] = {{now.addSeconds(300), false, std::nullopt},
                 {now.addSeconds(-60), false, now.addSeconds(-60)},
                 {now.addSeconds(300), true, now.addSeconds(300)}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ctx.store->updateTask(tasks[i].copyWith({.retryCount = 1,
                                                 .state = SyncState::failed,
                                                 .lastError = "statusCode: 503",
                                                 .nextAttemptAt = cases[i].nextAttemptAt,
                                                 .requiresManagerReview = cases[i].review}));
    }
    fixture.controller().connectivity().makeFailedSyncTasksRetryableNow();
    // Reads the tasks again from the store. Index i still means the same task, because the updates
    // leave the sequence numbers, and so the sorting, unchanged.
    tasks = liveTasks(fixture);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(tasks[i].nextAttemptAt, cases[i].expected) << i;
        // Becoming due does not reset the task: it stays failed and keeps its last error.
        EXPECT_EQ(tasks[i].state, SyncState::failed) << i;
        EXPECT_EQ(tasks[i].lastError, "statusCode: 503") << i;
    }
}

}  // namespace
}  // namespace pos
