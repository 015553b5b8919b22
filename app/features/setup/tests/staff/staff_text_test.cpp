// The words and figures of the Staff page, worked out from accounts alone.
#include <gtest/gtest.h>

#include "auth/pin_auth_service.h"
#include "core_domain/enums/user_role.h"
#include "features/setup/staff/staff_page.h"
#include "features/setup/staff/staff_table.h"
#include "features/setup/staff/staff_text.h"

namespace pos {
namespace {

using P = StaffPermission;

// Fills id, username and display name with the same word, so a search for one of them hits all
// three. Leaving `permissions` at nullopt gives the account its role's default access, while a set
// passed here takes the place of those defaults. No PIN is set, which the PIN test relies on for
// its first check.
UserAccount account(const std::string& id, UserRole role, bool active = true,
                    std::optional<std::set<StaffPermission>> permissions = std::nullopt) {
    return {.id = id, .username = id, .displayName = id, .role = role, .isActive = active,
            .permissions = std::move(permissions)};
}

TEST(StaffText, Initials) {
    // One word gives its first two letters, several give the first letters of the first and last
    // word: "Kofi Annan Mensah" skips the middle name and becomes "KM". The last case starts with
    // a four-byte UTF-8 character, which a QString holds as two units; taking initials unit by
    // unit would cut it in half and lose the "Z".
    const std::pair<QString, QString> cases[] = {
        {"", "?"},           {"   ", "?"},          {"Ama", "AM"},       {"ama", "AM"},
        {"K", "K"},          {"Kofi Annan Mensah", "KM"}, {"  efua   boateng ", "EB"},
        {QString::fromUtf8("\xF0\x9D\x90\x80z"), QString::fromUtf8("\xF0\x9D\x90\x80Z")},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(staff::initials(name), expected) << name.toStdString();
}

TEST(StaffText, PermissionPreviewSortsAndCounts) {
    EXPECT_EQ(staff::permissionPreview({}), "No access areas yet");
    EXPECT_EQ(staff::permissionPreview({P::sell}), "Checkout");
    EXPECT_EQ(staff::permissionPreview({P::sell, P::backup}), "Checkout \u2022 Sync and backups");
    // Two areas are named by default and the rest only counted: 5 held less 2 named leaves "+3
    // more".
    EXPECT_EQ(staff::permissionPreview({P::sell, P::refund, P::reports, P::backup, P::stockAdjust}),
              "Checkout \u2022 Refunds \u2022 +3 more");
    // The second argument is the number of areas named, so 3 less 1 gives "+2 more". When nothing
    // is left over, as in the next check, the counter is dropped instead of reading "+0 more".
    EXPECT_EQ(staff::permissionPreview({P::sell, P::refund, P::reports}, 1), "Checkout \u2022 +2 more");
    EXPECT_EQ(staff::permissionPreview({P::sell}, 1), "Checkout");
}

TEST(StaffText, DefaultAccessPreviewOfEachRole) {
    // Four areas are named before the count, so the suffixes follow the totals per role: 4 + 27 =
    // 31 for owner and admin, 4 + 24 = 28 for manager. A cashier's two areas fit without a suffix.
    // Adding a permission shifts these figures and those in the role rows further down.
    const QString four = "Checkout \u2022 Hotel check-in \u2022 Hotel checkout \u2022 Hotel folios: manage";
    EXPECT_EQ(staff::defaultAccessPreview(UserRole::owner), four + " \u2022 +27");
    EXPECT_EQ(staff::defaultAccessPreview(UserRole::admin), four + " \u2022 +27");
    EXPECT_EQ(staff::defaultAccessPreview(UserRole::manager), four + " \u2022 +24");
    EXPECT_EQ(staff::defaultAccessPreview(UserRole::cashier), "Checkout \u2022 Sync and backups");
}

TEST(StaffText, EveryPermissionHasItsOwnLabel) {
    // The set swallows duplicates, so two permissions sharing a label would leave fewer than 31
    // entries and fail the size check.
    std::set<QString> labels;
    for (P permission : allStaffPermissions()) labels.insert(staff::permissionLabel(permission));
    EXPECT_EQ(labels.size(), 31u);
    EXPECT_EQ(staff::permissionLabel(P::hotelNightAuditManage), "Hotel night audit: run");
    EXPECT_EQ(staff::permissionLabel(P::hotelPostToRoom), "Post to room");
}

TEST(StaffText, SearchLooksInNamesRoleStateAndAccess) {
    const UserAccount paused = account("efua", UserRole::cashier, false);
    const UserAccount owner = account("kofi", UserRole::owner);
    // A blank search is no filter: it matches each account, even a paused one.
    EXPECT_TRUE(staff::matchesSearch(paused, "   "));
    EXPECT_TRUE(staff::matchesSearch(paused, "PAUSED"));
    EXPECT_FALSE(staff::matchesSearch(owner, "paused"));
    EXPECT_TRUE(staff::matchesSearch(paused, "active")) << "\"inactive\" holds the word";
    // The query is trimmed and compared without regard to case, against the role's label here.
    EXPECT_TRUE(staff::matchesSearch(owner, " owner access "));
    // Found through the labels of the areas the owner holds by default ("Hotel night audit: run").
    // The cashier defaults lack that area, so the same words miss the other account.
    EXPECT_TRUE(staff::matchesSearch(owner, "night audit"));
    EXPECT_FALSE(staff::matchesSearch(paused, "night audit"));
    EXPECT_FALSE(staff::matchesSearch(owner, "zz"));
}

TEST(StaffText, SaveErrorDropsThePrefixes) {
    // The prefixes come off one after the other, with the spaces around them, so the second case
    // loses both "Staff save failed:" and "Bad state:". If nothing is left, a general sentence
    // stands in; a text without a prefix passes unchanged.
    const std::pair<QString, QString> cases[] = {
        {"Staff save failed: Sign-in name is already assigned to another staff member",
         "Sign-in name is already assigned to another staff member"},
        {"  Staff save failed:  Bad state: PIN is already assigned  ", "PIN is already assigned"},
        {"Staff save failed:", "Staff changes could not be saved."},
        {"", "Staff changes could not be saved."},
        {"Something else", "Something else"},
    };
    for (const auto& [status, expected] : cases) EXPECT_EQ(staff::saveErrorFromStatus(status), expected);
}

TEST(StaffText, PinRules) {
    struct Case {
        QString pin;
        bool canSignIn, hasPin;
        std::optional<QString> error;
    };
    // An empty PIN is an error only for someone who can sign in and has none yet. Typed text is
    // checked whatever the other two flags say: "123" fails for an account that already has a PIN
    // and for an inactive one too.
    const Case cases[] = {
        {"", true, false, "Active staff require a 4-digit PIN."},
        {"", false, false, std::nullopt},
        {"", true, true, std::nullopt},
        {"123", true, true, "PIN must be exactly 4 digits."},
        {"123", false, false, "PIN must be exactly 4 digits."},
        {"4321", true, false, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(staff::pinError(c.pin, c.canSignIn, c.hasPin), c.error) << c.pin.toStdString();
    UserAccount legacy = account("a", UserRole::cashier);
    EXPECT_FALSE(staff::hasPin(legacy));
    // A plain stored PIN counts after trimming, provided that four digits remain; the letter in
    // "12a4" rules it out.
    legacy.pin = " 1234 ";
    EXPECT_TRUE(staff::hasPin(legacy));
    legacy.pin = "12a4";
    EXPECT_FALSE(staff::hasPin(legacy));
    // The unusable plain value "12a4" is still in place, so from here on the result hangs on the
    // hash alone. 64 characters are accepted and 63 are not.
    legacy.pinHash = std::string(64, 'a');
    EXPECT_TRUE(staff::hasPin(legacy));
    legacy.pinHash = std::string(63, 'a');
    EXPECT_FALSE(staff::hasPin(legacy));
    legacy.pinHash = PinAuthService::hashPin("1234");
    EXPECT_TRUE(staff::hasPin(legacy)) << "the salted form";
}

TEST(StaffText, FingerprintKeepsKeyOrderAndSortsPermissions) {
    staff::StaffDraft draft{.username = "ama", .displayName = "Ama \"A\"", .pin = "", .role = UserRole::cashier,
                            .isActive = true, .permissions = {P::sell, P::backup}};
    // The text is compared whole, so key order, escaping and spacing are all part of the contract.
    // Permissions are sorted by name: the draft lists sell before backup, the fingerprint puts
    // "backup" first, so the order of ticking makes no difference.
    EXPECT_EQ(staff::draftFingerprint(draft),
              R"({"username":"ama","displayName":"Ama \"A\"","pin":"","role":"cashier","isActive":true,)"
              R"("permissions":["backup","sell"]})");
    staff::StaffDraft spaced = draft;
    // Names go in untrimmed, so a single trailing space already counts as a change to the draft.
    spaced.displayName += " ";
    EXPECT_NE(staff::draftFingerprint(spaced), staff::draftFingerprint(draft));
}

TEST(StaffTableHeight, FollowsTheRowsWithinBounds) {
    // The figures fit 42 + 51 per row, held between 144 and 420: 2 rows give exactly 144, 3 give
    // 195, 7 give 399, and 8 would give 450 but stop at 420.
    const std::pair<int, int> cases[] = {{0, 144}, {1, 144}, {2, 144}, {3, 195}, {7, 399}, {8, 420}, {40, 420}};
    for (const auto& [rows, height] : cases) EXPECT_EQ(StaffTable::heightFor(rows), height) << rows;
}

TEST(StaffOverview, OneActiveOwner) {
    const std::vector<UserAccount> users{account("own", UserRole::owner)};
    const auto roles = staff::roleRows(users);
    ASSERT_EQ(roles.size(), 4u);
    // The tone belongs to the role and not to the head count: the admin row below has no staff and
    // still shows a warning. The areas are likewise the role's defaults, present even with nobody
    // in it.
    EXPECT_EQ(roles[0], (CompactSettingRowData{"Owner access", "1 staff \u2022 1 active \u2022 31 areas", StatusTone::warning}));
    EXPECT_EQ(roles[1], (CompactSettingRowData{"Admin access", "0 staff \u2022 0 active \u2022 31 areas", StatusTone::warning}));
    EXPECT_EQ(roles[2], (CompactSettingRowData{"Manager access", "0 staff \u2022 0 active \u2022 28 areas", StatusTone::info}));
    EXPECT_EQ(roles[3], (CompactSettingRowData{"Cashier access", "0 staff \u2022 0 active \u2022 2 areas", StatusTone::success}));
    EXPECT_EQ(staff::elevatedCount(users), 1);
    const auto access = staff::permissionRows(users);
    ASSERT_EQ(access.size(), 31u);
    // The one active owner holds all 31 areas, so that single account covers each row.
    for (const auto& row : access) {
        EXPECT_EQ(row.value, "1 active \u2022 Covered") << row.label.toStdString();
        EXPECT_EQ(row.tone, StatusTone::info);
    }
}

TEST(StaffOverview, InactiveAndExplicitAccountsCountByWhatTheyHold) {
    // Only the cashier is active, and its explicit set swaps the default backup area for reports.
    // Coverage can therefore come from that set alone.
    const std::vector<UserAccount> users{account("own", UserRole::owner, false),
                                         account("mgr", UserRole::manager, false),
                                         account("cash", UserRole::cashier, true, std::set{P::sell, P::reports})};
    EXPECT_EQ(staff::elevatedCount(users), 0);
    // Inactive accounts still count as staff but not as active, and the inactive owner is left out
    // of the elevated count above.
    EXPECT_EQ(staff::roleRows(users)[0].value, "1 staff \u2022 0 active \u2022 31 areas");
    const auto access = staff::permissionRows(users);
    const auto row = [&](const QString& label) {
        return *std::find_if(access.begin(), access.end(), [&](const auto& r) { return r.label == label; });
    };
    EXPECT_EQ(row("Reports").value, "1 active \u2022 Covered");
    EXPECT_EQ(row("Checkout").value, "1 active \u2022 Covered");
    EXPECT_EQ(row("Sync and backups").value, "0 active \u2022 Needs cover") << "the explicit set replaces the defaults";
    EXPECT_EQ(row("Sync and backups").tone, StatusTone::warning);
    // Rows keep a fixed order; the uncovered ones are not moved to the front.
    EXPECT_EQ(access.front().label, "Checkout");
    EXPECT_EQ(access.back().label, "Post to room");
}

TEST(StaffOverview, ManagersAndCashiersAreNotElevated) {
    EXPECT_EQ(staff::elevatedCount({account("m", UserRole::manager), account("c", UserRole::cashier)}), 0);
    EXPECT_EQ(staff::elevatedCount({account("a", UserRole::admin), account("o", UserRole::owner)}), 2);
}

}  // namespace
}  // namespace pos
