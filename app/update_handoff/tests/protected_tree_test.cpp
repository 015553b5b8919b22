/*
 * Checks how strictly a data folder is held to its recorded baseline, under the two settings the
 * hand-off uses: the exact set of files before the new version has started, and a looser
 * comparison afterwards. Each case builds a fresh folder, records it, makes one change and
 * compares it both ways. Failures are compared by their text, since the hand-off passes that text
 * on in its status message.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "test_support/temp_dir.h"
#include "update_handoff/protected_tree.h"

namespace pos {
namespace {

namespace fs = std::filesystem;
using protected_tree::Exclusion;

// Turns the thrown error into text, with "matches" when nothing is thrown, so one table can hold
// passes and failures alike.
std::string treeDifference(const fs::path& root, const JsonMap& baseline, bool exactSet, Exclusion exclusion) {
    try {
        protected_tree::assertMatches(root, baseline, exactSet, exclusion);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "matches";
}

TEST(ProtectedTree, AfterTheNewVersionRanOnlyItsOwnWritesAreLeftOut) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
        std::string beforeStart;  // exact set, updater state left out
        std::string afterStart;   // the program's own writes left out too
    };
    // A changed or missing receipt fails both ways. The database, the crash log and added files
    // fail only the strict check, and the updater's own status file passes both.
    const std::vector<Case> cases = {
        {"nothing", [](const fs::path&) {}, "matches", "matches"},
        {"updater state", [](const fs::path& d) { std::ofstream(d / "support" / "desktop_update_status.json") << "{}"; },
         "matches", "matches"},
        {"database written", [](const fs::path& d) { std::ofstream(d / "nelbar_pos.db", std::ios::app) << "page"; },
         "Protected file changed unexpectedly: nelbar_pos.db", "matches"},
        {"crash log", [](const fs::path& d) { std::ofstream(d / "support" / "crash_log.txt") << "entry"; },
         "Protected tree contains unexpected files: support/crash_log.txt", "matches"},
        {"receipt changed", [](const fs::path& d) { std::ofstream(d / "receipts" / "r1.txt") << "other"; },
         "Protected file changed unexpectedly: receipts/r1.txt", "Protected file changed unexpectedly: receipts/r1.txt"},
        {"receipt removed", [](const fs::path& d) { fs::remove(d / "receipts" / "r1.txt"); },
         "Protected file is missing: receipts/r1.txt", "Protected file is missing: receipts/r1.txt"},
        {"file added", [](const fs::path& d) { std::ofstream(d / "added.txt") << "x"; },
         "Protected tree contains unexpected files: added.txt", "matches"},
    };
    for (const Case& c : cases) {
        const test::TempDir dir;
        const fs::path data = dir / "data";
        fs::create_directories(data / "receipts");
        fs::create_directories(data / "support");
        std::ofstream(data / "nelbar_pos.db") << "database";
        std::ofstream(data / "receipts" / "r1.txt") << "receipt";
        // Recorded before the change and with the stricter exclusion, so it lists the database.
        // The looser check below must pass over that entry although the baseline holds it.
        const JsonMap baseline = protected_tree::manifestOf(data, Exclusion::updaterState);
        c.change(data);
        EXPECT_EQ(treeDifference(data, baseline, true, Exclusion::updaterState), c.beforeStart) << c.what;
        EXPECT_EQ(treeDifference(data, baseline, false, Exclusion::programWrites), c.afterStart) << c.what;
    }
}

TEST(ProtectedTree, ALinkInTheDataFolderIsRefused) {
    const test::TempDir dir;
    fs::create_directories(dir / "data");
    fs::create_symlink("/etc/hostname", dir / "data" / "link");
    // The link is neither followed nor skipped: recording the tree fails. In the hand-off this
    // comes before anything is replaced, so the update ends as failed_safe.
    EXPECT_THROW(protected_tree::manifestOf(dir / "data", Exclusion::updaterState), std::runtime_error);
}

}  // namespace
}  // namespace pos
