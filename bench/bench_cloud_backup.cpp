#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotask.h>

#include "bench_event_loop.h"
#include "bench_folder.h"
#include "data_remote/cloud_backup_client.h"
#include "test_support/fake_cloud/fake_cloud.h"

// Cloud backups of a 200 MB snapshot: the framed upload and the verified download through the cloud backup client
// to the fake cloud on loopback, against the floor of copying the same file with QFile. The fake holds whole bodies
// in memory, so it runs in a child process (this program started again with kChildFlag) and the peak memory
// reported is this process's own: its resident high-water mark over the call, less what it held before.
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kChildFlag = "--fake-cloud-child";
constexpr std::int64_t kSnapshotBytes = 200LL * 1024 * 1024;
constexpr const char* kSnapshotId = "snap_bench";
constexpr double kMiB = 1024.0 * 1024.0;

// --- Peak memory -------------------------------------------------------------------------------------------------

std::int64_t statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0) return std::atoll(line.c_str() + length);
    }
    return -1;
}

// Resident memory growth over one call: the high-water mark is reset first (clear_refs "5"), so each phase is read
// on its own rather than under the peak of whatever ran before it.
class PeakMemoryWindow {
public:
    PeakMemoryWindow() {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.flush();
        _resetWorked = clear.good();
        _startKb = statusKb("VmRSS:");
    }
    // -1 when the mark could not be reset, so no figure is better than a wrong one.
    double growthMiB() const {
        if (!_resetWorked) return -1;
        return static_cast<double>(statusKb("VmHWM:") - _startKb) / 1024.0;
    }

private:
    bool _resetWorked = false;
    std::int64_t _startKb = 0;
};

// --- The snapshot and the fake cloud in its own process ----------------------------------------------------------

// The snapshot's folder, made on first use and removed at the end of the run.
class SnapshotFolder {
public:
    static SnapshotFolder& instance() {
        static SnapshotFolder folder;
        return folder;
    }
    void remove() {
        _folder.reset();
        _snapshot.clear();
    }
    fs::path path() const { return _folder->path(); }
    // Made on first use, in 1 MiB pieces so the snapshot itself never sits in this process's memory.
    const fs::path& snapshot() {
        if (_snapshot.empty()) {
            _snapshot = path() / "pos-snapshot.db";
            std::ofstream out(_snapshot, std::ios::binary);
            std::mt19937_64 random(20260303);
            std::vector<std::uint64_t> piece(1024 * 1024 / sizeof(std::uint64_t));
            for (std::int64_t written = 0; written < kSnapshotBytes; written += 1024 * 1024) {
                for (auto& word : piece) word = random();
                out.write(reinterpret_cast<const char*>(piece.data()), 1024 * 1024);
            }
            out.close();
            if (!out) std::abort();
            // On disk before anything is timed: its writeback would otherwise land in the first repetitions.
            const int descriptor = ::open(_snapshot.c_str(), O_RDONLY);
            if (descriptor < 0 || ::fsync(descriptor) != 0) std::abort();
            ::close(descriptor);
        }
        return _snapshot;
    }

private:
    SnapshotFolder() = default;
    std::optional<pos::bench::BenchFolder> _folder{std::in_place, "pos-bench-cloud-backup"};
    fs::path _snapshot;
};

