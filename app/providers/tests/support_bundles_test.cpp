/*
 * Drives support bundles from export through intake to upload, using a controller built by the
 * test fixture and a fake cloud as the receiving storage. A test signs an operator in, blocks on
 * the export or send coroutine, and then reads the outcome from the status text, the audit events,
 * the intake records and the files on disk. The clock moves only when a test advances it, and
 * bundles need distinct times to count as separate ones. SupportUpload builds on the plain fixture
 * by adding storage settings and cloud ids, while the last test makes a fresh fixture per case
 * because its settings differ.
 */
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <filesystem>
#include <functional>
#include <regex>

#include "core_domain/json_text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_local/support_bundle/support_bundle_files.h"
#include "platform/atomic_file.h"
#include "providers/controller_context.h"
#include "providers/protection/protection.h"
#include "providers/protection/support_bundles.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "tests/controller_fixture.h"

namespace pos {
namespace {

namespace fs = std::filesystem;

// The URL given to SupportUpload must lead to this same path, or requestsTo finds nothing and a
// scripted answer is never used.
const QString kBundleUploadRoute = QString::fromLatin1(test::FakeCloud::kSupportUploadPath);

class SupportBundleCommands : public ::testing::Test {
protected:
    // The default argument lets googletest build the plain fixture without arguments, while
    // SupportUpload hands its upload variables through before the controller exists.
    explicit SupportBundleCommands(const test::Variables& extra = {}) : _fixture(extra) {
        _fixture.addStaff("owner_1", UserRole::owner, "1001");
        _fixture.addStaff("cashier_1", UserRole::cashier, "2002");
    }
    // The accessors ask the fixture on every call instead of keeping a reference, so they still
    // reach the current controller after a test calls restart().
    SupportBundles& bundles() { return _fixture.controller().supportBundles(); }
    ControllerContext& context() { return _fixture.internals(); }
    const std::string& status() { return _fixture.controller().statusMessage(); }
    // Runs the export to its end before returning. Without a folder the bundle goes below
    // exports(), as the first test checks.
    void exportTo(std::optional<std::string> folder = std::nullopt) {
        QCoro::waitFor(bundles().exportSupportBundle(std::move(folder)));
        _fixture.clock().advanceSeconds(1);  // each bundle under its own time
    }
    // Unlike exportTo, this leaves the clock where it is, so a test that wants a later time has to
    // advance it itself.
    void send() { QCoro::waitFor(bundles().sendSupportBundleToSupport()); }
    fs::path exports() const { return _fixture.config().supportExportDirectory(); }

