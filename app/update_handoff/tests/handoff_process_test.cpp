/*
 * Runs a whole update with real processes: bundles are zipped from helper programs built beside
 * the test, the updater downloads one and starts the hand-off, and the hand-off starts the new
 * release. The fixture lays out an install root on 0.0.23, handOver drives the updater up to the
 * launch, and from then on the tests and the processes share only files: the status file, the log,
 * the current link and the data folder. Tests therefore poll the status before they look at
 * anything else. A process is tied to a test by its executable lying under the install root, which
 * is also how leftovers are killed.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <SQLiteCpp/Database.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <chrono>
#include <fstream>
#include <thread>

#include "core_domain/json_text.h"
#include "data_local/store/sqlite_local_store.h"
#include "platform/atomic_file.h"
#include "providers/updater/tests/updater_rig.h"
#include "self_update/release_bundle.h"
#include "self_update/update_state.h"
#include "test_support/qt_application.h"
#include "test_support/run_task.h"
#include "test_support/sale_builders.h"
#include "update_handoff/update_handoff.h"

namespace pos {
namespace {

namespace fs = std::filesystem;
using test::UpdaterRig;
using Entries = std::vector<UpdaterRig::ZipEntry>;

// A program built beside the test executable.
QByteArray programBytes(const char* name) {
    // Throws instead of returning empty bytes, so a helper that was not built is reported by name
    // and not as a release that fails to start.
    QFile file(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(std::string("missing program ") + name);
    return file.readAll();
}

Entries releaseEntries(const std::string& version) {
    static const QByteArray target = programBytes("update_ack_target");
    static const QByteArray handoff = programBytes("pos_update_handoff");
    return {{"pos", target, true},
            {"pos_update_handoff", handoff, true},
            {"target_version.txt", QByteArray::fromStdString(version)}};
}

// The manifest is computed from the declared entries alone, and the undeclared ones are added to
// the zip after it, so the archive holds files its manifest does not list. The manifest's version
// is fixed, so the entries passed in must be those of 0.0.24.
QByteArray bundleZip(Entries declared, const Entries& undeclared = {}) {
    Entries all = declared;
    all.push_back(UpdaterRig::bundleManifestOf("0.0.24", declared));
    all.insert(all.end(), undeclared.begin(), undeclared.end());
    return UpdaterRig::zipOf(all);
}

// Processes running a program of this install root, found through /proc.
std::vector<pid_t> processesUnder(const fs::path& root) {
    std::vector<pid_t> found;
    // Executable links in /proc hold resolved paths, so the root is resolved too. The closing
    // slash keeps a sibling such as "install-old" from matching "install".
    const std::string prefix = fs::canonical(root).string() + "/";
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Process folders have purely numeric names; "self" or "meminfo" is skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process can end between the listing and this read, or its link may be unreadable; it
        // is then passed over and the scan goes on.
        std::error_code error;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
        if (!error && exe.string().starts_with(prefix)) found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

// A till on 0.0.23 in a temporary install root, with a shop database and a receipt file in its data folder, and
// the signed feed offering 0.0.24.
class HandoffProcess : public ::testing::Test {
protected:
    // The Qt application must come first, because programBytes asks it for the folder of the test
    // executable. The store is local to this method, so it is gone before a test hands over.
    void SetUp() override {
        test::qtApplication();
        root = rig.dir() / "install";
        UpdaterRig::installRelease(root, "0.0.23", releaseEntries("0.0.23"));
        UpdaterRig::pointCurrentAt(root, "0.0.23");
        SqliteLocalStore store(database());
        store.saveSaleWithPaymentReferenceGuard(test::cashSale("sale-1", {{"p1", 2, 1.5}}));
        fs::create_directories(dataDir() / "receipts");
        std::ofstream(dataDir() / "receipts" / "r1.txt") << "receipt 1";
    }
    void TearDown() override {
        // Nothing the test started outlives it.
        for (pid_t pid : processesUnder(root)) ::kill(pid, SIGKILL);
    }

    fs::path dataDir() const { return rig.config().resolvedDataDirectory(); }
    fs::path database() const { return dataDir() / "nelbar_pos.db"; }
    // Reads the link itself without following it: a target of releases/0.0.24 gives "0.0.24", even
    // if that folder does not exist.
    std::string currentVersion() const { return fs::read_symlink(root / "current").filename().string(); }

    AppUpdaterOptions options(const std::string& runningVersion) {
        AppUpdaterOptions o = rig.options();
        o.runningVersion = runningVersion;
        o.executablePath = (root / "current" / "pos").string();
        o.handoffProcessWait = std::chrono::seconds(5);
        o.handoffHealthWait = std::chrono::seconds(30);
        // Does nothing, so the test process lives on after applyUpdate and can watch the hand-off
        // work.
        o.exitProcess = [](int) {};
        // The started release takes its configuration from its environment, which it inherits
        // through the hand-off. These values lead it to the same data folder as the test; without
        // them it would settle some other status file.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TOLSA_POS_ENV"), QStringLiteral("production"));
        environment.insert(QStringLiteral("TOLSA_POS_DATA_DIR"), QString::fromStdString(dataDir().string()));
        environment.insert(QStringLiteral("TOLSA_POS_DOCUMENTS_BACKUPS_DIR"),
                           QString::fromStdString((rig.dir() / "documents-backups").string()));
        environment.insert(QStringLiteral("TOLSA_POS_DEVICE_ID"), QStringLiteral("till-1"));
        o.handoffEnvironment = environment;
        return o;
    }

    // Offers the bundle, downloads it and hands over; returns the transaction folder.
    fs::path handOver(const QByteArray& bundle) {
        rig.publish("0.0.24", bundle);
        auto updater = rig.start(options("0.0.23"));
        UpdaterRig::check(*updater);
        test::runTask(updater->downloadAndStage());
        EXPECT_EQ(updater->phase(), UpdaterPhase::readyToInstall) << updater->lastFailureDetail();
        test::runTask(updater->applyUpdate());
        EXPECT_EQ(updater->lastFailureDetail(), "");
        // The hand-off may already be rewriting this file, but each status it writes carries the
        // same transaction id, so it does not matter how far it has come.
        const JsonMap status = json::parse(platform::readWholeFile(updater->statusPath()).value());
        return updater->transactionsDirectory() / status["transactionId"].get<std::string>();
    }

    // Empty when the file cannot be read or has no status text, which the polls below treat as
    // "not there yet".
    std::string status() const {
        const auto object = update_state::readJsonObjectWithRecovery(rig.supportFolder() / "desktop_update_status.json");
        return object ? update_state::textMember(*object, "status").value_or("") : "";
    }

    // Polls (bounded) until the status is one of these.
    std::string waitForStatus(const std::vector<std::string>& wanted, int polls = 1200) const {
        // 1200 polls of 50 ms are about 60 s, more than the 5 s and 30 s waits set in options
        // together.
        for (int i = 0; i < polls; ++i) {
            const std::string now = status();
            if (std::find(wanted.begin(), wanted.end(), now) != wanted.end()) return now;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // After the last poll the status is returned as it stands, so a failed expectation shows
        // where the update stopped.
        return status();
    }

    // The handoff writes a status before its log line, so the log is read once it holds `line` (bounded).
    static std::string logHolding(const fs::path& transaction, const std::string& line, int polls = 1200) {
        std::string log;
        for (int i = 0; i < polls; ++i) {
            log = platform::readWholeFile(transaction / "self_update_handoff.log").value_or("");
            if (log.find(line) != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The last text read is returned even if the line never came; the caller's own checks then
        // fail.
        return log;
    }

    void expectDataIntact() const {
        // Opened read-only, so the check cannot itself change the database it is judging.
        SQLite::Database db(database().string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM sales WHERE id = 'sale-1'").getInt(), 1);
        EXPECT_EQ(platform::readWholeFile(dataDir() / "receipts" / "r1.txt"), "receipt 1");
    }

    UpdaterRig rig{"production", "till-1"};
    fs::path root;
};

// Statuses the hand-off ends on. "installed" is left out because it is the started release's
// acknowledgement, after which the hand-off still verifies the release and the data.
const std::vector<std::string> kSettled = {"installed_verified", "rolled_back", "failed_safe", "rollback_failed"};

TEST_F(HandoffProcess, AHealthyReleaseIsSwitchedToAndVerifiedAfterItAcknowledges) {
    const fs::path transaction = handOver(bundleZip(releaseEntries("0.0.24")));
    EXPECT_EQ(waitForStatus(kSettled), "installed_verified")
        << platform::readWholeFile(transaction / "self_update_handoff.log").value_or("");
    EXPECT_EQ(currentVersion(), "0.0.24");
    EXPECT_FALSE(releaseBundleProblem(root / "current", "0.0.24", "pos"));
    const std::string log = logHolding(transaction, "] installed_verified: ");
    // Log lines read "[time] status: message", so matching "] applied: " finds the status itself
    // and not the same word inside a message.
    for (const char* step : {"validated", "snapshot_complete", "installing", "applied", "installed_verified"}) {
        EXPECT_NE(log.find(std::string("] ") + step + ": "), std::string::npos) << step;
    }
    expectDataIntact();
}

TEST_F(HandoffProcess, AReleaseThatCannotStartIsRolledBackAndNotOfferedAgain) {
    Entries broken = releaseEntries("0.0.24");
    // Declared in the manifest, so the bundle verifies and is switched to. The program then ends
    // at once with code 3, and the hand-off rolls back at its first poll without waiting out the
    // 30 s.
    broken.push_back({"exit_at_once", QByteArray("1")});
    const fs::path transaction = handOver(bundleZip(broken));
    EXPECT_EQ(waitForStatus(kSettled), "rolled_back")
        << platform::readWholeFile(transaction / "self_update_handoff.log").value_or("");
    EXPECT_EQ(currentVersion(), "0.0.23");
    expectDataIntact();

    auto nextStart = rig.start(options("0.0.23"));
    EXPECT_EQ(nextStart->phase(), UpdaterPhase::error);
    EXPECT_EQ(nextStart->errorText(), AppUpdaterService::kUpdateFailed);
    EXPECT_FALSE(nextStart->stagedPackagePath()) << "the failed release is not offered again";
    // The bytes need not be a zip, as this update is only offered and not downloaded.
    rig.publish("0.0.25", QByteArray("a newer bundle"));
    UpdaterRig::check(*nextStart);
    EXPECT_EQ(nextStart->phase(), UpdaterPhase::updateAvailable);
    EXPECT_EQ(nextStart->manifest()->version, "0.0.25");
}

TEST_F(HandoffProcess, AnUndeclaredFileInTheBundleFailsSafeBeforeAnythingIsReplaced) {
    const fs::path transaction = handOver(bundleZip(releaseEntries("0.0.24"), {{"extra.bin", QByteArray("x")}}));
    EXPECT_EQ(waitForStatus(kSettled), "failed_safe");
    EXPECT_EQ(currentVersion(), "0.0.23");
    EXPECT_FALSE(fs::exists(root / "releases" / "0.0.24"));
    // The hand-off removes its partial folder before it writes failed_safe, so this check does not
    // race with the clean-up.
    EXPECT_FALSE(fs::exists(root / "releases" / "0.0.24.partial"));
    const JsonMap status = json::parse(platform::readWholeFile(rig.supportFolder() / "desktop_update_status.json").value());
    EXPECT_EQ(status["message"], "No application replacement occurred. Installed release contains unexpected "
                                 "application files: extra.bin");
    // The number of members UpdateHandoff::_writeStatus sets; adding or dropping one there changes
    // it.
    EXPECT_EQ(status.size(), 20u);
}

TEST_F(HandoffProcess, AHandOffKilledAtAnyStepLeavesOneWholeReleaseAndTheNextStartSettlesIt) {
    const QByteArray bundle = bundleZip(releaseEntries("0.0.24"));
    for (const std::string killAt : {"installing", "applied"}) {
        SCOPED_TRACE(killAt);
        rig.clock().advanceSeconds(60);
        // Current is moved back before the folder it may name from the last round is removed.
        UpdaterRig::pointCurrentAt(root, "0.0.23");
        fs::remove_all(root / "releases" / "0.0.24");
        fs::remove_all(root / "releases" / "0.0.24.partial");
        handOver(bundle);
        // The status can move on between two polls, so later ones are accepted as well. The kill
        // may thus land after the named step, which is why the checks below accept either version.
        waitForStatus({killAt, "applied", "installed", "installed_verified", "failed_safe", "rolled_back"});
        for (pid_t pid : processesUnder(root)) ::kill(pid, SIGKILL);

        const std::string version = currentVersion();
        EXPECT_FALSE(releaseBundleProblem(root / "current", version, "pos")) << version;
        // The next start runs as whichever version current names after the kill.
        auto nextStart = rig.start(options(version));
        nextStart->acknowledgeHealthyStart();
        const std::string settled = status();
        EXPECT_FALSE(update_state::isOneOf(update_state::kInFlight, settled)) << version << " left " << settled;
        expectDataIntact();
    }
}

// The hand-off dies right after it switched current, as at a power loss; the new release's next start finds no
// hand-off running and finishes its check as the hand-off would have: verified, or rolled back when the release
// does not verify.
TEST_F(HandoffProcess, AHandOffEndedRightAfterTheSwitchIsFinishedAtTheNextStart) {
    const QByteArray bundle = bundleZip(releaseEntries("0.0.24"));
    for (const bool releaseDamaged : {false, true}) {
        SCOPED_TRACE(releaseDamaged ? "damaged release" : "healthy release");
        rig.clock().advanceSeconds(60);
        UpdaterRig::pointCurrentAt(root, "0.0.23");
        fs::remove_all(root / "releases");
        Entries running = releaseEntries("0.0.23");
        // Entry 1 is pos_update_handoff, so the installed 0.0.23 carries a hand-off that kills
        // itself right after the switch.
        running[1].bytes = programBytes("handoff_kill_helper");
        UpdaterRig::installRelease(root, "0.0.23", running);

        const fs::path transaction = handOver(bundle);
        for (int i = 0; i < 1200 && !(currentVersion() == "0.0.24" && processesUnder(root).empty()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(currentVersion(), "0.0.24");
        ASSERT_TRUE(processesUnder(root).empty());
        // "applied" is written before the switch, and the helper dies before it starts the new
        // release, so nothing has moved the status on.
        ASSERT_EQ(status(), "applied") << "nothing checked the new release";
        // Added after the bundle was verified and installed, so only the resumed check can notice
        // it.
        if (releaseDamaged) std::ofstream(root / "releases" / "0.0.24" / "extra.bin") << "x";

        QProcess nextStart;
        nextStart.setProgram(QString::fromStdString((root / "current" / "pos").string()));
        nextStart.setProcessEnvironment(*options("0.0.24").handoffEnvironment);
        ASSERT_TRUE(nextStart.startDetached());
        const std::string settled = waitForStatus(kSettled);
        // The resumed hand-off logs this line before it writes any status, so it is there once the
        // status has settled.
        const std::string log = platform::readWholeFile(transaction / "self_update_handoff.log").value_or("");
        EXPECT_NE(log.find("resumed after the switch"), std::string::npos) << log;
        if (releaseDamaged) {
            EXPECT_EQ(settled, "rolled_back") << log;
            EXPECT_EQ(currentVersion(), "0.0.23");
        } else {
            EXPECT_EQ(settled, "installed_verified") << log;
            EXPECT_EQ(currentVersion(), "0.0.24");
        }
        expectDataIntact();
        for (pid_t pid : processesUnder(root)) ::kill(pid, SIGKILL);
    }
}

}  // namespace
}  // namespace pos
