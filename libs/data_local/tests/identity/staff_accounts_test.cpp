/*
 * Checks how staff accounts are stored in scoped_users and read back, with most weight on PINs
 * being kept as hashes. Accounts go in through saveUser, or through raw SQL when a case needs a
 * legacy column or a value that saveUser would not write. They come back through listUsers, while
 * storedText looks at the column itself. Older plain PINs are handled on two paths, when accounts
 * are listed and when the database is reopened. The remaining cases cover permissions, row scope,
 * listing order and unknown values.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <string>

#include "auth/pin_auth_service.h"
#include "auth/pin_hash.h"
#include "data_local/store/sqlite_local_store.h"
#include "test_support/temp_store.h"

namespace pos {
namespace staff_accounts_store_test {

// Tenant and store are fixed, so two accounts made here share a row only if both user id and
// device id match.
UserAccount account(std::string id, std::string displayName, std::optional<std::string> deviceId = "d1") {
    UserAccount user;
    user.id = std::move(id);
    user.username = user.id;
    user.displayName = std::move(displayName);
    user.tenantId = "t1";
    user.storeId = "s1";
    user.deviceId = std::move(deviceId);
    return user;
}

// SQL NULL comes back as the text "NULL", which lets a test tell it from an empty string. A column
// holding that very word would look the same. Only the first row of the query is read.
std::string storedText(SqliteLocalStore& store, const std::string& sql) {
    const SQLite::Column value = store.connection().execAndGet(sql);
    return value.isNull() ? "NULL" : value.getString();
}

TEST(StaffAccountsStore, KeepsOnlyTheHashOfAPlainPin) {
    test::TempStore fixture;
    UserAccount ama = account("u1", "Ama");
    // The spaces show that a PIN is trimmed before hashing: the stored hash matches "1234".
    ama.pin = " 1234 ";
    fixture.store().saveUser(ama);

    // The key joins tenant, store, an empty third part, device and user with "::", which is why
    // four colons stand between s1 and d1.
    const std::string stored =
        storedText(fixture.store(), "SELECT pin_hash FROM scoped_users WHERE scoped_key = 't1::s1::::d1::u1'");
    EXPECT_TRUE(pinMatchesHashText("1234", stored)) << stored;
    const auto users = fixture.repository().listUsers();
    ASSERT_EQ(users.size(), 1u);
    EXPECT_TRUE(pinMatchesHashText("1234", users[0].pinHash.value_or("")));
    EXPECT_FALSE(users[0].pin.has_value());
}

TEST(StaffAccountsStore, ReadsAndEmptiesTheLegacyPlainPinColumn) {
    test::TempStore fixture;
    SQLite::Database& db = fixture.store().connection();
    // The column is added by hand to imitate an older database that still held plain PINs.
    db.exec("ALTER TABLE scoped_users ADD COLUMN pin TEXT");
    db.exec(
        "INSERT INTO scoped_users (scoped_key, user_id, username, display_name, role, tenant_id, store_id, pin) "
        "VALUES ('t1::s1::::::u1', 'u1', 'ama', 'Ama', 'cashier', 't1', 's1', ' 4321 ')");

    // The store has not been reopened since the insert, so this hash comes from reading the row.
    // The sign-in below proves that the account works with it.
    const auto users = fixture.repository().listUsers();
    ASSERT_EQ(users.size(), 1u);
    EXPECT_TRUE(pinMatchesHashText("4321", users[0].pinHash.value_or("")));
    PinAuthService signIn({.storeId = "s1", .tenantId = "t1", .users = users});
    EXPECT_TRUE(signIn.authenticateByPin("4321").has_value());

    // Saving must rebuild the same key, t1::s1::::::u1, to update the old row rather than add
    // another. It empties the plain PIN and keeps the hash obtained from the read.
    fixture.repository().saveUser(users[0]);
    EXPECT_EQ(storedText(fixture.store(), "SELECT pin FROM scoped_users"), "NULL");
    EXPECT_EQ(storedText(fixture.store(), "SELECT pin_hash FROM scoped_users"), users[0].pinHash.value_or(""));
}

// The three rows are the three possible starts: a plain PIN alone, a plain PIN beside a hash, and
// neither.
TEST(StaffAccountsStore, OpeningTheFileHashesAndEmptiesLegacyPlainPins) {
    test::TempStore fixture;
    SQLite::Database& db = fixture.store().connection();
    db.exec("ALTER TABLE scoped_users ADD COLUMN pin TEXT");
    const std::string kept = PinAuthService::hashPin("9999");
    db.exec(
        "INSERT INTO scoped_users (scoped_key, user_id, username, display_name, role, tenant_id, store_id, pin, "
        "pin_hash) VALUES ('k1', 'u1', 'ama', 'Ama', 'cashier', 't1', 's1', ' 4321 ', NULL), "
        "('k2', 'u2', 'kofi', 'Kofi', 'cashier', 't1', 's1', '1111', '" + kept + "'), "
        "('k3', 'u3', 'esi', 'Esi', 'cashier', 't1', 's1', NULL, NULL)");
    // Reopening triggers the conversion. The checks below ask the fixture for its store again,
    // because db was taken from the store opened earlier.
    fixture.reopen();

    EXPECT_EQ(storedText(fixture.store(), "SELECT COUNT(*) FROM scoped_users WHERE pin IS NOT NULL"), "0");
    EXPECT_TRUE(pinMatchesHashText(
        "4321", storedText(fixture.store(), "SELECT pin_hash FROM scoped_users WHERE scoped_key = 'k1'")));
    EXPECT_EQ(storedText(fixture.store(), "SELECT pin_hash FROM scoped_users WHERE scoped_key = 'k2'"), kept)
        << "a row's own hash wins over its plain PIN";
    // A row without any PIN must stay without a hash, otherwise someone could gain a sign-in that
    // was never set.
    EXPECT_EQ(storedText(fixture.store(), "SELECT pin_hash FROM scoped_users WHERE scoped_key = 'k3'"), "NULL");
}

TEST(StaffAccountsStore, PermissionsRoundTripAsSortedNames) {
    test::TempStore fixture;
    UserAccount kofi = account("u1", "Kofi");
    kofi.permissions = std::set{StaffPermission::sell, StaffPermission::refund};
    UserAccount esi = account("u2", "Esi");
    // An empty set is a real value that differs from an unset one, and storage has to preserve the
    // difference.
    esi.permissions = std::set<StaffPermission>{};
    fixture.store().saveUser(kofi);
    fixture.store().saveUser(esi);

    EXPECT_EQ(storedText(fixture.store(), "SELECT permissions_json FROM scoped_users WHERE user_id = 'u1'"),
              R"(["refund","sell"])");
    // Results are ordered by display name, so Esi is at index 0 although Kofi was saved first.
    const auto users = fixture.repository().listUsers();
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].permissions, std::set<StaffPermission>{});  // Esi: no rights at all, not the defaults
    EXPECT_EQ(users[1].permissions, (std::set{StaffPermission::sell, StaffPermission::refund}));
}

// An empty optional means that no permissions are recorded, while an empty set means none are
// granted. Unreadable text gives the former and "[]" the latter.
TEST(StaffAccountsStore, PermissionsJsonReader) {
    using Set = std::set<StaffPermission>;
    const struct {
        std::optional<std::string> stored;
        std::optional<Set> expected;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"not json", std::nullopt},
        {R"({"sell":true})", std::nullopt},
        {"[]", Set{}},
        {R"(["sell", "  refund ", 5, "Sell", "noSuchRight"])", Set{StaffPermission::sell, StaffPermission::refund}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SqliteLocalStore::_permissionsFromJson(c.stored), c.expected) << c.stored.value_or("NULL");
    }
}

// The device is part of the key, so u1 on d1 and on d2 are separate rows. The third save has the
// key of the second and updates it, so three saves leave two rows.
TEST(StaffAccountsStore, ScopedKeyKeepsOneRowPerScope) {
    test::TempStore fixture;
    fixture.store().saveUser(account("u1", "Ama", "d1"));
    fixture.store().saveUser(account("u1", "Ama", "d2"));
    UserAccount renamed = account("u1", "Ama Mensah", "d2");
    renamed.isActive = false;
    fixture.store().saveUser(renamed);

    EXPECT_EQ(fixture.repository().listUsers().size(), 2u);
    const auto onD2 = fixture.repository().listUsers(std::nullopt, "d2");
    ASSERT_EQ(onD2.size(), 1u);
    EXPECT_EQ(onD2[0].displayName, "Ama Mensah");
    EXPECT_FALSE(onD2[0].isActive);
    // The filters are separate arguments, here the store, and a store without staff gives an empty
    // list.
    EXPECT_TRUE(fixture.repository().listUsers(std::nullopt, std::nullopt, "other-store").empty());
}

// Capitals have lower character codes than small letters (A is 65, K is 75, a is 97), so "ama"
// comes after "Kofi". An order that ignored case would put it second.
TEST(StaffAccountsStore, ListsByDisplayNameInCharacterCodeOrder) {
    test::TempStore fixture;
    for (const auto& [id, name] : {std::pair{"u1", "ama"}, {"u2", "Kofi"}, {"u3", "Abena"}}) {
        fixture.store().saveUser(account(id, name));
    }
    std::string order;
    for (const auto& user : fixture.repository().listUsers()) order += user.displayName + ",";
    EXPECT_EQ(order, "Abena,Kofi,ama,");
}

TEST(StaffAccountsStore, UnknownActiveFlagOrRoleReadsSafely) {
    test::TempStore fixture;
    // With tenant, store and device unset, the key is four empty parts followed by the user id.
    fixture.store().connection().exec(
        "INSERT INTO scoped_users (scoped_key, user_id, username, display_name, role, is_active) "
        "VALUES ('::::::::u1', 'u1', 'x', 'X', 'Owner', 2)");
    const auto users = fixture.repository().listUsers();
    ASSERT_EQ(users.size(), 1u);
    // Unknown values fall to the side with fewer rights: an active flag of 2 reads as inactive,
    // and "Owner" with a capital is not matched and becomes cashier.
    EXPECT_FALSE(users[0].isActive);
    EXPECT_EQ(users[0].role, UserRole::cashier);
}

}  // namespace staff_accounts_store_test
}  // namespace pos
