/*
 * Measures requests to a LAN sync server running in the benchmark's own process, over a fresh
 * store for each benchmark run. Each benchmark makes the application object first, then the
 * register, then a client aimed at the port the register got. A coroutine sends its batch one
 * request at a time while settle runs the event loop. It appends each latency to the caller's
 * vector and returns a count, which the benchmark checks, so that failed requests cannot pass for
 * fast ones.
 */
#include <algorithm>
#include <chrono>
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
#include "core_domain/crypto.h"
#include "core_domain/json_text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_remote/lan_backend_sync_port.h"
#include "sync_engine/lan/lan_sync_authority.h"
#include "sync_engine/port/remote_sync_request.h"
#include "sync_engine/port/unconfigured_sync_port.h"
#include "sync_engine/sync_coordinator.h"

// The Main register's LAN server on loopback: signed pushes of one customer each (apply, queue, journal, signed
// receipt) and 200-row pulls of another till's changes, each request's latency kept for its p99, beside the floor
// of the unsigned health route through the same client stack.
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPushes = 1000;
// Pushed before the pulls are timed. It must stay above 200, as pullPages takes a remainder by
// kJournalRows - 200.
constexpr int kJournalRows = 2000;
constexpr int kPulls = 200;
constexpr int kProbes = 1000;
// The tenant, store and branch here are repeated in the credentials, the trust records and the
// requests; change them together.
const pos::SyncContext kMain{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "main"};

using pos::bench::application;
using pos::bench::settle;

// Both sides derive the token here: the client credential carries it as it is, the register's
// trust record only its SHA-256.
std::string tokenOf(const std::string& device) { return "bench-token-of-" + device; }

pos::LanClientCredential credentialFor(const std::string& device, std::uint16_t port) {
    return pos::LanClientCredential{.authorityDeviceId = "main", .clientDeviceId = device, .tenantId = "t1",
                                    .storeId = "s1", .branchId = "b1", .host = "127.0.0.1", .port = port,
                                    .token = tokenOf(device)};
}

// The number makes both the id and the idempotency key distinct: till d2 and number 7 give
// cust_d2_7 and key_cust_d2_7. The JSON is joined without escaping, so the device name must hold
// no quotes or backslashes.
pos::RemoteSyncRequest customerChange(const std::string& device, int number) {
    const std::string id = "cust_" + device + "_" + std::to_string(number);
    return pos::RemoteSyncRequest{
        .entityType = "customer",
        .payloadJson = "{\"id\":\"" + id + "\",\"name\":\"Yaw Asante " + std::to_string(number) + "\"}",
        .operation = "update", .tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = device,
        .localTenantId = "t1", .localStoreId = "s1", .localBranchId = "b1", .localDeviceId = device,
        .idempotencyKey = "key_" + id, .createdAtLocal = "2024-05-01T09:00:00.000Z"};
}

// A Main register store with its server on a free loopback port and two paired tills, d2 and d3.
class MainRegister {
public:
    // Each object is built from those made before it. Both tills are recorded as trusted before
    // the server starts, from a minute ago until a day ahead, so the records hold throughout a
    // run.
    MainRegister() {
        _store = std::make_unique<pos::SqliteLocalStore>(_folder / pos::SqliteLocalStore::kDatabaseFileName);
        _repository = std::make_unique<pos::PosRepository>(*_store);
        _coordinator = std::make_unique<pos::SyncCoordinator>(*_store, std::make_shared<pos::UnconfiguredSyncPort>(), kMain);
        _authority = std::make_unique<pos::LanSyncAuthority>(*_store, *_repository, *_coordinator, kMain);
        const pos::DateTime now = pos::DateTime::nowUtc();
        for (const std::string device : {"d2", "d3"}) {
            _store->upsertLanTrustedDevice(pos::LanTrustedDeviceRecord{
                .trustId = "trust_" + device, .tenantId = "t1", .storeId = "s1", .branchId = "b1",
                .authorityDeviceId = "main", .clientDeviceId = device,
                .tokenSha256 = pos::crypto::sha256Hex(tokenOf(device)), .issuedAt = now.addSeconds(-60),
                .expiresAt = now.addSeconds(86400)});
        }
        _port = _authority->startOnFreePort(QHostAddress(QHostAddress::LocalHost));
    }
    // Taken down in the reverse of the order built: the server goes before the coordinator,
    // repository and store it was given.
    ~MainRegister() {
        _authority.reset();
        _coordinator.reset();
        _repository.reset();
        _store.reset();
    }
    std::uint16_t port() const { return _port; }

private:
    // Declared first, so it is destroyed after the store has gone and the database's folder can be
    // removed.
    pos::bench::BenchFolder _folder{"pos-bench-lan"};
    std::unique_ptr<pos::SqliteLocalStore> _store;
    std::unique_ptr<pos::PosRepository> _repository;
    std::unique_ptr<pos::SyncCoordinator> _coordinator;
    std::unique_ptr<pos::LanSyncAuthority> _authority;
    std::uint16_t _port = 0;
};

