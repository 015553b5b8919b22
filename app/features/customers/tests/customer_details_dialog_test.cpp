// The customer details dialog and the page's statement flows over a real controller.
#include "features/customers/customer_details_dialog.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "data_local/store/sqlite_local_store.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/elided_label.h"
#include "features/customers/customer_payment_dialog.h"
#include "features/customers/tests/customers_page_fixture.h"
#include "providers//controller_context.h"
#include "providers/minor_currency_message.h"
#include "providers/shifts/shifts.h"
#include "reports/customer_receivable_statement_service.h"
#include "test_support/run_task.h"
#include "test_support/spreadsheet_round_trip.h"
#include "tests/real_shop.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

using Action = CustomerDetailsAction;

// Binary mode hands back the bytes as they were written, without line-end translation. A file that
// can't be opened gives an empty string, so a search for text in it fails instead of throwing.
std::string readStatementFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Members are destroyed in reverse order: `running` comes last, so a task left behind by a failed
// assertion goes before the fixture `f`, whose page it works on.
class CustomerDetailsTest : public ::testing::Test {
protected:
    CustomerDetailsTest() { ama = f.creditCustomer("ama", "Ama Owusu"); }
    CustomersPage& page() { return f.page(); }
    // Opens the details of the customer; the dialog, or null.
    CustomerDetailsDialog* openDetails(const Customer& customer) {
        // The page's task stays suspended while its dialog is open. It is kept in `running` so
        // that finish() can take it to its end once a test has closed the dialog or clicked one of
        // its buttons.
        running.emplace(page().showCustomerDetails(customer));
        return test::waitForDialog<CustomerDetailsDialog>();
    }
    void closeDetails(CustomerDetailsDialog* dialog) {
        // Escape goes to the widget that has the focus inside the dialog, as it would from a
        // keyboard. Closing comes before finish(), because the task is waiting for the dialog's
        // result.
        QTest::keyClick(test::focused(dialog), Qt::Key_Escape);
        finish();
    }
    void finish() {
        // Moving out of an optional leaves it engaged, so the reset below is what makes a second
        // call do nothing instead of running a spent task.
        if (running) test::runTask(std::move(*running));
        running.reset();
    }
    // Collects the texts of ElidedLabel widgets; a plain QLabel is not among them.
    // isVisibleTo(root) leaves out labels that are hidden themselves or sit in a hidden parent
    // below root, but keeps those merely scrolled out of sight.
    static QStringList texts(QWidget* root) {
        QStringList shown;
        for (auto* label : root->findChildren<ElidedLabel*>()) {
            if (label->isVisibleTo(root)) shown << label->text();
        }
        return shown;
    }

    test::CustomersPageFixture f;
    Customer ama;
    std::optional<QCoro::Task<void>> running;
};

// The statement buttons need both the permission and a credit sale, while the aging panel depends
// on the credit sale alone. The second row separates the two: without reports the panel is there
// and the buttons are not.
TEST_F(CustomerDetailsTest, StatementActionsNeedReportsAndCreditSales) {
    struct Case {
        const char* label;
        bool reports;
        bool creditSale;
        bool statementActions;
        bool aging;
    };
    const std::vector<Case> cases{{"reports, credit sale", true, true, true, true},
                                  {"no reports, credit sale", false, true, false, true},
                                  {"reports, no credit sale", true, false, false, false}};
    for (const Case& c : cases) {
        // Each row gets a shop of its own, so neither the sale nor the sign-in of one row reaches
        // the next.
        test::CustomersPageFixture shop;
        const Customer esi = shop.creditCustomer("esi", "Esi Ofori");
        if (c.creditSale) shop.creditSale("credit-1", esi, 2, 20);
        // The role stays manager and the permission set shrinks to selling, so the row shows that
        // the permissions decide and not the role.
        if (!c.reports) shop.signInAs(UserRole::manager, std::set{StaffPermission::sell});
        auto task = shop.page().showCustomerDetails(esi);
        auto* dialog = test::waitForDialog<CustomerDetailsDialog>();
        ASSERT_TRUE(dialog) << c.label;
        EXPECT_EQ(dialog->actionButton(Action::statementCsv) != nullptr, c.statementActions) << c.label;
        EXPECT_EQ(dialog->actionButton(Action::printStatement) != nullptr, c.statementActions) << c.label;
        EXPECT_EQ(dialog->agingPanel() != nullptr, c.aging) << c.label;
        EXPECT_TRUE(dialog->actionButton(Action::useForSale)) << c.label;
        // The dialog has to be closed before the task is run to its end; the task is waiting for
        // it.
        dialog->reject();
        test::runTask(std::move(task));
    }
}

