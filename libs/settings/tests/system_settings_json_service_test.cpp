/*
 * Checks the settings JSON service from the outside: what an export looks like, which documents an
 * import refuses and with which words, and what the accepted values turn into. The fixture holds
 * one settings record as the base, and an import lays a document over it, so a test that needs
 * another starting point reassigns that record first. Refusals are compared as message text, with
 * an empty string standing for an accepted document. The later tests cover values that depend on
 * each other, such as tax rate and tax mode, or enabled methods and the default one.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "settings/system_settings_json_service.h"
#include "test_support/fixed_clock.h"

namespace pos {
namespace {

using PM = PaymentMethod;
using Service = SystemSettingsJsonService;

// The members are built in the order they are declared, and the default settings take the clock,
// so clock has to stay above current.
class SettingsJsonTest : public ::testing::Test {
protected:
    test::FixedClock clock{DateTime::utc(2024, 6, 1, 12)};
    SystemSettings current = SystemSettings::defaults("store_1", "tenant_1", "branch_1", "till_1", clock);

    // Reads current at the moment of the call, so an import after a test has reassigned current
    // starts from the new record.
    SystemSettings import(const std::string& text) const { return Service::importSettings(text, current); }

    // Gives the refusal message, or an empty string when the import went through. Only
    // FormatException is caught; another exception type leaves the helper and fails the test.
    std::string importError(const std::string& text) const {
        try {
            import(text);
        } catch (const FormatException& e) {
            return e.message();
        }
        return "";
    }
};

TEST_F(SettingsJsonTest, ExportIsIndentedWithoutIdentityAndTimeAndReadsBackTheSame) {
    const SystemSettings s = current.copyWith({.enabledPaymentMethods = std::vector<PM>{PM::card, PM::other},
                                               .customPaymentMethodLabel = "Voucher",
                                               .receiptPrinterHost = "192.168.1.50",
                                               .receiptPaperWidth = "58mm",
                                               .defaultTaxRate = 12.5,
                                               .taxMode = TaxMode::custom,
                                               .taxComponents = std::vector<TaxComponent>{
                                                   {.code = "LEVY", .label = "Levy", .ratePercent = 1}},
                                               .lanSyncEnabled = true,
                                               .lanSyncRole = LanSyncRole::client,
                                               .lanHost = "main-till",
                                               .lanPort = 8787});
    const std::string text = Service::exportSettings(s);
    // ordered_json keeps the keys in the order of the text, which is what lets begin() below stand
    // for the first key written.
    const JsonMap doc = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(doc.size(), 32u);
    EXPECT_EQ(doc.begin().key(), "enabledPaymentMethods");
    for (const char* key : {"id", "tenantId", "storeId", "branchId", "deviceId", "updatedAt"}) {
        EXPECT_FALSE(doc.contains(key)) << key;
    }
    // The 60 characters are exactly the first five lines: 2 + 29 + 12 + 12 + 5, line breaks
    // included. They pin the two-space indent and one list entry per line.
    EXPECT_EQ(text.substr(0, 60), "{\n  \"enabledPaymentMethods\": [\n    \"card\",\n    \"other\"\n  ],\n");
    EXPECT_NE(text.find("\"defaultTaxRate\": 12.5,"), std::string::npos);
    // A rate of zero is written as 0.0 while the port below has no decimals, so rates stay
    // floating-point numbers and ports stay integers in the text.
    EXPECT_NE(text.find("\"defaultDiscountRate\": 0.0,"), std::string::npos);
    EXPECT_NE(text.find("\"receiptPrinterPort\": 9100,"), std::string::npos);
    // An unset value is written as null rather than left out, which keeps the key count the same
    // whatever is set.
    EXPECT_NE(text.find("\"receiptPrinterName\": null,"), std::string::npos);
    EXPECT_EQ(text.back(), '}');

    // The text is laid over current, not over s, so a field that differs between the two can only
    // match if it was exported and read back.
    EXPECT_EQ(import(text), s);
}

// Compared with copyWith() and not with current itself, because an import passes through copyWith
// even when the document names no key.
TEST_F(SettingsJsonTest, EmptyObjectChangesNothing) { EXPECT_EQ(import("{}"), current.copyWith()); }

TEST_F(SettingsJsonTest, DocumentLevelRefusals) {
    // Two bytes of braces and 262,142 spaces make exactly the 262,144 allowed. Trailing blanks are
    // valid JSON, so the one extra space in the next check can fail on size alone.
    const std::string padded = "{}" + std::string(Service::kMaxDocumentBytes - 2, ' ');
    EXPECT_EQ(importError(padded), "");
    EXPECT_EQ(importError(padded + " "), "Settings JSON is larger than 256 KB.");
    EXPECT_EQ(importError("[1, 2]"), "Settings JSON must be an object.");
    // The 200,000 brackets stay under the size limit, so the depth check is the one reached. The
    // document is also an array, yet depth is what gets reported.
    EXPECT_EQ(importError(std::string(100'000, '[') + std::string(100'000, ']')),
              "Invalid JSON: nested deeper than 256 levels");
    // Cut-off text, a byte that is not valid UTF-8 and a number beyond the range of a double must
    // all surface as FormatException, not as an exception of the JSON library. Only the type is
    // checked here, not the wording.
    EXPECT_THROW(import("{\"themeMode\": "), FormatException);
    EXPECT_THROW(import("{\"themeMode\": \"\xff\"}"), FormatException);
    EXPECT_THROW(import(R"({"syncIntervalMinutes": 1e400})"), FormatException);
}

TEST_F(SettingsJsonTest, KeyChecksHaveFixedMessages) {
    struct Case { const char* doc; const char* message; };
    // Names are trimmed and matched without regard to case before the duplicate check, so "Cash "
    // repeats "cash" and "momo" repeats "Mobile Money". The unknown tax mode is echoed as it was
    // typed, which gives the two spaces before VAT. The row with an empty message is an accepted
    // one: 1.5e3 is 1500, a whole number despite its notation.
    const Case cases[] = {
        {R"({"enabledPaymentMethods": []})", "At least one payment method must remain enabled."},
        {R"({"enabledPaymentMethods": "cash"})", "Enabled payment methods must be a list."},
        {R"({"enabledPaymentMethods": ["cash", 1]})", "Payment method names must be text."},
        {R"({"enabledPaymentMethods": ["cash", "Cash "]})", "Payment method cash is duplicated."},
        {R"({"enabledPaymentMethods": ["cheque"]})", "Unknown payment method: cheque."},
        {R"({"enabledPaymentMethods": ["cash"], "defaultPaymentMethod": "card"})",
         "Default payment method must also be enabled."},
        {R"({"defaultPaymentMethod": null})", "defaultPaymentMethod must be text."},
        {R"({"paymentMethodOrder": {}})", "Payment method order must be a list."},
        {R"({"paymentMethodOrder": [null]})", "Payment method order entries must be text."},
        {R"({"paymentMethodOrder": ["momo", "Mobile Money"]})", "Payment method mobileMoney is duplicated."},
        {R"({"defaultTaxRate": "12"})", "defaultTaxRate must be a number."},
        {R"({"taxMode": " VAT "})", "Unknown tax mode:  VAT ."},
        {R"({"taxPriceMode": "gross"})", "Unknown tax price mode: gross."},
        {R"({"taxComponents": {}})", "Custom tax lines must be a list."},
        {R"({"taxComponents": [1]})", "Each custom tax line must be an object."},
        {R"({"discountRules": null})", "Saved discounts must be a list."},
        {R"({"discountRules": ["x"]})", "Each saved discount must be an object."},
        {R"({"lanSyncEnabled": "yes"})", "lanSyncEnabled must be true or false."},
        {R"({"lanSyncRole": "main"})", "LAN sync role is not supported."},
        {R"({"customPaymentMethodLabel": 5})", "customPaymentMethodLabel must be text or null."},
        {R"({"receiptPrinterConnectionType": "wifi"})", "Printer connection type is not supported."},
        {R"({"receiptPrinterMode": "pdf"})", "Printer mode is not supported."},
        {R"({"receiptPrinterPort": 9100.5})", "receiptPrinterPort must be a whole number."},
        {R"({"receiptPrinterPort": "9100"})", "receiptPrinterPort must be a whole number."},
        {R"({"receiptPaperWidth": "76mm"})", "Receipt paper width is not supported."},
        {R"({"receiptCodePage": null})", "receiptCodePage must be text."},
        {R"({"languageCode": "fr"})", "Language is not supported."},
        {R"({"themeMode": "neon"})", "Theme is not supported."},
        {R"({"remoteBackupEnabled": "false"})", "remoteBackupEnabled must be true or false."},
        {R"({"syncIntervalMinutes": 1.5e3})", ""},
        {R"({"autoBackupIntervalMinutes": true})", "autoBackupIntervalMinutes must be a whole number."},
    };
    for (const auto& c : cases) EXPECT_EQ(importError(c.doc), c.message) << c.doc;
}

TEST_F(SettingsJsonTest, HostsAndPortsAreCheckedOnTheWayIn) {
    struct Case { const char* doc; const char* message; };
    // Both ends of the port range are probed from outside. 18446744073709551615 is the largest
    // unsigned 64-bit value and does not fit a signed one, so it must be refused as out of range
    // without being narrowed into a plausible port.
    const Case cases[] = {
        {R"({"receiptPrinterPort": 70000})", "receiptPrinterPort must be between 1 and 65535."},
        {R"({"receiptPrinterPort": 0})", "receiptPrinterPort must be between 1 and 65535."},
        {R"({"lanPort": -1})", "lanPort must be between 1 and 65535."},
        {R"({"lanPort": 18446744073709551615})", "lanPort must be between 1 and 65535."},
        {R"({"lanHost": "http://10.0.0.5/sync"})",
         "lanHost must be a host name or IP address, without a scheme, port or path."},
        {R"({"receiptPrinterHost": "10.0.0.9:9100"})",
         "receiptPrinterHost must be a host name or IP address, without a scheme, port or path."},
    };
    for (const auto& c : cases) EXPECT_EQ(importError(c.doc), c.message) << c.doc;

    // The accepted counterparts: blanks around a host are trimmed, 9101.0 counts as a whole
    // number, and the colons of an IPv6 address are not taken for a port separator.
    const SystemSettings s = import(R"({"receiptPrinterHost": " 10.0.0.9 ", "receiptPrinterPort": 9101.0,
                                        "lanHost": "fe80::1", "lanPort": 8787})");
    EXPECT_EQ(s.receiptPrinterHost, "10.0.0.9");
    EXPECT_EQ(s.receiptPrinterPort, 9101);
    EXPECT_EQ(s.lanHost, "fe80::1");
    EXPECT_EQ(s.lanPort, 8787);
    // Starts from s, where all four values are set, so that clearing is visible. A blank or null
    // host and a null lanPort become unset, but a null receiptPrinterPort leaves the 9101 already
    // held.
    const SystemSettings cleared = Service::importSettings(
        R"({"receiptPrinterHost": "  ", "lanHost": null, "lanPort": null, "receiptPrinterPort": null})", s);
    EXPECT_EQ(cleared.receiptPrinterHost, std::nullopt);
    EXPECT_EQ(cleared.lanHost, std::nullopt);
    EXPECT_EQ(cleared.lanPort, std::nullopt);
    EXPECT_EQ(cleared.receiptPrinterPort, 9101);
}

// Without a taxMode key the mode follows the rate: 12.5 gives generic and 0 gives off.
TEST_F(SettingsJsonTest, TaxRateAloneSwitchesTheTaxMode) {
    EXPECT_EQ(import(R"({"defaultTaxRate": 12.5})").taxMode, TaxMode::generic);
    EXPECT_EQ(import(R"({"defaultTaxRate": 0})").taxMode, TaxMode::off);
    EXPECT_EQ(import(R"({"defaultTaxRate": null})").taxMode, TaxMode::off);
    // A null rate means the rate already held. With 3.0 held, it stays 3.0 and the mode comes out
    // as generic, where the default record above gave off.
    current = current.copyWith({.defaultTaxRate = 3.0});
    const SystemSettings kept = import(R"({"defaultTaxRate": null})");
    EXPECT_EQ(kept.taxMode, TaxMode::generic);
    EXPECT_EQ(kept.defaultTaxRate, 3.0);
    // A mode named in the document wins over the one the rate would imply.
    EXPECT_EQ(import(R"({"defaultTaxRate": 5, "taxMode": "Ghana_Tax"})").taxMode, TaxMode::ghana);
}

TEST_F(SettingsJsonTest, EnabledMethodsAndTheDefault) {
    // The document names no default, so the default has to move to a method that is still enabled,
    // and cash is the only one.
    EXPECT_EQ(import(R"({"enabledPaymentMethods": ["cash"]})").defaultPaymentMethod, PM::cash);
    current = current.copyWith({.defaultPaymentMethod = PM::card,
                                .paymentMethodOrder = std::vector<PM>{PM::mobileMoney, PM::card, PM::cash}});
    // Labels such as "Card/POS" are accepted as names. The enabled list keeps the order of the
    // document, and the default stays on card because card is still enabled.
    const SystemSettings s = import(R"({"enabledPaymentMethods": ["Card/POS", "mobile_money", "Cash"]})");
    EXPECT_EQ(s.enabledPaymentMethods, (std::vector<PM>{PM::card, PM::mobileMoney, PM::cash}));
    EXPECT_EQ(s.defaultPaymentMethod, PM::card);
    // Card is the default held but is no longer enabled, so a new default is needed. The new order
    // starts with cash, the held one with mobileMoney, which tells the two candidates apart.
    const SystemSettings moved = import(R"({"enabledPaymentMethods": ["cash", "momo"],
                                            "paymentMethodOrder": ["cash"]})");
    // The default falls to the first enabled method of the order held before the import.
    EXPECT_EQ(moved.defaultPaymentMethod, PM::mobileMoney);
    // The document orders cash only; the methods it leaves out are appended behind it, so none
    // drops out of the order.
    EXPECT_EQ(moved.paymentMethodOrder,
              (std::vector<PM>{PM::cash, PM::mobileMoney, PM::card, PM::bankTransfer, PM::other}));
}

TEST_F(SettingsJsonTest, LanRoleFollowsTheLanFlag) {
    // A flag of false overrides the role given beside it.
    EXPECT_EQ(import(R"({"lanSyncEnabled": false, "lanSyncRole": "authority"})").lanSyncRole, LanSyncRole::disabled);
    const SystemSettings on = import(R"({"lanSyncEnabled": true})");
    // Switching the flag on without a role gives client.
    EXPECT_EQ(on.lanSyncRole, LanSyncRole::client);
    // A role on its own needs a base with LAN sync already on, hence the import over on.
    EXPECT_EQ(Service::importSettings(R"({"lanSyncRole": " Authority "})", on).lanSyncRole, LanSyncRole::authority);
}

TEST_F(SettingsJsonTest, TextChoicesAndNamesAreTrimmed) {
    // Covers three outcomes for odd input: a blank printer name becomes unset, a null label falls
    // back to "Other", and an interval of 500 is brought down to 60 instead of being refused.
    const SystemSettings s = import(R"({"receiptPaperWidth": "  58MM ", "receiptPrinterName": "  ",
                                        "customPaymentMethodLabel": null, "themeMode": "High_Contrast",
                                        "receiptCodePage": " cp850 ", "syncIntervalMinutes": 500})");
    EXPECT_EQ(s.receiptPaperWidth, "58mm");
    EXPECT_EQ(s.receiptPrinterName, std::nullopt);
    EXPECT_EQ(s.customPaymentMethodLabel, "Other");
    EXPECT_EQ(s.themeMode, "high_contrast");
    EXPECT_EQ(s.receiptCodePage, "cp850");
    EXPECT_EQ(s.syncIntervalMinutes, 60);
}

TEST_F(SettingsJsonTest, RemoteBackupStaysOnAndTheUserIsTold) {
    // Asking for remote backup to be off is not an error: the import succeeds, the setting stays
    // on and one notice reports it. Asking for on yields no notice.
    const auto result = Service::importSettingsWithNotices(R"({"remoteBackupEnabled": false})", current);
    EXPECT_TRUE(result.settings.remoteBackupEnabled);
    ASSERT_EQ(result.notices.size(), 1u);
    EXPECT_NE(result.notices[0].find("Online backup"), std::string::npos);
    EXPECT_TRUE(Service::importSettingsWithNotices(R"({"remoteBackupEnabled": true})", current).notices.empty());
}

TEST_F(SettingsJsonTest, NestedRecordsAreReadTolerantly) {
    // The first tax line uses the key "rate" and omits code, label and isActive, so it shows the
    // fallbacks; the second shows trimming, upper-casing and 0 read as false.
    const SystemSettings s = import(R"({
        "taxComponents": [{"rate": 3}, {"code": " vat ", "label": "VAT", "ratePercent": 15, "isActive": 0}],
        "discountRules": [{"name": "Staff", "isActive": 0}, {"name": "Loyal", "type": "FIXED", "value": 2},
                          {"id": " keep ", "value": 150}]})");
    EXPECT_EQ(s.taxComponents[0], (TaxComponent{.code = "TAX", .label = "Tax", .ratePercent = 3.0, .isActive = true}));
    EXPECT_EQ(s.taxComponents[1].code, "VAT");
    EXPECT_FALSE(s.taxComponents[1].isActive);
    ASSERT_EQ(s.discountRules.size(), 3u);
    // Rules without an id get a generated one: the 9 characters of "discount_" followed by digits,
    // which is why the digit search starts at position 9.
    const std::string& first = s.discountRules[0].id;
    ASSERT_EQ(first.rfind("discount_", 0), 0u);
    EXPECT_EQ(first.find_first_not_of("0123456789", 9), std::string::npos) << first;
    EXPECT_NE(s.discountRules[0].id, s.discountRules[1].id);  // read in the same microsecond
    EXPECT_FALSE(s.discountRules[0].isActive);
    EXPECT_EQ(s.discountRules[1].type, DiscountType::fixed);
    EXPECT_EQ(s.discountRules[2].id, "keep");
    // The value 150 is lowered to 100 rather than refused.
    EXPECT_EQ(s.discountRules[2].value, 100.0);

    // Tolerance covers missing keys and loose flags, not wrong types: a number as label or text as
    // value still fails the import.
    EXPECT_THROW(import(R"({"taxComponents": [{"label": 5}]})"), FormatException);
    EXPECT_THROW(import(R"({"discountRules": [{"value": "5"}]})"), FormatException);
}

}  // namespace
}  // namespace pos