// Sorts its own copy, leaving the caller's samples in order of arrival. 1000 samples give index
// 990 and 200 give index 198; no samples give 0.
double p99Millis(std::vector<double> samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Each push is awaited before the next starts, so a latency holds no queueing behind the batch's
// other pushes. The backend and the vector are held by reference and must outlive the task; settle
// sees to that by running it to its end.
QCoro::Task<int> pushAll(pos::HttpRemoteBackend& backend, int first, int count, std::vector<double>& latencies) {
    int applied = 0;
    for (int i = first; i < first + count; ++i) {
        const auto start = Clock::now();
        QCoro::Task<pos::RemotePushResponse> pushing = backend.push(customerChange("d2", i));
        const pos::RemotePushResponse response = co_await std::move(pushing);
        latencies.push_back(millisSince(start));
        applied += response.statusCode == 200;
    }
    co_return applied;
}

void BM_LanSignedPushes(benchmark::State& state) {
    application();
    MainRegister main;
    const auto backend = pos::LanBackendSyncPort::backendFor(credentialFor("d2", main.port()));
    std::vector<double> latencies;
    int next = 0;
    for (auto _ : state) {
        const int applied = settle(pushAll(*backend, next, kPushes, latencies));
        // Moves on to unused numbers, so a further iteration would push new customers instead of
        // repeating idempotency keys.
        next += kPushes;
        if (applied != kPushes) state.SkipWithError("not every push was applied");
    }
    // The rate multiplies the batch by the iterations and divides by the elapsed time: one batch
    // of 1000 in 2 seconds shows 500.
    state.counters["pushes_per_s"] =
        benchmark::Counter(static_cast<double>(kPushes), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["p99_ms"] = p99Millis(latencies);
}

// Start revisions step by 200 and wrap at 1800: pages 0 to 8 ask from 0 to 1600, and page 9 asks
// from 0 again. Every start thus leaves at least 200 of the 2000 pushed changes after it, enough
// for a full page.
QCoro::Task<int> pullPages(pos::HttpRemoteBackend& backend, int pages, std::vector<double>& latencies) {
    int rows = 0;
    for (int page = 0; page < pages; ++page) {
        pos::RemotePullRequest request{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "d3",
                                       .sinceRevision = std::to_string((page * 200) % (kJournalRows - 200)),
                                       .limit = 200};
        const auto start = Clock::now();
        QCoro::Task<pos::RemotePullResponse> pulling = backend.pull(request);
        const pos::RemotePullResponse response = co_await std::move(pulling);
        latencies.push_back(millisSince(start));
        rows += static_cast<int>(response.items.size());
    }
    co_return rows;
}

void BM_LanPull200Rows(benchmark::State& state) {
    application();
    MainRegister main;
    const auto pusher = pos::LanBackendSyncPort::backendFor(credentialFor("d2", main.port()));
    std::vector<double> ignored;
    // Till d2 fills the journal outside the timed loop and d3 then pulls, so the rows are another
    // till's changes. A short journal would spoil every page count, so the whole run ends here.
    if (settle(pushAll(*pusher, 0, kJournalRows, ignored)) != kJournalRows) std::abort();
    const auto backend = pos::LanBackendSyncPort::backendFor(credentialFor("d3", main.port()));
    std::vector<double> latencies;
    for (auto _ : state) {
        const int rows = settle(pullPages(*backend, kPulls, latencies));
        if (rows != kPulls * 200) state.SkipWithError("a page came back short");
    }
    state.counters["pulls_per_s"] =
        benchmark::Counter(static_cast<double>(kPulls), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["p99_ms"] = p99Millis(latencies);
}

// The latency runs until the body is read, and the reply is deleted at the end of each round.
QCoro::Task<int> probe(QNetworkAccessManager& network, const QUrl& url, int count, std::vector<double>& latencies) {
    int answered = 0;
    for (int i = 0; i < count; ++i) {
        QNetworkRequest request(url);
        // Keeps Qt from negotiating HTTP/2, so the probes go over HTTP/1.1.
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setRawHeader("accept", "application/json");
        const auto start = Clock::now();
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        co_await qCoro(reply.get()).waitForFinished();
        reply->readAll();
        latencies.push_back(millisSince(start));
        // A request that got no HTTP response has no status attribute, which reads as 0 and is not
        // counted.
        answered += reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    }
    co_return answered;
}

void BM_FloorLanHealthRoute(benchmark::State& state) {
    application();
    MainRegister main;
    QNetworkAccessManager network;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/api/lan/health").arg(main.port()));
    std::vector<double> latencies;
    for (auto _ : state) {
        if (settle(probe(network, url, kProbes, latencies)) != kProbes) state.SkipWithError("no answer");
    }
    state.counters["probes_per_s"] =
        benchmark::Counter(static_cast<double>(kProbes), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["p99_ms"] = p99Millis(latencies);
}

}  // namespace

// Wall time is used because the thread's waits on the network cost no CPU time and would otherwise
// be missing from the rates. One iteration is one whole batch, and each repetition calls the
// function again with a new register and an empty latency list, so each p99 belongs to one
// repetition.
BENCHMARK(BM_FloorLanHealthRoute)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_LanSignedPushes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_LanPull200Rows)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