class FakeCloudProcess {
public:
    static FakeCloudProcess& instance() {
        static FakeCloudProcess process;
        return process;
    }
    ~FakeCloudProcess() { stop(); }
    void stop() {
        if (_process.state() == QProcess::NotRunning) return;
        _process.terminate();
        if (!_process.waitForFinished(5'000)) _process.kill();
        _process.waitForFinished(5'000);
    }
    // A fresh fake for each benchmark: it logs every request with its body, so after a few uploads it holds
    // gigabytes, and what is measured next pays for the memory the system must reclaim.
    void restart() {
        stop();
        _baseUrl.clear();
        start();
    }
    const QUrl& baseUrl() const { return _baseUrl; }
    bool isRunning() const { return _process.state() == QProcess::Running && _baseUrl.isValid(); }

private:
    FakeCloudProcess() {
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        start();
    }
    void start() {
        _process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildFlag)});
        if (!_process.waitForStarted(10'000)) return;
        for (int attempt = 0; attempt < 100 && !_process.canReadLine(); ++attempt) _process.waitForReadyRead(100);
        if (_process.canReadLine()) _baseUrl = QUrl(QString::fromUtf8(_process.readLine().trimmed()));
    }
    QProcess _process;
    QUrl _baseUrl;
};

int runFakeCloudChild(int argc, char** argv) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the bench
    QCoreApplication app(argc, argv);
    pos::test::FakeCloud cloud;
    std::signal(SIGTERM, [](int) { std::_Exit(0); });
    std::printf("%s\n", cloud.baseUrl().toString().toUtf8().constData());
    std::fflush(stdout);
    return app.exec();
}

// --- Shared by the three benchmarks -------------------------------------------------------------------------------

pos::CloudBackupSnapshotUploadRequest uploadRequest(const fs::path& file) {
    return pos::CloudBackupSnapshotUploadRequest{.tenantId = "ct_1",
                                                 .storeId = "cs_1",
                                                 .branchId = "cb_1",
                                                 .deviceId = "cd_1",
                                                 .backupFilePath = file.string(),
                                                 .backupSnapshotId = kSnapshotId,
                                                 .manifest = pos::JsonMap{{"backupFileName", "pos.db"}},
                                                 .backupType = "verified",
                                                 .deviceAccessToken = "bench-device-token"};
}

pos::CloudBackupSnapshotDownloadRequest downloadRequest(const fs::path& destination) {
    return pos::CloudBackupSnapshotDownloadRequest{.tenantId = "ct_1",
                                                   .storeId = "cs_1",
                                                   .branchId = "cb_1",
                                                   .deviceId = "cd_1",
                                                   .backupSnapshotId = kSnapshotId,
                                                   .destinationPath = destination.string(),
                                                   .deviceAccessToken = "bench-device-token"};
}

// A call's value, or the text of its failure, so that a failure is reported as the benchmark's error.
template <class T>
struct Settled {
    std::optional<T> value;
    std::string failure;
};

template <class T>
Settled<T> settled(QCoro::Task<T> call) {
    try {
        return {.value = pos::bench::settle(std::move(call)), .failure = {}};
    } catch (const std::exception& error) {
        return {.value = std::nullopt, .failure = error.what()};
    }
}

pos::HttpCloudBackupPort port() {
    return pos::HttpCloudBackupPort(FakeCloudProcess::instance().baseUrl(), "", std::chrono::minutes(5),
                                    std::chrono::minutes(1));
}

// The snapshot stored at the fake, untimed, for the downloads.
bool storeSnapshot(pos::HttpCloudBackupPort& client, const fs::path& source) {
    const Settled<pos::CloudBackupSnapshotUploadResult> stored = settled(client.uploadBackupSnapshot(uploadRequest(source)));
    if (!stored.value) std::fprintf(stderr, "bench_cloud_backup: the upload failed: %s\n", stored.failure.c_str());
    return stored.value.has_value();
}

// Mean seconds per call of the QFile floor, so the cloud calls can say how many floors they take.
double floorSeconds = 0;

struct PhaseTally {
    double seconds = 0;
    int calls = 0;
    double peakMiB = 0;
    void add(Clock::duration elapsed, double peak) {
        seconds += std::chrono::duration<double>(elapsed).count();
        ++calls;
        peakMiB = std::max(peakMiB, peak);
    }
    void report(benchmark::State& state, bool againstFloor) const {
        state.SetBytesProcessed(state.iterations() * kSnapshotBytes);
        state.counters["file_MiB"] = static_cast<double>(kSnapshotBytes) / kMiB;
        state.counters["peak_rss_growth_MiB"] = peakMiB;
        if (againstFloor && floorSeconds > 0 && calls > 0) state.counters["x_floor"] = seconds / calls / floorSeconds;
    }
};

bool sameSize(const fs::path& file) {
    std::error_code error;
    return fs::file_size(file, error) == static_cast<std::uintmax_t>(kSnapshotBytes) && !error;
}

void BM_FloorQFileCopy(benchmark::State& state) {
    const fs::path source = SnapshotFolder::instance().snapshot();
    const fs::path copy = SnapshotFolder::instance().path() / "copy.db";
    PhaseTally tally;
    for (auto _ : state) {
        const PeakMemoryWindow window;
        const auto start = Clock::now();
        const bool copied = QFile::copy(QString::fromStdString(source.string()), QString::fromStdString(copy.string()));
        tally.add(Clock::now() - start, window.growthMiB());
        state.PauseTiming();
        if (!copied || !sameSize(copy)) state.SkipWithError("the QFile copy failed");
        fs::remove(copy);
        state.ResumeTiming();
    }
    floorSeconds = tally.calls ? tally.seconds / tally.calls : 0;
    tally.report(state, false);
}
BENCHMARK(BM_FloorQFileCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_UploadSnapshotToCloud(benchmark::State& state) {
    FakeCloudProcess::instance().restart();
    if (!FakeCloudProcess::instance().isRunning()) return state.SkipWithError("the fake cloud did not start");
    const fs::path source = SnapshotFolder::instance().snapshot();
    pos::HttpCloudBackupPort client = port();
    PhaseTally tally;
    for (auto _ : state) {
        const PeakMemoryWindow window;
        const auto start = Clock::now();
        const Settled<pos::CloudBackupSnapshotUploadResult> result =
            settled(client.uploadBackupSnapshot(uploadRequest(source)));
        tally.add(Clock::now() - start, window.growthMiB());
        if (!result.value) return state.SkipWithError(("the upload failed: " + result.failure).c_str());
        if (result.value->sizeBytes != kSnapshotBytes) state.SkipWithError("the cloud stored another size");
    }
    tally.report(state, true);
}
BENCHMARK(BM_UploadSnapshotToCloud)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Includes the verified list the download checks itself against, as a restore does.
void BM_DownloadSnapshotFromCloud(benchmark::State& state) {
    FakeCloudProcess::instance().restart();
    if (!FakeCloudProcess::instance().isRunning()) return state.SkipWithError("the fake cloud did not start");
    const fs::path source = SnapshotFolder::instance().snapshot();
    const fs::path destination = SnapshotFolder::instance().path() / "restored.db";
    pos::HttpCloudBackupPort client = port();
    if (!storeSnapshot(client, source)) return state.SkipWithError("the snapshot could not be stored");
    PhaseTally tally;
    for (auto _ : state) {
        const PeakMemoryWindow window;
        const auto start = Clock::now();
        const Settled<pos::CloudBackupSnapshotDownloadResult> result =
            settled(client.downloadBackupSnapshot(downloadRequest(destination)));
        tally.add(Clock::now() - start, window.growthMiB());
        state.PauseTiming();
        if (!result.value) {
            state.SkipWithError(("the download failed: " + result.failure).c_str());
        } else if (result.value->fileSizeBytes != kSnapshotBytes || !sameSize(destination)) {
            state.SkipWithError("the download is not the whole snapshot");
        }
        fs::remove(destination);
        state.ResumeTiming();
    }
    tally.report(state, true);
}
BENCHMARK(BM_DownloadSnapshotFromCloud)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// What the transport and the fake take on their own: the same bytes posted bare through QNetworkAccessManager
// (the fake refuses the unframed body once it has read it all), and the stored snapshot fetched and discarded.
// The bare upload is the network manager's own way of sending a device, which pulls it 16 KiB at a time across
// threads; the client writes its body to the socket itself instead.
QCoro::Task<qint64> bareExchange(QNetworkAccessManager& network, const QString& route, QIODevice* upload) {
    QNetworkRequest request(QUrl(FakeCloudProcess::instance().baseUrl().toString() + route));
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setRawHeader("authorization", "Bearer bench-device-token");
    std::unique_ptr<QNetworkReply> reply;
    if (upload) {
        request.setRawHeader("content-type", "application/octet-stream");
        reply.reset(network.post(request, upload));
    } else {
        request.setRawHeader("content-type", "application/json; charset=utf-8");
        reply.reset(network.post(request, QByteArray("{\"backupSnapshotId\":\"") + kSnapshotId + "\"}"));
    }
    qint64 received = 0;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] { received += reply->readAll().size(); });
    co_await qCoro(reply.get()).waitForFinished();
    co_return received + reply->readAll().size();
}

