/*
 * Runs the duplicate-resolution commands against a scripted fake cloud and checks three sides of
 * each outcome: the request that was sent, what the register keeps in memory and in its store, and
 * the status text. A test that needs a register builds a DuplicateShop, which always ends in the
 * failed provisioning state, scripts the next answer for the resolve path, then drives the command
 * to its end. The scripting has to come before the command, and the profile is often read twice,
 * from the controller and from the repository, because the two can differ after a failed write.
 * One test calls the static counting function without a register.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <SQLiteCpp/Database.h>

#include "core_domain/json_text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/connectivity/connectivity.h"
#include "providers/duplicate_resolution/duplicate_resolution.h"
#include "providers/onboarding/tests/onboarding_shop.h"
#include "providers/onboarding/tests/restored_tasks.h"
#include "providers/protection/protection.h"
#include "sync_engine/sync_coordinator.h"
#include "test_support/listed_volumes.h"

namespace pos {
namespace {

namespace fs = std::filesystem;
using test::CloudRegister;
using test::FakeAnswer;
using test::runToEnd;

// Scripted answers, the request hook and the request counts all match on this path. If it differed
// from the path the commands post to, the checks that nothing was sent would pass without proving
// anything.
const QString kResolvePath = QStringLiteral("/api/offline-onboarding/resolve-duplicate");
// Compared in full. The cloud commands give this text both for a manager without the backup
// permission and for a local-only backend, and continuing offline gives it to a cashier.
constexpr const char* kRefusedText =
    "Resolving an online duplicate requires a manager, admin, or owner with backup permission.";
// Shown when the cloud said yes but the link could not be completed: an answer without a device
// token, or a local write that failed.
constexpr const char* kGenericText =
    "The online shop could not be linked. Local data remains safe. Retry once, then send the support file if the "
    "problem continues.";
// Expected for a link answered with 409 when the message or the code names the e-mail, and for a
// new identity answered with 409 even when the message does not.
constexpr const char* kOwnerEmailText =
    "This owner email already belongs to an online shop. Choose Link existing if it is the same business, or Merge to "
    "keep both sets of records. Local data remains safe.";

// A register whose provisioning met a duplicate: either set up through onboarding (the owner signed in, the
// tenant_onboarding task queued) or a bare one with an empty queue and an owner seated.
class DuplicateShop {
public:
    // Both branches have to end in the failed provisioning state, but they get there differently.
    // Onboarding leaves a real queue with the tenant_onboarding task in it; the bare branch only
    // seats an owner and sets the status, so tests that count the queue start from nothing.
    explicit DuplicateShop(bool onboarded = true, const test::Variables& extra = {}) : _shop(extra) {
        // Installed before either branch runs, so a backup taken at any later point uses the
        // listed test volumes, a lookup that finds nothing and the fixture's clock instead of the
        // machine's own.
        controller().protection().setBackupService(StartupBackupService(
            std::make_shared<test::ListedVolumes>(), [](const char*) { return std::nullopt; }, _shop.fixture().clock()));
        if (onboarded) {
            // The answer has to be waiting before onboarding starts, because onboarding itself
            // sends the provisioning request that meets the 409.
            _shop.cloud().scriptNext(CloudRegister::kProvisionPath, FakeAnswer::json(409, JsonMap::object()));
            test::completeOnboarding(controller());
        } else {
            const SyncContext& scope = context().syncContext;
            // The account takes its tenant, store, branch and device ids from the sync context, so
            // the operator belongs to the same scope as the records the tests write.
            ControllerInternals::seatOperator(context(), UserAccount{.id = "owner_1",
                                                                     .username = "owner_1",
                                                                     .displayName = "Kwesi Boateng",
                                                                     .role = UserRole::owner,
                                                                     .tenantId = scope.tenantId,
                                                                     .storeId = scope.storeId,
                                                                     .branchId = scope.branchId,
                                                                     .deviceId = scope.deviceId});
            // Replaces the in-memory profile only; this branch writes nothing to the repository.
            context().terminalProfile =
                context().terminalProfile.copyWith({.cloudProvisioningStatus = CloudProvisioningStatus::failed});
        }
        // EXPECT rather than ASSERT, since a fatal assertion returns from the function and cannot
        // be used in a constructor.
        EXPECT_EQ(controller().terminalProfile().cloudProvisioningStatus, CloudProvisioningStatus::failed);
    }

    DemoPosController& controller() { return _shop.controller(); }
    ControllerContext& context() { return _shop.context(); }
    test::FakeCloud& cloud() { return _shop.cloud(); }
    test::ControllerFixture& fixture() { return _shop.fixture(); }
    DuplicateResolution& resolution() { return controller().duplicateResolution(); }
    const std::string& status() { return controller().statusMessage(); }
    std::vector<test::FakeRequest> resolveRequests() { return cloud().requestsTo(kResolvePath); }
    fs::path documentsBackups() { return fixture().dir() / "documents-backups"; }
    // Counts backups by looking at the disk rather than asking the protection code, so it can tell
    // a missing backup from one that was merely reported.
    std::size_t backupFiles() {
        std::size_t count = 0;
        // The recursive iterator throws on a missing directory, and a register that never made a
        // backup may have none, so that case counts as zero.
        if (!fs::exists(documentsBackups())) return 0;
        for (const auto& entry : fs::recursive_directory_iterator(documentsBackups())) {
            // The extension has to be exactly .db, so a companion file such as shop.db-wal, whose
            // extension is .db-wal, is not counted as a second backup.
            if (entry.is_regular_file() && entry.path().extension() == ".db") ++count;
        }
        return count;
    }
    // Cloud ids a register knows of its duplicate: tenant, store and branch on the store profile, the device on
    // the terminal (not enough for a link of their own).
    void knowTargetIds() {
        // These ids end in _9 while the ones taken over from the cloud's mapping end in _1. A test
        // can therefore tell a target that was sent (cd_9) from an id that was adopted (cd_1).
        context().storeProfile =
            context().storeProfile.copyWith({.cloudTenantId = "ct_9", .cloudStoreId = "cs_9", .cloudBranchId = "cb_9"});
        context().terminalProfile = context().terminalProfile.copyWith({.cloudDeviceId = "cd_9"});
    }
    // Builds a successful answer with the usual mapping, then lets extra add or replace fields.
    static FakeAnswer answer(const JsonMap& extra) {
        JsonMap body = JsonMap::object();
        body["status"] = "linked";
        body["mapping"] = test::FakeCloud::onboardingMapping();
        // Replacement works on whole top-level values. An extra "mapping" takes the place of the
        // entire default mapping, so a case that drops one field has to pass the rest of the
        // mapping along.
        for (auto it = extra.begin(); it != extra.end(); ++it) body[it.key()] = it.value();
        return FakeAnswer::json(200, body);
    }

private:
    CloudRegister _shop;
};

// Returns keys in the map's iteration order, so comparing two lists checks the order of the fields
// as well as their presence.
std::vector<std::string> keysOf(const JsonMap& map) {
    std::vector<std::string> keys;
    for (auto it = map.begin(); it != map.end(); ++it) keys.push_back(it.key());
    return keys;
}

// Crosses three reasons for refusal with the three cloud commands. A refusal has to come before
// any side effect: no request, no backup file, and the busy flag down again.
TEST(DuplicateResolution, RefusalsSendNothing) {
    // Each row differs from a permitted command in one respect. The first lacks the permission,
    // the second has it but a loopback backend, the third has it and cloud ids but provisioning
    // switched off.
    const struct {
        const char* name;
        test::Variables variables;
        bool withBackup;
        bool linked;
        const char* text;
    } cases[] = {
        {"manager without backup", {}, false, false, kRefusedText},
        {"local-only backend", {{"TOLSA_POS_BACKEND", "http://127.0.0.1:9/api"}}, true, false, kRefusedText},
        {"linked, provisioning disabled",
         {{"TOLSA_POS_ENABLE_CLOUD_TENANT_PROVISIONING", "false"}},
         true,
         true,
         "Duplicate resolution needs the online tenant setup key configured for this desktop build."},
    };
    for (const auto& c : cases) {
        // The variables go in through the constructor, so each row needs a register of its own.
        DuplicateShop shop(false, c.variables);
        ControllerContext& ctx = shop.context();
        std::set<StaffPermission> permissions = {StaffPermission::reports, StaffPermission::settings};
        if (c.withBackup) permissions.insert(StaffPermission::backup);
        // Copied from the seated owner, so only the role and the permissions change and the scope
        // ids stay valid.
        UserAccount manager = *ctx.currentOperator();
        manager.role = UserRole::manager;
        manager.permissions = permissions;
        ControllerInternals::seatOperator(ctx, manager);
        if (c.linked) {
            // All four cloud ids go on the terminal here, whereas knowTargetIds() puts only the
            // device id there and leaves the rest on the store profile.
            ctx.terminalProfile = ctx.terminalProfile.copyWith(
                {.cloudTenantId = "ct_9", .cloudStoreId = "cs_9", .cloudBranchId = "cb_9", .cloudDeviceId = "cd_9"});
        }
        // The commands share one signature, so pointers to members let a single body run all three
        // on the same register. Each one has to leave the state unchanged enough for the next to
        // be refused with the same text.
        for (auto command : {&DuplicateResolution::linkExistingOnlineDuplicate,
                             &DuplicateResolution::mergeOnlineDuplicate,
                             &DuplicateResolution::createNewOnlineIdentityForDuplicate}) {
            runToEnd((shop.resolution().*command)());
            EXPECT_EQ(shop.status(), c.text) << c.name;
            EXPECT_FALSE(shop.controller().isBusy()) << c.name;
        }
        // Checked once after the loop, since the request list and the backup folder accumulate
        // over all three commands.
        EXPECT_TRUE(shop.resolveRequests().empty()) << c.name;
        EXPECT_EQ(shop.backupFiles(), 0u) << c.name;
    }
}

// Follows a link from the request, through the stored profile, mapping, queue and audit entry, to
// the next push, which has to use the token the link delivered.
TEST(DuplicateResolution, LinkExistingLinksWithoutABackupAndTheNextPushCarriesTheToken) {
    DuplicateShop shop;
    shop.knowTargetIds();
    runToEnd(shop.resolution().linkExistingOnlineDuplicate());

    const auto requests = shop.resolveRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("x-corvanstel-provisioning-key"), CloudRegister::kProvisioningKey);
    const JsonMap body = requests[0].json();
    EXPECT_EQ(body["action"], "link_existing");
    // Linking to an existing shop creates no owner and merges no records, so neither part may
    // appear in the body.
    EXPECT_FALSE(body.contains("ownerAdmin"));
    EXPECT_FALSE(body.contains("mergePlan"));
    // The targets are gathered from two places: tenant, store and branch come from the store
    // profile, the device from the terminal profile.
    EXPECT_EQ(body["targetCloudTenantId"], "ct_9");
    EXPECT_EQ(body["targetCloudStoreId"], "cs_9");
    EXPECT_EQ(body["targetCloudBranchId"], "cb_9");
    EXPECT_EQ(body["targetCloudDeviceId"], "cd_9");
    EXPECT_EQ(body["resolutionNote"], "Resolved from desktop Backup & Sync duplicate workflow.");
    // Linking takes no safety backup. The folder and the remembered path are both checked, so
    // neither a stray file nor a stale path goes unnoticed.
    EXPECT_EQ(shop.backupFiles(), 0u);
    EXPECT_FALSE(shop.controller().protection().lastBackupPath());

    EXPECT_EQ(shop.status(), "Linked this terminal to the existing online shop.");
    EXPECT_FALSE(shop.controller().isBusy());
    const TerminalProfile& terminal = shop.controller().terminalProfile();
    EXPECT_EQ(terminal.cloudProvisioningStatus, CloudProvisioningStatus::linked);
    EXPECT_EQ(terminal.cloudProvisioningError, std::nullopt);
    // The token and the device id come from the answer's mapping, so cd_9, which was sent as the
    // target, has now given way to cd_1.
    EXPECT_EQ(terminal.deviceSyncToken, "fresh-device-token");
    EXPECT_EQ(terminal.cloudDeviceId, "cd_1");
    // Read back through the repository, because the in-memory profile alone would not show that
    // the link was written.
    EXPECT_EQ(shop.context().repository->getTerminalProfile()->deviceSyncToken, "fresh-device-token");
    EXPECT_EQ(shop.context().repository->getStoreProfile()->cloudTenantId, "ct_1");
    EXPECT_EQ(shop.context().repository->getLocalCloudIdentityMapping()->mappingStatus,
              LocalCloudMappingStatus::cloudLinked);
    for (const SyncTask& task : shop.context().store->getAllSyncTasks()) EXPECT_NE(task.entityType, "tenant_onboarding");
    // Starts false so that a missing record fails the test. The onboarding task has to have moved
    // from the live queue to the synced list, and with the outcome APPLIED.
    bool acknowledged = false;
    for (const SyncedSyncTaskRecord& record : shop.context().store->getSyncedSyncTasks()) {
        if (record.entityType == "tenant_onboarding") acknowledged = record.remoteOutcome == "APPLIED";
    }
    EXPECT_TRUE(acknowledged);
    const auto audits = shop.fixture().auditEventsOf("cloud_tenant.duplicate_resolved");
    ASSERT_EQ(audits.size(), 1u);
    const JsonMap details = json::parse(audits[0].detailJson.value_or("{}"));
    EXPECT_EQ(details["status"], "linked");
    EXPECT_EQ(details["cloudDeviceId"], "cd_1");
    // A plain link still records the merge fields: false for the requirement and an explicit null
    // for the acceptance time.
    EXPECT_EQ(details["mergeRequired"], false);
    EXPECT_TRUE(details["mergeAcceptedAt"].is_null());

    runToEnd(shop.controller().connectivity().runPeriodicSyncProtection(true));
    const auto pushes = shop.cloud().requestsTo("/api/sync/push");
    ASSERT_FALSE(pushes.empty());
    // The last push is the one that ran after the link, so its bearer token shows whether the new
    // credential is in use.
    EXPECT_EQ(pushes.back().header("authorization"), QByteArray("Bearer fresh-device-token"));
}

// Covers the command that makes a second online identity: a backup must exist before the cloud is
// asked, and the body describes the owner instead of a target.
TEST(DuplicateResolution, CreateNewOnlineBacksUpFirstAndSendsTheOwnerWithoutTargets) {
    DuplicateShop shop;
    shop.knowTargetIds();
    std::size_t backupsWhenAsked = 0;
    // Counts the backups at the moment the request reaches the cloud. A count taken afterwards
    // would show only that a backup exists, not that it came first.
    shop.cloud().onRequest([&](const test::FakeRequest& request) {
        // Limited to the resolve path, so a later request of another kind cannot overwrite the
        // recorded count.
        if (request.path == kResolvePath) backupsWhenAsked = shop.backupFiles();
    });
    runToEnd(shop.resolution().createNewOnlineIdentityForDuplicate());

    EXPECT_EQ(backupsWhenAsked, 1u);
    const auto requests = shop.resolveRequests();
    ASSERT_EQ(requests.size(), 1u);
    const JsonMap body = requests[0].json();
    EXPECT_EQ(body["action"], "create_new_online");
    // knowTargetIds() has given the register all four ids, so their absence here shows they were
    // left out on purpose and not merely unknown.
    for (const char* key : {"targetCloudTenantId", "targetCloudStoreId", "targetCloudBranchId", "targetCloudDeviceId"}) {
        EXPECT_FALSE(body.contains(key)) << key;
    }
    const JsonMap& owner = body["ownerAdmin"];
    // Compares the exact list, so an added, dropped or reordered owner field fails here.
    EXPECT_EQ(keysOf(owner), (std::vector<std::string>{"id", "localOwnerAdminId", "username", "displayName", "role",
                                                       "email", "tenantId", "storeId", "branchId", "deviceId"}));
    EXPECT_EQ(owner["id"], shop.controller().currentOperator()->id);
    EXPECT_EQ(owner["localOwnerAdminId"], owner["id"]);
    EXPECT_EQ(owner["role"], std::string(name(shop.controller().currentOperator()->role)));
    EXPECT_EQ(owner["email"], "ama@shop.gh");
    EXPECT_EQ(shop.status(),
              "Created a separate online identity for this local shop. Safety backup created before the change.");
    // The path is asserted to be present before it is dereferenced, and the file behind it has to
    // exist as well.
    const auto& kept = shop.controller().protection().lastBackupPath();
    ASSERT_TRUE(kept);
    EXPECT_TRUE(fs::exists(*kept));

    // The cloud refuses a second identity for the same owner.
    DuplicateShop again;
    // The message does not mention an e-mail. For this command the 409 is still reported as the
    // owner's e-mail being taken, whereas a link answered with a 409 of that sort is told that the
    // shop changed.
    again.cloud().scriptNext(kResolvePath, FakeAnswer::json(409, JsonMap{{"message", "Conflict"}}));
    runToEnd(again.resolution().createNewOnlineIdentityForDuplicate());
    EXPECT_EQ(again.status(), kOwnerEmailText);
    EXPECT_EQ(again.controller().terminalProfile().cloudProvisioningError, kOwnerEmailText);
    EXPECT_EQ(again.backupFiles(), 1u) << "the safety backup stays";
}

// Every row has to end alike: provisioning failed, no token, no link, no audit entry, and the same
// text in the status line, the in-memory profile and the stored profile.
TEST(DuplicateResolution, FailuresLeaveTheRegisterLocalWithTheirText) {
    // The rows show how the text is chosen. A 409 is searched for the e-mail in its message, in
    // whatever letter case, or in its code. A 500 uses the trimmed message followed by the
    // reassurance, so " Try later " becomes "Try later Local data remains safe."; with no message
    // the status number is given instead.
    const struct {
        const char* name;
        FakeAnswer answer;
        std::string text;
    } cases[] = {
        {"409 naming no e-mail", FakeAnswer::json(409, JsonMap{{"message", "Tenant revision moved"}, {"code", "stale"}}),
         "The online shop changed while it was being linked. Retry Link existing. If it repeats, send the support file "
         "so Nelbar can confirm the correct shop safely."},
        {"409 naming the e-mail", FakeAnswer::json(409, JsonMap{{"message", "Owner EMAIL in use"}}), kOwnerEmailText},
        {"409 with the e-mail code", FakeAnswer::json(409, JsonMap{{"code", "owner_email_already_active"}}),
         kOwnerEmailText},
        {"500 with a message", FakeAnswer::json(500, JsonMap{{"message", " Try later "}}),
         "Try later Local data remains safe."},
        {"500 without a message", FakeAnswer::json(500, JsonMap::object()),
         "Duplicate online resolution failed (500). Local data remains safe."},
        {"no token", DuplicateShop::answer(JsonMap{{"mapping", [] {
                                                        // Starts from the complete mapping and removes only
                                                        // the token, so the ids are all present and the
                                                        // missing token alone makes the link fail.
                                                        JsonMap mapping = test::FakeCloud::onboardingMapping();
                                                        mapping.erase("deviceSyncToken");
                                                        return mapping;
                                                    }()}}),
         kGenericText},
    };
    for (const auto& c : cases) {
        DuplicateShop shop;
        // Scripted after the register is built, when onboarding has already used its own 409 on
        // the provisioning path.
        shop.cloud().scriptNext(kResolvePath, c.answer);
        runToEnd(shop.resolution().linkExistingOnlineDuplicate());
        EXPECT_EQ(shop.status(), c.text) << c.name;
        EXPECT_FALSE(shop.controller().isBusy()) << c.name;
        const TerminalProfile& terminal = shop.controller().terminalProfile();
        EXPECT_EQ(terminal.cloudProvisioningStatus, CloudProvisioningStatus::failed) << c.name;
        EXPECT_EQ(terminal.cloudProvisioningError, c.text) << c.name;
        EXPECT_FALSE(terminal.deviceSyncToken) << c.name;
        EXPECT_EQ(shop.context().repository->getTerminalProfile()->cloudProvisioningError, c.text) << c.name;
        // A mapping row exists even for a register that is not linked, so the test looks at its
        // status and not at whether it is there.
        EXPECT_NE(shop.context().repository->getLocalCloudIdentityMapping()->mappingStatus,
                  LocalCloudMappingStatus::cloudLinked)
            << c.name;
        EXPECT_TRUE(shop.fixture().auditEventsOf("cloud_tenant.duplicate_resolved").empty()) << c.name;
    }
}

// The link, the profiles and the acknowledgement of the queued onboarding task commit together or not at all.
TEST(DuplicateResolution, AFailedLinkWriteLeavesNothingHalfLinked) {
    // The two tables stand for the two halves of the write, the profile and the acknowledgement.
    // Refusing either one has to undo the other.
    for (const char* table : {"terminal_profile", "synced_sync_tasks"}) {
        DuplicateShop shop;
        // Reads the live queue afresh at each call, so it can be compared before and after the
        // failure.
        const auto onboardingTasks = [&] {
            std::size_t count = 0;
            for (const SyncTask& task : shop.context().store->getAllSyncTasks()) {
                if (task.entityType == "tenant_onboarding") ++count;
            }
            return count;
        };
        // Fixes the starting count; the equal count at the end then means that the task stayed and
        // was not lost.
        ASSERT_EQ(onboardingTasks(), 1u);
        // Both kinds of write are refused, so the test does not depend on whether the row is
        // inserted or updated.
        for (const char* when : {"INSERT", "UPDATE"}) {
            // RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so
            // rows written earlier disappear only if the calling code rolls back.
            shop.context().store->connection().exec(std::string("CREATE TRIGGER refuse_") + when + " BEFORE " + when +
                                                    " ON " + table +
                                                    " BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
        }
        runToEnd(shop.resolution().linkExistingOnlineDuplicate());
        EXPECT_EQ(shop.status(), kGenericText) << table;
        EXPECT_NE(shop.context().repository->getLocalCloudIdentityMapping()->mappingStatus,
                  LocalCloudMappingStatus::cloudLinked)
            << table;
        // No target ids were given to this register, so a cloud tenant id found here could only
        // have come from the abandoned link.
        EXPECT_FALSE(shop.context().repository->getStoreProfile()->cloudTenantId) << table;
        EXPECT_FALSE(shop.controller().terminalProfile().deviceSyncToken) << table;
        EXPECT_FALSE(shop.context().repository->getTerminalProfile()->deviceSyncToken) << table;
        // Read from the controller, because in the terminal_profile round the table refuses the
        // very write that would store a new status.
        EXPECT_EQ(shop.controller().terminalProfile().cloudProvisioningStatus, CloudProvisioningStatus::failed) << table;
        EXPECT_EQ(onboardingTasks(), 1u) << table << ": the onboarding task stays queued";
        for (const SyncedSyncTaskRecord& record : shop.context().store->getSyncedSyncTasks()) {
            EXPECT_NE(record.entityType, "tenant_onboarding") << table;
        }
        EXPECT_TRUE(shop.fixture().auditEventsOf("cloud_tenant.duplicate_resolved").empty()) << table;
    }
}

// Fills a register well beyond the plan's limit and checks that the counts stay complete while the
// list of natural keys is cut to 500. Sample data is off so that exactly the 1200 products written
// here are counted.
TEST(DuplicateResolution, TheMergePlanIsBoundedAndCountsTheLiveQueueByType) {
    DuplicateShop shop(false, {{"TOLSA_POS_ENABLE_SAMPLE_DATA", "false"}});
    ControllerContext& ctx = shop.context();
    const SyncContext& scope = ctx.syncContext;
    // One transaction for the whole batch avoids a separate commit for each of the 1200 rows.
    ctx.store->runInImmediateTransaction([&] {
        for (int i = 1; i <= 1200; ++i) {
            char name[32];
            // The zero padding makes text order agree with number order, so the first 500 names
            // run from 0001 to 0500. The ids and SKUs are not padded: prod_10 sorts before prod_2,
            // so ordering by them would give another last entry.
            std::snprintf(name, sizeof name, "Bead %04d", i);
            ctx.repository->upsertProduct(Product{.id = "prod_" + std::to_string(i),
                                                  .sku = "SKU-" + std::to_string(i),
                                                  .name = name,
                                                  .categoryId = "cat_general",
                                                  .tenantId = scope.tenantId,
                                                  .storeId = scope.storeId,
                                                  .branchId = scope.branchId,
                                                  .deviceId = scope.deviceId,
                                                  .unitPrice = 5});
        }
    });
    // The products leave no tasks behind, so the two category changes that follow account for the
    // whole pending count.
    ASSERT_TRUE(ctx.store->getAllSyncTasks().empty());
    test::enqueueCategoryChange(ctx, "cat_a");
    test::enqueueCategoryChange(ctx, "cat_b");

    runToEnd(shop.resolution().mergeOnlineDuplicate());
    const auto requests = shop.resolveRequests();
    ASSERT_EQ(requests.size(), 1u);
    const JsonMap body = requests[0].json();
    EXPECT_EQ(body["action"], "merge_records");
    EXPECT_FALSE(body.contains("ownerAdmin"));
    const JsonMap& plan = body["mergePlan"];
    EXPECT_EQ(keysOf(plan),
              (std::vector<std::string>{"phase", "createdAt", "localTenantId", "localStoreId", "localBranchId",
                                        "localDeviceId", "safetyBackupCreated", "safetyBackupPath", "pendingSyncCount",
                                        "failedSyncCount", "repairedTaskCount", "localRecordCounts",
                                        "queuedEntityCounts", "naturalKeys", "workflow"}));
    EXPECT_EQ(plan["safetyBackupCreated"], true);
    EXPECT_EQ(plan["safetyBackupPath"], *shop.controller().protection().lastBackupPath());
    EXPECT_EQ(plan["pendingSyncCount"], 2);
    // The full total, not the number of keys listed further down.
    EXPECT_EQ(plan["localRecordCounts"]["products"], 1200);
    EXPECT_EQ(plan["queuedEntityCounts"], (JsonMap{{"category", 2}}));
    const JsonMap& products = plan["naturalKeys"]["products"];
    // Asserted, since the checks below index up to 499.
    ASSERT_EQ(products.size(), 500u);
    EXPECT_EQ(products[0]["name"], "Bead 0001");
    EXPECT_EQ(products[499]["name"], "Bead 0500");
    // The products were written without a barcode, yet the key is still present in each entry.
    EXPECT_EQ(keysOf(products[0]), (std::vector<std::string>{"id", "sku", "barcode", "name"}));
    EXPECT_EQ(plan["workflow"], "link_duplicate_then_flush_local_queue_to_cloud_boundary");
}

// Types are trimmed and lower-cased before they are counted, and a type that is then empty counts
// as "unknown". For "Product", two spaces, "customer", "PRODUCT" the result is product 2, unknown
// 1, customer 1.
TEST(DuplicateResolution, QueuedTasksAreCountedByTrimmedLowerCaseType) {
    const auto task = [](const char* type) { return SyncTask{.entityType = type}; };
    const struct {
        std::vector<SyncTask> tasks;
        JsonMap counts;
    } cases[] = {
        {{task(" sale "), task("sale"), task("")}, JsonMap{{"sale", 2}, {"unknown", 1}}},
        {{task("Product"), task("  "), task("customer"), task("PRODUCT")},
         JsonMap{{"product", 2}, {"unknown", 1}, {"customer", 1}}},
        {{}, JsonMap::object()},
    };
    for (const auto& c : cases) {
        const JsonMap counts = DuplicateResolution::queuedEntityCounts(c.tasks);
        // An empty queue has to give an empty object. The second check is about order, which
        // follows the first appearance of each type.
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(keysOf(counts), keysOf(c.counts)) << "first-met order";
    }
}

TEST(DuplicateResolution, AMergeRepairsAndPushesTheQueueAndSaysSo) {
    DuplicateShop shop;
    ControllerContext& ctx = shop.context();
    // The shop's records queued first; then one customer written with no task, which the merge's repair finds.
    shop.controller().connectivity().repairMissingLocalSyncTasks();
    const SyncContext& scope = ctx.syncContext;
    ctx.store->upsertCustomer(Customer{.id = "cust_untracked",
                                       .tenantId = scope.tenantId,
                                       .storeId = scope.storeId,
                                       .branchId = scope.branchId,
                                       .name = "Abena Quaye"});
    // What onboarding queued, less the onboarding task the link acknowledges, goes up with the merge.
    std::size_t queued = 0;
    // The comparison adds one or zero per task. It is taken before the extra records below are
    // queued, so these can be added as a known number.
    for (const SyncTask& task : ctx.store->getAllSyncTasks()) queued += task.entityType != "tenant_onboarding";
    test::enqueueRestoredTask(ctx, "restored_1", false);
    test::enqueueRestoredTask(ctx, "restored_2", false);
    test::enqueueCategoryChange(ctx, "cat_new");
    shop.cloud().scriptNext(kResolvePath, DuplicateShop::answer(JsonMap{{"mergeRequired", true},
                                                                        {"mergeSessionId", "ms_7"}}));

    runToEnd(shop.resolution().mergeOnlineDuplicate());
    // The three recovered items are the untracked customer and the two restored tasks. The
    // category change was queued in the ordinary way, which makes four on top of queued: with 10
    // tasks from onboarding, 14 records are reported.
    EXPECT_EQ(shop.status(), "Linked the duplicate online shop for safe merge. Safety backup created before the change. "
                             "Recovered 3 missing local queue item(s) before upload. " +
                                 std::to_string(queued + 4) +
                                 " local record(s) were uploaded for merge. Merge session: ms_7.");
    EXPECT_TRUE(ctx.store->getAllSyncTasks().empty());

    // Nothing left to push: the merge is linked and says how to finish.
    shop.fixture().clock().advanceSeconds(1);
    // This answer has no merge session, and nothing is left to recover or upload, so those
    // sentences drop out and the hint to run a sync takes their place.
    shop.cloud().scriptNext(kResolvePath, DuplicateShop::answer(JsonMap{{"mergeRequired", true}}));
    runToEnd(shop.resolution().mergeOnlineDuplicate());
    EXPECT_EQ(shop.status(),
              "Linked the duplicate online shop for safe merge. Safety backup created before the change. Merge is "
              "linked; run Sync now if any local records remain queued.");
}

// The link and the upload are separate steps. Once the link has been committed, a failing upload
// must not turn it back into a failed provisioning.
TEST(DuplicateResolution, AFailedPushAfterTheLinkKeepsTheRegisterLinked) {
    DuplicateShop shop;
    shop.controller().connectivity().repairMissingLocalSyncTasks();  // nothing left for the merge to recover
    shop.cloud().scriptNext(kResolvePath, DuplicateShop::answer(JsonMap{{"mergeRequired", true}}));
    // Every lease but the onboarding acknowledgement's (which commits with the link) is refused: the push fails.
    shop.context().store->connection().exec(
        "CREATE TRIGGER refuse_lease BEFORE UPDATE ON sync_tasks WHEN NEW.lease_attempt_id IS NOT NULL AND "
        "OLD.lease_attempt_id IS NULL AND OLD.entity_type <> 'tenant_onboarding' "
        "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    runToEnd(shop.resolution().mergeOnlineDuplicate());

    const TerminalProfile& terminal = shop.controller().terminalProfile();
    EXPECT_EQ(terminal.cloudProvisioningStatus, CloudProvisioningStatus::linked);
    EXPECT_EQ(terminal.cloudProvisioningError, std::nullopt);
    EXPECT_EQ(terminal.deviceSyncToken, "fresh-device-token");
    EXPECT_EQ(shop.context().repository->getTerminalProfile()->cloudProvisioningStatus, CloudProvisioningStatus::linked);
    // The text is the one used when there was nothing to upload; the link is reported and the
    // remaining records are left to a later sync.
    EXPECT_EQ(shop.status(),
              "Linked the duplicate online shop for safe merge. Safety backup created before the change. Merge is "
              "linked; run Sync now if any local records remain queued.");
    // The audit entry belongs to the link, so it is there once even though the push failed.
    EXPECT_EQ(shop.fixture().auditEventsOf("cloud_tenant.duplicate_resolved").size(), 1u);
}

// Covers the choice that sends nothing to the cloud: it records why sync is paused, keeps the
// failed status, and is refused or ignored under the usual conditions.
TEST(DuplicateResolution, ContinuingOfflineNeedsTheSetupRightAndIsAuditedEachTime) {
    DuplicateShop shop;
    // This is the reason kept on the stored profile; the operator sees a different, shorter text
    // in the status line.
    const std::string ignored =
        "Duplicate online setup ignored temporarily. Sync is paused, but local sales and backups remain safe on this "
        "computer.";
    // Run twice because the second round changes nothing in the profile but still has to add an
    // audit entry.
    for (int round = 0; round < 2; ++round) {
        shop.resolution().continueOfflineWithDuplicate();
        EXPECT_EQ(shop.status(), "Continuing offline for now. Resolve the duplicate before expecting web/mobile sync.");
        EXPECT_EQ(shop.controller().terminalProfile().cloudProvisioningStatus, CloudProvisioningStatus::failed);
        EXPECT_EQ(shop.context().repository->getTerminalProfile()->cloudProvisioningError, ignored);
    }
    const auto audits = shop.fixture().auditEventsOf("cloud_tenant.duplicate_ignored_temporarily");
    ASSERT_EQ(audits.size(), 2u);
    EXPECT_EQ(json::parse(audits[0].detailJson.value_or("{}")), (JsonMap{{"syncPaused", true}, {"localWorkSafe", true}}));

    // A cashier may not pause the shop's online setup.
    UserAccount cashier = *shop.context().currentOperator();
    cashier.role = UserRole::cashier;
    // Clears any explicit permission set, so nothing carried over from the previous operator can
    // let the cashier through.
    cashier.permissions = std::nullopt;
    ControllerInternals::seatOperator(shop.context(), cashier);
    shop.resolution().continueOfflineWithDuplicate();
    EXPECT_EQ(shop.status(), kRefusedText);
    // Still the two entries from the loop: a refused attempt is not audited.
    EXPECT_EQ(shop.fixture().auditEventsOf("cloud_tenant.duplicate_ignored_temporarily").size(), 2u);

    // The cashier is still seated here. Since the text stays "Working" and the refusal does not
    // appear, the busy check has to come before the permission check.
    shop.context().setBusy(true);
    shop.context().setStatus("Working");
    shop.resolution().continueOfflineWithDuplicate();
    EXPECT_EQ(shop.status(), "Working");
    shop.context().setBusy(false);
}

}  // namespace
}  // namespace pos