    test::ControllerFixture _fixture;
};

TEST_F(SupportBundleCommands, AManagerExportsAndTheBundleIsRecordedForHandoff) {
    _fixture.signInWith("1001");
    exportTo();
    // An assertion rather than an expectation, because the next line dereferences the path; the
    // status text then tells why the export gave none.
    ASSERT_TRUE(bundles().lastSupportBundlePath()) << status();
    const std::string folder = *bundles().lastSupportBundlePath();
    EXPECT_EQ(status(), "Support bundle exported to " + folder);
    EXPECT_EQ(fs::path(folder).parent_path(), exports());
    const auto exported = _fixture.auditEventsOf("support_bundle.exported");
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(exported.front().entityId, folder);

    // The export itself leaves an inspection on the queue and an intake record behind; the test
    // makes no separate call for either.
    const auto& inspection = bundles().queue().latestSupportBundleInspection();
    ASSERT_TRUE(inspection);
    EXPECT_TRUE(inspection->isReadyForHandoff()) << json::compact(inspection->toMap());
    const auto records = bundles().supportBundleIntakeRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().bundlePath, folder);
    EXPECT_FALSE(records.front().branchId);
    // Without a backup run there is no backup manifest: eight files, seven listed.
    EXPECT_EQ(inspection->manifest.files.size(), 7u);
    // The context file names the very folder it lies in, so the export has to settle its path
    // before this file is written.
    const JsonMap context = json::parse(platform::readWholeFile(fs::path(folder) / "support_context.json").value());
    EXPECT_EQ(context["lastSupportBundlePath"], folder);
    // The local JSON value hides the fixture's method of the same name, hence the explicit this->.
    EXPECT_EQ(context["storeId"], this->context().syncContext.storeId);
    EXPECT_FALSE(_fixture.controller().isBusy());
}

TEST_F(SupportBundleCommands, ACashierIsRefusedUnlessSupportIsSignedIn) {
    _fixture.signInWith("2002");
    EXPECT_FALSE(bundles().canExportSupportBundles());
    exportTo();
    EXPECT_EQ(status(), "Support export requires Backup permission");
    EXPECT_FALSE(bundles().lastSupportBundlePath());
    const auto denied = _fixture.auditEventsOf("access.denied");
    // One event in total for the question above and the refused export together.
    ASSERT_EQ(denied.size(), 1u);
    EXPECT_EQ(denied.front().entityId, "support_export");
    EXPECT_EQ(denied.front().entityType, "authorization");

    const SyncContext& scope = context().syncContext;
    // The cashier stays signed in, so the right to export now comes from this principal alone. Its
    // scope equals the register's in tenant, store, branch and device, and it runs for 3600
    // seconds from the current clock time, far longer than the one second exportTo adds.
    context().support.principal = NelbarSupportSessionPrincipal{.authorizationId = "auth-1",
                                                                .tenantId = scope.tenantId,
                                                                .storeId = scope.storeId,
                                                                .branchId = scope.branchId,
                                                                .deviceId = scope.deviceId,
                                                                .issuedAt = _fixture.clock().nowUtc(),
                                                                .notBefore = _fixture.clock().nowUtc(),
                                                                .expiresAt = _fixture.clock().nowUtc().addSeconds(3600)};
    EXPECT_TRUE(bundles().canExportSupportBundles());
    exportTo();
    EXPECT_TRUE(bundles().lastSupportBundlePath()) << status();
}

// The bundle's five queue files come from one read of the outbox, each as its own call gives it: with the latest
// inspection, with a stored intake record alone, and with neither.
TEST_F(SupportBundleCommands, TheQueueFilesOfABundleAreThoseOfTheirOwnCalls) {
    _fixture.signInWith("1001");
    exportTo();
    ProtectionQueue& queue = bundles().queue();
    // Builds the expected files afresh on each call, so that they reflect the queue state the
    // current case has just arranged.
    const auto oneByOne = [&queue] {
        return SqliteLocalStore::SupportBundleFiles{
            {"queue_reconciliation_report.json", queue.queueReconciliationReport().toMap()},
            {"queue_recovery_guidance.json", queue.queueRecoveryGuidance().toMap()},
            {"queue_recovery_checklist.json", queue.queueRecoveryChecklist().toMap()},
            {"queue_support_handoff_packet.json", queue.queueSupportHandoffPacket().toMap()},
            {"queue_support_intake_packet.json", queue.queueSupportIntakePacket().toMap()},
        };
    };
    // The cases build on each other and must keep this order: the export leaves both inspection
    // and intake, the second case clears the inspection, and the third clears the intake as well.
    // With the third moved up, its inspection would still be present.
    const struct {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"the latest inspection", [] {}},
        {"a stored intake record alone", [&queue] { queue.setLatestSupportBundleInspection(std::nullopt); }},
        {"neither", [&queue] { queue.setLatestSupportBundleIntake(std::nullopt); }},
    };
    for (const auto& c : cases) {
        c.arrange();
        // No clock step lies between the two sides, so a time taken from the clock would be equal
        // in both.
        EXPECT_EQ(queue.supportBundleQueueFiles(), oneByOne()) << c.name;
    }
}

TEST_F(SupportBundleCommands, IntakeKeepsTenBundlesAndOneRecordPerBundle) {
    _fixture.signInWith("1001");
    // Eleven exports are one more than intake keeps, so one record has to give way.
    for (int i = 0; i < 11; ++i) exportTo();
    EXPECT_EQ(bundles().supportBundleIntakeRecords().size(), 10u);
    const std::string latest = *bundles().lastSupportBundlePath();
    // Remembers a bundle that already has a record. The total of ten could also come from a
    // duplicate pushing out another record, which is why the count for this path is checked too.
    bundles()._rememberLatestSupportBundle(latest);
    const auto records = bundles().supportBundleIntakeRecords();
    EXPECT_EQ(records.size(), 10u);
    EXPECT_EQ(std::count_if(records.begin(), records.end(), [&](const auto& r) { return r.bundlePath == latest; }), 1);
}

