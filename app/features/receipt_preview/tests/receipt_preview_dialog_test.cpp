/*
 * Drives the receipt preview dialog against a fake print backend and checks what the cashier would
 * see and what gets reported. The fixture builds the dialog from a sale, records each print
 * outcome the dialog reports and answers the printer choice with a preset value. Tests set the
 * fake's failure or hang before they print, then read the dialog's texts, buttons and recovery
 * banner. The last test needs no dialog: it checks the text masking of printer help alone.
 */
#include "features/receipt_preview/receipt_preview_dialog.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <optional>
#include <string>
#include <vector>

#include "hardware/receipt_print_dialog.h"
#include "test_support/fake_receipt_print_backend.h"
#include "test_support/fixed_clock.h"
#include "test_support/run_task.h"
#include "test_support/sale_builders.h"
#include "test_support/temp_dir.h"
#include "core_domain/services/receipt_numbers.h"
#include "providers/receipts/receipt_text.h"
#include "tests/controller_fixture.h"
#include "tests/real_shop.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// Member order matters here: `printing` is built from `backend` and `clock`, so both must be
// declared before it. The dialog is deleted in TearDown, while the members it was given are still
// alive.
class ReceiptPreviewTest : public ::testing::Test {
protected:
    // The summary is computed first because the sale is moved into the dialog's arguments
    // afterwards. Each call overwrites `dialog`, so a test that opens a second one must delete the
    // first itself.
    ReceiptPreviewDialog* open(Sale sale) {
        ReceiptSummary summary = till.controller().receiptText().summaryOf(sale);
        dialog = new ReceiptPreviewDialog(
            nullptr,
            {.sale = std::move(sale),
             .receiptText = "RECEIPT\nTotal 50.00\n",
             .summary = std::move(summary),
             .receiptDirectory = dir.path() / "receipts",
             .printerLabel = "Front till",
             .printerName = "Front till",
             .onDirectPrintOutcome = [this](bool printed, std::optional<std::string> reason) -> QCoro::Task<void> {
                 // Kept in call order, so a test can check both that exactly one outcome came and
                 // what it said.
                 outcomes.emplace_back(printed, reason);
                 co_return;
             },
             .onSelectPrinter = [this]() -> QCoro::Task<std::optional<std::string>> { co_return chosen; }},
            printing);
        // A dialog that deleted itself on close would leave `dialog` dangling: tests read it after
        // a successful print has closed it, and TearDown deletes it.
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog->open();
        return dialog;
    }
    void TearDown() override { delete dialog; }

    test::ControllerFixture till;  // renders the summary lines the receipt prints
    test::TempDir dir;
    test::FixedClock clock{DateTime::utc(2024, 3, 1, 9)};
    test::FakeReceiptPrintBackend backend;
    ReceiptPrintDialog printing{backend, clock, std::chrono::milliseconds::zero()};
    ReceiptPreviewDialog* dialog = nullptr;
    std::vector<std::pair<bool, std::optional<std::string>>> outcomes;
    std::optional<std::string> chosen;
};

TEST_F(ReceiptPreviewTest, ShowsTheReceiptFromTheSale) {
    Sale sale = test::cashSale("sale_000123", {{"p1", 2, 25}});
    // The amounts fit the 2 x 25 = 50 sale: 2.5% gives 1.25 and 15% gives 7.50. The third line,
    // 0.004, comes to 0.00 at two decimals and is expected to be left out of the summary.
    sale.taxLines = {{.code = "NHIL", .label = "NHIL", .ratePercent = 2.5, .amount = 1.25},
                     {.code = "VAT", .label = "VAT", .ratePercent = 15, .amount = 7.5},
                     {.code = "X", .label = "Tiny", .ratePercent = 0, .amount = 0.004}};
    sale.discountAmount = 2;
    open(sale);
    const QStringList texts = dialog->summaryTexts();
    // The receipt number is expected to end in the digits of the sale id, 000123, and the discount
    // of 2 to appear as a negative amount.
    for (const QString& expected :
         {QStringLiteral("Receipt RCP-20240301-000123"), QStringLiteral("Completed"), QStringLiteral("Payment · Cash"),
          QStringLiteral("NHIL (2.5%)"), QStringLiteral("VAT (15%)"), QStringLiteral("Discount"),
          QStringLiteral("GHS -2.00"), QStringLiteral("2 x GHS 25.00")}) {
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString() << "\n" << texts.join(" | ").toStdString();
    }
    EXPECT_FALSE(texts.contains(QStringLiteral("Tiny")));
    EXPECT_FALSE(dialog->recoveryBanner()->isVisible());
    EXPECT_EQ(dialog->printButton()->text(), QStringLiteral("Print"));

    // Deleted by hand because open() replaces the pointer and TearDown frees only the last dialog.
    delete dialog;
    open(test::receiptWithLines("credit", {{"p1", 1, 5}}));
    // This sale is expected to show the bare word, without a method after the dot as the cash sale
    // has.
    EXPECT_TRUE(dialog->summaryTexts().contains(QStringLiteral("Payment")));
}

TEST_F(ReceiptPreviewTest, APrintedReceiptReportsAndCloses) {
    open(test::cashSale("sale_1", {{"p1", 1, 5}}));
    // runTask returns once the print task has finished, so the outcome and the closed dialog can
    // be checked without further waiting.
    test::runTask(dialog->print());
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].first);
    EXPECT_EQ(backend.calls().back().printerName, "Front till");
    EXPECT_FALSE(dialog->isVisible());
}

