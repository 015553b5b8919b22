#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>

#include "bench_folder.h"
#include "data_local/outbox/sync_history_records.h"
#include "data_local/outbox/sync_history_rows.h"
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
        _store = std::make_unique<pos::SqliteLocalStore>(_folder / pos::SqliteLocalStore::kDatabaseFileName);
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
    pos::bench::BenchFolder _folder{"pos-bench-outbox"};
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

// The same road as bare prepared statements in the same three transactions, with no checks in code: what the
// schema itself costs (its indexes, the lease ledger and, with `guarded` 1, every guard trigger), beside what the
// store adds.
void BM_EnqueueClaimFinalizeBareStatements(benchmark::State& state) {
    BenchStore bench;
    auto& db = bench.store().connection();
    if (state.range(0) == 0) dropRefusingTriggers(db);
    SQLite::Statement insert(db, pos::outbox::insertSyncTaskSql());
    SQLite::Statement claim(db, pos::outbox::updateSyncTaskKeepingIdentitySql());
    SQLite::Statement archive(db, pos::outbox::insertSyncedSyncTaskSql());
    SQLite::Statement remove(db, "DELETE FROM sync_tasks WHERE id = ?");
    const auto beginWith = [&db](SQLite::Statement& statement, const std::vector<pos::sql::Value>& values) {
        db.exec("BEGIN IMMEDIATE;");
        pos::sql::bindValues(statement, values);
        statement.exec();
        statement.reset();
    };
    std::int64_t attempt = 0;
    for (auto _ : state) {
        const SyncTask task = bench.nextTask();
        beginWith(insert, pos::outbox::syncTaskSqlValues(task));
        db.exec("COMMIT;");
        SyncTask leased = task;
        leased.state = pos::SyncState::syncing;
        leased.leaseClaimedAt = kBenchClaim;
        leased.nextAttemptAt = kBenchClaim.addSeconds(300);
        leased.leaseAttemptId = "lease_" + std::string(25, '0') + std::to_string(1'000'000 + ++attempt);
        beginWith(claim, pos::outbox::updateSyncTaskKeepingIdentityValues(leased));
        db.exec("COMMIT;");
        const auto ack = acknowledgementOf(leased);
        auto record = pos::outbox::buildSyncedSyncTaskRecord(ack, leased);
        record.syncReceiptId = "synced_" + task.id;
        beginWith(archive, pos::outbox::syncedSyncTaskSqlValues(record));
        remove.bind(1, task.id);
        remove.exec();
        remove.reset();
        db.exec("COMMIT;");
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

// Every case reports the aggregates of its repetitions, in microseconds.
void repeated(benchmark::internal::Benchmark* bench) {
    bench->Unit(benchmark::kMicrosecond)->Repetitions(kBenchRepetitions)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_Enqueue)->Apply(repeated);
BENCHMARK(BM_Claim)->Apply(repeated);
BENCHMARK(BM_Finalize)->Apply(repeated);
BENCHMARK(BM_EnqueueClaimFinalize)->ArgName("guarded")->Arg(1)->Arg(0)->Apply(repeated);
BENCHMARK(BM_EnqueueClaimFinalizeBareStatements)->ArgName("guarded")->Arg(1)->Arg(0)->Apply(repeated);
BENCHMARK(BM_FloorGuardedInsertOnStoreConnection)->Apply(repeated);
BENCHMARK(BM_GuardedInsertOnPlainConnection)->Apply(repeated);
BENCHMARK(BM_UnguardedInsertOnStoreConnection)->Apply(repeated);

}  // namespace