// Opens the dialog three times as the history grows from nothing to a sale and then a refund. A
// refund is a receipt of its own, so one sale and one refund count as two, and the singular "1
// receipt" is checked on the way.
TEST_F(CustomerDetailsTest, HistoryNamesRefundsAndCountsReceipts) {
    auto* empty = openDetails(ama);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(texts(empty).contains("0 receipts"));
    EXPECT_TRUE(texts(empty).contains("No receipts yet."));
    closeDetails(empty);

    const Sale sale = f.namedSale("cash-1", "ama", "Ama Owusu");
    auto* one = openDetails(ama);
    ASSERT_TRUE(one);
    EXPECT_TRUE(texts(one).contains("1 receipt"));
    closeDetails(one);

    f.refund("refund-1", sale, 1);
    auto* two = openDetails(ama);
    ASSERT_TRUE(two);
    EXPECT_TRUE(texts(two).contains("2 receipts"));
    // Tiles carry the receipt's id in their object name. The assertion below stops the test before
    // a missing tile is dereferenced.
    QWidget* refundTile = two->findChild<QWidget*>("customer-history-refund-1");
    QWidget* refundedTile = two->findChild<QWidget*>("customer-history-cash-1");
    ASSERT_TRUE(refundTile && refundedTile);
    // The line label has the same object name in both tiles, so the search starts from the tile
    // and not from the dialog.
    EXPECT_TRUE(refundTile->findChild<ElidedLabel*>("customer-history-line")->text().startsWith("Refund \u2022 "));
    EXPECT_TRUE(
        refundedTile->findChild<ElidedLabel*>("customer-history-line")->text().startsWith("Refunded sale \u2022 "));
    // Besides its changed wording, the refunded sale's tile holds a label named for the warning
    // tint.
    EXPECT_TRUE(refundedTile->findChild<QLabel*>("warning-tint"));
    closeDetails(two);
}

// Follows one credit sale of GHS 50.00 from current to overdue. Available credit is the limit less
// what is owed: 1000.00 - 50.00 = 950.00.
TEST_F(CustomerDetailsTest, FiguresAgingAndCreditLine) {
    f.creditSale("credit-1", ama, 5, 50);
    auto* dialog = openDetails(ama);
    ASSERT_TRUE(dialog);
    const QStringList shown = texts(dialog);
    EXPECT_TRUE(shown.contains("Receivable is current"));
    EXPECT_TRUE(shown.contains("Credit available GHS 950.00 of GHS 1000.00 \u00b7 30-day terms"));
    // QStringList::contains compares whole strings, so "Current" has to be a caption of its own;
    // the banner's "Receivable is current" does not satisfy it.
    for (const QString& caption : {"Total purchases", "Net spend", "Outstanding", "Current", "1-30", "31-60", "61-90",
                                   "90+"}) {
        EXPECT_TRUE(shown.contains(caption)) << caption.toStdString();
    }
    EXPECT_TRUE(shown.contains("GHS 50.00"));
    EXPECT_TRUE(dialog->actionButton(Action::recordPayment));
    closeDetails(dialog);

    // Forty days on, the sale is ten days overdue.
    f.clock().advanceSeconds(40 * 24 * 3600);
    auto* later = openDetails(ama);
    ASSERT_TRUE(later);
    EXPECT_TRUE(texts(later).contains("Receivable overdue GHS 50.00 \u00b7 oldest 10 day(s)"));
    // The text alone would not show that the banner also changed its look; an overdue balance has
    // to carry the warning tone.
    EXPECT_EQ(later->findChild<SyncBanner*>("customer-details-aging-banner")->tone(), StatusTone::warning);
    closeDetails(later);
}