// A sale of a shop made by onboarding (an id of over 300 characters) shows its receipt number and prints, and any
// copy kept in the receipts folder has a name a file system takes.
TEST_F(ReceiptPreviewTest, ASaleOfAShopMadeByOnboardingShowsAndPrints) {
    test::RealShop shop;
    const std::optional<Sale> sale = shop.sellForCash("Jasmine Rice 5kg", 85.00, "1001003");
    ASSERT_TRUE(sale.has_value());
    // Guards the test's own premise: with a shorter id the file name limit below would prove
    // nothing.
    ASSERT_GT(sale->id.size(), 300u);

    open(*sale);
    EXPECT_TRUE(dialog->summaryTexts().contains(QString::fromStdString(receiptLabelFor(*sale))))
        << dialog->summaryTexts().join(" | ").toStdString();
    test::runTask(dialog->print());
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].first) << outcomes[0].second.value_or("");
    // The folder need not exist after a successful print, so the names are checked only when it
    // does. The length is counted in bytes against the usual 255 limit for one file name.
    if (std::filesystem::exists(dir / "receipts")) {
        for (const auto& entry : std::filesystem::directory_iterator(dir / "receipts")) {
            EXPECT_LE(entry.path().filename().string().size(), 255u) << entry.path();
        }
    }
}

TEST_F(ReceiptPreviewTest, AFailedPrintKeepsTheDialogWithRetry) {
    backend.failure = "Selected printer is not available: Front till";
    open(test::cashSale("sale_1", {{"p1", 1, 5}}));
    test::runTask(dialog->print());
    // A failure is reported through the same callback as a success, and the dialog stays open so
    // the cashier can try again.
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].first);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->recoveryBanner()->isVisible());
    EXPECT_EQ(dialog->printButton()->text(), QStringLiteral("Retry print"));
    EXPECT_TRUE(dialog->closeButton()->isEnabled());
}

TEST_F(ReceiptPreviewTest, ThePrintingNoteEndsWithTheOutcome) {
    // The hang holds the job open long enough to see the note. The failure set beside it takes
    // effect after release().
    backend.hang = true;
    backend.failure = "Selected printer is not available: Front till";
    open(test::cashSale("sale_1", {{"p1", 1, 5}}));
    // A click starts the print without waiting for it, which leaves the test free to look at the
    // dialog midway.
    QTest::mouseClick(dialog->printButton(), Qt::LeftButton);
    EXPECT_EQ(test::visibleSnack(dialog).toStdString(), "Printing receipt...");
    backend.release();
    // Runs the event loop until the banner appears, since the print finishes asynchronously after
    // the release.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->recoveryBanner()->isVisible(); }));
    EXPECT_EQ(test::visibleSnack(dialog).toStdString(), "") << "the failure shows without a printing note beside it";
}

TEST_F(ReceiptPreviewTest, WhilePrintingCloseWaitsUntilTheTimeOut) {
    backend.hang = true;
    open(test::cashSale("sale_1", {{"p1", 1, 5}}));
    // A QCoro task starts running when it is called, so the dialog is already in its printing
    // state when the next lines look at it. The task is kept and awaited below, as dropping it
    // would leave the end of the print unobserved.
    QCoro::Task<void> printing = dialog->print();
    EXPECT_EQ(dialog->printButton()->text(), QStringLiteral("Printing..."));
    EXPECT_FALSE(dialog->closeButton()->isEnabled());
    EXPECT_FALSE(dialog->menuButton()->isEnabled());
    // release() is not called in this test, so the print has to end by itself; it counts as
    // failed, hence the retry label.
    test::runTask(std::move(printing));
    EXPECT_TRUE(dialog->closeButton()->isEnabled());
    EXPECT_EQ(dialog->printButton()->text(), QStringLiteral("Retry print"));
}

TEST_F(ReceiptPreviewTest, AChosenPrinterIsUsedNext) {
    // The padding checks trimming: the backend must receive "Back office", in place of the "Front
    // till" the dialog opened with.
    chosen = "  Back office  ";
    open(test::cashSale("sale_1", {{"p1", 1, 5}}));
    test::runTask(dialog->selectPrinter());
    test::runTask(dialog->print());
    EXPECT_EQ(backend.calls().back().printerName, "Back office");
}

TEST(ReceiptPreviewHelp, HidesPathsIdsAndTokens) {
    // Three maskings in one text: the path stops at the line break, which survives, the sale id
    // becomes a record placeholder, and the word Bearer stays while the token after it goes.
    EXPECT_EQ(ReceiptPreviewDialog::safePrinterHelp("C:\\Users\\ama\\receipt.txt\nsale_abc-1 Bearer xyz.123"),
              "[local receipt file]\n[record hidden] Bearer [hidden]");
    EXPECT_EQ(ReceiptPreviewDialog::safePrinterHelp("at /tmp/corvanstel_receipt_print.ps1 failed"),
              "at [local receipt file] failed");
    // A very long path must still collapse into a single placeholder.
    EXPECT_EQ(ReceiptPreviewDialog::safePrinterHelp("C:\\" + std::string(100'000, 'x')), "[local receipt file]");
}

}  // namespace
}  // namespace pos
