#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <SQLiteCpp/Database.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <qcoro/qcorotask.h>

#include "bench_event_loop.h"
#include "bench_shop_config.h"
#include "data_local/backup/backup_files.h"
#include "data_local/backup/recovery_assets/desktop_recovery_assets_service.h"
#include "data_local/store/database_file_family.h"
#include "platform/data_protection.h"
#include "platform/removable_volumes.h"
#include "providers/demo_pos_controller.h"
#include "providers/protection/protection.h"
#include "shop_history.h"

// A verified backup of a shop with 200,000 products and a million receipts (history drained, 10,000 tasks still
// queued): exportBackup with its sanitising, compaction and verification, beside the floor, SQLite's VACUUM INTO
// of the same file. Also the recovery folder of 20,000 receipt files, and the longest stall of the UI thread while
// a start-up run copies the same shop.
namespace {

using namespace pos;
using namespace pos::bench;

constexpr int kProducts = 200'000;
// POS_BENCH_BACKUP_RECEIPTS sets a smaller history where the disk cannot hold three copies of the full one (about
// 6 GB each).
const std::int64_t kReceipts = [] {
    const char* configured = std::getenv("POS_BENCH_BACKUP_RECEIPTS");
    return configured ? std::atoll(configured) : std::int64_t{1'000'000};
}();
// Six tasks per receipt: 1,667 receipts leave 10,002 tasks in the outbox.
constexpr std::int64_t kQueuedReceipts = 1'667;

class QueuedShop {
public:
    static QueuedShop& instance() {
        static QueuedShop shop;
        return shop;
    }
    const AppConfig& config() const { return *_config; }
    const fs::path& databasePath() const { return _databasePath; }
    const fs::path& exports() const { return _exports; }
    const std::shared_ptr<const platform::DataProtector>& protector() const { return _protector; }

private:
    QueuedShop() : _folder("pos-bench-backup") {
        _config = std::make_unique<AppConfig>(registerConfig(_folder.path()));
        _protector = std::make_shared<platform::UserKeyDataProtector>(_folder.path() / "keys" / "data-protection.key");
        _databasePath = fs::path(_config->resolvedDataDirectory()) / SqliteLocalStore::kDatabaseFileName;
        _exports = _folder.path() / "exports";
        fs::create_directories(_databasePath.parent_path());
        fs::copy_file(cachedShop(kProducts, kReceipts), _databasePath);
        SqliteLocalStore store(_databasePath);
        growHistory(store, kReceipts, kReceipts + kQueuedReceipts, kProducts, false);
    }

