#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "data_local/store/database_file_family.h"
#include "data_local/store/sqlite_local_store.h"
#include "test_support/bulk_sales.h"
#include "test_support/temp_dir.h"
#include "test_support/temp_store.h"

// A restore killed at any point: the next opening of the database by its real path must give the old database or
// the backup, sale for sale, and leave no restore file behind.
namespace pos {
namespace {

namespace fs = std::filesystem;

constexpr int kBackupSales = 10'000;

// Made once per test process: a 10,000-sale backup of shop s1 and the smaller database it replaces.
struct KillShop {
    test::TempStore source;
    test::TempStore old;
    fs::path backup;
    std::string backupDigest;
};

KillShop& killShop() {
    static KillShop shop;
    static const bool made = [] {
        test::saveBackupShopProfile(shop.source.store());
        test::addBulkSales(shop.source.store(), "src_", kBackupSales);
        shop.backup = shop.source.store().exportBackup(shop.source.dir() / "exports");
        shop.backupDigest = test::salesDigest(shop.backup);
        test::saveBackupShopProfile(shop.old.store());
        test::addBulkSales(shop.old.store(), "old_", 40);
        shop.old.store().dispose();
        return true;
    }();
    (void)made;
    return shop;
}

enum class FolderState { staging, liveMovedAside, restoredNotCleaned, finished };

const char* label(FolderState state) {
    switch (state) {
        case FolderState::staging: return "staging";
        case FolderState::liveMovedAside: return "live moved aside";
        case FolderState::restoredNotCleaned: return "restored, not yet cleaned";
        case FolderState::finished: return "finished";
    }
    return "?";
}

bool anyNamed(const fs::path& folder, std::string_view part) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().find(part) != std::string::npos) return true;
    }
    return false;
}

FolderState stateOf(const fs::path& live) {
    const fs::path folder = live.parent_path();
    const bool hasLive = fs::exists(live);
    const bool rollback = anyNamed(folder, ".rollback_");
    if (!hasLive) return FolderState::liveMovedAside;
    if (rollback) return FolderState::restoredNotCleaned;
    if (anyNamed(folder, ".restore_")) return FolderState::staging;
    return FolderState::finished;
}

// Starts the helper on the restore; with a step it kills itself there, without one the test kills it. The
// arguments are made before the fork: the child only executes.
pid_t startRestore(const fs::path& live, const fs::path& images, const std::string& step) {
    const std::string backup = killShop().backup.string(), database = live.string(), folder = images.string();
    const pid_t child = fork();
    if (child == 0) {
        execl(POS_RESTORE_KILL_HELPER, POS_RESTORE_KILL_HELPER, backup.c_str(), database.c_str(), folder.c_str(),
              step.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

unsigned killSeed() {
    const char* given = std::getenv("POS_TEST_SEED");
    return given && *given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
}

TEST(InterruptedRestore, EveryOpeningAfterAKillGivesTheOldDatabaseOrTheBackup) {
    KillShop& shop = killShop();
    const unsigned seed = killSeed();
    SCOPED_TRACE("POS_TEST_SEED=" + std::to_string(seed) + " repeats this run's random draws");
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMs(0, 600);

    struct Round {
        std::string step;  // "-": killed by the test after a random delay
        bool reader;       // a reader keeps the live log in place while the restore runs
    };
    std::vector<Round> rounds;
    for (const char* step : {"copy", "sanitize", "verify staged", "rewrite images", "move", "move-wal", "move-shm",
                             "publish", "verify live", "delete rollback"}) {
        rounds.push_back({step, true});
    }
    for (int i = 0; i < 2; ++i) rounds.push_back({"-", i % 2 == 0});

    std::map<FolderState, int> seen;
    std::string oldDigest;
    bool restoredFileOpened = false;
    for (const Round& round : rounds) {
        SCOPED_TRACE("after " + round.step + (round.reader ? " with a reader" : ""));
        const test::TempDir dir;
        const fs::path live = dir / SqliteLocalStore::kDatabaseFileName;
        const fs::path images = dir / "product_images";
        fs::create_directories(images);
        fs::copy_file(shop.old.databasePath(), live);
        std::unique_ptr<SQLite::Database> reader;
        {
            SqliteLocalStore store(live);
            test::addBulkSales(store, "in_log_", 1);  // a commit still in the log when the restore starts
            if (round.reader) {
                reader = std::make_unique<SQLite::Database>(live.string(), SQLite::OPEN_READONLY);
                (void)reader->execAndGet("SELECT COUNT(*) FROM sales").getInt();
            }
        }
        if (oldDigest.empty()) oldDigest = test::salesDigest(live);
        ASSERT_EQ(fs::exists(live.string() + "-wal"), round.reader);

        const pid_t child = startRestore(live, images, round.step);
        int status = 0;
        if (round.step == "-") {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
            kill(child, SIGKILL);
        }
        waitpid(child, &status, 0);
        if (round.step != "-") {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the helper did not reach the step";
        } else {
            ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
        }
        const FolderState state = stateOf(live);
        ++seen[state];

        // The recovery runs while the reader still holds the old family, then the store opens as at a restart.
        // The restored file's first opening runs the whole schema step over 10,000 sales; once is enough for it.
        SqliteLocalStore::_recoverInterruptedRestoreIfNeeded(live);
        reader.reset();
        const std::string digest = test::salesDigest(live);
        if (digest != shop.backupDigest || !restoredFileOpened) {
            SqliteLocalStore reopened(live);
            restoredFileOpened = restoredFileOpened || digest == shop.backupDigest;
        }
        EXPECT_EQ(test::salesDigest(live), digest) << "the opening changed the sales";
        if (state == FolderState::staging || state == FolderState::liveMovedAside) {
            EXPECT_EQ(digest, oldDigest) << label(state);
        } else if (state == FolderState::restoredNotCleaned) {
            EXPECT_EQ(digest, shop.backupDigest) << label(state);
        } else {
            EXPECT_TRUE(digest == oldDigest || digest == shop.backupDigest) << label(state);
        }
        EXPECT_FALSE(anyNamed(dir.path(), ".restore_"));
        EXPECT_FALSE(anyNamed(dir.path(), ".rollback_"));
        EXPECT_FALSE(anyNamed(dir.path(), ".recovery_publish"));
    }
    for (FolderState state : {FolderState::staging, FolderState::liveMovedAside, FolderState::restoredNotCleaned,
                              FolderState::finished}) {
        EXPECT_GT(seen[state], 0) << "never met: " << label(state);
    }
}

}  // namespace
}  // namespace pos