// A phone number or email is what staff call or write to: shown whole when the dialog has the room.
TEST_F(CustomerDetailsTest, PhoneAndEmailAreShownWhole) {
    const std::string phone = "+233 24 412 3456 ext 221";
    const std::string email = "nana.adjoa.owusu-ansah.kwarteng@example-trading.com.gh";
    const Customer nana = f.addCustomer("nana", [&](Customer& c) {
        c.name = "Nana Adjoa Boatemaa Owusu-Ansah";
        c.phone = phone;
        c.email = email;
    });
    auto* dialog = openDetails(nana);
    ASSERT_TRUE(dialog);
    // Two checks for each line: a label with exactly this text exists, and that text fits the
    // width the layout gave the label. The first alone would pass for a label that paints a
    // shortened text.
    for (const std::string& expected : {"Phone: " + phone, "Email: " + email}) {
        ElidedLabel* shown = nullptr;
        for (auto* label : dialog->findChildren<ElidedLabel*>()) {
            if (label->text() == QString::fromStdString(expected)) shown = label;
        }
        ASSERT_TRUE(shown) << expected;
        EXPECT_FALSE(shown->isElidedAt(shown->width())) << expected << " at " << shown->width();
    }
    closeDetails(dialog);
}

// A balance with no due date can't become overdue, so the banner calls it current, and a separate
// line names the amount, here the sale's full GHS 30.00.
TEST_F(CustomerDetailsTest, ABalanceWithoutTermsIsCurrentAndNamedApart) {
    // Credit sales of older versions could carry no due date; today's checkout refuses them.
    f.creditSale("credit-nt", ama, 3, 30);
    // The due date is removed after the sale is stored and before the dialog opens: earlier the
    // update would match no row, later the dialog would have read the old date.
    f.internals().store->connection().exec("UPDATE sales SET due_date = NULL WHERE id = 'credit-nt'");
    auto* dialog = openDetails(ama);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(texts(dialog).contains("Receivable is current"));
    EXPECT_TRUE(texts(dialog).contains("Historical balance without terms: GHS 30.00")) << texts(dialog).join("|").toStdString();
    closeDetails(dialog);
}

// The two actions react differently to a busy controller. Edit keeps its button but disabled,
// while the payment button is missing, which actionButton() reports as null. The busy flag is set
// before the dialog opens, so this covers how it is built and not a change while it is showing.
TEST_F(CustomerDetailsTest, WhileACommandRunsEditIsLockedAndNoPaymentIsOffered) {
    f.creditSale("credit-1", ama, 5, 50);
    f.internals().setBusy(true);
    auto* dialog = openDetails(ama);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog->actionButton(Action::edit));
    EXPECT_FALSE(dialog->actionButton(Action::edit)->isEnabled());
    EXPECT_FALSE(dialog->actionButton(Action::recordPayment));
    closeDetails(dialog);
    f.internals().setBusy(false);
}

// The customer is renamed in the store while the dialog is open, and the callback must get the new
// name. Passing on the copy the dialog was opened with would hand over "Ama Owusu".
TEST_F(CustomerDetailsTest, UseForSaleHandsOverTheRereadCustomer) {
    std::optional<Customer> handed;
    page().setUseForSale([&handed](const Customer& customer) { handed = customer; });
    auto* dialog = openDetails(ama);
    ASSERT_TRUE(dialog);
    // Starting from the stored record keeps its other fields, so the name is the one thing that
    // changes.
    Customer renamed = *f.book().customerById("ama");
    renamed.name = "Ama Owusu-Ansah";
    f.internals().store->upsertCustomer(renamed);
    QTest::mouseClick(dialog->actionButton(Action::useForSale), Qt::LeftButton);
    // The callback is checked after the task has ended; `handed` stays empty if it was never
    // called.
    finish();
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->name, "Ama Owusu-Ansah");
}