    BenchFolder _folder;
    std::unique_ptr<AppConfig> _config;
    std::shared_ptr<const platform::DataProtector> _protector;
    fs::path _databasePath;
    fs::path _exports;
};

void removeExports(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// The floor: one consistent copy of the same file, nothing else.
void BM_VacuumIntoFloor(benchmark::State& state) {
    const QueuedShop& shop = QueuedShop::instance();
    SqliteLocalStore store(shop.databasePath());
    fs::create_directories(shop.exports());
    const fs::path target = shop.exports() / "floor.db";
    for (auto _ : state) {
        SQLite::Database live(shop.databasePath().string(), SQLite::OPEN_READONLY);
        database_files::vacuumInto(live, target);
        state.PauseTiming();
        state.counters["file_mb"] = static_cast<double>(fs::file_size(target)) / 1e6;
        fs::remove(target);
        state.ResumeTiming();
    }
    removeExports(shop.exports());
}
BENCHMARK(BM_VacuumIntoFloor)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void BM_ExportBackup(benchmark::State& state) {
    const QueuedShop& shop = QueuedShop::instance();
    SqliteLocalStore store(shop.databasePath());
    for (auto _ : state) {
        const fs::path backup = store.exportBackup(shop.exports());
        state.PauseTiming();
        state.counters["file_mb"] = static_cast<double>(fs::file_size(backup)) / 1e6;
        removeExports(shop.exports());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ExportBackup)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// 20,000 receipt files of about 1 KB beside a small database backup.
void BM_RecoveryFolderOf20000Receipts(benchmark::State& state) {
    BenchFolder folder("pos-bench-recovery");
    const RecoveryAssetRoots roots{.productImages = folder.path() / "product_images", .receipts = folder.path() / "receipts"};
    for (int i = 0; i < 20'000; ++i) {
        const fs::path file = roots.receipts / fmt::format("{:04}", i / 500) / fmt::format("RCP-{:06}.txt", i);
        fs::create_directories(file.parent_path());
        std::ofstream(file) << std::string(1000 + i % 97, 'r');
    }
    const fs::path backup = folder.path() / "backups" / "nelbar_pos_backup_2024-01-01T00-00-00.000Z.db";
    fs::create_directories(backup.parent_path());
    std::ofstream(backup) << std::string(4096, 'd');
    const DesktopRecoveryAssetsService service;
    for (auto _ : state) {
        const DesktopRecoveryAssetsSummary summary = service.createForBackup(backup, roots);
        benchmark::DoNotOptimize(summary.receiptFileCount);
        state.PauseTiming();
        fs::remove_all(backup_files::recoveryFolderFor(backup));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RecoveryFolderOf20000Receipts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

class NoVolumes final : public platform::VolumeProbe {
public:
    std::vector<platform::MountedVolume> mountedVolumes() const override { return {}; }
};

using pos::bench::application;
using pos::bench::settle;

// The UI thread's longest gap between two 1 ms timer ticks while a start-up run backs up the whole shop to the
// Documents folder (no removable drive).
void BM_StartupRunLongestUiStall(benchmark::State& state) {
    application();
    const QueuedShop& shop = QueuedShop::instance();
    DemoPosController controller(ControllerOptions{.config = &shop.config(), .dataProtector = shop.protector()});
    controller.protection().setBackupService(StartupBackupService(
        std::make_shared<NoVolumes>(), [](const char*) { return std::optional<std::string>(); }));
    for (auto _ : state) {
        LongestEventLoopStall stall;
        settle(controller.protection().runStartupBackupsNow());
        const double longest = stall.stop();
        state.PauseTiming();
        state.counters["longest_ui_stall_ms"] = longest;
        if (!controller.protection().lastOperationalBackup() ||
            !controller.protection().lastOperationalBackup()->documentsReady()) {
            state.SkipWithError("the start-up run did not create the Documents set");
        }
        removeExports(shop.config().documentsBackupDirectory());
        state.ResumeTiming();
    }
    controller.dispose();
}
BENCHMARK(BM_StartupRunLongestUiStall)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Its floor: the same run on a thread of its own while the event loop only ticks: the gap the machine itself leaves
// while a shop's backup reads and writes gigabytes beside the loop.
void BM_StartupRunWorkAloneLongestStall(benchmark::State& state) {
    application();
    const QueuedShop& shop = QueuedShop::instance();
    SqliteLocalStore store(shop.databasePath());
    const StartupBackupService service(std::make_shared<NoVolumes>(),
                                       [](const char*) { return std::optional<std::string>(); });
    for (auto _ : state) {
        LongestEventLoopStall stall;
        std::atomic<bool> done = false;
        OperationalBackupResult result;
        std::thread worker([&] {
            result = service.runVerifiedBackups(shop.config(), store);
            done = true;
        });
        // The 1 ms tick wakes the loop: done is seen within a tick.
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        worker.join();
        const double longest = stall.stop();
        state.PauseTiming();
        state.counters["longest_ui_stall_ms"] = longest;
        if (!result.documentsReady()) state.SkipWithError("the run did not create the Documents set");
        removeExports(shop.config().documentsBackupDirectory());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupRunWorkAloneLongestStall)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
