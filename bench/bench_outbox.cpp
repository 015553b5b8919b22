#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>

#include "data_local/outbox/sync_task_row.h"
#include "data_local/store/sqlite_local_store.h"

namespace {

namespace fs = std::filesystem;
using pos::DateTime;
using pos::SyncTask;

// A fresh database in its own temporary folder, removed afterwards.
class BenchStore {
public:
    BenchStore() {
        _folder = (fs::temp_directory_path() / "pos-bench-outbox-XXXXXX").string();
        if (!::mkdtemp(_folder.data())) std::abort();
        _store = std::make_unique<pos::SqliteLocalStore>(fs::path(_folder) / pos::SqliteLocalStore::kDatabaseFileName);
    }
    ~BenchStore() {
        _store.reset();
        fs::remove_all(_folder);
    }
    pos::SqliteLocalStore& store() { return *_store; }

    // A pending task of a new local change, numbered after every earlier one.
    SyncTask nextTask() {
        ++_count;
        SyncTask task;
        task.id = "task_" + std::to_string(_count);
        task.entityType = "audit_event";
        task.entityId = "audit_" + std::to_string(_count);
        task.payloadJson = "{\"id\":\"" + task.entityId + "\",\"action\":\"sale.completed\"}";
        task.tenantId = "tenant_1";
        task.storeId = "store_1";
        task.branchId = "branch_1";
        task.deviceId = "device_1";
        task.createdAt = task.createdAtLocal = DateTime::utc(2024, 1, 1);
        task.idempotencyKey = task.id;
        task.sequenceNumber = _count;
        return task;
    }

private:
    std::string _folder;
    std::unique_ptr<pos::SqliteLocalStore> _store;
    std::int64_t _count = 0;
};

const DateTime kBenchClaim = DateTime::utc(2024, 1, 1, 1);

pos::outbox::SuccessfulSyncAcknowledgement acknowledgementOf(const SyncTask& task) {
    return {.remoteOutcome = "APPLIED",
            .remoteStatusCode = 200,
            .responseBody = "{\"receipt\":{}}",
            .syncedAt = kBenchClaim.addSeconds(1),
            .task = task};
}

void BM_Enqueue(benchmark::State& state) {
    BenchStore bench;
    for (auto _ : state) bench.store().enqueue(bench.nextTask());
}

void BM_Claim(benchmark::State& state) {
    BenchStore bench;
    for (auto _ : state) {
        state.PauseTiming();
        const SyncTask task = bench.nextTask();
        bench.store().enqueue(task);
        state.ResumeTiming();
        benchmark::DoNotOptimize(bench.store().claimSyncTaskAttempt(kBenchClaim, task, task));
    }
}

void BM_Finalize(benchmark::State& state) {
    BenchStore bench;
    for (auto _ : state) {
        state.PauseTiming();
        const SyncTask task = bench.nextTask();
        bench.store().enqueue(task);
        const SyncTask leased = *bench.store().claimSyncTaskAttempt(kBenchClaim, task, task);
        state.ResumeTiming();
        bench.store().finalizeSuccessfulSyncTask(acknowledgementOf(leased));
    }
}

// Drops the triggers that only refuse writes; those that also record (the lease reservation ledger) stay.
void dropRefusingTriggers(SQLite::Database& db) {
    std::vector<std::string> names;
    SQLite::Statement query(db,
                            "SELECT name FROM sqlite_master WHERE type = 'trigger' AND sql LIKE '%RAISE(ABORT%' "
                            "AND sql NOT LIKE '%INSERT INTO%' AND sql NOT LIKE '%INSERT OR%' AND sql NOT LIKE '%UPDATE %SET%'");
    while (query.executeStep()) names.push_back(query.getColumn(0).getString());
    for (const auto& name : names) db.exec("DROP TRIGGER \"" + name + "\"");
}

// One task's whole road: queued, leased, acknowledged; `guarded` 0 runs it without the refusing triggers, to
// show what the guards cost.
void BM_EnqueueClaimFinalize(benchmark::State& state) {
    BenchStore bench;
    if (state.range(0) == 0) dropRefusingTriggers(bench.store().connection());
    for (auto _ : state) {
        const SyncTask task = bench.nextTask();
        bench.store().enqueue(task);
        const SyncTask leased = *bench.store().claimSyncTaskAttempt(kBenchClaim, task, task);
        bench.store().finalizeSuccessfulSyncTask(acknowledgementOf(leased));
    }
}

// One prepared INSERT of the same row in its own transaction, with no checks in code. `guarded` writes into
// sync_tasks with its triggers, otherwise into a copy of the table without any. `plainConnection` writes over a
// plain SQLite connection to the same file (as the sale's floor program does) rather than over the store's own,
// whose file layer batches log writes.
void timeRawInserts(benchmark::State& state, bool guarded, bool plainConnection) {
    BenchStore bench;
    auto& storeDb = bench.store().connection();
    std::string sql = pos::outbox::insertSyncTaskSql();
    if (!guarded) {
        storeDb.exec("CREATE TABLE bench_rows AS SELECT * FROM sync_tasks WHERE 0");
        sql.replace(sql.find("sync_tasks"), std::string("sync_tasks").size(), "bench_rows");
    }
    std::unique_ptr<SQLite::Database> plainDb;
    if (plainConnection) {
        plainDb = std::make_unique<SQLite::Database>(storeDb.getFilename(), SQLite::OPEN_READWRITE);
        plainDb->exec("PRAGMA synchronous = NORMAL; PRAGMA recursive_triggers = ON; PRAGMA foreign_keys = ON;");
    }
    auto& db = plainConnection ? *plainDb : storeDb;
    SQLite::Statement insert(db, sql);
    for (auto _ : state) {
        const auto values = pos::outbox::syncTaskSqlValues(bench.nextTask());
        db.exec("BEGIN IMMEDIATE;");
        pos::sql::bindValues(insert, values);
        insert.exec();
        insert.reset();
        db.exec("COMMIT;");
    }
}

// The floor of the whole road (BM_EnqueueClaimFinalize guarded:1): one guarded insert on the store's own connection.
void BM_FloorGuardedInsertOnStoreConnection(benchmark::State& state) { timeRawInserts(state, true, false); }

// For comparison only: the same guarded insert over a plain connection, and an unguarded one on the store's.
void BM_GuardedInsertOnPlainConnection(benchmark::State& state) { timeRawInserts(state, true, true); }
void BM_UnguardedInsertOnStoreConnection(benchmark::State& state) { timeRawInserts(state, false, false); }

constexpr int kBenchRepetitions = 5;

BENCHMARK(BM_Enqueue)->Unit(benchmark::kMicrosecond)->Repetitions(kBenchRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_Claim)->Unit(benchmark::kMicrosecond)->Repetitions(kBenchRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_Finalize)->Unit(benchmark::kMicrosecond)->Repetitions(kBenchRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_EnqueueClaimFinalize)
    ->ArgName("guarded")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kBenchRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FloorGuardedInsertOnStoreConnection)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kBenchRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_GuardedInsertOnPlainConnection)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kBenchRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_UnguardedInsertOnStoreConnection)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kBenchRepetitions)
    ->ReportAggregatesOnly(true);

}  // namespace
