#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotimer.h>

#include <QElapsedTimer>

#include "bench_event_loop.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/held_commit.h"
#include "providers/onboarding/recovery_baseline.h"
#include "shop_history.h"
#include "written_rows.h"

// A replacement PC applying a shop's whole cloud baseline: 100 pages of 500 items (20,000 receipts of two lines,
// 10,000 products, 10,000 customers, 10,000 stock movements) in one transaction, against its floor: the same rows
// written with bare prepared statements in one transaction. Also the same apply in steps with the event loop
// running between them and the commit beside it, as the recovery makes it, and the longest step the loop took
// meanwhile.
namespace {

using namespace pos;
using namespace pos::bench;

constexpr int kSales = 20'000;
constexpr int kProducts = 10'000;
constexpr int kCustomers = 10'000;
constexpr int kMovements = 10'000;
const CloudShopRecoveryOption kOption{.id = "ct_1:cs_1:cb_1",
                                      .tenantId = "ct_1",
                                      .storeId = "cs_1",
                                      .branchId = "cb_1",
                                      .storeName = "Bench Provisions",
                                      .branchName = "Main"};
constexpr const char* kDevice = "local_device_recovered_bench";

JsonMap item(const std::string& kind, const std::string& id, JsonMap payload) {
    return JsonMap{{"entityType", kind}, {"entityId", id},     {"tenantId", "ct_1"}, {"storeId", "cs_1"},
                   {"branchId", "cb_1"}, {"deviceId", "cd_1"}, {"payload", std::move(payload)}};
}

std::vector<JsonMap> baseline() {
    std::vector<JsonMap> items;
    items.reserve(kSales + kProducts + kCustomers + kMovements);
    items.push_back(item("category", "drinks", JsonMap{{"id", "drinks"}, {"name", "Drinks"}}));
    for (int p = 1; p < kProducts; ++p) {
        const std::string id = fmt::format("product_{}", p);
        items.push_back(item("product", id,
                             JsonMap{{"id", id}, {"name", "Item " + id}, {"categoryId", "drinks"}, {"price", "12.50"},
                                     {"stockOnHand", 40}, {"barcode", fmt::format("60000{:08}", p)}}));
    }
    for (int c = 0; c < kCustomers; ++c) {
        const std::string id = fmt::format("customer_{}", c);
        items.push_back(item("customer", id, JsonMap{{"id", id}, {"name", "Customer " + id}, {"phone", "0240000000"}}));
    }
    for (int m = 0; m < kMovements; ++m) {
        const std::string id = fmt::format("movement_{}", m);
        items.push_back(item("stock_movement", id,
                             JsonMap{{"id", id}, {"productId", fmt::format("product_{}", 1 + m % (kProducts - 1))},
                                     {"occurredAt", "2024-02-01T08:00:00Z"}, {"quantityDelta", 6}, {"type", "restock"}}));
    }
    for (int s = 0; s < kSales; ++s) {
        const std::string id = fmt::format("sale_{}", s);
        JsonMap lines = JsonMap::array();
        for (int l = 0; l < 2; ++l) {
            lines.push_back(JsonMap{{"id", fmt::format("{}_l{}", id, l)}, {"saleId", id},
                                    {"productId", fmt::format("product_{}", 1 + (s + l) % (kProducts - 1))},
                                    {"productName", "Item"}, {"quantity", 1}, {"unitPrice", 5}});
        }
        items.push_back(item(
            "sale", id,
            JsonMap{{"id", id},
                    {"createdAt", DateTime::utc(2024, 1, 1, 8).addSeconds(s).toIso8601()},
                    {"operatorId", "staff_1"},
                    {"status", "completed"},
                    {"subtotalAmount", 10},
                    {"totalAmount", 10},
                    {"lines", lines},
                    {"payments", JsonMap::array({JsonMap{{"id", id + "_p"}, {"saleId", id}, {"method", "cash"},
                                                         {"amount", 10}}})}}));
    }
    return items;
}

const std::vector<JsonMap>& baselineItems() {
    static const std::vector<JsonMap> items = baseline();
    return items;
}

// A new, empty store made once; every round starts from a copy.
struct Template {
    Template() : folder("pos-bench-recovery") {
        path = folder.path() / "template.db";
        SqliteLocalStore store(path);
        store.dispose();
    }
    BenchFolder folder;
    fs::path path;
};

Template& storeTemplate() {
    static Template instance;
    return instance;
}

fs::path freshCopy(const fs::path& folder, int round) {
    const fs::path target = folder / fmt::format("round_{}", round) / SqliteLocalStore::kDatabaseFileName;
    fs::create_directories(target.parent_path());
    fs::copy_file(storeTemplate().path, target);
    return target;
}

CloudRecoveryBaseline applier(PosRepository& repository, StoreProfile& store) {
    return CloudRecoveryBaseline({.repository = repository,
                                  .clock = SystemClock::instance(),
                                  .option = kOption,
                                  .email = "owner@bench.example",
                                  .localDeviceId = kDevice,
                                  .localOwnerId = "local_owner_admin_recovered_bench",
                                  .ownerUsername = "owner",
                                  .storeProfile = store});
}

CloudRecoveryBaselineReport applyBaseline(PosRepository& repository, StoreProfile& store) {
    CloudRecoveryBaseline apply = applier(repository, store);
    CloudRecoveryBaselineReport report;
    repository.runInImmediateTransaction([&] { report = apply.apply(baselineItems()); });
    return report;
}

// Every row the applier wrote, read back from a store it filled: the floor writes exactly these.
std::vector<TableRows> writtenRows() {
    BenchFolder folder("pos-bench-recovery-rows");
    const fs::path path = freshCopy(folder.path(), 0);
    std::map<std::string, std::int64_t> before;
    {
        SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
        before = tableRowCounts(db);
    }
    {
        SqliteLocalStore store(path);
        PosRepository repository(store);
        StoreProfile profile{.id = "cs_1", .name = "Bench Provisions"};
        applyBaseline(repository, profile);
        store.dispose();
    }
    SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
    return rowsAddedSince(db, before);
}

// Rounds over fresh copies of the new store: `apply` writes the whole baseline and gives its report. Each round
// also notes the longest step the event loop took meanwhile: the whole write when it is made in one go.
template <typename Apply>
void applyRounds(benchmark::State& state, const char* folderName, const Apply& apply) {
    application();
    BenchFolder folder(folderName);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path path = freshCopy(folder.path(), ++round);
        auto store = std::make_unique<SqliteLocalStore>(path);
        auto repository = std::make_unique<PosRepository>(*store);
        StoreProfile profile{.id = "cs_1", .name = "Bench Provisions"};
        state.ResumeTiming();
        LongestEventLoopStall stall;
        const CloudRecoveryBaselineReport report = apply(*store, *repository, profile);
        const double longest = stall.stop();
        state.PauseTiming();
        state.counters["longest_ui_stall_ms"] = longest;
        if (report.applied != static_cast<int>(baselineItems().size())) state.SkipWithError("items were not applied");
        repository.reset();
        store->dispose();
        fs::remove_all(path.parent_path());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(baselineItems().size()));
}

