/*
 * Tests the creation of a new shop on a register, from the owner's input to the stored shop, the
 * signed-in admin, the audit event and the queued cloud link. Most tests build a
 * ControllerFixture, adjust newShopInput() and run completeOnboarding(), which returns no result,
 * so success or refusal is read from the status message and the state left behind. The remaining
 * cases cover when setup is due, a call while the controller is busy, and a database failure
 * during the write. A register can be set up only once, so each attempt that should succeed needs
 * a fresh fixture.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include "core_domain/json_text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/hotel/hotel_workspace.h"
#include "providers/identity/demo_shop.h"
#include "providers/onboarding/onboarding_text.h"
#include "providers/onboarding/tests/onboarding_shop.h"
#include "providers/sign_in/sign_in.h"

namespace pos {
namespace {

using test::ControllerFixture;
using test::completeOnboarding;
using test::newShopInput;

const test::Variables kWithSampleAccounts = {{"TOLSA_POS_ENABLE_SAMPLE_DATA", "true"}};

// Contains the owner name and e-mail from newShopInput(), so a change to either there has to be
// made here as well.
constexpr const char* kSetUpStatus =
    "Store setup complete. Tenant admin created for Ama Mensah. Web portal login will use ama@shop.gh + the cloud "
    "password after setup/reset; the 4-digit PIN stays local to this desktop.";

// Follows one successful setup through memory, the repository, the audit log and the sync queue,
// and then tries a second setup on the same register.
TEST(OwnerOnboarding, CreatesTheShopSignsTheAdminInAndQueuesTheCloudLink) {
    ControllerFixture fixture(kWithSampleAccounts);
    DemoPosController& controller = fixture.controller();
    ASSERT_TRUE(controller.onboarding().needsOwnerOnboarding()) << "the sample accounts are no real setup";
    ASSERT_TRUE(controller.onboarding().canCreateNewShopFromOnboarding());

    completeOnboarding(controller);

    EXPECT_EQ(controller.statusMessage(), kSetUpStatus);
    EXPECT_FALSE(controller.isBusy());
    EXPECT_FALSE(controller.onboarding().needsOwnerOnboarding());
    EXPECT_TRUE(controller.onboarding().hasDurableOnboardingRecord());
    const auto& owner = controller.currentOperator();
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(owner->role, UserRole::admin);
    EXPECT_EQ(owner->username, "ama_mensah");
    EXPECT_EQ(owner->displayName, "Ama Mensah");
    ASSERT_TRUE(controller.currentSession().has_value());
    EXPECT_TRUE(controller.currentSession()->isOpen());
    // The sample accounts stay stored but can no longer be used once a real admin exists.
    for (const UserAccount& account : fixture.internals().repository->listUsers()) {
        if (demo_shop::isSeededAccountId(account.id)) EXPECT_FALSE(account.isActive) << account.id;
    }

    const StoreProfile& store = controller.storeProfile();
    EXPECT_EQ(store.name, "Adom Provisions");
    EXPECT_EQ(store.branchName, "Main branch");
    EXPECT_EQ(store.taxDisplayName, "VAT/NHIL/GETFund");
    // The plain POS edition adds no module. The edition asked for is still recorded, in the audit
    // detail checked further down.
    EXPECT_TRUE(store.selectedModules.empty());
    // The profile is checked both in the controller and in the repository, since either one could
    // be updated without the other.
    EXPECT_EQ(fixture.internals().repository->getStoreProfile()->name, "Adom Provisions");
    EXPECT_EQ(controller.terminalProfile().deviceLabel, "Adom Provisions POS Terminal");
    // No cloud has been reached yet, so the link is only pending and waits in the sync queue as
    // the task examined below.
    EXPECT_EQ(controller.terminalProfile().cloudProvisioningStatus, CloudProvisioningStatus::pending);

    const auto audits = fixture.auditEventsOf("onboarding.tenant_admin_created");
    ASSERT_EQ(audits.size(), 1u);
    EXPECT_EQ(audits[0].entityId, owner->id);
    const JsonMap details = json::parse(audits[0].detailJson.value_or("{}"));
    // The keys are gathered in document order and compared as a list, so a missing, added or moved
    // key fails the test.
    std::vector<std::string> auditKeys;
    for (const auto& item : details.items()) auditKeys.push_back(item.key());
    EXPECT_EQ(auditKeys, (std::vector<std::string>{"username", "role", "tenantId", "storeId", "branchId", "tenantMode",
                                                   "onboardingMode", "cloudProvisioningStatus", "webMobileVisibility",
                                                   "requestedProductEdition", "permissions"}));
    EXPECT_EQ(details["requestedProductEdition"], "pos");

    std::optional<SyncTask> onboardingTask;
    // The queue may hold tasks of other kinds, so the onboarding task is looked up by its entity
    // type.
    for (const SyncTask& task : fixture.internals().store->getAllSyncTasks()) {
        if (task.entityType == "tenant_onboarding") onboardingTask = task;
    }
    ASSERT_TRUE(onboardingTask.has_value());
    const JsonMap payload = json::parse(onboardingTask->payloadJson);
    std::vector<std::string> keys;
    for (const auto& item : payload.items()) keys.push_back(item.key());
    // Only the first 17 keys are fixed, and later ones may follow. The min() matters when there
    // are fewer: a plain resize(17) would pad the list with empty strings and blur the failure
    // output.
    keys.resize(std::min<std::size_t>(keys.size(), 17));
    EXPECT_EQ(keys, (std::vector<std::string>{"localTenantId", "localStoreId", "localBranchId", "localDeviceId",
                                              "storeName", "storePhone", "storeAddress", "ownerAdminId",
                                              "ownerAdminUsername", "ownerAdminDisplayName", "ownerAdminRole",
                                              "ownerAdminEmail", "taxProfileCode", "selectedModules", "onboardingMode",
                                              "requestedAt", "visibility"}));
    EXPECT_EQ(payload["ownerAdminEmail"], "ama@shop.gh");
    EXPECT_EQ(payload["taxProfileCode"], "ghana_vat_2026");
    EXPECT_EQ(payload["visibility"], "web_mobile_after_cloud_link");

    OwnerOnboardingInput again = newShopInput();
    // A different PIN keeps the rule about PINs already in use out of play, so the refusal can
    // come only from the shop that exists.
    again.pin = "1357";
    completeOnboarding(controller, again);
    EXPECT_EQ(controller.statusMessage(),
              "Store setup failed: This device already has a shop set up. Use PIN login, Join existing shop on another "
              "device, or Restore from backup.");
}

// Runs one changed field at a time through the whole setup. Several entries come in pairs on both
// sides of a limit, so a rule that became stricter or looser by one step is caught.
TEST(OwnerOnboarding, InputRules) {
    const std::string longEmailTail = "@shop.gh";
    // Builds an address of exactly the given length: 255 gives 247 letters plus the 8 characters
    // of the tail. The length must be at least 8, or the unsigned subtraction wraps round.
    const auto emailOf = [&](std::size_t length) { return std::string(length - longEmailTail.size(), 'a') + longEmailTail; };
    // A status of \"ok\" marks an input that must succeed; other values are the text expected
    // after the failure prefix. An empty username means it is not checked. The entries also show
    // that names are trimmed before the default is compared, that this comparison minds capitals,
    // and that a tab is allowed where an escape character is not.
    const struct {
        const char* name;
        std::function<void(OwnerOnboardingInput&)> change;
        std::string status;
        std::string username = "";
    } cases[] = {
        {"default name with spaces", [](auto& in) { in.storeName = " Accra Market Store "; },
         "Enter your real shop name (the default shop name is not allowed)."},
        {"default name in lower case", [](auto& in) { in.storeName = "accra market store"; }, "ok"},
        {"empty phone", [](auto& in) { in.phone = " "; }, "Store name, phone, and owner name are required"},
        {"e-mail of 255", [&](auto& in) { in.ownerEmail = emailOf(255); }, "Owner/admin email is too long."},
        {"e-mail of 254", [&](auto& in) { in.ownerEmail = emailOf(254); }, "ok"},
        {"e-mail without a dot after @", [](auto& in) { in.ownerEmail = "ama@shopgh"; },
         "Enter a valid owner/admin email for web portal login"},
        {"five digits", [](auto& in) { in.pin = "12345"; }, "PIN must be exactly 4 digits"},
        {"a letter", [](auto& in) { in.pin = "12a4"; }, "PIN must be exactly 4 digits"},
        {"PIN with spaces", [](auto& in) { in.pin = " 2468 "; }, "ok"},
        {"address of 241", [](auto& in) { in.address = std::string(241, 'x'); },
         "Store address cannot exceed 240 characters."},
        {"escape in the name", [](auto& in) { in.storeName = "Adom\x1bProvisions"; },
         "Store name contains unsupported control characters."},
        {"tab in the name", [](auto& in) { in.storeName = "Adom\tProvisions"; }, "ok"},
        {"bracketed owner name", [](auto& in) { in.ownerName = "Kofi Mensah (Jr)"; }, "ok", "kofi_mensah_jr"},
        {"owner name of symbols", [](auto& in) { in.ownerName = "(*)"; }, "ok", "operator"},
    };
    for (const auto& c : cases) {
        // A new register for each case, because after one success the next setup would be refused
        // for having a shop already.
        ControllerFixture fixture(kWithSampleAccounts);
        OwnerOnboardingInput input = newShopInput();
        c.change(input);
        completeOnboarding(fixture.controller(), input);
        if (c.status == "ok") {
            EXPECT_TRUE(fixture.controller().statusMessage().starts_with("Store setup complete.")) << c.name << ": "
                                                                                                    << fixture.controller().statusMessage();
            // Usernames come from the owner's name: \"Kofi Mensah (Jr)\" becomes kofi_mensah_jr
            // with no underscore left by the closing bracket, and a name of symbols alone falls
            // back to \"operator\".
            if (!c.username.empty()) {
                ASSERT_TRUE(fixture.controller().currentOperator()) << c.name;
                EXPECT_EQ(fixture.controller().currentOperator()->username, c.username) << c.name;
            }
        } else {
            EXPECT_EQ(fixture.controller().statusMessage(), "Store setup failed: " + c.status) << c.name;
            // A refusal must leave setup still due and nobody signed in, so the owner can correct
            // the form and submit it again.
            EXPECT_TRUE(fixture.controller().onboarding().needsOwnerOnboarding()) << c.name;
            EXPECT_FALSE(fixture.controller().currentOperator()) << c.name;
        }
    }
}

// The cashier holds 2468, the PIN in newShopInput(). The refusal names the PIN and not an existing
// shop, so a cashier alone does not count as a completed setup.
TEST(OwnerOnboarding, PinOfAnotherOperatorIsRefused) {
    ControllerFixture fixture;
    fixture.addStaff("cashier_kwame", UserRole::cashier, "2468");
    completeOnboarding(fixture.controller());
    EXPECT_EQ(fixture.controller().statusMessage(),
              "Store setup failed: PIN is already assigned to another active operator");
}

// Checks the tax texts in both directions and then their effect on a stored shop. A missing
// display name maps to the flexible profile.
TEST(OwnerOnboarding, TaxProfileAndWorkspace) {
    EXPECT_EQ(onboarding_text::taxDisplayName("ghana_vat_2026"), "VAT/NHIL/GETFund");
    EXPECT_EQ(onboarding_text::taxDisplayName("universal_flexible"), "Tax");
    EXPECT_EQ(onboarding_text::taxProfileCode("VAT/NHIL/GETFund"), "ghana_vat_2026");
    EXPECT_EQ(onboarding_text::taxProfileCode("Tax"), "universal_flexible");
    EXPECT_EQ(onboarding_text::taxProfileCode(std::nullopt), "universal_flexible");

    ControllerFixture fixture(kWithSampleAccounts);
    OwnerOnboardingInput input = newShopInput();
    input.taxProfileCode = "universal_flexible";
    // The hotel edition is what puts \"hotel\" among the selected modules, whereas the POS edition
    // in the first test leaves that list empty.
    input.productEdition = DesktopProductEdition::hotel;
    completeOnboarding(fixture.controller(), input);
    const StoreProfile& store = fixture.controller().storeProfile();
    EXPECT_EQ(store.taxDisplayName, "Tax");
    EXPECT_EQ(store.selectedModules, std::vector<std::string>{"hotel"});
    EXPECT_EQ(store.desktopProductEdition, DesktopProductEdition::hotel);
}

// Runs in the production environment with no backend address set, so readiness has to come from
// what the setup itself stored. The POS edition is the counter-example that must stay closed.
TEST(OwnerOnboarding, AHotelShopOpensItsWorkspaceOfflineFromTheFirstDay) {
    const struct {
        DesktopProductEdition edition;
        bool hotel;
    } cases[] = {{DesktopProductEdition::hotel, true},
                 {DesktopProductEdition::posHotel, true},
                 {DesktopProductEdition::pos, false}};
    for (const auto& c : cases) {
        ControllerFixture fixture(test::Variables{{"TOLSA_POS_ENV", "production"}});
        OwnerOnboardingInput input = newShopInput();
        input.productEdition = c.edition;
        completeOnboarding(fixture.controller(), input);
        // The edition's text form labels the failures, since the loop runs the same checks for
        // each edition.
        const std::string edition(code(c.edition));
        const HotelDesktopContext& context = fixture.controller().hotel().desktopContext();
        EXPECT_EQ(context.moduleEnabled, c.hotel) << edition;
        EXPECT_EQ(context.offlineReady, c.hotel) << edition;
        // Without the hotel module the workspace gives a reason for being closed, and the
        // permission and restart checks do not apply.
        if (!c.hotel) {
            EXPECT_EQ(fixture.controller().hotel().hotelWorkspaceDisabledReason(),
                      "This desktop build does not include Hotel Management.");
            continue;
        }
        EXPECT_EQ(context.moduleStatus, "local_offline_ready");
        EXPECT_TRUE(context.permissions.allows("tenant.hotel.night-audit.manage")) << "the owner holds every right";
        EXPECT_EQ(fixture.controller().hotel().hotelWorkspaceDisabledReason(), std::nullopt) << edition;

        // After a restart the stored property stands in for the server the shop never reached.
        fixture.restart();
        // The restarted register needs a PIN login before the workspace is refreshed.
        fixture.signInWith(newShopInput().pin);
        // The refresh may fail to reach a server, but it must not take away the readiness that the
        // stored data gives.
        QCoro::waitFor(fixture.controller().hotel().refreshHotelDesktopContextBestEffort());
        EXPECT_TRUE(fixture.controller().hotel().desktopContext().offlineReady) << edition;
        EXPECT_EQ(fixture.controller().hotel().hotelWorkspaceDisabledReason(), std::nullopt) << edition;
    }
}

// Setup depends on staff first and on the shop name second. With no accounts the name decides;
// with sample accounts alone setup is due even under a configured name; a real admin beside a
// configured name ends it.
TEST(OwnerOnboarding, WhenSetupIsDue) {
    // Changes the name in the context and in the repository together, so the rule sees the same
    // name whichever of the two it reads.
    const auto configureStoreName = [](ControllerFixture& fixture) {
        ControllerContext& context = fixture.internals();
        context.storeProfile = context.storeProfile.copyWith({.name = "Adom Provisions"});
        context.repository->saveStoreProfile(context.storeProfile);
    };
    {
        ControllerFixture fixture;
        EXPECT_TRUE(fixture.controller().onboarding().needsOwnerOnboarding()) << "nobody and the sample shop name";
        configureStoreName(fixture);
        EXPECT_FALSE(fixture.controller().onboarding().needsOwnerOnboarding())
            << "no staff at all with a configured name falls to the store-name rule";
    }
    {
        ControllerFixture fixture(kWithSampleAccounts);
        configureStoreName(fixture);
        EXPECT_TRUE(fixture.controller().onboarding().needsOwnerOnboarding()) << "sample accounts only";
    }
    {
        ControllerFixture fixture;
        configureStoreName(fixture);
        // An admin added outside onboarding is enough for a durable record, so the rule looks at
        // the accounts present and not at how they were made.
        fixture.addStaff("admin_efua", UserRole::admin, "1357");
        EXPECT_TRUE(fixture.controller().onboarding().hasDurableOnboardingRecord());
        EXPECT_FALSE(fixture.controller().onboarding().needsOwnerOnboarding());
    }
}

// Stands in for a second press of the button while another command is running: no status text, no
// shop and no account may come of it.
TEST(OwnerOnboarding, ACallWhileBusyDoesNothing) {
    ControllerFixture fixture(kWithSampleAccounts);
    fixture.internals().setBusy(true);
    const std::string before = fixture.controller().statusMessage();
    completeOnboarding(fixture.controller());
    EXPECT_EQ(fixture.controller().statusMessage(), before);
    // The ignored call must leave the flag as it found it. Clearing it would let further commands
    // start while the first is still running.
    EXPECT_TRUE(fixture.controller().isBusy());
    fixture.internals().setBusy(false);
    EXPECT_TRUE(fixture.controller().onboarding().needsOwnerOnboarding());
}

// The shop, its owner and its identity are written together: a failure half-way leaves the register as it was,
// not with a real shop name and nobody able to sign in.
TEST(OwnerOnboarding, AFailedIdentityWriteLeavesNothingBehind) {
    ControllerFixture fixture(kWithSampleAccounts);
    DemoPosController& controller = fixture.controller();
    // Copies, not references, so they keep the old values if the controller's profiles change
    // during the attempt.
    const StoreProfile storeBefore = controller.storeProfile();
    const TerminalProfile terminalBefore = controller.terminalProfile();
    const std::size_t tasksBefore = fixture.internals().store->getAllSyncTasks().size();
    {
        // The block closes this second connection before onboarding starts. The trigger stays in
        // the schema and aborts the insert of the device registration, whichever connection makes
        // it.
        SQLite::Database db(controller.databasePath(), SQLite::OPEN_READWRITE);
        db.exec("CREATE TRIGGER test_refuse_registration BEFORE INSERT ON device_registrations "
                "BEGIN SELECT RAISE(ABORT, 'registration refused'); END");
    }
    completeOnboarding(controller);

    // The user sees the general text; the database's own message, \"registration refused\", is not
    // shown.
    EXPECT_EQ(controller.statusMessage(), "Store setup failed: The change could not be saved.");
    EXPECT_FALSE(controller.currentOperator());
    // Rolling back the tables is not enough: the profiles held in memory have to return to their
    // old values as well.
    EXPECT_EQ(controller.storeProfile().toMap(), storeBefore.toMap());
    EXPECT_EQ(controller.terminalProfile().toMap(), terminalBefore.toMap());
    ControllerContext& context = fixture.internals();
    EXPECT_EQ(context.repository->getStoreProfile()->name, storeBefore.name);
    EXPECT_FALSE(context.repository->getLocalCloudIdentityMapping());
    // A successful setup switches the sample accounts off. Here they must still be active, and no
    // other account may be present.
    for (const UserAccount& account : context.repository->listUsers()) {
        EXPECT_TRUE(demo_shop::isSeededAccountId(account.id)) << account.id;
        EXPECT_TRUE(account.isActive) << account.id;
    }
    EXPECT_TRUE(controller.onboarding().needsOwnerOnboarding());
    // An onboarding task left in the queue would announce to the cloud a shop that does not exist
    // on this register.
    EXPECT_EQ(context.store->getAllSyncTasks().size(), tasksBefore);
}

}  // namespace
}  // namespace pos
