/*
 * Checks how system settings survive storage: what a saved row reads back as, how damaged or NULL
 * columns are replaced by usable values, and which row answers when several scopes match. Tests of
 * damaged columns store a good row, overwrite a column through the raw connection and read it back
 * through the store, so they exercise the reading side alone. Tests of scope choice save rows that
 * differ in branch, device or update time and recognise the winner by its id. Two argument orders
 * are in play: the store's getSystemSettings takes tenant, store, branch, device, and the
 * repository's takes branch, device, store, tenant.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <string>

#include "data_local/store/sqlite_local_store.h"
#include "test_support/temp_store.h"

namespace pos {
namespace system_settings_store_test {

using Methods = std::vector<PaymentMethod>;

// The id is overwritten after the defaults are built so that a test can name the row it expects.
// Rows share one update time unless a test passes another, which keeps recency out of the
// comparison.
SystemSettings settingsRow(std::string id, std::optional<std::string> branchId, std::optional<std::string> deviceId,
                           DateTime updatedAt = DateTime::utc(2024, 1, 1)) {
    SystemSettings s = SystemSettings::defaults("s1", "t1", branchId, deviceId);
    s.id = std::move(id);
    s.updatedAt = updatedAt;
    return s;
}

// A stored row with one column replaced by raw SQL text.
std::optional<SystemSettings> readWithColumn(const std::string& column, const std::optional<std::string>& value) {
    test::TempStore fixture;
    fixture.store().upsertSystemSettings(settingsRow("x", std::nullopt, std::nullopt));
    // A column name cannot be a bound parameter in SQL, so it is joined into the text while the
    // value is bound. No WHERE clause is needed because the new store holds only the row just
    // saved.
    SQLite::Statement update(fixture.store().connection(), "UPDATE system_settings SET " + column + " = ?");
    if (value) {
        update.bind(1, *value);
    } else {
        // Binding an index without a value binds NULL.
        update.bind(1);
    }
    update.exec();
    return fixture.store().getSystemSettings("t1", "s1", std::nullopt, std::nullopt);
}

TEST(SystemSettingsStore, RoundTripsTheNormalisedSettings) {
    test::TempStore fixture;
    SystemSettings s = settingsRow("settings_s1", "b1", "d1")
                           .copyWith({
                               .enabledPaymentMethods = Methods{PaymentMethod::card, PaymentMethod::cash},
                               .defaultPaymentMethod = PaymentMethod::card,
                               .paymentMethodOrder = Methods{PaymentMethod::other},
                               .receiptPrinterName = "DAKORO",
                               .receiptPrinterPort = 9101,
                               .defaultTaxRate = 12.5,
                               .taxMode = TaxMode::custom,
                               .lanSyncEnabled = true,
                               .lanSyncRole = LanSyncRole::client,
                               .lanHost = "192.168.1.20",
                               .lanPort = 8443,
                               .syncIntervalMinutes = 15,
                           });
    fixture.repository().saveSystemSettings(s);
    const auto read = fixture.repository().getSystemSettings("b1", "d1", "s1", "t1");
    ASSERT_TRUE(read);
    // The expected side goes through copyWith once more with no changes, so the row is compared
    // with the normalised form of the settings.
    EXPECT_EQ(*read, s.copyWith());
}

TEST(SystemSettingsStore, PaymentMethodColumnsFallBackToUsableSets) {
    EXPECT_EQ(SqliteLocalStore::_paymentMethodSetFromJson("[]"), Methods{PaymentMethod::cash});
    EXPECT_EQ(SqliteLocalStore::_paymentMethodSetFromJson("not json"), Methods{PaymentMethod::cash});
    // Unknown names, non-strings and repeats are dropped and cash is added when absent, so four
    // entries come down to card followed by cash.
    EXPECT_EQ(SqliteLocalStore::_paymentMethodSetFromJson(R"(["card","nonsense",3,"card"])"),
              (Methods{PaymentMethod::card, PaymentMethod::cash}));
    // An order has to list every method: the first mention of each keeps its place and the missing
    // ones follow, here mobileMoney, bankTransfer and other.
    EXPECT_EQ(SqliteLocalStore::_paymentMethodOrderFromJson(R"(["card","cash","card"])"),
              (Methods{PaymentMethod::card, PaymentMethod::cash, PaymentMethod::mobileMoney,
                       PaymentMethod::bankTransfer, PaymentMethod::other}));
    EXPECT_EQ(SqliteLocalStore::_paymentMethodOrderFromJson(R"({"a":1})"),
              Methods(kAllPaymentMethods.begin(), kAllPaymentMethods.end()));
}

TEST(SystemSettingsStore, TaxComponentAndDiscountColumnsNeverFailTheRead) {
    // A bad element costs only itself: the 7 is skipped and the VAT entry is kept.
    const auto components = SqliteLocalStore::_taxComponentsFromJson(R"([{"code":"VAT","ratePercent":15},7])");
    ASSERT_EQ(components.size(), 1u);
    EXPECT_EQ(components[0].code, "VAT");
    EXPECT_TRUE(SqliteLocalStore::_taxComponentsFromJson(R"({"code":"VAT"})").empty());
    // Neither object yields a component: the first has no rate, and the second has no code and a
    // rate that is text.
    EXPECT_TRUE(SqliteLocalStore::_taxComponentsFromJson(R"([{"code":"VAT"},{"ratePercent":"high"}])").empty());
    EXPECT_TRUE(SqliteLocalStore::_discountRulesFromJson("{{").empty());

    const auto read = readWithColumn("tax_components_json", "garbage");
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->taxComponents.empty());
}

TEST(SystemSettingsStore, NullColumnsReadTheirFallbacks) {
    const auto label = readWithColumn("custom_payment_method_label", std::nullopt);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->customPaymentMethodLabel, "Other");
    const auto order = readWithColumn("payment_method_order_json", std::nullopt);
    EXPECT_EQ(order->paymentMethodOrder, Methods(kAllPaymentMethods.begin(), kAllPaymentMethods.end()));
    // The column holds the stored value, the record its normalised form: online backup is always on.
    const auto backup = readWithColumn("remote_backup_enabled", "0");
    EXPECT_TRUE(backup->remoteBackupEnabled);
}

TEST(SystemSettingsStore, OffWithARateReadsAsGeneric) {
    test::TempStore fixture;
    fixture.store().upsertSystemSettings(settingsRow("x", std::nullopt, std::nullopt));
    SQLite::Database& db = fixture.store().connection();
    db.exec("UPDATE system_settings SET tax_mode = 'off', default_tax_rate = 15");
    EXPECT_EQ(fixture.store().getSystemSettings("t1", "s1", std::nullopt, std::nullopt)->taxMode, TaxMode::generic);
    // Only the rate changes here. The mode column still says off, and with a zero rate it is now
    // read as written.
    db.exec("UPDATE system_settings SET default_tax_rate = 0");
    EXPECT_EQ(fixture.store().getSystemSettings("t1", "s1", std::nullopt, std::nullopt)->taxMode, TaxMode::off);
}

TEST(SystemSettingsStore, TheMostSpecificScopeWins) {
    test::TempStore fixture;
    // The store-wide row is newer than the branch and device rows, so they can win only by being
    // more specific, not by being more recent.
    fixture.store().upsertSystemSettings(settingsRow("store", std::nullopt, std::nullopt, DateTime::utc(2024, 5, 1)));
    fixture.store().upsertSystemSettings(settingsRow("branch", "b1", std::nullopt));
    fixture.store().upsertSystemSettings(settingsRow("device", "b1", "d1"));
    // The newest row of all belongs to device d2. It must not answer for d1, nor for a lookup that
    // names branch b1 without a device.
    fixture.store().upsertSystemSettings(settingsRow("other-device", "b1", "d2", DateTime::utc(2024, 9, 1)));

    const auto pick = [&](std::optional<std::string> branch, std::optional<std::string> device) {
        // The result is dereferenced unchecked, so pick suits only scopes that some row covers;
        // the t2 case below calls the store directly.
        return fixture.store().getSystemSettings("t1", "s1", branch, device)->id;
    };
    EXPECT_EQ(pick("b1", "d1"), "device");
    EXPECT_EQ(pick("b1", std::nullopt), "branch");
    // Neither b2 nor d3 has a row, so the lookup falls back to the row without branch and device.
    EXPECT_EQ(pick("b2", "d3"), "store");
    EXPECT_FALSE(fixture.store().getSystemSettings("t2", "s1", std::nullopt, std::nullopt));
}

TEST(SystemSettingsStore, AmongEqualScopesTheLatestUpdateThenTheLowestIdWins) {
    test::TempStore fixture;
    fixture.store().upsertSystemSettings(settingsRow("b", std::nullopt, std::nullopt, DateTime::utc(2024, 1, 1)));
    // Rows b and c tie on scope and update time, which leaves the id to decide: b.
    fixture.store().upsertSystemSettings(settingsRow("c", std::nullopt, std::nullopt, DateTime::utc(2024, 1, 1)));
    EXPECT_EQ(fixture.store().getSystemSettings("t1", "s1", std::nullopt, std::nullopt)->id, "b");
    fixture.store().upsertSystemSettings(settingsRow("c", std::nullopt, std::nullopt, DateTime::utc(2024, 1, 2)));
    EXPECT_EQ(fixture.store().getSystemSettings("t1", "s1", std::nullopt, std::nullopt)->id, "c");
}

}  // namespace system_settings_store_test
}  // namespace pos