void BM_ApplyRecoveryBaseline(benchmark::State& state) {
    applyRounds(state, "pos-bench-recovery-apply",
                [](SqliteLocalStore&, PosRepository& repository, StoreProfile& profile) {
                    return applyBaseline(repository, profile);
                });
}
BENCHMARK(BM_ApplyRecoveryBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

// As the recovery writes it: in steps inside one held transaction, a zero timer between them, then the commit
// beside the event loop. The longest step the loop took over both is shown, and the commit's own time and the
// longest step while it ran apart.
void BM_ApplyRecoveryBaselineInSteps(benchmark::State& state) {
    applyRounds(state, "pos-bench-recovery-steps", [&state](SqliteLocalStore& store, PosRepository& repository,
                                                            StoreProfile& profile) {
        CloudRecoveryBaseline apply = applier(repository, profile);
        SqliteLocalStore::HeldTransaction transaction(store);
        LongestEventLoopStall steps;
        const CloudRecoveryBaselineReport report =
            settle(apply.applyInSteps(baselineItems(), [](int, int) -> QCoro::Task<void> {
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            }));
        LongestEventLoopStall duringCommit;
        QElapsedTimer commit;
        commit.start();
        settle(commitBesideEventLoop(transaction));
        state.counters["commit_ms"] = static_cast<double>(commit.nsecsElapsed()) / 1e6;
        state.counters["longest_step_during_commit_ms"] = duringCommit.stop();
        state.counters["longest_step_ms"] = steps.stop();
        return report;
    });
}
BENCHMARK(BM_ApplyRecoveryBaselineInSteps)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor: the same rows, bare prepared inserts, one transaction.
void BM_WriteSameRowsWithPreparedStatements(benchmark::State& state) {
    static const std::vector<TableRows> tables = writtenRows();
    BenchFolder folder("pos-bench-recovery-floor");
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path path = freshCopy(folder.path(), ++round);
        auto db = std::make_unique<SQLite::Database>(path.string(), SQLite::OPEN_READWRITE);
        db->exec("PRAGMA journal_mode = WAL");
        db->exec("PRAGMA synchronous = NORMAL");
        state.ResumeTiming();
        db->exec("BEGIN IMMEDIATE");
        writeRows(*db, tables);
        db->exec("COMMIT");
        state.PauseTiming();
        db.reset();
        fs::remove_all(path.parent_path());
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rowCount(tables));
}
BENCHMARK(BM_WriteSameRowsWithPreparedStatements)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
