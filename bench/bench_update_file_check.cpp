#include <benchmark/benchmark.h>

#include <QTimer>
#include <cstdint>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_event_loop.h"
#include "bench_folder.h"
#include "platform/file_digest.h"
#include "providers/updater/app_updater_service.h"

// The check of a staged release file of 400 MB, near the largest a release may be: hashed on the UI thread (as the
// updater did) and beside it (as it does), each with the longest step the event loop took meanwhile, against the
// floor: the bare SHA-256 of the same file.
namespace {

using namespace pos;
using namespace pos::bench;
namespace fs = std::filesystem;

constexpr std::int64_t kFileBytes = 400'000'000;

struct StagedFile {
    StagedFile() : folder("pos-bench-update-file") {
        path = folder / "release.zip";
        std::ofstream out(path, std::ios::binary);
        std::mt19937_64 random(7);
        std::vector<std::uint64_t> block(1 << 16);
        for (std::int64_t written = 0; written < kFileBytes;) {
            for (std::uint64_t& word : block) word = random();
            const std::int64_t size =
                std::min<std::int64_t>(kFileBytes - written, static_cast<std::int64_t>(block.size() * 8));
            out.write(reinterpret_cast<const char*>(block.data()), size);
            written += size;
        }
        out.close();
        manifest.artifactSize = kFileBytes;
        manifest.sha256 = platform::sha256FileHex(path);
    }
    BenchFolder folder;
    fs::path path;
    DesktopReleaseManifest manifest;
};

const StagedFile& stagedFile() {
    static const StagedFile file;
    return file;
}

void BM_CheckOnTheUiThread(benchmark::State& state) {
    application();
    const StagedFile& file = stagedFile();
    for (auto _ : state) {
        LongestEventLoopStall stall;
        std::optional<bool> verified;
        QTimer::singleShot(0, [&] { verified = AppUpdaterService::isVerifiedArtifact(file.path, file.manifest); });
        while (!verified) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.counters["longest_ui_stall_ms"] = stall.stop();
        if (!*verified) state.SkipWithError("the file did not verify");
    }
}
BENCHMARK(BM_CheckOnTheUiThread)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CheckBesideTheUiThread(benchmark::State& state) {
    application();
    const StagedFile& file = stagedFile();
    for (auto _ : state) {
        LongestEventLoopStall stall;
        if (!settle(AppUpdaterService::isVerifiedArtifactAside(file.path, file.manifest))) {
            state.SkipWithError("the file did not verify");
        }
        state.counters["longest_ui_stall_ms"] = stall.stop();
    }
}
BENCHMARK(BM_CheckBesideTheUiThread)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The floor: the hash alone.
void BM_Sha256Floor(benchmark::State& state) {
    const StagedFile& file = stagedFile();
    for (auto _ : state) benchmark::DoNotOptimize(platform::sha256FileHex(file.path));
}
BENCHMARK(BM_Sha256Floor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
