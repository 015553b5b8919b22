/*
 * Checks the commands that change system settings one group at a time, and some static validators
 * that need no controller. A command can be refused by a busy controller, by missing Settings
 * permission or by its own input, and must then leave the settings as they were. An accepted one
 * stamps the settings with the fixture's clock, writes an audit event and queues a sync task,
 * unless the shop is cloud-linked or the register is a LAN client. The tests read these traces
 * through the fixture and move the clock by hand between saves.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "core_domain/json_text.h"
#include "providers/back_office/tests/settings_fixture.h"
#include "providers/controller_context.h"
#include "test_support/state_error.h"

namespace pos {
namespace {

using test::SettingsTest;

TaxComponent line(const std::string& code, double rate) {
    // The label is derived from the code, so a refusal in a test stems from the code or the rate
    // and not from a missing name.
    return TaxComponent{.code = code, .label = code + " levy", .ratePercent = rate};
}

DiscountTaxSettingsInput customTax(std::vector<TaxComponent> lines) {
    // The discount rate, tax rate and receipt flag stay at the input struct's own defaults, not at
    // the current settings.
    return {.taxComponents = std::move(lines), .taxMode = TaxMode::custom, .taxPriceMode = TaxPriceMode::exclusive};
}

// The tax part of the current settings with another default discount.
DiscountTaxSettingsInput currentTaxWithDiscount(const SystemSettings& s, double discountRate) {
    // The tax fields are all copied because the command takes the whole group at once: one left
    // out would fall back to the struct's default and could count as a tax change in a
    // cloud-linked shop.
    return {.discountRate = discountRate,
            .showTaxOnReceipts = s.showTaxOnReceipts,
            .taxComponents = s.taxComponents,
            .taxMode = s.taxMode,
            .taxPriceMode = s.taxPriceMode,
            .taxRate = s.defaultTaxRate};
}

// The two refusals are kept apart: the owner is still signed in for the busy one, and the flag is
// cleared before the cashier's attempt. The status differs as well, "paused" for the first and
// "failed" for the second.
TEST_F(SettingsTest, FrameRefusesWhileBusyAndWithoutSettingsPermission) {
    const std::string action = "Discount and tax settings";
    const SystemSettings before = settings();

    f.internals().setBusy(true);
    EXPECT_FALSE(office().updateDiscountTaxSettings(currentTaxWithDiscount(before, 5)));
    EXPECT_EQ(status(), action + " paused while another action finishes.");
    f.internals().setBusy(false);

    signInCashier();
    EXPECT_FALSE(office().updateDiscountTaxSettings(currentTaxWithDiscount(before, 5)));
    EXPECT_EQ(status(), action + " failed: " + action + " requires Settings permission");
    // The denied attempt leaves an audit event that carries the same action name as the status.
    EXPECT_EQ(lastAuditDetails("access.denied")["action"], action);
    EXPECT_EQ(settings(), before);
    EXPECT_TRUE(tasksOf("system_settings").empty());
}

// The fingerprint tells an open dialog whether values have changed meanwhile. Saving the value
// already held moves updatedAt by 90 seconds but must not make the dialog stale; flipping the flag
// must.
TEST_F(SettingsTest, FingerprintIgnoresTheSaveTimeAndFollowsValues) {
    const std::string fingerprint = office().systemSettingsEditFingerprint();
    EXPECT_EQ(fingerprint.size(), 64u);
    f.clock().advanceSeconds(90);
    ASSERT_TRUE(office().updateCartItemImagesSetting(settings().showCartItemImages));
    EXPECT_EQ(settings().updatedAt, f.clock().nowUtc());
    EXPECT_EQ(office().systemSettingsEditFingerprint(), fingerprint);

    f.clock().advanceSeconds(1);
    ASSERT_TRUE(office().updateCartItemImagesSetting(!settings().showCartItemImages));
    EXPECT_NE(office().systemSettingsEditFingerprint(), fingerprint);
}

// Inputs such as 100.01 percent, 61 characters or 481 minutes sit just past their limit, to pin
// it. Where an input breaks two rules, the expected reason shows which check comes first: a sync
// interval of 0 together with a backup interval of 1 is answered with the sync interval's message.
TEST_F(SettingsTest, MutatorRefusalsLeaveTheSettingsAlone) {
    std::vector<TaxComponent> tooMany;
    // One line over the limit of 25. At 1 percent each they add up to 26, so the combined limit
    // cannot be what refuses them.
    for (int i = 0; i < 26; ++i) tooMany.push_back(line("T" + std::to_string(i), 1));
    const DiscountRule percent{.id = "half", .name = "Half", .type = DiscountType::percentage, .value = 150};
    const DiscountRule zero{.id = "free", .name = "Free", .type = DiscountType::fixed, .value = 0};
    const struct {
        // Together with the reason this forms the whole status text, so a case pins both the
        // command that answered and the rule it named.
        const char* action;
        std::function<bool(BackOffice&)> call;
        const char* reason;
    } cases[] = {
        {"Discount and tax settings",
         [](BackOffice& o) { return o.updateDiscountTaxSettings({.discountRate = 100.01}); },
         "Default discount must be between 0 and 100%."},
        {"Discount and tax settings", [](BackOffice& o) { return o.updateDiscountTaxSettings({.taxRate = -1}); },
         "Tax rate must be between 0 and 100%."},
        {"Discount and tax settings",
         [](BackOffice& o) {
             // Each rate is valid alone; 10 + 40 + 60 = 110 breaks the combined limit.
             return o.updateDiscountTaxSettings(customTax({line("A", 10), line("B", 40), line("C", 60)}));
         },
         "Combined custom tax cannot exceed 100%."},
        {"Discount and tax settings", [&](BackOffice& o) { return o.updateDiscountTaxSettings(customTax(tooMany)); },
         "No more than 25 custom tax lines are supported."},
        {"Discount and tax settings",
         [](BackOffice& o) { return o.updateDiscountTaxSettings(customTax({line(std::string(17, 'X'), 5)})); },
         "Tax code cannot exceed 16 characters."},
        {"Discount and tax settings",
         [](BackOffice& o) {
             // Codes are compared without regard to case, so these two clash.
             return o.updateDiscountTaxSettings(customTax({line("vat", 5), line("VAT", 5)}));
         },
         "Custom tax lines must use unique codes."},
        {"Discount and tax settings",
         [](BackOffice& o) { return o.updateDiscountTaxSettings(customTax({line("VAT", 0)})); },
         "Custom tax rates must be greater than 0 and at most 100%."},
        {"Discount and tax settings",
         [](BackOffice& o) { return o.updateDiscountTaxSettings(customTax({line("VAT 2", 5)})); },
         "Tax codes may use letters, numbers, underscores, and hyphens only."},
        {"Predefined discounts", [&](BackOffice& o) { return o.updateDiscountRules({percent}); },
         "Percentage discounts cannot exceed 100%."},
        {"Predefined discounts", [&](BackOffice& o) { return o.updateDiscountRules({zero}); },
         "Saved discount values must be greater than zero."},
        {"Predefined discounts",
         [](BackOffice& o) {
             // Case and outer blanks are ignored when identities are compared: both come down to
             // the same word.
             return o.updateDiscountRules(
                 {{.id = "Staff", .name = "Staff", .value = 5}, {.id = " staff ", .name = "Staff again", .value = 7}});
         },
         "Saved discounts must use unique identities."},
        {"Payment method order",
         [](BackOffice& o) {
             // Five entries, as many as there are methods, but cash appears twice and mobile money
             // not at all, so a check of the length alone would let this pass.
             return o.updatePaymentMethodOrder({PaymentMethod::cash, PaymentMethod::cash, PaymentMethod::card,
                                                PaymentMethod::bankTransfer, PaymentMethod::other});
         },
         "Payment method order must contain each method once."},
        {"Custom payment method label",
         [](BackOffice& o) { return o.updateCustomPaymentMethodLabel(std::string(61, 'L')); },
         "Custom payment label cannot exceed 60 characters."},
        {"Sync settings",
         [](BackOffice& o) { return o.updateSyncSettings({.autoBackupIntervalMinutes = 1, .syncIntervalMinutes = 0}); },
         "Sync interval must be between 1 and 60 minutes."},
        {"Sync settings", [](BackOffice& o) { return o.updateSyncSettings({.autoBackupIntervalMinutes = 481}); },
         "Backup interval must be between 5 and 480 minutes."},
    };
    // Copied, so that a refused command that still wrote something is caught by the comparison
    // after the loop.
    const SystemSettings before = settings();
    for (const auto& c : cases) {
        EXPECT_FALSE(c.call(office())) << c.reason;
        EXPECT_EQ(status(), std::string(c.action) + " failed: " + c.reason);
    }
    EXPECT_EQ(settings(), before);
    EXPECT_TRUE(tasksOf("system_settings").empty());
}

TEST_F(SettingsTest, TaxLinesAreCheckedOnlyInTheCustomMode) {
    DiscountTaxSettingsInput ghana = customTax({line("A", 10), line("B", 40), line("C", 60)});
    // The same lines, 110 percent in total, are refused in custom mode by the test above. In this
    // mode they are not held to the combined limit.
    ghana.taxMode = TaxMode::ghana;
    EXPECT_TRUE(office().updateDiscountTaxSettings(ghana)) << status();

    f.clock().advanceSeconds(1);
    // Decimal rates that add up to 100 pass although their binary sum lies a hair above it (100.00000000000001).
    EXPECT_TRUE(office().updateDiscountTaxSettings(customTax({line("A", 0.2), line("B", 83.9), line("C", 15.9)})))
        << status();
    // A blank code is made from the name.
    f.clock().advanceSeconds(1);
    // The label's letters go upper case and its blank becomes an underscore. The result also fits
    // the rules for typed codes: allowed characters, and 12 of them where 16 is the limit.
    ASSERT_TRUE(office().updateDiscountTaxSettings(customTax({{.label = "Tourism levy", .ratePercent = 1}})));
    EXPECT_EQ(settings().taxComponents.at(0).code, "TOURISM_LEVY");
}

// Each change touches one tax field of an otherwise current input and must be refused; a new
// discount with the tax part intact must pass. This needs starting settings that differ from the
// changed values (rate not 3, mode not generic, prices not exclusive), or the input would hold no
// tax change at all.
TEST_F(SettingsTest, CloudLinkedShopKeepsItsTaxSetupButMayChangeTheDiscount) {
    f.internals().terminalProfile.cloudProvisioningStatus = CloudProvisioningStatus::linked;
    const SystemSettings before = settings();
    const std::string tenantAdmin =
        "Discount and tax settings failed: Tax settings for a cloud-linked shop are managed in Tenant Admin.";

    std::vector<TaxComponent> renamed = before.taxComponents;
    // Needs at least one tax line in the starting settings, as at() throws otherwise. A new label
    // alone, with code and rate as before, already counts as a tax change.
    renamed.at(0).label = "Value added tax";
    const std::vector<std::function<void(DiscountTaxSettingsInput&)>> taxChanges = {
        [](DiscountTaxSettingsInput& in) { in.taxRate = 3; },
        [](DiscountTaxSettingsInput& in) { in.taxMode = TaxMode::generic; },
        [](DiscountTaxSettingsInput& in) { in.taxPriceMode = TaxPriceMode::exclusive; },
        [](DiscountTaxSettingsInput& in) { in.showTaxOnReceipts = !in.showTaxOnReceipts; },
        [&](DiscountTaxSettingsInput& in) { in.taxComponents = renamed; },
    };
    for (const auto& change : taxChanges) {
        // Built anew for each change, so that no case carries over the field altered by the one
        // before.
        DiscountTaxSettingsInput input = currentTaxWithDiscount(before, 0);
        change(input);
        EXPECT_FALSE(office().updateDiscountTaxSettings(input));
        EXPECT_EQ(status(), tenantAdmin);
    }

    ASSERT_TRUE(office().updateDiscountTaxSettings(currentTaxWithDiscount(before, 12.5))) << status();
    EXPECT_EQ(settings().defaultDiscountRate, 12.5);
    // Checked after an accepted save, since an empty queue after refusals alone would say nothing
    // about linked shops.
    EXPECT_TRUE(tasksOf("system_settings").empty()) << "the cloud owns a linked shop's settings";
}

// The steps build on each other and hold two rules: the default method is an enabled one, and at
// least one method stays enabled.
TEST_F(SettingsTest, PaymentMethodsKeepAnEnabledDefault) {
    ASSERT_TRUE(office().updatePaymentMethodOrder({PaymentMethod::cash, PaymentMethod::card, PaymentMethod::mobileMoney,
                                                   PaymentMethod::bankTransfer, PaymentMethod::other}));
    ASSERT_EQ(settings().defaultPaymentMethod, PaymentMethod::cash);

    f.clock().advanceSeconds(1);
    // Turning off the default is not refused; the default moves to card, which follows cash in the
    // order set above.
    ASSERT_TRUE(office().updatePaymentMethodEnabled(PaymentMethod::cash, false));
    EXPECT_EQ(settings().defaultPaymentMethod, PaymentMethod::card);
    EXPECT_FALSE(settings().isPaymentMethodEnabled(PaymentMethod::cash));

    f.clock().advanceSeconds(1);
    // The chosen default must end up enabled, whatever its state was before.
    ASSERT_TRUE(office().updateDefaultPaymentMethod(PaymentMethod::bankTransfer));
    EXPECT_TRUE(settings().isPaymentMethodEnabled(PaymentMethod::bankTransfer));
    EXPECT_EQ(settings().defaultPaymentMethod, PaymentMethod::bankTransfer);

    // With cash already off, this leaves bank transfer as the last enabled method, which the
    // refusal below depends on.
    for (const PaymentMethod method : {PaymentMethod::card, PaymentMethod::mobileMoney}) {
        f.clock().advanceSeconds(1);
        ASSERT_TRUE(office().updatePaymentMethodEnabled(method, false)) << status();
    }
    EXPECT_FALSE(office().updatePaymentMethodEnabled(PaymentMethod::bankTransfer, false));
    EXPECT_EQ(status(), "Payment method settings failed: At least one payment method must remain enabled.");
    // Disabling a method that is already off is saved as it is.
    f.clock().advanceSeconds(1);
    // What is refused is taking away the last enabled method. This request takes nothing away, so
    // it goes through even with a single method left.
    EXPECT_TRUE(office().updatePaymentMethodEnabled(PaymentMethod::cash, false));
    EXPECT_EQ(settings().enabledPaymentMethods, std::vector<PaymentMethod>{PaymentMethod::bankTransfer});
}

// The cases run in order on one store, and the checks after the loop read what they leave
// together, so a new case must not undo an earlier one. Details are compared as compact text,
// which makes key order and number form count: a discount of 5 is written as 5.0.
TEST_F(SettingsTest, EachSaveCarriesItsEventTypeAndDetails) {
    const std::vector<DiscountRule> rules = {{.id = " ", .name = "Staff Treat", .value = 10},
                                             {.id = "bulk", .name = "Bulk", .type = DiscountType::fixed, .value = 20}};
    const struct {
        std::function<bool(BackOffice&)> call;
        // The types are distinct, so an event left by another case cannot be mistaken for this
        // one's.
        const char* eventType;
        const char* details;
    } cases[] = {
        {[](BackOffice& o) {
             return o.updateDiscountTaxSettings({.discountRate = 5,
                                                 .showTaxOnReceipts = false,
                                                 .taxMode = TaxMode::generic,
                                                 .taxPriceMode = TaxPriceMode::exclusive,
                                                 .taxRate = 12.5});
         },
         "settings.discountTax.updated",
         R"({"discountRate":5.0,"taxRate":12.5,"taxMode":"generic","taxPriceMode":"exclusive","showTaxOnReceipts":false})"},
        {[](BackOffice& o) { return o.updateCartItemImagesSetting(false); }, "settings.cartItemImages.updated",
         R"({"showCartItemImages":false})"},
        {[&](BackOffice& o) { return o.updateDiscountRules(rules); }, "settings.discountRules.updated",
         R"({"count":2})"},
        {[](BackOffice& o) {
             return o.updatePaymentMethodOrder({PaymentMethod::card, PaymentMethod::cash, PaymentMethod::mobileMoney,
                                                PaymentMethod::bankTransfer, PaymentMethod::other});
         },
         "settings.paymentMethods.reordered", R"({"order":["card","cash","mobileMoney","bankTransfer","other"]})"},
        {[](BackOffice& o) { return o.updateCustomPaymentMethodLabel("  "); },
         "settings.paymentMethods.customLabel.updated", R"({"labelSet":false})"},
        {[](BackOffice& o) { return o.updateDefaultPaymentMethod(PaymentMethod::card); },
         "settings.defaultPayment.updated", R"({"defaultPaymentMethod":"card"})"},
        {[](BackOffice& o) { return o.updatePaymentMethodEnabled(PaymentMethod::other, true); },
         "settings.paymentMethods.updated", R"({"method":"other","enabled":true})"},
        {[](BackOffice& o) {
             return o.updateSyncSettings(
                 {.autoBackupIntervalMinutes = 60, .autoSyncEnabled = false, .syncIntervalMinutes = 15});
         },
         "settings.sync.updated",
         R"({"autoSyncEnabled":false,"syncIntervalMinutes":15,"autoBackupIntervalMinutes":60})"},
        {[](BackOffice& o) { return o.updateBackupSettings(false); }, "settings.backup.updated",
         R"({"autoBackupEnabled":false,"remoteBackupEnabled":true})"},
    };
    for (const auto& c : cases) {
        f.clock().advanceSeconds(1);
        // A refusal ends the test here, because the checks after the loop rely on each of these
        // saves.
        ASSERT_TRUE(c.call(office())) << c.eventType << ": " << status();
        EXPECT_EQ(status(), "System settings saved");
        // If the event were missing, the fixture would return an empty map, which matches none of
        // the expected texts.
        EXPECT_EQ(json::compact(lastAuditDetails(c.eventType)), c.details);
        EXPECT_EQ(tasksOf("system_settings").size(), 1u) << "each save supersedes the queued one";
    }
    const SystemSettings& s = settings();
    // Staff Treat is lower-cased, its blank becomes an underscore and discount_ goes in front.
    EXPECT_EQ(s.discountRules.at(0).id, "discount_staff_treat") << "a blank identity is made from the name";
    // The label passed was blank: the stored one falls back to Other, while the audit event says
    // that no label was set.
    EXPECT_EQ(s.customPaymentMethodLabel, "Other");
    EXPECT_EQ(s.defaultPaymentMethod, PaymentMethod::card);
    EXPECT_TRUE(s.isPaymentMethodEnabled(PaymentMethod::other));
    // The office's own accessors must report the saved sync values right away.
    EXPECT_EQ(office().syncIntervalMinutes(), 15);
    EXPECT_FALSE(office().autoSyncEnabled());
    EXPECT_EQ(s.autoBackupIntervalMinutes, 60);
    EXPECT_FALSE(s.autoBackupEnabled);
    EXPECT_TRUE(s.remoteBackupEnabled);
}

TEST_F(SettingsTest, ALanClientQueuesNoSettingsTask) {
    // Has to come before the save, which must find the client role in the settings. Adopting the
    // settings may not queue a task either, or the check below fails.
    becomeLanClient();
    // A refused save would leave the queue empty too, so the test has to stop here if this one
    // fails.
    ASSERT_TRUE(office().updateBackupSettings(false)) << status();
    EXPECT_TRUE(tasksOf("system_settings").empty()) << "the Main register shares the settings";
}

// Text limits apply after outer blanks are dropped: five blanks and two cedi signs, 11 bytes in
// all, fit a limit of 2.
TEST(SettingsValidators, TextAddressAndLanRules) {
    // Gives the message of the state error that a check throws, or an empty string if it passes,
    // so both outcomes are compared in the same way.
    const auto refusal = [](const std::function<void()>& check) { return test::stateErrorOf(check); };
    // An absent text passes, as text is optional by default. With false as the last argument it is
    // required, and blanks alone count as missing.
    EXPECT_EQ(refusal([] { BackOffice::validateSettingsText(std::nullopt, "Phone", 40); }), "");
    EXPECT_EQ(refusal([] { BackOffice::validateSettingsText(std::string("  "), "Phone", 40, false); }),
              "Phone is required.");
    EXPECT_EQ(
        refusal([] { BackOffice::validateSettingsText(std::string("Line 1\r\n\tLine 2"), "Receipt footer", 500); }),
        "");
    // Line breaks and the tab are let through above; the bell is not.
    EXPECT_EQ(refusal([] { BackOffice::validateSettingsText(std::string("Bell\x07"), "Receipt footer", 500); }),
              "Receipt footer contains unsupported control characters.");
    // Limits count characters, not bytes: five cedi signs are five characters.
    EXPECT_EQ(
        refusal([] { BackOffice::validateSettingsText(std::string(5, ' ') + "\xE2\x82\xB5\xE2\x82\xB5", "Tag", 2); }),
        "");
    EXPECT_EQ(refusal([] { BackOffice::validateNetworkAddress(std::string(" till 2 "), "Main register address"); }),
              "Main register address cannot contain spaces.");

    // Starts from default settings, so each expectation lists all the ways in which its candidate
    // departs from them.
    const auto lan = [&](SystemSettings::Changes changes) {
        const SystemSettings candidate = SystemSettings{}.copyWith(changes);
        return refusal([&] { BackOffice::validateLanCandidate(candidate); });
    };
    // The defaults are valid as they stand: LAN sync off, with the disabled role.
    EXPECT_EQ(lan({}), "");
    EXPECT_EQ(lan({.lanSyncEnabled = true}), "Choose Main register or Client register for LAN sync.");
    // Neither address nor port is set, and the message names the address: it is checked before the
    // port.
    EXPECT_EQ(lan({.lanSyncEnabled = true, .lanSyncRole = LanSyncRole::authority}),
              "Advertised main register address is required.");
    // The address is given now, so the check gets as far as the port, which the default settings
    // do not hold in the valid range.
    EXPECT_EQ(lan({.lanSyncEnabled = true, .lanSyncRole = LanSyncRole::client, .lanHost = std::string("10.0.0.2")}),
              "LAN port must be between 1 and 65535.");
    EXPECT_EQ(lan({.lanSyncEnabled = true,
                   .lanSyncRole = LanSyncRole::client,
                   .lanHost = std::string("10.0.0.2"),
                   .lanPort = 8787}),
              "");
    // A role may not outlast the switch: whoever turns LAN sync off has to reset the role as well.
    EXPECT_EQ(lan({.lanSyncRole = LanSyncRole::client}), "Disabled LAN sync must use the disabled role.");

    // Case and outer blanks in a code, and outer blanks in a label, do not make two lines
    // different.
    EXPECT_TRUE(BackOffice::sameTaxComponents({{.code = " vat ", .label = "VAT", .ratePercent = 15}},
                                              {{.code = "VAT", .label = "VAT ", .ratePercent = 15}}));
    // The active flag does count, even when code and rate agree.
    EXPECT_FALSE(BackOffice::sameTaxComponents({{.code = "VAT", .ratePercent = 15}},
                                               {{.code = "VAT", .ratePercent = 15, .isActive = false}}));
    EXPECT_FALSE(BackOffice::sameTaxComponents({}, {{.code = "VAT", .ratePercent = 15}}));
}

}  // namespace
}  // namespace pos
