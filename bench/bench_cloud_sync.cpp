/*
 * Builds the same 10,000 customer tasks for two timed deliveries to a fake cloud, so the cost of
 * the sync layers can be read against plain HTTP. One benchmark stores the tasks in a SQLite
 * outbox and lets the coordinator flush them through the backend and port. The other turns them
 * into request bodies up front and posts those one after another. Each iteration gets its own
 * server, settle() runs the coroutine to its end, and both report time per task.
 */
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <benchmark/benchmark.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotask.h>

#include "bench_event_loop.h"
#include "bench_folder.h"
#include "core_domain/json_text.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_remote/backend_sync_port.h"
#include "data_remote/http_remote_backend.h"
#include "sync_engine/port/remote_sync_request.h"
#include "sync_engine/sync_coordinator.h"
#include "test_support/fake_cloud/fake_cloud.h"

// Delivering a big outbox to the cloud: the coordinator's flush of 10,000 queued tasks through the cloud client
// to the fake cloud on loopback, against the floor of the same HTTP exchanges (one receipt list and one push per
// task) sent bare through QNetworkAccessManager to the same kind of server.
namespace {

namespace fs = std::filesystem;
using pos::DateTime;
using pos::SyncTask;

// Sets the outbox size, the expected flush result and the counters together. The floor expects
// twice this many answers, as each task costs two requests.
constexpr int kTasks = 10'000;
// Stamped on the tasks, given to the coordinator and written into the floor's list bodies, so both
// benchmarks speak for one device.
const pos::SyncContext kScope{.tenantId = "tenant_1", .storeId = "store_1", .branchId = "branch_1",
                              .deviceId = "device_1"};

using pos::bench::application;
using pos::bench::settle;

// Everything derives from the number, so both benchmarks get equal tasks: 7 gives task_7 for
// cust_7 with sequence number 7. The idempotency key is the task id, hence distinct for each
// number.
SyncTask queuedTask(int number) {
    SyncTask task;
    task.id = "task_" + std::to_string(number);
    task.entityType = "customer";
    task.entityId = "cust_" + std::to_string(number);
    // The JSON is joined by hand without escaping, which holds because the id is only "cust_" and
    // digits.
    task.payloadJson = "{\"id\":\"" + task.entityId + "\",\"name\":\"Yaw Asante\",\"creditLimitAmount\":250.5}";
    task.tenantId = kScope.tenantId;
    task.storeId = kScope.storeId;
    task.branchId = kScope.branchId;
    task.deviceId = kScope.deviceId;
    task.createdAt = task.createdAtLocal = DateTime::utc(2024, 1, 1);
    task.idempotencyKey = task.id;
    task.sequenceNumber = number;
    return task;
}

// A store with the outbox filled, in its own temporary folder, removed afterwards.
class QueuedOutbox {
public:
    QueuedOutbox() {
        _store = std::make_unique<pos::SqliteLocalStore>(_folder / pos::SqliteLocalStore::kDatabaseFileName);
        for (int i = 1; i <= kTasks; ++i) _store->enqueue(queuedTask(i));
    }
    pos::SqliteLocalStore& store() { return *_store; }

private:
    // Declared before the store, so it exists when the database is opened and is removed only
    // after the store has been destroyed.
    pos::bench::BenchFolder _folder{"pos-bench-cloud"};
    std::unique_ptr<pos::SqliteLocalStore> _store;
};

void BM_FlushQueuedTasksToCloud(benchmark::State& state) {
    application();
    for (auto _ : state) {
        state.PauseTiming();
        // Held by pointer so it can be dropped below while the clock is paused. As a plain local
        // it would be destroyed after timing resumes, and deleting the database would count.
        auto outbox = std::make_unique<QueuedOutbox>();
        pos::test::FakeCloud cloud;
        auto backend = std::make_shared<pos::HttpRemoteBackend>(
            cloud.baseUrl(), pos::HttpRemoteBackend::Headers{{"accept", "application/json"}});
        pos::SyncCoordinator coordinator(outbox->store(), std::make_shared<pos::BackendSyncPort>(backend), kScope);
        state.ResumeTiming();
        const int synced = settle(coordinator.flush());
        state.PauseTiming();
        // A partial delivery would look fast, so it is reported as an error instead of a time.
        if (synced != kTasks) state.SkipWithError("not every task was delivered");
        outbox.reset();
        state.ResumeTiming();
    }
    state.counters["tasks"] = kTasks;
    // The two flags turn the count into seconds per task: 10,000 tasks in 2 s is 5,000 per second,
    // inverted 0.0002 s, or 200 microseconds.
    state.counters["per_task_us"] = benchmark::Counter(kTasks, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}

// Sends strictly in turn, awaiting each reply before the next post. The arguments are references,
// so the caller must keep them alive until the coroutine ends.
QCoro::Task<int> bareExchanges(QNetworkAccessManager& network, const QUrl& base,
                               const std::vector<std::pair<QByteArray, QByteArray>>& bodies) {
    int answered = 0;
    for (const auto& [listBody, pushBody] : bodies) {
        for (const auto& [route, body] :
             {std::pair{"/sync/receipts/list", listBody}, std::pair{"/sync/push", pushBody}}) {
            QNetworkRequest request(QUrl(base.toString() + route));
            request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
            request.setRawHeader("accept", "application/json");
            request.setRawHeader("content-type", "application/json; charset=utf-8");
            // The caller owns the reply. Without this pointer 20,000 replies would pile up as
            // children of the network manager.
            std::unique_ptr<QNetworkReply> reply(network.post(request, body));
            co_await qCoro(reply.get()).waitForFinished();
            // Adds 1 for status 200 and 0 otherwise; a reply without a status reads as 0 and is
            // not counted.
            answered += reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
            reply->readAll();
        }
    }
    co_return answered;
}

// The bodies are built once before the loop, so making the JSON is not part of the floor.
void BM_FloorBareLoopbackExchanges(benchmark::State& state) {
    application();
    std::vector<std::pair<QByteArray, QByteArray>> bodies;
    for (int i = 1; i <= kTasks; ++i) {
        const pos::RemoteSyncRequest request = pos::RemoteSyncRequest::fromTask(queuedTask(i));
        pos::JsonMap list = pos::JsonMap::object();
        list["tenantId"] = kScope.tenantId;
        list["storeId"] = kScope.storeId;
        list["branchId"] = kScope.branchId;
        list["deviceId"] = kScope.deviceId;
        list["sinceRevision"] = "0";
        list["idempotencyKey"] = request.idempotencyKey;
        list["limit"] = 200;
        bodies.emplace_back(QByteArray::fromStdString(pos::json::compact(list)),
                            QByteArray::fromStdString(pos::json::compact(request.pushBody())));
    }
    for (auto _ : state) {
        state.PauseTiming();
        pos::test::FakeCloud cloud;
        QNetworkAccessManager network;
        state.ResumeTiming();
        const int answered = settle(bareExchanges(network, cloud.baseUrl(), bodies));
        if (answered != 2 * kTasks) state.SkipWithError("not every exchange was answered");
    }
    state.counters["tasks"] = kTasks;
    state.counters["per_task_us"] = benchmark::Counter(kTasks, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}

}  // namespace

// One iteration is a whole delivery, repeated three times with fresh setup. Real time is used
// because waiting on sockets hardly shows in CPU time.
BENCHMARK(BM_FloorBareLoopbackExchanges)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_FlushQueuedTasksToCloud)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
