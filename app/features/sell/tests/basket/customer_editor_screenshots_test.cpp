// Writes the customer editor over the sell page at three window sizes in the light and dark themes when
// POS_SCREENSHOT_DIR names a folder; otherwise it only checks that the editor fits its window and shows its form.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "features/customer_editor/customer_editor_dialog.h"
#include "features/sell/sell_page.h"
#include "tests/sell_fixture.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

CustomerSaveOutcome refusedAsChanged(const CustomerDraft&) {
    return {.failure = "Bad state: Customer changed while the editor was open. Refresh Customers before saving."};
}

TEST(CustomerEditorScreenshots, ThreeSizesTwoThemes) {
    test::SellFixture fixture;
    fixture.signInAs(UserRole::manager);
    SellPage page(fixture.controller());
    Customer credit;
    credit.id = "c1";
    credit.name = "Adwoa Boatemaa Owusu-Ansah";
    credit.phone = "024 555 0101";
    credit.email = "adwoa.owusu@example.com";
    credit.address = "House 12, Ring Road East, Osu, Accra";
    credit.notes = "Collects on Fridays.\nCall before delivery.";
    credit.creditEnabled = true;
    credit.creditLimitAmount = 1500;
    credit.creditTermsDays = 30;

    const std::vector<std::pair<QString, test::DialogMaker>> dialogs{
        {"customer_new_cashier",
         [](QWidget* host) -> QDialog* {
             return new CustomerEditorDialog(host, std::nullopt, false, refusedAsChanged);
         }},
        {"customer_edit_refused",
         [&credit](QWidget* host) {
             auto* d = new CustomerEditorDialog(host, credit, true, refusedAsChanged);
             d->submit();
             return static_cast<QDialog*>(d);
         }},
    };

    test::shootDialogsOverPage(page, dialogs, [](QDialog& dialog, const std::string& label) {
        auto& editor = static_cast<CustomerEditorDialog&>(dialog);
        EXPECT_LE(editor.width(), CustomerEditorDialog::kMaxWidth + 40) << label;
        EXPECT_GT(editor.nameField()->width(), 200) << label;
        EXPECT_TRUE(editor.submitButton()->isVisible()) << label;
    });
}

}  // namespace
}  // namespace pos
