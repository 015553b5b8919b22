// The settings card's sections driven by keyboard and mouse over a real controller.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core_domain/enums/cloud_provisioning_status.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/elided_label.h"
#include "features/setup/settings/devices_section.h"
#include "features/setup/settings/discounts_tax_section.h"
#include "features/setup/settings/display_section.h"
#include "features/setup/settings/payments_section.h"
#include "features/setup/settings/settings_transfer.h"
#include "features/setup/settings_widgets.h"
#include "features/setup/tests/settings/settings_page_fixture.h"
#include "platform/host_platform.h"
#include "providers/back_office/back_office.h"
#include "providers/controller_context.h"
#include "providers/receipts/receipt_printing.h"

namespace pos {
namespace {

using test::SettingsPageFixture;

// Google Test builds a new object of this class for each TEST_F, so every test starts with its own
// f and a page opened by SetUp. The tests drive the widgets and then read f.settings(), which is
// what shows whether a click was really saved or only changed the screen.
class SettingsSections : public ::testing::Test {
protected:
    void SetUp() override { f.openPage(); }
    // T has to be the body type of the card that which names, because the result is dereferenced
    // at once with no check for null. The reference points into the open page, so it must not be
    // used after f is gone.
    template <typename T>
    T& section(SystemSettingsSection which) {
        return *f.card(which).body<T>();
    }
    SettingsPageFixture f;
};

// The steps build on each other. The refusal in the first half leaves a banner behind, and the
// reorder checks then use that same banner to tell a click that changed nothing from one that
// saved.
TEST_F(SettingsSections, PaymentsRefuseTheLastMethodAndMoveInOrder) {
    auto& payments = section<PaymentsSection>(SystemSettingsSection::payments);
    // Leave cash alone on: switch the others off by clicking their chips.
    std::vector<QPushButton*> chips = payments.methodChips();
    // The test stops here if the count differs, since the indexes below and the "+2 more" text
    // both depend on five methods.
    ASSERT_EQ(chips.size(), 5u);
    // The range is evaluated once, so the loop walks the chips fetched before the first click.
    // They have to stay alive through the saves that the clicks cause.
    for (QPushButton* chip : payments.methodChips()) {
        // Cash is skipped by its text, so one method stays on throughout and no click in this loop
        // can run into the refusal tested next.
        if (chip->isChecked() && chip->text() != "Cash") test::click(chip);
    }
    EXPECT_EQ(f.settings().enabledPaymentMethods, std::vector<PaymentMethod>{PaymentMethod::cash});
    QPushButton* cash = payments.methodChips().at(0);
    test::click(cash);
    EXPECT_EQ(f.banner(SystemSettingsSection::payments), "At least one payment method must remain enabled.");
    EXPECT_EQ(f.card(SystemSettingsSection::payments).errorBanner()->titleLabel()->text(), "Setting was not saved");
    // A click toggles a checkable button by itself, before anything is saved. After the refusal
    // the section therefore has to set the check again, or the chip would disagree with the stored
    // settings.
    EXPECT_TRUE(payments.methodChips().at(0)->isChecked());

    // The preview names the first three methods and counts the rest, 5 - 3 = 2. It covers the
    // whole order, including the four methods that were just switched off.
    EXPECT_EQ(payments.orderGroup()->subtitle(), "Cash → Mobile money → Card/POS +2 more");
    const std::vector<PaymentMethod> before = f.settings().paymentMethodOrder;
    // Comparing the order alone would miss a save that writes the same order again. The audit
    // count taken before the click reveals such a save.
    const std::size_t auditsBefore = f.auditEventsOf("settings.paymentMethods.reordered").size();
    payments.orderGroup()->setExpanded(true);
    test::click(payments.orderChips().at(0)->chip());  // the first one up
    EXPECT_EQ(f.settings().paymentMethodOrder, before);
    EXPECT_EQ(f.auditEventsOf("settings.paymentMethods.reordered").size(), auditsBefore);
    EXPECT_EQ(f.banner(SystemSettingsSection::payments), "At least one payment method must remain enabled.")
        << "an unmoved chip leaves the banner as it was";
    // The trailing button moves a method down, while the chip itself moves it up. Cash goes from
    // index 0 to 1, and this successful save is what clears the old refusal from the banner.
    test::click(payments.orderChips().at(0)->trailingButton());  // the first one down
    EXPECT_EQ(f.settings().orderedPaymentMethods().at(1), PaymentMethod::cash);
    EXPECT_EQ(f.banner(SystemSettingsSection::payments), "");

    test::retype(payments.otherLabelField(), "Gift card");
    // Return commits the typed label. Events are settled before the checks so that the stored
    // label and the badge have both caught up.
    QTest::keyClick(payments.otherLabelField(), Qt::Key_Return);
    test::settleEvents();
    EXPECT_EQ(f.settings().customPaymentMethodLabel, "Gift card");
    EXPECT_EQ(payments.badges()->badges().at(2).label, "Other: Gift card");
}

// The drop-down and the chips both affect the default method: one picks it directly, the other can
// take away the method it points to.
TEST_F(SettingsSections, DefaultMethodFollowsTheDropDown) {
    auto& payments = section<PaymentsSection>(SystemSettingsSection::payments);
    test::choose(payments.defaultBox(), "Card/POS");
    EXPECT_EQ(f.settings().defaultPaymentMethod, PaymentMethod::card);
    EXPECT_EQ(payments.badges()->badges().at(1).label, "Default: Card/POS");
    // Switching the default off hands the default to the first enabled method.
    test::click(payments.methodChips().at(2));
    // The chip at index 2 is Card/POS, the default chosen above. With it off, the default would
    // name a disabled method, so it falls back to cash, which comes first among those still
    // enabled.
    EXPECT_EQ(f.settings().defaultPaymentMethod, PaymentMethod::cash);
}

// One export is carried through the whole test: it is copied, parsed, changed and pasted back. The
// dialog is opened before the settings change elsewhere, and that order is what makes the first
// import attempt out of date.
TEST_F(SettingsSections, TransferCopiesSettingsAndImportsAPaste) {
    auto& transfer = section<SetupFileSection>(SystemSettingsSection::importExport);
    test::click(transfer.copyButton());
    const std::string copied = QGuiApplication::clipboard()->text().toStdString();
    const nlohmann::json document = nlohmann::json::parse(copied);
    // These keys tie the settings to one record, shop or device, or to one moment. An export must
    // leave them out so that the text can be used for another setup.
    for (const char* key : {"id", "tenantId", "storeId", "branchId", "deviceId", "updatedAt"}) {
        EXPECT_FALSE(document.contains(key)) << key;
    }
    EXPECT_TRUE(document.contains("themeMode"));
    EXPECT_EQ(test::visibleSnack(&f.page()), "Setup copied.");

    // A blank paste is refused before the controller is asked.
    test::click(transfer.importButton());
    auto* dialog = test::waitForDialog<ImportSetupDialog>(QStringLiteral("import-setup-dialog"));
    ASSERT_NE(dialog, nullptr);
    // The count is taken after the dialog opens and before the blank paste, so any import that got
    // through would show as a difference.
    const std::size_t importsBefore = f.auditEventsOf("settings.imported").size();
    // Three spaces are not an empty string, so this also proves that the check ignores white
    // space.
    QTest::keyClicks(dialog->pasteField(), "   ");
    test::click(dialog->importButton());
    EXPECT_EQ(dialog->errorText(), "Paste a setup export before importing.");
    EXPECT_EQ(f.auditEventsOf("settings.imported").size(), importsBefore);

    // Another page saves meanwhile: the first press is refused, the second applies.
    nlohmann::json changed = document;
    changed["themeMode"] = "dark";
    dialog->pasteField()->setPlainText(QString::fromStdString(changed.dump(2)));
    // This save has to happen while the dialog is open. It also stores "light", so finding "dark"
    // at the end can only come from the pasted text.
    ASSERT_TRUE(f.controller().backOffice().updateLanguageTheme("tw", "light"));
    test::click(dialog->importButton());
    EXPECT_TRUE(dialog->errorText().contains("Settings changed while the import dialog was open.")) 
        << dialog->errorText().toStdString();
    // The pasted text is still in the field after the refusal, so pressing the button again is
    // enough. The first press has warned about the change, and this one imports over it.
    test::click(dialog->importButton());
    EXPECT_TRUE(QTest::qWaitFor([] { return test::visibleDialog<ImportSetupDialog>() == nullptr; }));
    test::settleEvents();
    EXPECT_EQ(f.settings().themeMode, "dark");
    EXPECT_EQ(test::visibleSnack(&f.page()), "Setup imported.");

    // While the controller is busy the two buttons behave differently. Import is disabled and
    // renamed, but copy stays enabled and explains in the banner why it did nothing.
    f.setBusy(true);
    EXPECT_EQ(transfer.importButton()->text(), "Import paused");
    EXPECT_FALSE(transfer.importButton()->isEnabled());
    EXPECT_TRUE(transfer.copyButton()->isEnabled());
    test::click(transfer.copyButton());
    EXPECT_EQ(f.banner(SystemSettingsSection::importExport), "Settings export paused while another action finishes.");
    f.setBusy(false);
}

// The tax lines are built up step by step and the expected sums depend on it: 60, then 60 + 40,
// then a refused 100.5, then 50 + 40 after the edit.
TEST_F(SettingsSections, DiscountsAndTaxLines) {
    auto& tax = section<DiscountsTaxSection>(SystemSettingsSection::discountsTax);
    // Both groups are opened and events settled first, so that the fields inside are laid out
    // before the test types and clicks in them.
    tax.savedDiscountsGroup()->setExpanded(true);
    tax.taxLinesGroup()->setExpanded(true);
    test::settleEvents();

    // Saved discounts: a percentage over 100 is refused here, a fixed amount of 150 is fine.
    const std::size_t rulesBefore = f.settings().discountRules.size();
    test::retype(tax.discountNameField(), "Staff");
    test::retype(tax.discountValueField(), "150");
    test::click(tax.addDiscountButton());
    EXPECT_EQ(f.banner(SystemSettingsSection::discountsTax), "Percentage discounts cannot exceed 100%.");
    // The refused entry stays in its fields, so changing only the type and pressing again saves
    // the same name and value. The limit of 100 applies to percentages and not to amounts of
    // money.
    test::choose(tax.discountTypeBox(), "Fixed amount");
    test::click(tax.addDiscountButton());
    ASSERT_EQ(f.settings().discountRules.size(), rulesBefore + 1);
    EXPECT_EQ(tax.discountChips().back()->chip()->text(), "Staff • GHS 150.00");
    EXPECT_TRUE(tax.discountNameField()->text().isEmpty());

    // Custom lines: a duplicate code, a blank code made from the name, and a combined rate over 100.
    test::retype(tax.taxCodeField(), "");
    test::retype(tax.taxNameField(), "Value tax");
    test::retype(tax.taxRateField(), "60");
    test::click(tax.addTaxButton());
    EXPECT_EQ(f.settings().taxMode, TaxMode::custom);
    EXPECT_EQ(f.settings().taxComponents.size(), 1u) << "the Ghana lines are not carried over";
    // The first line's code was made from "Value tax" and is VALUE_TAX. This entry differs only in
    // letter case and is still refused, so codes are compared without regard to case.
    test::retype(tax.taxCodeField(), "value_TAX");
    test::retype(tax.taxNameField(), "Other");
    test::retype(tax.taxRateField(), "1");
    test::click(tax.addTaxButton());
    EXPECT_EQ(f.banner(SystemSettingsSection::discountsTax), "Another custom tax line already uses this code.");
    test::retype(tax.taxCodeField(), "");
    test::retype(tax.taxNameField(), "Health Levy");
    // 60 + 40 is exactly 100, which is still allowed. The next entry adds 0.5, giving 100.5, and
    // is refused.
    test::retype(tax.taxRateField(), "40");
    test::click(tax.addTaxButton());
    ASSERT_EQ(f.settings().taxComponents.size(), 2u);
    EXPECT_EQ(f.settings().taxComponents.back().code, "HEALTH_LEVY");
    EXPECT_EQ(f.banner(SystemSettingsSection::discountsTax), "");
    test::retype(tax.taxNameField(), "Tiny");
    test::retype(tax.taxRateField(), "0.5");
    test::click(tax.addTaxButton());
    EXPECT_EQ(f.banner(SystemSettingsSection::discountsTax), "Combined custom tax cannot exceed 100%.");

    // Editing a line keeps its code and moves it to the end.
    test::click(tax.taxChips().at(0)->chip());
    EXPECT_EQ(tax.addTaxButton()->text(), "Save tax");
    EXPECT_TRUE(tax.cancelEditButton()->isVisible());
    // The edited line's old rate must not count towards the limit: 50 + 40 = 90 passes, while 60 +
    // 40 + 50 = 150 would be refused.
    test::retype(tax.taxRateField(), "50");
    test::click(tax.addTaxButton());
    EXPECT_EQ(f.settings().taxComponents.back().code, "VALUE_TAX");
    EXPECT_EQ(tax.addTaxButton()->text(), "Add tax");

    // Ghana taxes, and the example total that follows.
    test::click(tax.ghanaButton());
    EXPECT_EQ(f.settings().taxMode, TaxMode::ghana);
    EXPECT_EQ(tax.taxField()->text(), "20.00");
    // The Ghana rate is 20%, yet 100.00 stays due because the prices here include the tax. With
    // tax added on top, the example would read 120.00.
    EXPECT_EQ(tax.exampleBanner()->messageLabel()->text(), "GHS 100.00 sale → GHS 100.00 due.");
}

TEST_F(SettingsSections, CloudLinkedTaxIsReadOnlyButTheDiscountSaves) {
    auto& tax = section<DiscountsTaxSection>(SystemSettingsSection::discountsTax);
    // The cloud's tax differs from the Ghana profile.
    f.changeSettings([](SystemSettings& s) {
        // A custom 7% line is stored on purpose. If saving the discount wrote the Ghana taxes or
        // an empty list, the CITY check at the end would fail.
        s.taxMode = TaxMode::custom;
        s.taxComponents = {{.code = "CITY", .label = "City levy", .ratePercent = 7}};
        s.defaultTaxRate = 7;
    });
    // The status is written straight into the context, which tells no widget about it. The notify
    // call after it makes the section update its controls.
    f.internals().terminalProfile.cloudProvisioningStatus = CloudProvisioningStatus::linked;
    f.notify();
    EXPECT_TRUE(tax.cloudBanner()->isVisible());
    // The controls are of different widget classes, so the list type is spelled out as QWidget* to
    // let one loop check them all.
    for (QWidget* control : std::initializer_list<QWidget*>{tax.taxModeBox(), tax.priceModeBox(), tax.taxField(),
                                                             tax.ghanaButton(), tax.showTaxChip()}) {
        EXPECT_FALSE(control->isEnabled()) << control->accessibleName().toStdString();
    }
    test::retype(tax.discountField(), "12.5");
    test::click(tax.saveDiscountButton());
    EXPECT_EQ(f.banner(SystemSettingsSection::discountsTax), "");
    EXPECT_EQ(f.settings().defaultDiscountRate, 12.5);
    EXPECT_EQ(f.settings().taxComponents.at(0).code, "CITY");
}

// The "system" mode prints through the computer's own printers: it is named after the platform the program runs on,
// in the drop-down and in the badge, while the stored value stays "system".
TEST_F(SettingsSections, SystemPrinterModeIsNamedAfterTheHostPlatform) {
    // The expected label is built from the same platform name that the program reports, so the
    // test holds on whichever system it runs.
    auto& printer = section<ReceiptPrinterSection>(SystemSettingsSection::devicesPrinters);
    const QString label = QString::fromUtf8(platform::hostPlatformName().data()) + " printer";
    // findData looks the entry up by its stored value "system", and itemText then gives the words
    // shown for it. This keeps the value and its label apart.
    EXPECT_EQ(printer.modeBox()->itemText(printer.modeBox()->findData("system")), label);
    test::choose(printer.modeBox(), label);
    EXPECT_EQ(f.settings().receiptPrinterMode, "system");
    EXPECT_EQ(printer.badges()->badges().at(0).label, label);
    EXPECT_EQ(printer.modeBox()->currentText(), label);
}

// Choosing an entry in the mode box tries to save at once, together with the typed fields. Each
// refused try puts the box back on "Save copy", so "Network printer" has to be chosen again after
// every correction.
TEST_F(SettingsSections, PrinterFormChecksAndTestTicket) {
    auto& printer = section<ReceiptPrinterSection>(SystemSettingsSection::devicesPrinters);
    printer.setupGroup()->setExpanded(true);
    test::settleEvents();
    test::choose(printer.modeBox(), "Network printer");
    EXPECT_EQ(f.banner(SystemSettingsSection::devicesPrinters), "Enter the network printer address before saving.");
    EXPECT_EQ(f.settings().receiptPrinterMode, "archive");
    EXPECT_EQ(printer.modeBox()->currentText(), "Save copy");

    test::retype(printer.addressField(), "192.168.1.40");
    // The address is now filled in, so the port is the next thing to fail: 70000 lies above the
    // highest port, 65535.
    test::retype(printer.portField(), "70000");
    test::choose(printer.modeBox(), "Network printer");
    EXPECT_EQ(f.banner(SystemSettingsSection::devicesPrinters), "Network printer port must be between 1 and 65535.");
    test::retype(printer.portField(), "9100");
    // The space is what makes this code page unacceptable. "CP437" without it goes through further
    // down.
    test::retype(printer.codePageField(), "CP 437");
    test::choose(printer.modeBox(), "Network printer");
    EXPECT_EQ(f.banner(SystemSettingsSection::devicesPrinters), "Printer code page contains unsupported characters.");
    EXPECT_EQ(f.settings().receiptPrinterMode, "archive");

    test::retype(printer.codePageField(), "CP437");
    test::choose(printer.paperBox(), "58mm");
    EXPECT_EQ(f.settings().receiptPaperWidth, "58mm");
    EXPECT_EQ(f.banner(SystemSettingsSection::devicesPrinters), "");
    test::click(printer.testButton());
    // The test ticket is written while the controller is busy, so the archive folder is read only
    // after that has ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.controller().isBusy(); }));
    test::settleEvents();
    EXPECT_EQ(f.controller().statusMessage(), "Receipt printer test generated in the local receipt archive.");
    std::filesystem::path ticket;
    for (const auto& entry : std::filesystem::directory_iterator(f.controller().receiptPrinting().receiptArchiveDirectory())) {
        // rfind with position 0 matches only at the start of the name, so it works as a prefix
        // test. Other receipts in the folder are passed over.
        if (entry.path().filename().string().rfind("receipt_printer_test_", 0) == 0) ticket = entry.path();
    }
    ASSERT_FALSE(ticket.empty());
    EXPECT_EQ(ticket.extension(), ".bin");
    // Binary mode keeps the printer bytes as they are, since text mode may translate line endings
    // on some platforms.
    std::ifstream in(ticket, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Together the two checks fix the longest run of dashes at exactly 32, the line width for 58mm
    // paper. A wider rule would contain 33 dashes in a row and fail the second check.
    EXPECT_NE(bytes.find(std::string(32, '-')), std::string::npos);
    EXPECT_EQ(bytes.find(std::string(33, '-')), std::string::npos);
}

// One theme has three spellings: "Bright green" in the drop-down, "bright_green" in the settings
// and "Bright Green" in the badge. Badge 0 shows the language and badge 1 the theme.
TEST_F(SettingsSections, DisplayBadgesFollowTheTheme) {
    auto& display = section<DisplaySection>(SystemSettingsSection::languageTheme);
    test::choose(display.themeBox(), "Bright green");
    EXPECT_EQ(f.settings().themeMode, "bright_green");
    EXPECT_EQ(display.badges()->badges().at(1).label, "Bright Green");
    test::choose(display.languageBox(), "Twi");
    EXPECT_EQ(display.badges()->badges().at(0).label, "Twi");
}

}  // namespace
}  // namespace pos
