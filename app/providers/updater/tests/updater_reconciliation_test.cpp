/*
 * Places update status files on disk, then starts an updater or reads them back, and checks which
 * state results. The first two tests write a status before the start, because the updater settles
 * it while starting, and then compare the phase, the rewritten file and the copy kept for the
 * transaction. The others call the state file functions directly: one with an oversized file and
 * its backup, one with a reader racing a writer thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "core_domain/json_text.h"
#include "platform/atomic_file.h"
#include "providers/updater/tests/updater_rig.h"
#include "self_update/update_state.h"
#include "test_support/qt_application.h"

namespace pos {
namespace {

namespace fs = std::filesystem;
using test::UpdaterRig;

// The default id has the shape the updater gives its own: microseconds, an underscore and 12
// hexadecimal digits.
JsonMap statusOf(const std::string& state, const std::string& from, const std::string& to,
                 const std::string& transactionId = "1700000000000000_abcdef012345") {
    JsonMap status = JsonMap::object();
    status["schemaVersion"] = 2;
    status["status"] = state;
    status["transactionId"] = transactionId;
    status["releaseId"] = "stable:" + to + ":" + std::string(64, 'a');
    status["fromVersion"] = from;
    status["toVersion"] = to;
    status["updatedAt"] = "2024-03-01T08:00:00.000Z";
    return status;
}

TEST(UpdaterReconciliation, TheStatusFoundAtStartIsSettledByTheVersionThatStarted) {
    test::qtApplication();
    struct Case {
        const char* what;
        JsonMap found;
        // Runs after the release is installed and before the updater starts, to damage what the
        // bundle manifest vouches for. Empty where the release stays intact.
        std::function<void(const fs::path& release)> arrange;
        UpdaterPhase phase;
        std::string settled;
    };
    const std::vector<Case> cases = {
        {"rolled back", statusOf("rolled_back", "0.0.23", "0.0.24"), {}, UpdaterPhase::error, "rolled_back"},
        {"applied, bundle verified", statusOf("applied", "0.0.22", "0.0.23"), {}, UpdaterPhase::idle, "installed"},
        {"applied, undeclared file", statusOf("applied_recovered", "0.0.22", "0.0.23"),
         [](const fs::path& release) { std::ofstream(release / "stray.so") << "x"; }, UpdaterPhase::idle,
         "health_verification_failed"},
        {"applied, bundle too large", statusOf("applied", "0.0.22", "0.0.23"),
         [](const fs::path& release) {
             // Trailing spaces leave the JSON valid, so the 2,097,152 extra bytes alone decide
             // this case.
             std::ofstream(release / "nelbar_release_bundle.json", std::ios::app) << std::string(2'097'152, ' ');
         },
         UpdaterPhase::idle, "health_verification_failed"},
        {"applied, bundle is a link", statusOf("applied", "0.0.22", "0.0.23"),
         [](const fs::path& release) {
             // The manifest moves out of the release folder with its content intact, so neither a
             // wrong hash nor an undeclared file can explain the failure, only the link.
             fs::rename(release / "nelbar_release_bundle.json", release.parent_path() / "bundle.json");
             fs::create_symlink(release.parent_path() / "bundle.json", release / "nelbar_release_bundle.json");
         },
         UpdaterPhase::idle, "health_verification_failed"},
        {"installing from this version", statusOf("installing", "0.0.23", "0.0.24"), {}, UpdaterPhase::error,
         "not_applied_or_rolled_back"},
        {"validated of two other versions", statusOf("validated", "0.0.21", "0.0.22"), {}, UpdaterPhase::error,
         "partial_version_detected"},
        {"installing towards this version", statusOf("installing", "0.0.22", "0.0.23"), {}, UpdaterPhase::idle,
         "installing"},
        {"installed_verified", statusOf("installed_verified", "0.0.22", "0.0.23"), {}, UpdaterPhase::idle,
         "installed_verified"},
    };
    for (const Case& c : cases) {
        UpdaterRig rig;
        const fs::path root = rig.dir() / "install";
        UpdaterRig::installRelease(root, "0.0.23", {{"pos", QByteArray("program"), true}, {"lib/a.so", "a"}});
        UpdaterRig::pointCurrentAt(root, "0.0.23");
        // An empty std::function throws when called, hence the test first.
        if (c.arrange) c.arrange(root / "releases" / "0.0.23");
        const fs::path statusPath = rig.supportFolder() / "desktop_update_status.json";
        // Must be on disk before the updater is built, which is when it is read.
        update_state::writeJsonAtomic(statusPath, c.found);
        AppUpdaterOptions options = rig.options();
        // The path runs through the current link, as an installed program is launched, and not
        // straight into releases/0.0.23.
        options.executablePath = (root / "current" / "pos").string();
        auto updater = rig.start(options);
        // The timer runs only where a start still has to prove itself healthy. Its interval is the
        // one hour from the rig's options, 3,600,000 ms, so the test acknowledges by hand instead
        // of waiting.
        if (updater->healthAcknowledgementTimer().isActive()) {
            EXPECT_EQ(updater->healthAcknowledgementTimer().interval(), 3'600'000) << c.what;
            updater->acknowledgeHealthyStart();
        }
        EXPECT_EQ(updater->phase(), c.phase) << c.what;
        const JsonMap after = json::parse(platform::readWholeFile(statusPath).value());
        EXPECT_EQ(after["status"], c.settled) << c.what;
        // A status that was rewritten must also be found, equal in every member, in the folder of
        // its transaction. Where the state stays the same, no copy is demanded.
        if (c.settled != c.found["status"]) {
            const fs::path copy = rig.supportFolder() / "desktop_update_transactions" /
                                  c.found["transactionId"].get<std::string>() / "transaction_status.json";
            EXPECT_EQ(json::parse(platform::readWholeFile(copy).value()), after) << c.what;
        }
        if (c.settled == "installed") EXPECT_TRUE(after.contains("installedAt")) << c.what;
    }
}

TEST(UpdaterReconciliation, AnUnsafeTransactionIdNamesNoFolder) {
    test::qtApplication();
    UpdaterRig rig;
    const fs::path statusPath = rig.supportFolder() / "desktop_update_status.json";
    // Joined to the transactions folder, this id would climb out of that folder and then out of
    // the support folder.
    update_state::writeJsonAtomic(statusPath, statusOf("installing", "0.0.23", "0.0.24", "../../escape"));
    auto updater = rig.start();
    // The status itself is still settled; only the copy for the transaction is left out, so not
    // even the parent folder appears.
    EXPECT_EQ(json::parse(platform::readWholeFile(statusPath).value())["status"], "not_applied_or_rolled_back");
    EXPECT_FALSE(fs::exists(rig.supportFolder() / "desktop_update_transactions"));
    EXPECT_FALSE(fs::exists(rig.dir() / "escape"));
}

// A state file is the program's own, a few kilobytes: one grown past the limit is damage, never read whole.
TEST(UpdaterStateFiles, AFileOverTheLimitReadsAsMissingAndItsBackupIsTaken) {
    test::qtApplication();
    UpdaterRig rig;
    const fs::path statusPath = rig.supportFolder() / "desktop_update_status.json";
    fs::create_directories(rig.supportFolder());
    const std::string object = json::compact(statusOf("installed", "0.0.23", "0.0.24"));
    // The object alone would fit; the padding puts the file over the limit by exactly the object's
    // length. The text remains valid JSON, so size is the only reason to reject it.
    std::ofstream(statusPath, std::ios::binary) << object << std::string(update_state::kMaxStateFileBytes, ' ');
    // There is no backup yet, so nothing can stand in for the damaged file.
    EXPECT_EQ(update_state::readJsonObjectWithRecovery(statusPath), std::nullopt);

    std::ofstream(statusPath.string() + ".bak", std::ios::binary) << object;
    EXPECT_EQ(update_state::readJsonObjectWithRecovery(statusPath), json::parse(object));
    EXPECT_EQ(fs::file_size(statusPath), object.size()) << "the backup replaced the damaged file";
}

// The running program and the hand-off read and write the same status file from two processes. A read made while a
// writer has moved the file aside finds the copy, and it never puts that older copy over what the writer placed.
TEST(UpdaterStateFiles, AReadBesideAWriteAlwaysFindsTheStatusAndNeverUndoesTheWrite) {
    test::qtApplication();
    UpdaterRig rig;
    const fs::path statusPath = rig.supportFolder() / "desktop_update_status.json";
    constexpr int kWrites = 1500;
    // Written before the thread starts, so a read that finds nothing cannot be blamed on a file
    // not yet created.
    update_state::writeJsonAtomic(statusPath, JsonMap{{"n", 0}});
    std::atomic<bool> written = false;
    std::thread writer([&] {
        // The numbers only grow, which lets the reader recognise an older copy by its smaller
        // number.
        for (int n = 1; n <= kWrites; ++n) update_state::writeJsonAtomic(statusPath, JsonMap{{"n", n}});
        written = true;
    });
    int missing = 0;
    int wentBack = 0;
    int last = 0;
    while (!written) {
        const auto object = update_state::readJsonObjectWithRecovery(statusPath);
        if (!object) {
            ++missing;
            continue;
        }
        const int n = object->at("n").get<int>();
        // Reading 41 after 42 counts as one step back; last stays at 42, so later reads are still
        // measured against the highest number seen.
        if (n < last) ++wentBack;
        last = std::max(last, n);
    }
    // The counts are checked only after the join: a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the process.
    writer.join();
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(wentBack, 0);
    // With the writer gone, the last number must stand; a reader that put a backup over the final
    // write would leave a smaller one.
    const auto settled = update_state::readJsonObjectWithRecovery(statusPath);
    ASSERT_TRUE(settled);
    EXPECT_EQ(settled->at("n").get<int>(), kWrites);
}

}  // namespace
}  // namespace pos
