#include <algorithm>
#include <regex>

#include <gtest/gtest.h>

#include "data_local/backup/backup_space.h"
#include "data_local/store/sqlite_local_store.h"
#include "test_support/backup_sets.h"
#include "test_support/bulk_sales.h"
#include "test_support/small_disk.h"
#include "test_support/state_error.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

namespace fs = std::filesystem;

TEST(BackupSpace, AmountsReadAsShopStaffWouldSayThem) {
    const struct {
        std::uintmax_t bytes;
        const char* text;
    } cases[] = {{0, "0 KB"},
                 {1023 * 1024, "1023 KB"},
                 {1ULL << 20, "1.0 MB"},
                 {backup_space::kMarginBytes, "64.0 MB"},
                 {(1ULL << 30) - 1, "1024.0 MB"},
                 {5'939ULL << 20, "5.8 GB"}};
    for (const auto& c : cases) EXPECT_EQ(backup_space::amountText(c.bytes), c.text) << c.bytes;
}

// A restore onto a full disk used to stop at the copy with the system's "Input/output error"; now it is refused
// before anything is copied, in words, and the live database stays as it was.
TEST(BackupSpace, ARestoreOntoAFullDiskIsRefusedBeforeItCopies) {
    test::SmallDisk disk{16ULL << 20};
    if (!disk.mounted()) GTEST_SKIP() << "no right to mount a small file system here";
    test::TempStore source;
    test::saveBackupShopProfile(source.store(), "s1");
    const fs::path backup = source.store().exportBackup(source.dir() / "exports");
    const fs::path live = disk / "data" / SqliteLocalStore::kDatabaseFileName;
    {
        SqliteLocalStore store(live, source.clock());
        test::saveBackupShopProfile(store, "s1");
    }
    disk.fill();
    const auto liveBytes = fs::file_size(live);
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(live.parent_path())) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::vector<std::string> before = names();

    const std::string refusal =
        test::stateErrorOf([&] { SqliteLocalStore::restoreBackup(backup, "", live); });
    const std::string place = live.parent_path().string();
    EXPECT_TRUE(std::regex_match(refusal, std::regex("Not enough free space for a restore on " +
                                                     std::regex_replace(place, std::regex(R"([.^$|()\[\]{}*+?\\])"),
                                                                        R"(\$&)") +
                                                     R"(: \d+ KB free, 6\d\.\d MB needed\.)")))
        << refusal;
    EXPECT_EQ(fs::file_size(live), liveBytes);
    EXPECT_EQ(names(), before);
}

}  // namespace
}  // namespace pos