// Two reasons for a page to give a message in place of a dialog. In the first, 5 has been paid on
// a sale rewritten to owe 2, so the balance would be -3 and the statement can't be worked out. In
// the second, the customer passed in is a copy that the register can no longer find by its id.
TEST_F(CustomerDetailsTest, AGoneCustomerOrABrokenLedgerOpensNoDialogAndSaysWhy) {
    const Sale sale = f.creditSale("credit-1", ama, 2, 20);
    // The payment has to succeed while the sale still owes 20; without it the rewritten amount
    // would be a normal balance.
    ASSERT_TRUE(f.pay(sale.id, 5, CustomerPaymentMethod::card, "C-1"));
    // The sale is rewritten with less owed than was already paid (a record no checkout writes).
    f.internals().store->connection().exec("UPDATE sales SET receivable_amount = 2 WHERE id = 'credit-1'");
    // Runs straight to the end without waiting for a dialog, since none is expected to hold the
    // task up.
    test::runTask(page().showCustomerDetails(ama));
    EXPECT_TRUE(f.lastMessage().startsWith("Customer statement failed: Bad state: ")) << f.lastMessage().toStdString();
    EXPECT_FALSE(test::visibleDialog<CustomerDetailsDialog>());

    const Customer esi = f.creditCustomer("esi", "Esi Ofori");
    // Moved after `esi` was read, so the page gets a customer that looks valid and has to notice
    // the loss itself.
    f.moveAway("esi");
    test::runTask(page().showCustomerDetails(esi));
    EXPECT_EQ(f.lastMessage(), "Customer no longer exists.");
}

// The cashier's attempt comes first, while the message list is still empty, so silence can be told
// from a message. The manager's attempt then adds exactly one.
TEST_F(CustomerDetailsTest, PrintingShowsTheControllersOutcomeAndIsSilentWithoutReports) {
    f.creditSale("credit-1", ama, 2, 20);
    f.signInAs(UserRole::cashier, std::set{StaffPermission::sell});
    test::runTask(page().printCustomerReceivableStatement(ama));
    EXPECT_TRUE(f.messages().empty());

    f.signInAs(UserRole::manager);
    test::runTask(page().printCustomerReceivableStatement(ama));
    ASSERT_EQ(f.messages().size(), 1u);
    // Whether printing works depends on the printer, so either outcome is accepted, as long as the
    // page shows the controller's own status text.
    EXPECT_EQ(f.lastMessage(), QString::fromStdString(f.controller().statusMessage()));
    EXPECT_TRUE(f.lastMessage().startsWith("Customer receivable statement sent to the receipt printer.") ||
                f.lastMessage().startsWith("Customer statement failed: "))
        << f.lastMessage().toStdString();
}

// The id has 20 + 1 + 39 = 60 characters and the name keeps its last 48: eight of the a's, the
// colon turned into an underscore, and the 39 b's. The cut takes the front because the end is what
// tells ids apart.
TEST(CustomerStatementName, IdsAreMadeSafeAndCut) {
    const std::string id = std::string(20, 'a') + ":" + std::string(39, 'b');
    ASSERT_EQ(id.size(), 60u);
    const QString name = CustomersPage::suggestedStatementName(id, DateTime::utc(2024, 3, 1, 9, 0, 0, 250));
    // The expected time goes through the same local conversion, so the test holds in any time
    // zone. The colons of the time and the dot before the milliseconds become hyphens.
    const QString local = QString::fromStdString(DateTime::utc(2024, 3, 1, 9, 0, 0, 250).toLocal().toIso8601())
                              .replace(':', '-')
                              .replace('.', '-');
    EXPECT_EQ(name, "customer_statement_" + QString(8, 'a') + "_" + QString(39, 'b') + "_" + local + ".csv");
}

// In a shop made by onboarding every customer id begins with the same long scope; the file names still tell the
// customers apart.
TEST(CustomerStatementName, TellsTheCustomersOfARealShopApart) {
    test::RealShop shop;
    std::set<QString> names;
    for (const char* name : {"Ama Owusu", "Kofi Mensah"}) {
        const CustomerSaveOutcome saved = shop.controller().customerBook().upsertCustomer(CustomerDraft{.name = name});
        ASSERT_TRUE(saved.customer) << saved.failure;
        // Both names use the same moment, so the id part is all that can make them differ.
        const QString file =
            CustomersPage::suggestedStatementName(saved.customer->id, DateTime::utc(2024, 3, 1, 9, 0, 0, 250));
        EXPECT_LE(file.size(), 120) << file.toStdString();
        names.insert(file);
    }
    // The set drops duplicates: if the cut removed the part in which the ids differ, one name
    // would be left.
    EXPECT_EQ(names.size(), 2u) << names.begin()->toStdString();
}

