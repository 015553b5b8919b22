/*
 * Checks the setup rules as plain functions: settings and typed text go in, and a plan, a label or
 * an error text comes out, with no page or controller involved. Most tests run a table of cases
 * through one function, where an empty error means the input is accepted. The plan functions do
 * not save anything themselves; they return the lines, rule or input that would be saved, and the
 * tests inspect those. Several cases sit right at a limit, so changing a comparison from "at most"
 * to "less than" makes them fail.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "features/setup/settings/setup_rules.h"

namespace pos {
namespace {

// The Ghana cases leave rate at 0 and still come out at 20%, so their tax does not come from this
// argument.
SystemSettings taxed(TaxMode mode, TaxPriceMode price, double discount, double rate = 0) {
    SystemSettings s;
    s.taxMode = mode;
    s.taxPriceMode = price;
    s.defaultDiscountRate = discount;
    s.defaultTaxRate = rate;
    return s.copyWith();
}

// Each case checks the sentence shown to the user and the tax amount behind it, so the two cannot
// drift apart.
TEST(SetupRules, ExampleTotals) {
    struct Case {
        SystemSettings settings;
        const char* text;
        double tax;
    };
    // A 10% discount takes 100.00 down to 90.00 before tax. Exclusive 15% adds 13.50, which gives
    // 103.50. Inclusive 15% is already inside the 90.00: 90 * 15 / 115 = 11.74. For Ghana at 20%,
    // the inclusive part of 100.00 is 100 * 20 / 120 = 16.67. With the mode off, the given rate of
    // 15 is ignored.
    const Case cases[] = {
        {taxed(TaxMode::generic, TaxPriceMode::exclusive, 10, 15), "GHS 100.00 sale → GHS 103.50 due.", 13.50},
        {taxed(TaxMode::generic, TaxPriceMode::inclusive, 10, 15), "GHS 100.00 sale → GHS 90.00 due.", 11.74},
        {taxed(TaxMode::ghana, TaxPriceMode::inclusive, 0), "GHS 100.00 sale → GHS 100.00 due.", 16.67},
        {taxed(TaxMode::ghana, TaxPriceMode::exclusive, 0), "GHS 100.00 sale → GHS 120.00 due.", 20.00},
        {taxed(TaxMode::off, TaxPriceMode::exclusive, 10, 15), "GHS 100.00 sale → GHS 90.00 due.", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(setup::exampleTotalText(c.settings).toStdString(), c.text);
        // The example sale is 100, so the discount percentage is also the amount to take off.
        const double net = 100 - c.settings.defaultDiscountRate;
        // EXPECT_DOUBLE_EQ allows almost no difference, so the function has to round to two
        // decimals itself. An unrounded 11.7391 would not match 11.74.
        EXPECT_DOUBLE_EQ(setup::previewTaxAmount(c.settings, net), c.tax) << c.text;
    }
}

// The chip texts format numbers in different ways: discount percentages keep one decimal
// ("10.0%"), amounts keep two ("GHS 5.00"), and tax rates drop a trailing zero ("15%" but "2.5%").
TEST(SetupRules, ChipTextsAndPaymentOrder) {
    EXPECT_EQ(setup::discountChipText({.id = "d1", .name = "Staff", .type = DiscountType::percentage, .value = 10}),
              "Staff • 10.0%");
    EXPECT_EQ(setup::discountChipText({.id = "d2", .name = "Staff", .type = DiscountType::fixed, .value = 5}),
              "Staff • GHS 5.00");
    EXPECT_EQ(setup::taxChipText({.code = "NHIL", .label = "NHIL", .ratePercent = 2.5}), "NHIL • 2.5%");
    EXPECT_EQ(setup::taxChipText({.code = "VAT", .label = "VAT", .ratePercent = 15}), "VAT • 15%");
    EXPECT_EQ(setup::themeBadgeText("bright_green"), "Bright Green");
    EXPECT_EQ(setup::languageName("ee"), "Ewe");

    SystemSettings s;
    EXPECT_EQ(setup::paymentOrderPreview(s), "Cash → Mobile money → Card/POS +2 more");
    // The order holds five methods, at indexes 0 to 4. A move past either end gives no result
    // instead of an unchanged order, so the caller can tell that there is nothing to save.
    EXPECT_FALSE(setup::movedPaymentOrder(s, 0, -1));
    EXPECT_FALSE(setup::movedPaymentOrder(s, 4, +1));
    // A move swaps two neighbours, so cash and mobile money change places.
    const auto moved = setup::movedPaymentOrder(s, 0, +1);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->at(0), PaymentMethod::mobileMoney);
    EXPECT_EQ(moved->at(1), PaymentMethod::cash);
}

TEST(SetupRules, TaxLineEntry) {
    SystemSettings custom;
    custom.taxMode = TaxMode::custom;
    custom.taxComponents = {{.code = "VAT", .label = "VAT", .ratePercent = 15}};
    custom = custom.copyWith();
    SystemSettings sixtyForty = custom;
    // These two lines add up to exactly 100, so even the extra 0.5 in the "over 100" case is too
    // much.
    sixtyForty.taxComponents = {{.code = "A", .label = "A", .ratePercent = 60}, {.code = "B", .label = "B", .ratePercent = 40}};
    struct Case {
        const char* what;
        SystemSettings stored;
        // The entry holds code, name and rate as the user typed them, all as text, so turning the
        // rate into a number is part of what is tested.
        setup::TaxLineEntry entry;
        // The code of the line being edited, or nothing when a new line is added.
        std::optional<std::string> editing;
        const char* error;
    };
    // Stands for the line as it was when the edit began. It equals the stored line, so the edit
    // case in the table is not taken for a stale one.
    const TaxComponent vat = custom.taxComponents.at(0);
    // "vat" clashes with the stored VAT although the case differs, and a name of one space counts
    // as missing. Text that is no number gets the same error as a rate of 0. In the last case the
    // code matches the line being edited, which is not a duplicate.
    const Case cases[] = {
        {"duplicate code", custom, {"vat", "Value tax", "3"}, std::nullopt, "Another custom tax line already uses this code."},
        {"over 100", sixtyForty, {"C", "Extra", "0.5"}, std::nullopt, "Combined custom tax cannot exceed 100%."},
        {"no name", custom, {"X", " ", "3"}, std::nullopt, "Enter a name for the custom tax line."},
        {"rate zero", custom, {"X", "Levy", "0"}, std::nullopt, "Custom tax rate must be greater than 0 and at most 100%."},
        {"rate text", custom, {"X", "Levy", "abc"}, std::nullopt,
         "Custom tax rate must be greater than 0 and at most 100%."},
        {"edit keeps its code", custom, {"VAT", "VAT", "12.5"}, std::string("VAT"), ""},
    };
    for (const Case& c : cases) {
        const setup::TaxLinePlan plan =
            setup::planTaxLine(c.stored, c.entry, c.editing, c.editing ? std::optional(vat) : std::nullopt);
        EXPECT_EQ(plan.error.toStdString(), c.error) << c.what;
    }
    // The blank code is made from the name, and the new line goes after the stored VAT line, which
    // gives two lines.
    const setup::TaxLinePlan levy = setup::planTaxLine(custom, {"", "Health Levy", "2.5"}, std::nullopt, std::nullopt);
    ASSERT_EQ(levy.lines.size(), 2u);
    EXPECT_EQ(levy.lines.back().code, "HEALTH_LEVY");
    // From the Ghana mode a new line starts the custom lines afresh.
    const setup::TaxLinePlan fromGhana =
        setup::planTaxLine(SystemSettings{}, {"HL", "Health Levy", "2.5"}, std::nullopt, std::nullopt);
    ASSERT_EQ(fromGhana.lines.size(), 1u);
    // A line changed since its edit began is not saved over.
    TaxComponent before = vat;
    // The stored line says 15 while the edit began from 14, so someone changed it in between. The
    // plan reports this as staleEdit, so that the other change is not overwritten.
    before.ratePercent = 14;
    const setup::TaxLinePlan stale = setup::planTaxLine(custom, {"VAT", "VAT", "12"}, std::string("VAT"), before);
    EXPECT_TRUE(stale.staleEdit);
}

TEST(SetupRules, DiscountEntryAndTaxSave) {
    // The same "150" is refused as a percentage and accepted as an amount. "x" cannot be read as a
    // number and ends in the same error as zero.
    const struct {
        const char* value;
        DiscountType type;
        const char* error;
    } cases[] = {{"150", DiscountType::percentage, "Percentage discounts cannot exceed 100%."},
                 {"150", DiscountType::fixed, ""},
                 {"0", DiscountType::fixed, "Discount value must be greater than zero."},
                 {"x", DiscountType::percentage, "Discount value must be greater than zero."}};
    for (const auto& c : cases) {
        EXPECT_EQ(setup::planDiscountRule("Staff", c.value, c.type, 42).error.toStdString(), c.error) << c.value;
    }
    // The last argument becomes the end of the rule's id. Passing a fixed 42 makes the id
    // predictable here.
    EXPECT_EQ(setup::planDiscountRule("Staff", "5", DiscountType::fixed, 42).rule->id, "discount_42");

    SystemSettings generic = taxed(TaxMode::generic, TaxPriceMode::exclusive, 0, 15);
    // Only the price mode is being changed, but a blank tax text still stops the save in the
    // generic mode.
    EXPECT_EQ(setup::planDiscountTaxSave(generic, "0", "", std::nullopt, std::nullopt, TaxPriceMode::inclusive, false)
                  .error,
              "Tax rate must be between 0 and 100%.");
    EXPECT_EQ(setup::planDiscountTaxSave(generic, "101", "15", std::nullopt, std::nullopt, std::nullopt, false).error,
              "Default discount must be between 0 and 100%.");
    // Switching to custom begins with no lines, and the rate is 0 to match, even though "15" was
    // typed in the tax field.
    const auto toCustom = setup::planDiscountTaxSave(generic, "10", "15", std::nullopt, TaxMode::custom, std::nullopt, false);
    ASSERT_TRUE(toCustom.input);
    EXPECT_TRUE(toCustom.input->taxComponents.empty());
    EXPECT_EQ(toCustom.input->taxRate, 0);

    // A cloud-linked register sends its stored tax unchanged, whatever the stored mode, and only the discount moves.
    SystemSettings linked = taxed(TaxMode::custom, TaxPriceMode::exclusive, 0, 7);
    linked.taxComponents = {{.code = "CITY", .label = "City levy", .ratePercent = 7}};
    // The tax text is blank here and is not refused, because the last argument marks the register
    // as linked. The tax is taken from the stored settings and not from the form.
    const auto kept = setup::planDiscountTaxSave(linked, "12.5", "", std::nullopt, std::nullopt, std::nullopt, true);
    ASSERT_TRUE(kept.input);
    EXPECT_EQ(kept.input->discountRate, 12.5);
    EXPECT_EQ(kept.input->taxMode, TaxMode::custom);
    EXPECT_EQ(kept.input->taxRate, 7);
    EXPECT_EQ(kept.input->taxComponents, linked.taxComponents);
    EXPECT_EQ(kept.input->taxPriceMode, TaxPriceMode::exclusive);
}

TEST(SetupRules, FailureTextsAndEmail) {
    // The words up to "failed: " are cut off, and so is a "Bad state: " that follows them. A
    // message without such a start is only trimmed.
    EXPECT_EQ(setup::controllerFailureMessage("Payment method settings failed: At least one payment method must remain "
                                              "enabled."),
              "At least one payment method must remain enabled.");
    EXPECT_EQ(setup::controllerFailureMessage("Settings import failed: Bad state: Broken."), "Broken.");
    EXPECT_EQ(setup::controllerFailureMessage("  System settings saved "), "System settings saved");
    EXPECT_EQ(setup::storeProfileSaveError("Store profile save failed: Bad state: Phone is bad."), "Phone is bad.");
    // The second value says whether the address is invalid. An empty one is not, since the email
    // is optional. "a@b" fails for want of a dot after the at sign.
    const std::pair<const char*, bool> emails[] = {{"a@b", true},      {"a@b.co", false}, {"", false},
                                                   {"a b@c.d", true},  {"a@@b.c", true},  {"a@b.c@d.e", true}};
    for (const auto& [email, invalid] : emails) EXPECT_EQ(setup::isInvalidEmail(email), invalid) << email;
    // 243 letters and the 11 characters of "@shop.co.gh" make 254, the longest length accepted.
    // One more character is refused.
    const QString longest = QString(243, 'a') + QStringLiteral("@shop.co.gh");
    EXPECT_FALSE(setup::isInvalidEmail(longest)) << "254 characters";
    EXPECT_TRUE(setup::isInvalidEmail(longest + QLatin1Char('a')));
    EXPECT_EQ(setup::printerFormError("escpos_network", " ", "9100"), "Enter the network printer address before saving.");
    EXPECT_EQ(setup::printerFormError("escpos_network", "10.0.0.9", "70000"),
              "Network printer port must be between 1 and 65535.");
    // The archive mode uses no network, so the missing address and the impossible port do not
    // matter.
    EXPECT_EQ(setup::printerFormError("archive", "", "70000"), "");
}

// The first case is wrong in role, address and port at once and reports the role, so that check
// comes first.
TEST(SetupRules, LanSaveChecksInOrder) {
    struct Case {
        bool enabled;
        LanSyncRole role;
        const char* host;
        std::optional<int> port;
        const char* error;
    };
    // The port limits are tested on both sides: 0 and 65536 fail, 1 and 65535 pass. An address
    // made of spaces counts as empty.
    const Case cases[] = {
        {true, LanSyncRole::disabled, "", std::nullopt, "Choose Main register or Client register."},
        {true, LanSyncRole::authority, "  ", 7000, "Enter the Main register address before saving LAN/Wi-Fi sync."},
        {true, LanSyncRole::authority, "192.168.1.10", std::nullopt, "LAN port must be between 1 and 65535."},
        {true, LanSyncRole::authority, "192.168.1.10", 0, "LAN port must be between 1 and 65535."},
        {true, LanSyncRole::authority, "192.168.1.10", 65536, "LAN port must be between 1 and 65535."},
        {true, LanSyncRole::authority, "192.168.1.10", 65535, ""},
        {true, LanSyncRole::client, "10.0.0.2", 1, ""},
        {false, LanSyncRole::disabled, "", std::nullopt, ""},  // turning off needs neither address nor port
    };
    for (const Case& c : cases) {
        EXPECT_EQ(setup::lanSaveError(c.enabled, c.role, QString::fromLatin1(c.host), c.port), c.error) << c.host;
    }
}

TEST(SetupRules, LocalTimesShowMicrosecondsOnlyWhenThereAreAny) {
    const DateTime whole = DateTime::utc(2026, 3, 5, 9, 7, 1, 250);
    // The expected text is worked out in the time zone of the machine that runs the test, so no
    // fixed offset is built in.
    const QString local = QDateTime::fromMSecsSinceEpoch(whole.millisecondsSinceEpoch())
                              .toLocalTime()
                              .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    EXPECT_EQ(setup::localTimeText(whole), local);
    // The microseconds are padded to three digits and follow the milliseconds directly: .250 and
    // 42 become .250042.
    EXPECT_EQ(setup::localTimeText(whole.addMicros(42)), local + QStringLiteral("042"));
}

TEST(SetupRules, LinkedRegisterLogin) {
    struct Case {
        const char* name;
        const char* pin;
        const char* confirmation;
        const char* error;
    };
    // The PIN is handled as text, so "0007" keeps its zeros and counts as four digits. Spaces
    // around the name are accepted. The wrong PINs are repeated in the confirmation, so only the
    // digit rule can fail for them.
    const Case cases[] = {{"", "1234", "1234", "Operator name is required."},
                          {"Kofi", "12345", "12345", "PIN must be exactly 4 digits."},
                          {"Kofi", "12a4", "12a4", "PIN must be exactly 4 digits."},
                          {"Kofi", "1234", "4321", "PIN and confirmation do not match."},
                          {" Kofi ", "0007", "0007", ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(setup::linkedOperatorError(QString::fromLatin1(c.name), QString::fromLatin1(c.pin),
                                             QString::fromLatin1(c.confirmation)),
                  c.error)
            << c.name << "/" << c.pin;
    }
}

}  // namespace
}  // namespace pos