TEST_F(SupportBundleCommands, StartUpDropsRecordsWhoseBundleIsGone) {
    // A restart with no records has nothing to reconcile and must not leave an audit event.
    _fixture.restart();
    EXPECT_TRUE(_fixture.auditEventsOf("support_bundle.intake_reconciled").empty());

    _fixture.signInWith("1001");
    exportTo();
    const std::string kept = *bundles().lastSupportBundlePath();
    exportTo();
    // Deletes the newer bundle behind the controller's back; its record stays until the restart
    // looks at the disk.
    fs::remove_all(*bundles().lastSupportBundlePath());
    _fixture.restart();

    const auto records = bundles().supportBundleIntakeRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().bundlePath, kept);
    // The last path falls back from the deleted bundle to the one that survived.
    EXPECT_EQ(bundles().lastSupportBundlePath(), kept);
    const auto reconciled = _fixture.auditEventsOf("support_bundle.intake_reconciled");
    ASSERT_EQ(reconciled.size(), 1u);
    const JsonMap details = json::parse(reconciled.front().detailJson.value_or("{}"));
    // Two records were in scope: one lost its folder and is purged, the other is restored, so 1 +
    // 1 = 2.
    EXPECT_EQ(details["purgedCount"], 1);
    EXPECT_EQ(details["restoredCount"], 1);
    EXPECT_EQ(details["scopedRecordCount"], 2);
    EXPECT_EQ(details["foreignScopedPurgedCount"], 0);
    EXPECT_EQ(reconciled.front().entityId, records.front().recordId);
    // A stored packet stands in while no inspection ran.
    bundles().queue().setLatestSupportBundleInspection(std::nullopt);
    // Compared as compact text, so the order of members counts as well as their values.
    EXPECT_EQ(json::compact(bundles().queue().queueSupportIntakePacket().toMap()), records.front().intakePacketJson);
}

// Exists to fix the construction order. Bases are built before members and in the order listed, so
// the cloud held here is up before SupportBundleCommands is constructed; as a member of
// SupportUpload it would come too late.
struct SupportStorageHolder {
    test::FakeCloud _cloud;
};

// A register linked to the fake cloud's support storage (the storage listens before the register is built).
class SupportUpload : protected SupportStorageHolder, public SupportBundleCommands {
protected:
    SupportUpload()
        : SupportBundleCommands({{"TOLSA_POS_SUPPORT_UPLOAD_URL", uploadUrl()},
                                 {"TOLSA_POS_SUPPORT_UPLOAD_TOKEN", "upload-secret"}}) {
        // These ids are set apart from the local scope so that the upload test can tell which of
        // the two sets the request carries.
        TerminalProfile& terminal = context().terminalProfile;
        terminal.cloudTenantId = "cloud-tenant";
        terminal.cloudStoreId = "cloud-store";
        terminal.cloudBranchId = "cloud-branch";
        terminal.cloudDeviceId = "cloud-device";
        _fixture.signInWith("1001");
    }
    std::string uploadUrl() { return _cloud.baseUrl().toString().toStdString() + "/support-bundles/upload"; }
};

TEST_F(SupportUpload, ExportsWhenNoBundleExistsAndSendsItWhole) {
    send();
    const auto requests = _cloud.requestsTo(kBundleUploadRoute);
    ASSERT_EQ(requests.size(), 1u) << status();
    ASSERT_TRUE(bundles().lastSupportBundlePath());
    const fs::path folder = *bundles().lastSupportBundlePath();
    EXPECT_EQ(folder.parent_path(), exports());

    const JsonMap body = requests.front().json();
    EXPECT_EQ(body["tenantId"], "cloud-tenant");
    EXPECT_EQ(body["storeId"], "cloud-store");
    EXPECT_EQ(body["branchId"], "cloud-branch");
    EXPECT_EQ(body["deviceId"], "cloud-device");
    EXPECT_EQ(body["notes"], "Uploaded from desktop Recovery tools after explicit manager action.");
    const std::string caseId = body["supportCaseId"];
    // Fourteen digits, then twelve lower-case hex digits: case_20240601090000_0a1b2c3d4e5f
    // matches, the same id with upper-case letters does not.
    EXPECT_TRUE(std::regex_match(caseId, std::regex("case_[0-9]{14}_[0-9a-f]{12}"))) << caseId;
    EXPECT_EQ(body["manifest"]["bundleId"], folder.filename().string());
    // Counts the listed files only; the archive unpacked below holds eight.
    EXPECT_EQ(body["manifest"]["fileCount"], 7);
    EXPECT_EQ(status(), "Support bundle uploaded to secure support storage. Case " + caseId + ".");
    EXPECT_EQ(_fixture.auditEventsOf("support_bundle.uploaded").size(), 1u);

    // The archive the storage received is sound and holds the bundle byte for byte.
    const fs::path unpacked = _fixture.dir() / "received";
    fs::create_directories(unpacked);
    const QString archive = QString::fromStdString((_fixture.dir() / "received.zip").string());
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromBase64(QByteArray::fromStdString(body["contentBase64"].get<std::string>())));
    // Closing writes out what QFile still buffers. Unzip runs as a separate process and could
    // otherwise read a truncated archive.
    file.close();
    // The -t run checks the archive without extracting it. QProcess::execute gives a negative
    // value when the program cannot start, so the test needs unzip on the machine.
    EXPECT_EQ(QProcess::execute("unzip", {"-tq", archive}), 0);
    ASSERT_EQ(QProcess::execute("unzip", {"-q", archive, "-d", QString::fromStdString(unpacked.string())}), 0);
    std::size_t compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(unpacked)) {
        if (!entry.is_regular_file()) continue;
        // Matches by file name alone, whatever folder the archive puts in front, which works as
        // long as names are unique within a bundle.
        const fs::path original = folder / entry.path().filename();
        EXPECT_EQ(platform::readWholeFile(entry.path()), platform::readWholeFile(original)) << entry.path();
        ++compared;
    }
    // Without this count an empty archive would pass, since the loop would compare nothing.
    EXPECT_EQ(compared, 8u);
}

