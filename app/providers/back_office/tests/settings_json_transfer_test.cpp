/*
 * Checks the import and export of system settings as JSON, from the document down to the stored
 * settings, status text, audit log and sync queue. An import takes a document and a fingerprint of
 * the settings it was based on: tests of the content fetch a fresh fingerprint for the call, while
 * the stale dialog test keeps an old one. Refused imports must leave the settings untouched.
 * Accepted ones are stamped with the fixture's clock, which the tests move by hand. The last test
 * carries a document from one store to a second.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core_domain/json_text.h"
#include "providers/back_office/tests/settings_fixture.h"
#include "providers/controller_context.h"
#include "providers/sign_in/sign_in.h"
#include "settings/system_settings_json_service.h"

namespace pos {
namespace {

using test::ControllerFixture;
using test::SettingsTest;

const std::string kSettingsImportFailed = "Settings import failed: ";

// The document padded with blanks after its opening brace to exactly `bytes` bytes.
std::string paddedDocument(const std::string& members, std::size_t bytes) {
    // The 2 is for the braces. The byte count must not be smaller than this sum, or the unsigned
    // subtraction below wraps around to a huge number. Empty members with 262145 bytes give 262143
    // blanks, a document one byte over 256 * 1024.
    const std::size_t fixed = members.size() + 2;
    return "{" + std::string(bytes - fixed, ' ') + members + "}";
}

TEST_F(SettingsTest, ImportRefusesABrokenDocumentAndChangesNothing) {
    const struct {
        std::string document;
        std::string reason;
    } cases[] = {
        {paddedDocument("", 262'145), "Settings JSON is larger than 256 KB."},
        {"[]", "Settings JSON must be an object."},
        {R"({"defaultDiscountRate":"5"})", "Default discount must be a number."},
        {R"({"defaultTaxRate":101})", "Tax rate must be between 0 and 100%."},
        {R"({"receiptPrinterPort":"9100"})", "Network printer port must be a whole number."},
        {R"({"lanPort":80.5})", "LAN port must be a whole number."},
        {R"({"syncIntervalMinutes":90})", "Sync interval must be between 1 and 60."},
        {R"({"autoBackupIntervalMinutes":4})", "Backup interval must be between 5 and 480."},
        {R"({"lanSyncEnabled":null})", "LAN setting must be true or false."},
        {R"({"remoteBackupEnabled":"yes"})", "Remote backup setting must be true or false."},
        {R"({"receiptCodePage":null})", "Printer code page must be text."},
        {R"({"receiptCodePage":"  "})", "Printer code page is required."},
        {R"({"receiptPrinterName":7})", "Printer name must be text."},
        {R"({"customPaymentMethodLabel":"Bell\u0007"})",
         "Custom payment label contains unsupported control characters."},
        {R"({"taxMode":"vat_only"})", "Tax mode is not supported."},
        {R"({"themeMode":null})", "Theme is not supported."},
        {R"({"discountRules":{}})", "Saved discounts must be a list."},
        {R"({"discountRules":[{"id":" ","name":"Staff","type":"fixed","value":5}]})",
         "Each saved discount needs an identity of 80 characters or fewer."},
        {R"({"discountRules":[{"id":"s","name":"Staff","type":"bogof","value":5}]})",
         "Saved discount type must be fixed or percentage."},
        {R"({"discountRules":[{"id":"s","name":"Staff","type":"percentage","value":150}]})",
         "Percentage discounts cannot exceed 100%."},
        {R"({"taxComponents":[{"code":"VAT 1","label":"VAT","ratePercent":15}]})",
         "Each custom tax line needs a valid code of 16 characters or fewer."},
        {R"({"taxComponents":[{"code":"VAT","label":"VAT","ratePercent":0}]})",
         "Custom tax rates must be greater than 0 and at most 100%."},
        {R"({"taxComponents":[{"code":"VAT","label":"VAT","rate":15,"isActive":"on"}]})",
         "Custom tax active state must be true or false."},
        // Checks of the service and of the settings built from the document.
        {R"({"enabledPaymentMethods":["cash"],"defaultPaymentMethod":"card"})",
         "Default payment method must also be enabled."},
        {R"({"receiptPrinterMode":"escpos_network"})", "Network printer address is required."},
        {R"({"lanSyncEnabled":true,"lanSyncRole":"client","lanPort":8787})", "Main register address is required."},
        {R"({"taxMode":"custom","taxComponents":[{"code":"A","label":"A","rate":60},{"code":"B","label":"B","rate":50}]})",
         "Combined custom tax cannot exceed 100%."},
    };
    // A copy, because settings() returns a reference, which could follow a change and make the
    // comparison at the end meaningless.
    const SystemSettings before = settings();
    for (const auto& c : cases) {
        EXPECT_FALSE(office().importSystemSettingsJson(c.document, office().systemSettingsEditFingerprint()));
        // The cut keeps the 262145-byte document from flooding the failure output.
        EXPECT_EQ(status(), kSettingsImportFailed + c.reason) << c.document.substr(0, 120);
    }
    // The reason comes from the JSON decoder here, so its wording is left open: rfind with
    // position 0 tests that the status starts with the prefix, and the size that something
    // follows.
    EXPECT_FALSE(office().importSystemSettingsJson("{\"languageCode\":", office().systemSettingsEditFingerprint()));
    EXPECT_EQ(status().rfind(kSettingsImportFailed, 0), 0u) << status();
    EXPECT_GT(status().size(), kSettingsImportFailed.size()) << "the decoder's own reason follows";

    // Checked once after the whole run, as a trace left by a single refused document would still
    // show here.
    EXPECT_EQ(settings(), before);
    EXPECT_TRUE(tasksOf("system_settings").empty());
    EXPECT_TRUE(f.auditEventsOf("settings.imported").empty());
}

// The cases run in turn on one store, so each starts from what the earlier ones left. An empty
// object is a valid import too, with its own stamp and audit event. The others pin what is read
// loosely: a whole number written as 9100.0, a tax mode in another spelling, rate in place of
// ratePercent, null to clear a text, and a language code trimmed and lower-cased to tw.
TEST_F(SettingsTest, ImportAppliesTolerantDocuments) {
    const struct {
        std::string document;
        std::function<bool(const SystemSettings&)> applied;
    } cases[] = {
        {"{}", [](const SystemSettings&) { return true; }},
        {paddedDocument(R"("customPaymentMethodLabel":"Tab")", 262'144),
         [](const SystemSettings& s) { return s.customPaymentMethodLabel == "Tab"; }},
        {R"({"receiptPrinterPort":9100.0})", [](const SystemSettings& s) { return s.receiptPrinterPort == 9100; }},
        {R"({"taxMode":"Ghana_Tax"})", [](const SystemSettings& s) { return s.taxMode == TaxMode::ghana; }},
        {R"({"taxComponents":[{"code":"VAT","label":"VAT","rate":15}]})",
         [](const SystemSettings& s) { return s.taxComponents.size() == 1 && s.taxComponents[0].ratePercent == 15; }},
        {R"({"receiptPrinterName":null,"languageCode":" TW "})",
         [](const SystemSettings& s) { return !s.receiptPrinterName && s.languageCode == "tw"; }},
    };
    for (const auto& c : cases) {
        // Without this step an earlier case's stamp would still equal the clock, and the updatedAt
        // check could pass without a new save.
        f.clock().advanceSeconds(1);
        ASSERT_TRUE(office().importSystemSettingsJson(c.document, office().systemSettingsEditFingerprint()))
            << c.document.substr(0, 80) << ": " << status();
        EXPECT_EQ(status(), "System settings saved");
        EXPECT_EQ(settings().updatedAt, f.clock().nowUtc());
        EXPECT_TRUE(c.applied(settings())) << c.document.substr(0, 80);
        EXPECT_EQ(json::compact(lastAuditDetails("settings.imported")), R"({"format":"json"})");
    }
    // Six imports leave six audit events but one queued task, since a new save takes the place of
    // the one still waiting.
    EXPECT_EQ(f.auditEventsOf("settings.imported").size(), std::size(cases));
    EXPECT_EQ(tasksOf("system_settings").size(), 1u);
}

TEST_F(SettingsTest, ImportFromAStaleDialogIsRefused) {
    // Taken before the update below, as a dialog holds it from the moment it opens; taken later,
    // it would match and the import would pass.
    const std::string opened = office().systemSettingsEditFingerprint();
    ASSERT_TRUE(office().updateLanguageTheme("ee", "dark"));
    const SystemSettings before = settings();

    f.clock().advanceSeconds(1);
    EXPECT_FALSE(office().importSystemSettingsJson(R"({"themeMode":"light"})", opened));
    EXPECT_EQ(status(),
              kSettingsImportFailed + "Settings changed while the import dialog was open. Review the latest values and retry.");
    EXPECT_EQ(settings(), before);
    // The same document passes with a fresh fingerprint, which shows that the refusal came from
    // the old one and not from the content.
    EXPECT_TRUE(
        office().importSystemSettingsJson(R"({"themeMode":"light"})", office().systemSettingsEditFingerprint()));
}

TEST_F(SettingsTest, ExportNeedsSettingsPermissionAndLeavesTheStatusAlone) {
    const std::string statusBefore = status();
    const auto document = office().exportSystemSettingsJson();
    ASSERT_TRUE(document);
    EXPECT_EQ(*document, SystemSettingsJsonService::exportSettings(settings()));
    EXPECT_EQ(status(), statusBefore);
    EXPECT_EQ(json::compact(lastAuditDetails("settings.exported")), R"({"format":"json"})");

    signInCashier();
    EXPECT_EQ(office().exportSystemSettingsJson(), std::nullopt);
    EXPECT_EQ(status(), "Settings export failed: Settings export requires Settings permission");
    EXPECT_EQ(lastAuditDetails("access.denied")["action"], "Settings export");

    // The cashier is still signed in, yet the busy message is expected: the busy check comes
    // before the permission check.
    f.internals().setBusy(true);
    EXPECT_EQ(office().exportSystemSettingsJson(), std::nullopt);
    EXPECT_EQ(status(), "Settings export paused while another action finishes.");
    f.internals().setBusy(false);
}

// A setting that both stores hold at the same default would compare equal even if the document
// lost it, so a setting added here needs a value other than its default. The tax line without a
// code gets one from its name when saved, and the document must carry that derived value.
TEST_F(SettingsTest, ADocumentCopiesEverySettingToAnotherStore) {
    ASSERT_TRUE(office().updateDiscountTaxSettings(
        {.discountRate = 2.5,
         .showTaxOnReceipts = false,
         .taxComponents = {{.code = "CST", .label = "City", .ratePercent = 4}, {.label = "Tourism", .ratePercent = 1}},
         .taxMode = TaxMode::custom,
         .taxPriceMode = TaxPriceMode::exclusive}));
    f.clock().advanceSeconds(1);
    ASSERT_TRUE(office().updateDiscountRules(
        {{.id = "loyal", .name = "Loyal", .value = 7.5}, {.name = "Bulk", .type = DiscountType::fixed, .value = 20}}));
    f.clock().advanceSeconds(1);
    ASSERT_TRUE(office().updateDefaultPaymentMethod(PaymentMethod::bankTransfer));
    f.clock().advanceSeconds(1);
    ASSERT_TRUE(office().updateCustomPaymentMethodLabel("Voucher"));
    f.clock().advanceSeconds(1);
    ASSERT_TRUE(office().updateSyncSettings(
        {.autoBackupIntervalMinutes = 120, .autoSyncEnabled = false, .syncIntervalMinutes = 10}));
    f.clock().advanceSeconds(1);
    ASSERT_TRUE(office().updateLanguageTheme("ee", "comfort_blue"));
    const auto document = office().exportSystemSettingsJson();
    ASSERT_TRUE(document);

    ControllerFixture second;
    second.addStaff("owner_second", UserRole::owner, "9753");
    second.signInWith("9753");
    BackOffice& other = second.controller().backOffice();
    // Guards the comparison of fingerprints at the end, which says nothing about ids unless they
    // differ.
    ASSERT_NE(other.systemSettings().id, settings().id);
    ASSERT_TRUE(other.importSystemSettingsJson(*document, other.systemSettingsEditFingerprint()))
        << second.controller().statusMessage();

    // Starts from the source and takes over the receiving store's identity and save time; any
    // other difference is a setting that the document failed to carry. A new identity field has to
    // join this list, or the comparison fails.
    SystemSettings expected = settings();
    const SystemSettings& copied = other.systemSettings();
    expected.id = copied.id;
    expected.tenantId = copied.tenantId;
    expected.storeId = copied.storeId;
    expected.branchId = copied.branchId;
    expected.deviceId = copied.deviceId;
    expected.updatedAt = copied.updatedAt;
    EXPECT_EQ(copied, expected);
    // The ids differ, so equal fingerprints show that the id is not part of them.
    EXPECT_EQ(other.systemSettingsEditFingerprint(), office().systemSettingsEditFingerprint());
}

}  // namespace
}  // namespace pos