// The export starts under an operator who may do it, and the right is gone by the time a path
// comes back. The refusal has to reach the page as a message, with no statement left on disk.
TEST_F(CustomerDetailsTest, ARefusedExportRecordingLeavesNoFile) {
    f.creditSale("credit-1", ama, 2, 20);
    // The path is given without an extension. The page adds ".csv", so that is the name looked for
    // afterwards.
    const auto path = f.file("statement");
    f.answerFiles({QString::fromStdString(path.string())});
    // The operator changes while the save dialog is open: recording the export is refused.
    f.whileAskingForFile([this] { f.signInAs(UserRole::cashier, std::set{StaffPermission::sell}); });
    test::runTask(page().exportCustomerReceivableStatement(ama));
    EXPECT_FALSE(std::filesystem::exists(f.file("statement.csv")));
    EXPECT_TRUE(f.lastMessage().startsWith("Customer statement export failed: ")) << f.lastMessage().toStdString();
}

// Walks one sale through the page: 80.00 owed, 30.00 paid in cash, 50.00 left, then the statement
// saved. The same 5000 minor units must show in the book, the aging figures and the reopened
// dialog.
TEST_F(CustomerDetailsTest, EndToEndACashPaymentThenTheStatementExport) {
    const Sale sale = f.creditSale("credit-1", ama, 8, 80);
    // Cash can't be taken without an open shift.
    f.controller().shifts().ensureSession();
    auto* dialog = openDetails(ama);
    ASSERT_TRUE(dialog);
    QTest::mouseClick(dialog->actionButton(Action::recordPayment), Qt::LeftButton);
    // The payment dialog belongs to the same page task as the details dialog, so finish() is
    // called once, after the payment has been submitted.
    auto* payment = test::waitForDialog<CustomerPaymentDialog>();
    ASSERT_TRUE(payment);
    // The field opens filled with the whole balance; typing without clearing it would add to that
    // text.
    payment->amountField()->clear();
    QTest::keyClicks(payment->amountField(), "30");
    QTest::mouseClick(payment->submitButton(), Qt::LeftButton);
    finish();
    EXPECT_EQ(f.lastMessage(), "Customer payment recorded \u2022 GHS 30.00 \u2022 balance GHS 50.00");
    // `sale` is the copy made before the payment, yet the book answers with the balance after it.
    EXPECT_EQ(f.book().customerOutstandingMinorForSale(sale), 5000);

    auto* after = openDetails(ama);
    ASSERT_TRUE(after);
    const auto aging = f.book().customerReceivableStatement(ama).aging;
    EXPECT_EQ(aging.currentMinor, 5000);
    EXPECT_TRUE(texts(after).contains("Receivable is current"));
    EXPECT_TRUE(texts(after).contains(QString::fromStdString(formatMinorCurrencyForMessage(5000))));
    // The answer has to be queued before the click, because an empty queue counts as a cancelled
    // file dialog.
    f.answerFiles({QString::fromStdString(f.file("ama").string())});
    QTest::mouseClick(after->actionButton(Action::statementCsv), Qt::LeftButton);
    finish();
    EXPECT_EQ(f.lastMessage(), "Customer receivable statement exported.");
    EXPECT_EQ(f.fileRequests().back().title, "Export customer receivable statement");
    const std::string csv = readStatementFile(f.file("ama.csv"));
    EXPECT_NE(csv.find("Payment"), std::string::npos);
    EXPECT_EQ(f.auditEventsOf("customer.receivable_statement_exported").size(), 1u);
    // Where LibreOffice is installed, the file is also opened as a spreadsheet and its cells are
    // compared with the text of the CSV. Elsewhere this step is skipped and the test still passes.
    if (!test::libreOfficeProgram().empty()) {
        EXPECT_EQ(test::cellDifferences(csv, test::cellsAsSpreadsheetReadsThem({csv}).at(0)),
                  std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace pos
