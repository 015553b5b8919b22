/*
 * Checks the default settings of a shop and the normalising that copyWith does on each copy. A
 * fixed clock and one default object feed the tests, which patch a few fields and check the values
 * that come out: numbers are clamped, text is folded or replaced, and lists are completed. Writing
 * a field directly skips all this, and some tests do so to show the difference. Tax results are
 * derived from the mode, the component list and the default rate together.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core_domain/entities/system_settings.h"
#include "core_domain/enums/discount_type.h"
#include "test_support/fixed_clock.h"

namespace pos {
namespace {

using PM = PaymentMethod;

class SystemSettingsTest : public ::testing::Test {
protected:
    // Must be declared before base: members are initialised in declaration order, and the defaults
    // read the time from this clock.
    test::FixedClock clock{DateTime::utc(2024, 6, 1, 12)};
    SystemSettings base = SystemSettings::defaults("Shop-1", "tenant_1", std::nullopt, "PC 7", clock);
};

TEST_F(SystemSettingsTest, DefaultsForAScope) {
    // Characters such as the hyphen and the space become underscores. A missing branch is written
    // as "store", and a missing terminal, in the next check, as "terminal". The tenant is not part
    // of the id.
    EXPECT_EQ(base.id, "settings_Shop_1_store_PC_7");
    EXPECT_EQ(SystemSettings::settingsIdFor("s", "Br/2", std::nullopt), "settings_s_Br_2_terminal");
    EXPECT_EQ(base.updatedAt, DateTime::utc(2024, 6, 1, 12));
    EXPECT_EQ(base.enabledPaymentMethods, (std::vector<PM>{PM::cash, PM::mobileMoney, PM::card}));
    EXPECT_EQ(base.taxMode, TaxMode::ghana);
    EXPECT_EQ(base.discountRules.size(), 2u);
    EXPECT_EQ(base.copyWith(), base);  // the defaults are already normal
    EXPECT_DOUBLE_EQ(base.effectiveTaxRate(), 20.0);
    EXPECT_TRUE(base.taxEnabled());
}

TEST_F(SystemSettingsTest, PaymentMethodsAreCompletedAndTheDefaultForcedIntoTheEnabledSet) {
    // An empty list is not kept, since there must be a way to pay: cash is put back and is also
    // the default.
    const auto none = base.copyWith({.enabledPaymentMethods = std::vector<PM>{}});
    EXPECT_EQ(none.enabledPaymentMethods, std::vector<PM>{PM::cash});
    EXPECT_EQ(none.defaultPaymentMethod, PM::cash);

    // The order drops the second card and appends the methods that were not listed, giving all
    // five. Cash is not enabled, so it cannot stay the default; card takes over, being the first
    // enabled method in both lists.
    const auto s = base.copyWith({.enabledPaymentMethods = std::vector<PM>{PM::card, PM::mobileMoney},
                                  .defaultPaymentMethod = PM::cash,
                                  .paymentMethodOrder = std::vector<PM>{PM::other, PM::card, PM::card}});
    EXPECT_EQ(s.paymentMethodOrder, (std::vector<PM>{PM::other, PM::card, PM::cash, PM::mobileMoney,
                                                      PM::bankTransfer}));
    EXPECT_EQ(s.defaultPaymentMethod, PM::card);
    EXPECT_FALSE(s.isPaymentMethodEnabled(PM::cash));
}

TEST_F(SystemSettingsTest, NumbersAreClampedToTheirBounds) {
    struct Case { int port, sync, backup, wantPort, wantSync, wantBackup; };
    // The bounds are 1 to 65535 for the port, 1 to 60 minutes for syncing and 5 to 480 minutes for
    // backups. The first two cases go past both ends, and the third lies inside and passes
    // unchanged.
    for (const Case& c :
         {Case{0, 0, 1, 1, 1, 5}, Case{70000, 90, 1000, 65535, 60, 480}, Case{9100, 5, 30, 9100, 5, 30}}) {
        const auto s = base.copyWith({.receiptPrinterPort = c.port, .syncIntervalMinutes = c.sync,
                                      .autoBackupIntervalMinutes = c.backup});
        EXPECT_EQ(s.receiptPrinterPort, c.wantPort);
        EXPECT_EQ(s.syncIntervalMinutes, c.wantSync);
        EXPECT_EQ(s.autoBackupIntervalMinutes, c.wantBackup);
    }
    // Rates are percentages held between 0 and 100.
    const auto rates = base.copyWith({.defaultDiscountRate = -3.0, .defaultTaxRate = 150.0});
    EXPECT_EQ(rates.defaultDiscountRate, 0.0);
    EXPECT_EQ(rates.defaultTaxRate, 100.0);
}

TEST_F(SystemSettingsTest, TextChoicesAreFoldedOrFallBack) {
    // These choices are trimmed and lowered, and a value that is not known falls back, as "fr"
    // does to "en". The code page is only trimmed and keeps its case, with CP437 used when it is
    // empty.
    const auto s = base.copyWith({.customPaymentMethodLabel = "  ",
                                  .receiptPrinterConnectionType = "USB ",
                                  .receiptPrinterMode = "ESCPOS_NETWORK",
                                  .receiptPaperWidth = " 58MM ",
                                  .receiptCodePage = " cp850 ",
                                  .languageCode = "fr",
                                  .themeMode = "Dark "});
    EXPECT_EQ(s.customPaymentMethodLabel, "Other");
    EXPECT_EQ(s.receiptPrinterConnectionType, "usb");
    EXPECT_EQ(s.receiptPrinterMode, "escpos_network");
    EXPECT_EQ(s.receiptPaperWidth, "58mm");
    EXPECT_EQ(s.receiptCodePage, "cp850");
    EXPECT_EQ(s.languageCode, "en");
    EXPECT_EQ(s.themeMode, "dark");
    EXPECT_EQ(base.copyWith({.receiptPaperWidth = "76mm"}).receiptPaperWidth, "80mm");
    EXPECT_EQ(base.copyWith({.receiptCodePage = ""}).receiptCodePage, "CP437");
    EXPECT_EQ(base.copyWith({.themeMode = "neon"}).themeMode, "light");
}

TEST_F(SystemSettingsTest, ClearableFieldsAndRemoteBackup) {
    auto s = base.copyWith({.receiptPrinterName = "DAKORO", .lanHost = "10.0.0.2", .lanPort = 8080});
    EXPECT_TRUE(s.hasReceiptPrinterPreference());
    // A copy without a patch keeps the port; only naming it with nullopt, as the next line does,
    // clears it. The host is not named and stays, so host and port are cleared separately.
    EXPECT_EQ(s.copyWith().lanPort, 8080);
    s = s.copyWith({.receiptPrinterName = std::nullopt, .lanPort = std::nullopt});
    EXPECT_EQ(s.receiptPrinterName, std::nullopt);
    EXPECT_EQ(s.lanPort, std::nullopt);
    EXPECT_EQ(s.lanHost, "10.0.0.2");

    // Setting the field directly to false does not last: a copy with no patch at all turns remote
    // backup on again.
    SystemSettings stored = base;
    stored.remoteBackupEnabled = false;
    EXPECT_TRUE(stored.copyWith().remoteBackupEnabled);
}

TEST_F(SystemSettingsTest, ActiveTaxComponentsFollowTheTaxMode) {
    // In turn: a lower-case code with a rate that is too high, a blank code, and an inactive
    // entry.
    const std::vector<TaxComponent> custom = {{.code = "vat", .label = "VAT", .ratePercent = 150, .isActive = true},
                                              {.code = "", .label = "Tourism levy", .ratePercent = 1, .isActive = true},
                                              {.code = "X", .label = "Off", .ratePercent = 5, .isActive = false}};
    const auto ghana = base.copyWith({.taxComponents = custom});
    // Despite its name this vector collects labels. In Ghana mode they come from the built-in
    // components, so the custom list has no effect on the 20 percent.
    std::vector<std::string> codes;
    for (const auto& c : ghana.activeTaxComponents()) codes.push_back(c.label);
    EXPECT_EQ(codes, (std::vector<std::string>{"VAT", "NHIL", "GETFund"}));
    EXPECT_DOUBLE_EQ(ghana.effectiveTaxRate(), 20.0);

    // The custom list was kept while Ghana mode ignored it, and now takes effect. The rate of 150
    // is clamped to 100 and the blank code is made from the label. The inactive 5 percent is left
    // out, so the sum is 100 + 1 = 101: each rate is capped, but the total is not.
    const auto mine = ghana.copyWith({.taxMode = TaxMode::custom});
    EXPECT_EQ(mine.taxComponents[0].code, "VAT");
    EXPECT_EQ(mine.taxComponents[0].ratePercent, 100.0);
    EXPECT_EQ(mine.taxComponents[1].code, "TOURISM_LEVY");
    EXPECT_EQ(mine.activeTaxComponents().size(), 2u);
    EXPECT_DOUBLE_EQ(mine.effectiveTaxRate(), 101.0);

    // Generic mode builds a single component from the default rate, so a rate of 0 means no tax at
    // all and 12.5 gives one entry with the code TAX.
    const auto generic = base.copyWith({.defaultTaxRate = 0.0, .taxMode = TaxMode::generic});
    EXPECT_FALSE(generic.taxEnabled());
    const auto generic12 = generic.copyWith({.defaultTaxRate = 12.5});
    ASSERT_EQ(generic12.activeTaxComponents().size(), 1u);
    EXPECT_EQ(generic12.activeTaxComponents()[0].code, "TAX");
    EXPECT_FALSE(base.copyWith({.taxMode = TaxMode::off}).taxEnabled());
}

TEST_F(SystemSettingsTest, DiscountRulesAreNormalised) {
    const auto s = base.copyWith({.discountRules = std::vector<DiscountRule>{
                                      {.id = "", .name = " Staff (5%) ", .type = DiscountType::fixed, .value = -5},
                                      {.id = " d2 ", .name = "", .type = DiscountType::percentage, .value = 120,
                                       .isActive = false},
                                      {.id = "", .name = " ", .value = 1}}});
    // The id comes from the trimmed name in lower case, with each run of other characters turned
    // into one underscore: " (" and "%)" each give one.
    EXPECT_EQ(s.discountRules[0].id, "discount_staff_5_");
    EXPECT_EQ(s.discountRules[0].name, "Staff (5%)");
    EXPECT_EQ(s.discountRules[0].value, 0.0);
    EXPECT_EQ(s.discountRules[1].id, "d2");
    EXPECT_EQ(s.discountRules[1].name, "Discount");
    EXPECT_EQ(s.discountRules[1].value, 100.0);
    // A blank name becomes "Discount" first, and the missing id is then built from that.
    EXPECT_EQ(s.discountRules[2].id, "discount_discount");
    // The first and third rules count, as active is the default; a rule whose value was clamped to
    // 0 is still active.
    EXPECT_EQ(s.activeDiscountRules().size(), 2u);
    EXPECT_TRUE(s.discountRules[1].copyWith(true).isActive);
}

TEST_F(SystemSettingsTest, PaymentLabelsAndMap) {
    EXPECT_EQ(base.labelForPaymentMethod(PM::other), "Other");
    EXPECT_EQ(base.copyWith({.customPaymentMethodLabel = " Voucher "}).labelForPaymentMethod(PM::other), "Voucher");
    // Direct assignment leaves the blank label in place, so the lookup needs its own fall-back,
    // "Other/custom". Through copyWith a blank label would have become "Other" instead.
    SystemSettings blankLabel = base;
    blankLabel.customPaymentMethodLabel = " ";
    EXPECT_EQ(blankLabel.labelForPaymentMethod(PM::other), "Other/custom");
    EXPECT_EQ(base.labelForPaymentMethod(PM::mobileMoney), "Mobile money");

    const JsonMap map = base.toMap();
    EXPECT_EQ(map.size(), 38u);
    EXPECT_EQ(map.begin().key(), "id");
    EXPECT_EQ(map["paymentMethodOrder"].size(), 5u);
    // The third component's code is GETFL, though its label is GETFund.
    EXPECT_EQ(map["taxComponents"][2]["code"], "GETFL");
    EXPECT_EQ(map["lanPort"], nullptr);
    EXPECT_EQ(map["updatedAt"], "2024-06-01T12:00:00.000Z");
}

TEST(SettingsEnumsTest, TolerantParsers) {
    // Text that is not recognised switches tax off, and this includes "vat", which is a component
    // code and not a mode.
    for (auto [in, out] : {std::pair{"Generic_Tax", TaxMode::generic}, {" ghanatax ", TaxMode::ghana},
                           {"custom", TaxMode::custom}, {"off", TaxMode::off}, {"vat", TaxMode::off}}) {
        EXPECT_EQ(taxModeFromName(in), out) << in;
    }
    EXPECT_EQ(taxPriceModeFromName("TAX_INCLUSIVE"), TaxPriceMode::inclusive);
    EXPECT_EQ(taxPriceModeFromName("gross"), TaxPriceMode::exclusive);
    EXPECT_EQ(discountTypeFromName(" Fixed "), DiscountType::fixed);
    EXPECT_EQ(discountTypeFromName(std::nullopt), DiscountType::percentage);
    // Several words lead to one role, but only known ones: "Client register" is not accepted
    // although "Main register" is, and it ends up disabled like empty text.
    for (auto [in, out] : {std::pair{"Main register", LanSyncRole::authority}, {"HOST", LanSyncRole::authority},
                           {"satellite", LanSyncRole::client}, {"Client register", LanSyncRole::disabled},
                           {"", LanSyncRole::disabled}}) {
        EXPECT_EQ(lanSyncRoleFromName(in), out) << in;
    }
    EXPECT_EQ(toString(TaxMode::ghana), "TaxMode.ghana");
    EXPECT_EQ(toString(LanSyncRole::client), "LanSyncRole.client");
}

}  // namespace
}  // namespace pos
