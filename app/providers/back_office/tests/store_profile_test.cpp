/*
 * Checks saving the store profile, choosing the desktop workspace and the labels shown for
 * language and theme, all through the back office. A save test takes a draft of the stored
 * profile, edits it, runs the save to its end and then looks at the status line, the stored
 * profile, the sync tasks and the audit. The draft carries a fingerprint of the profile it was
 * made from, so a draft has to be taken again after a change or its save is refused. The refusal
 * tests set up one obstacle after another and tell them apart by the exact message.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "core_domain/json_text.h"
#include "data_local/repository/pos_repository.h"
#include "providers/back_office/tests/settings_fixture.h"
#include "providers/controller_context.h"
#include "providers/demo_pos_controller.h"

namespace pos {
namespace {

using test::ControllerFixture;
using test::SettingsTest;

// Starts the refusals of a profile save, except the one for a busy controller, which has its own
// wording.
const std::string kSaveFailed = "Store profile save failed: ";

class StoreProfileTest : public SettingsTest {
protected:
    // The profile as stored, in the editor's fields, with the fingerprint taken now.
    StoreProfileInput editorInput() {
        // Texts that are not set become empty strings, as an editor field would hold them. Saving
        // such a draft unchanged is valid, even for a profile that has no email yet.
        const StoreProfile& p = f.controller().storeProfile();
        return {.address = p.address.value_or(""),
                .email = p.email.value_or(""),
                .expectedFingerprint = office().storeProfileEditFingerprint(),
                .mobileMoneyNumber = p.mobileMoneyNumber.value_or(""),
                .name = p.name,
                .phone = p.phone.value_or(""),
                .receiptFooter = p.receiptFooter.value_or(""),
                .taxDisplayName = p.taxDisplayName.value_or(""),
                .taxRegistrationNumber = p.taxRegistrationNumber.value_or("")};
    }
    // Takes the draft by value, so a test can save the same one several times. The coroutine is
    // run here, which lets the caller check the status line on its next line.
    bool save(StoreProfileInput input) { return ControllerFixture::run(office().saveStoreProfile(std::move(input))); }
    bool chooseWorkspace(DesktopProductEdition edition) {
        return ControllerFixture::run(office().setDesktopProductEdition(edition));
    }
};

TEST_F(StoreProfileTest, SavesTrimmedTextsWithAStoreTaskAndAudit) {
    StoreProfileInput input = editorInput();
    input.name = "  Makola Corner Shop ";
    input.email = " owner@makola.example ";
    input.phone = " ";
    // A line break is allowed in the footer, while RefusesBadTexts shows that another control
    // character is not.
    input.receiptFooter = "Thank you!\nCome again";
    input.taxRegistrationNumber = "C0001234567";
    ASSERT_TRUE(save(input)) << status();
    EXPECT_EQ(status(), "Store profile updated");

    const StoreProfile& saved = f.controller().storeProfile();
    EXPECT_EQ(saved.name, "Makola Corner Shop");
    EXPECT_EQ(saved.email, "owner@makola.example");
    EXPECT_EQ(saved.phone, std::nullopt) << "blank is stored as nothing";
    // Reads through the repository as well, to show that the name was stored and not only changed
    // in the controller.
    EXPECT_EQ(f.internals().repository->getStoreProfile()->name, "Makola Corner Shop");
    // This is a copy, so the id of the first task is still there to compare with after the second
    // save has replaced that task.
    const auto tasks = tasksOf("store");
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].entityId, saved.id);
    // The audit holds the name and the phone, but for the email, the receipt footer and the tax
    // details only whether they are set. The registration number alone is enough for
    // taxProfileSet.
    EXPECT_EQ(
        json::compact(lastAuditDetails("store.updated")),
        R"({"name":"Makola Corner Shop","phone":null,"emailSet":true,"receiptFooterSet":true,"taxProfileSet":true})");

    // Unchanged values are saved again; the new task supersedes the queued one.
    f.clock().advanceSeconds(1);
    // A new draft is needed here, because the first save changed the profile and with it the
    // fingerprint.
    ASSERT_TRUE(save(editorInput())) << status();
    EXPECT_EQ(status(), "Store profile updated");
    EXPECT_EQ(tasksOf("store").size(), 1u);
    EXPECT_NE(tasksOf("store")[0].id, tasks[0].id);
    // The queue keeps one store task, but the audit keeps an event for both saves.
    EXPECT_EQ(f.auditEventsOf("store.updated").size(), 2u);
    EXPECT_EQ(lastAuditDetails("sync_queue.superseded")["supersededCount"], 1);
}

TEST_F(StoreProfileTest, RefusesBadTexts) {
    // Each case spoils one field of a draft that is otherwise valid, so the message can only come
    // from that field. The lengths are one over the limit: 121, 41 and 81 characters against 120,
    // 40 and 80. The name is still too long once its outer blanks are trimmed. The bad emails lack
    // a dot in the domain, have two @ signs, contain a blank or end in a dot.
    const struct {
        std::function<void(StoreProfileInput&)> edit;
        std::string reason;
    } cases[] = {
        {[](StoreProfileInput& in) { in.name = "   "; }, "Business name is required."},
        {[](StoreProfileInput& in) { in.name = "  " + std::string(121, 'N') + " "; },
         "Business name cannot exceed 120 characters."},
        {[](StoreProfileInput& in) { in.phone = std::string(41, '5'); }, "Phone cannot exceed 40 characters."},
        {[](StoreProfileInput& in) { in.receiptFooter = "Thanks\x01"; },
         "Receipt footer contains unsupported control characters."},
        {[](StoreProfileInput& in) { in.taxDisplayName = std::string(81, 'T'); },
         "Tax label cannot exceed 80 characters."},
        {[](StoreProfileInput& in) { in.email = "a@b"; }, "Enter a valid owner/admin email address."},
        {[](StoreProfileInput& in) { in.email = "a@@b.c"; }, "Enter a valid owner/admin email address."},
        {[](StoreProfileInput& in) { in.email = "a b@c.d"; }, "Enter a valid owner/admin email address."},
        {[](StoreProfileInput& in) { in.email = "a@b."; }, "Enter a valid owner/admin email address."},
        {[](StoreProfileInput& in) { in.expectedFingerprint = "opened-earlier"; },
         "Store profile changed while this editor was open. Review the latest values and retry."},
    };
    // A copy and not a reference, since a reference would follow the profile and the comparison at
    // the end would prove nothing.
    const StoreProfile before = f.controller().storeProfile();
    for (const auto& c : cases) {
        StoreProfileInput input = editorInput();
        c.edit(input);
        EXPECT_FALSE(save(input));
        EXPECT_EQ(status(), kSaveFailed + c.reason);
        // A refusal has to release the busy state. If it stayed set, the next case would be
        // stopped by the busy guard and report the wrong reason.
        EXPECT_FALSE(f.internals().isBusy());
    }
    EXPECT_EQ(f.controller().storeProfile().toMap(), before.toMap());
    EXPECT_TRUE(tasksOf("store").empty());
}

// A blank email is judged by what is stored: blank over nothing is accepted, blank over an address
// is refused.
TEST_F(StoreProfileTest, AStoredEmailCannotBeCleared) {
    StoreProfileInput input = editorInput();
    ASSERT_EQ(input.email, "") << "a profile without an email may stay without one";
    ASSERT_TRUE(save(input)) << status();

    input = editorInput();
    input.email = "owner@makola.example";
    f.clock().advanceSeconds(1);
    ASSERT_TRUE(save(input)) << status();
    // Taken after the save, so the fingerprint is current and the refusal can only be about the
    // email.
    input = editorInput();
    input.email = "  ";
    EXPECT_FALSE(save(input));
    EXPECT_EQ(status(), kSaveFailed + "Owner/admin email must stay valid until cloud web portal setup is complete.");
}

// The draft is stale throughout, so a guard that ran after the fingerprint check would report a
// changed profile instead of its own reason. Being busy, being a LAN client, being linked to the
// cloud and lacking the permission are tried in turn.
TEST_F(StoreProfileTest, SharedAdministrationAndGuardsComeBeforeTheFingerprint) {
    StoreProfileInput stale = editorInput();
    stale.expectedFingerprint = "opened-earlier";

    f.internals().setBusy(true);
    EXPECT_FALSE(save(stale));
    EXPECT_EQ(status(), "Store profile save paused while another action finishes.");
    f.internals().setBusy(false);

    becomeLanClient();
    EXPECT_FALSE(save(stale));
    EXPECT_EQ(status(), kSaveFailed +
                            "Store profile update must be completed on the Main register while this device "
                            "is configured as a LAN client.");
    // This refusal also leaves an audit entry that names the action which was turned away.
    EXPECT_EQ(lastAuditDetails("lan.shared_admin.main_required")["action"], "Store profile update");

    // Takes the LAN client role away again, so that the next refusal comes from the cloud link.
    office().adoptRestoredSystemSettings(
        settings().copyWith({.lanSyncEnabled = false, .lanSyncRole = LanSyncRole::disabled}));
    f.internals().terminalProfile.cloudProvisioningStatus = CloudProvisioningStatus::linked;
    EXPECT_FALSE(save(stale));
    EXPECT_EQ(status(), kSaveFailed +
                            "Business profile, receipt and tax identity for a cloud-linked shop are managed in "
                            "Tenant Admin.");

    // The shop is still linked to the cloud here, yet the message is about the permission, so the
    // permission is checked before the link.
    signInCashier();
    EXPECT_FALSE(save(stale));
    EXPECT_EQ(status(), kSaveFailed + "Store profile update requires Settings permission");
    EXPECT_TRUE(tasksOf("store").empty());
}

TEST_F(StoreProfileTest, WorkspaceChoiceIsStoredAndInvalidatesAnOpenEditor) {
    EXPECT_EQ(BackOffice::availableDesktopProductEditions(),
              (std::vector{DesktopProductEdition::pos, DesktopProductEdition::hotel, DesktopProductEdition::posHotel}));
    EXPECT_TRUE(office().canConfigureDesktopEdition());

    // The choice has to reach the controller, the stored profile and the four workspace questions
    // alike. With hotel only, the POS is neither shown nor included.
    ASSERT_TRUE(chooseWorkspace(DesktopProductEdition::hotel)) << status();
    EXPECT_EQ(status(), "Desktop workspace changed to Hotel only.");
    EXPECT_EQ(office().selectedDesktopProductEdition(), DesktopProductEdition::hotel);
    EXPECT_EQ(f.internals().repository->getStoreProfile()->desktopProductEdition, DesktopProductEdition::hotel);
    EXPECT_FALSE(office().desktopShowsPosWorkspace());
    EXPECT_FALSE(office().desktopIncludesPos());
    EXPECT_TRUE(office().desktopShowsHotelWorkspace());
    EXPECT_TRUE(office().desktopIncludesHotel());

    // This draft is made while the workspace is hotel only. The next choice edits none of its
    // texts but still changes the fingerprint, so saving the draft later is refused.
    const StoreProfileInput openedBefore = editorInput();
    f.clock().advanceSeconds(1);
    ASSERT_TRUE(chooseWorkspace(DesktopProductEdition::posHotel));
    EXPECT_EQ(status(), "Desktop workspace changed to POS + Hotel.");
    EXPECT_TRUE(office().desktopShowsPosWorkspace() && office().desktopShowsHotelWorkspace());
    EXPECT_TRUE(tasksOf("store").empty()) << "the workspace is this desktop's own choice";

    EXPECT_FALSE(save(openedBefore));
    EXPECT_EQ(status(),
              kSaveFailed + "Store profile changed while this editor was open. Review the latest values and retry.");
}

// The attempts all ask for POS only, while the shop has POS + Hotel. If one of them got through,
// the last check would show it.
TEST_F(StoreProfileTest, WorkspaceChoiceRefusals) {
    const std::string failed = "Desktop workspace change failed: ";
    f.internals().setBusy(true);
    EXPECT_FALSE(chooseWorkspace(DesktopProductEdition::pos));
    EXPECT_EQ(status(), "Desktop workspace selection paused while another action finishes.");
    f.internals().setBusy(false);

    // A read-only support session may look but not switch the shop's workspace.
    f.internals().support.principal =
        NelbarSupportSessionPrincipal{.authorizationId = "auth-diag",
                                      .permissionProfile = OfflineSupportPermissionProfile::diagnostics,
                                      .expiresAt = f.clock().nowUtc().addSeconds(3600)};
    EXPECT_FALSE(chooseWorkspace(DesktopProductEdition::pos));
    EXPECT_EQ(status(), failed + "Desktop workspace selection is blocked. Nelbar Support profile " +
                            std::string(label(OfflineSupportPermissionProfile::diagnostics)) + " is read-only.");
    // The support session has to end first, so that the next refusal is about the cashier's own
    // permission.
    f.internals().support.principal.reset();

    signInCashier();
    EXPECT_FALSE(office().canConfigureDesktopEdition());
    EXPECT_FALSE(chooseWorkspace(DesktopProductEdition::pos));
    EXPECT_EQ(status(), failed + "Desktop workspace selection requires Settings permission");
    EXPECT_EQ(office().selectedDesktopProductEdition(), DesktopProductEdition::posHotel);
}

// Uses the shared settings fixture directly, as it needs no profile draft.
TEST_F(SettingsTest, DisplayLabels) {
    EXPECT_EQ(office().environmentLabel(), "LOCAL DEV");
    const struct {
        const char* language;
        const char* languageLabel;
        const char* theme;
        const char* themeLabel;
    } cases[] = {{"en", "English", "system", "System"},
                 {"tw", "Twi", "neon", "System"},
                 {"ee", "Ewe", "high_contrast", "High contrast"},
                 {"fr", "FR", "bright_green", "Bright green"}};
    // Values without a label of their own must still show something: the theme neon reads as
    // System, and the language fr shows its code in capitals.
    for (const auto& c : cases) {
        // Stored as read from an older file, without the normalisation a save applies.
        SystemSettings raw = settings();
        raw.languageCode = c.language;
        raw.themeMode = c.theme;
        // Hands the settings over directly and not through a save, so the labels have to cope with
        // the values as they stand.
        office().adoptRestoredSystemSettings(raw);
        EXPECT_EQ(office().languageLabel(), c.languageLabel);
        EXPECT_EQ(office().themeLabel(), c.themeLabel);
    }
}

}  // namespace
}  // namespace pos