void BM_ReferenceBareUpload(benchmark::State& state) {
    FakeCloudProcess::instance().restart();
    if (!FakeCloudProcess::instance().isRunning()) return state.SkipWithError("the fake cloud did not start");
    const QString source = QString::fromStdString(SnapshotFolder::instance().snapshot().string());
    QNetworkAccessManager network;
    PhaseTally tally;
    for (auto _ : state) {
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly)) return state.SkipWithError("the snapshot cannot be read");
        const PeakMemoryWindow window;
        const auto start = Clock::now();
        const Settled<qint64> sent = settled(bareExchange(network, "/domain/backup-snapshots/device-upload-binary", &file));
        if (!sent.value) return state.SkipWithError(("the bare upload failed: " + sent.failure).c_str());
        tally.add(Clock::now() - start, window.growthMiB());
    }
    tally.report(state, true);
}
BENCHMARK(BM_ReferenceBareUpload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ReferenceBareDownload(benchmark::State& state) {
    FakeCloudProcess::instance().restart();
    if (!FakeCloudProcess::instance().isRunning()) return state.SkipWithError("the fake cloud did not start");
    pos::HttpCloudBackupPort client = port();
    if (!storeSnapshot(client, SnapshotFolder::instance().snapshot())) {
        return state.SkipWithError("the snapshot could not be stored");
    }
    QNetworkAccessManager network;
    PhaseTally tally;
    for (auto _ : state) {
        const PeakMemoryWindow window;
        const auto start = Clock::now();
        const Settled<qint64> received =
            settled(bareExchange(network, "/domain/backup-snapshots/device-download-binary", nullptr));
        tally.add(Clock::now() - start, window.growthMiB());
        if (received.value.value_or(-1) != kSnapshotBytes) state.SkipWithError("the fake did not send the whole snapshot");
    }
    tally.report(state, true);
}
BENCHMARK(BM_ReferenceBareDownload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], kChildFlag) == 0) return runFakeCloudChild(argc, argv);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    QCoreApplication app(argc, argv);
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_cloud_backup: %s\n", error.what());
        FakeCloudProcess::instance().stop();
        SnapshotFolder::instance().remove();
        return 1;
    }
    benchmark::Shutdown();
    FakeCloudProcess::instance().stop();
    SnapshotFolder::instance().remove();
    return 0;
}