TEST_F(SupportUpload, AReadyBundleIsSentWithoutANewExport) {
    exportTo();
    const std::string folder = *bundles().lastSupportBundlePath();
    send();
    ASSERT_EQ(_cloud.requestsTo(kBundleUploadRoute).size(), 1u) << status();
    EXPECT_EQ(_fixture.auditEventsOf("support_bundle.exported").size(), 1u);
    EXPECT_EQ(*bundles().lastSupportBundlePath(), folder);

    // An edited snapshot no longer verifies: a fresh bundle goes instead.
    const fs::path snapshot = fs::path(folder) / "snapshot.json";
    // A trailing space leaves the JSON valid with the same content, so only a check of the file's
    // size or bytes can notice the edit.
    platform::writeFileAtomically(snapshot, platform::readWholeFile(snapshot).value() + " ");
    _fixture.clock().advanceSeconds(1);
    send();
    EXPECT_EQ(_cloud.requestsTo(kBundleUploadRoute).size(), 2u) << status();
    EXPECT_EQ(_fixture.auditEventsOf("support_bundle.exported").size(), 2u);
    EXPECT_NE(*bundles().lastSupportBundlePath(), folder);
}

TEST_F(SupportUpload, ARefusedUploadKeepsTheBundle) {
    exportTo();
    // Has to be scripted before send(), as it answers the next request on the route. The server's
    // own message must not reach the status line, which shows the fixed fallback text.
    _cloud.scriptNext(kBundleUploadRoute, test::FakeAnswer::json(500, JsonMap{{"message", "storage down"}}));
    send();
    EXPECT_EQ(status(), SupportBundles::kUploadFallback);
    EXPECT_TRUE(fs::exists(*bundles().lastSupportBundlePath()));
    // The busy flag has to be released on the failure path too.
    EXPECT_FALSE(_fixture.controller().isBusy());
}

TEST(SupportUploadSettings, MissingSettingsSendNothing) {
    // One cloud serves both cases, so its request list covers everything sent so far.
    test::FakeCloud cloud;
    const std::string base = cloud.baseUrl().toString().toStdString();
    const struct {
        const char* label;
        test::Variables variables;
        std::string_view message;
    } cases[] = {
        {"service endpoint without token", {{"TOLSA_POS_SUPPORT_UPLOAD_URL", base + "/support-bundles/service-upload/"}},
         SupportBundles::kServiceTokenMissing},
        {"nothing configured", {}, SupportBundles::kUploadNotConfigured},
    };
    for (const auto& c : cases) {
        test::ControllerFixture fixture(c.variables);
        fixture.addStaff("owner_1", UserRole::owner, "1001");
        // Signed in as owner, so that the refusal comes from the settings and not from a lack of
        // permission.
        fixture.signInWith("1001");
        QCoro::waitFor(fixture.controller().supportBundles().sendSupportBundleToSupport());
        EXPECT_EQ(fixture.controller().statusMessage(), c.message) << c.label;
        EXPECT_TRUE(cloud.requests().empty()) << c.label;
    }
}

}  // namespace
}  // namespace pos
