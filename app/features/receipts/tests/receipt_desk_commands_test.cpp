// The receipt desk's refund and print commands over a real controller on a temporary store.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core_domain/services/receipt_numbers.h"
#include "data_local/store/sqlite_local_store.h"
#include "features/receipt_preview/receipt_preview_dialog.h"
#include "features/receipt_preview/sale_receipt_preview.h"
#include "features/receipts/receipts_list.h"
#include "features/receipts/receipts_list_model.h"
#include "features/receipts/receipts_page.h"
#include "features/receipts/refund_dialog.h"
#include "providers/controller_context.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/receipts/refunds.h"
#include "test_support/fake_receipt_print_backend.h"
#include "test_support/run_task.h"
#include "test_support/sale_builders.h"
#include "tests/controller_sales.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// A manager at the till, products A (5.00) and B (3.00) and a receipt of 3 A and 2 B, on the receipt desk.
class ReceiptDeskCommandsTest : public ::testing::Test {
protected:
    ReceiptDeskCommandsTest() {
        test::qtApplication();
        // The manager is seated before the products, the sale and the page are created, so all of
        // them come about with an operator at the till.
        ControllerInternals::seatOperator(fixture.internals(), test::managerAccount());
        a = test::scopeProduct(fixture, "A", 5.0);
        b = test::scopeProduct(fixture, "B", 3.0);
        receipt = test::commitSale(fixture, "sale_ab", {{a, 3}, {b, 2}});
        // Every backend the factory hands out forwards to the fixture's one printer, so a test
        // sets failures and reads the print calls in one place, however many backends are made.
        // The previous factory is kept for the destructor.
        previousPrinting = setReceiptPrintBackendFactory([this](QWidget*) -> std::unique_ptr<ReceiptPrintBackend> {
            return std::make_unique<test::ForwardingPrintBackend>(printer);
        });
        page = std::make_unique<ReceiptsPage>(fixture.controller());
        page->resize(1366, 768);
        page->show();
        QObject::connect(page.get(), &ReceiptsPage::messageShown, [this](const QString& m) { messages.push_back(m); });
    }
    ~ReceiptDeskCommandsTest() override {
        // The page must go first: its messageShown handler appends to messages, which is declared
        // after page and would otherwise be destroyed before it.
        page.reset();
        // The installed factory captures this fixture, so it has to be replaced before the fixture
        // is gone.
        setReceiptPrintBackendFactory(std::move(previousPrinting));
    }

    // The sale must be in the list, since the looked-up row is dereferenced as it is.
    int rowOf(const std::string& id) { return *page->model()->rowOfSale(id); }
    // Picks the entry by its exact text without showing the menu. ASSERT_TRUE and FAIL leave only
    // this helper, not the calling test, which therefore checks for the opened dialog itself.
    void triggerRowAction(const std::string& saleId, const QString& text) {
        QMenu* menu = page->list()->buildRowMenu(rowOf(saleId), page.get());
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                ASSERT_TRUE(action->isEnabled()) << text.toStdString();
                action->trigger();
                return;
            }
        }
        FAIL() << "no row action " << text.toStdString();
    }
    template <typename Dialog>
    Dialog* openDialog() {
        // The result is null when no modal window is open or it has another type. A function that
        // returns a value cannot use ASSERT_TRUE, so the failure is noted here and the caller's
        // own ASSERT_TRUE stops the test.
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        EXPECT_TRUE(dialog);
        return dialog;
    }
    // Waits on the event loop until the page has said something (the refund and prints finish asynchronously).
    QString nextMessage() {
        // Messages are not consumed, so the list must be empty before the awaited action;
        // otherwise this returns an older message at once. After 60 seconds without one, the test
        // fails and gets an empty string.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !messages.empty(); }, 60000));
        return messages.empty() ? QString() : messages.back();
    }
    std::string number() const { return receiptNumberForSale(receipt); }
    std::vector<Sale> refundsOfReceipt() { return fixture.controller().refunds().refundReceiptsForSale("sale_ab"); }

    // Declared first and so destroyed last, after the page that works on its controller.
    test::ControllerFixture fixture;
    Product a, b;
    Sale receipt;
    test::FakeReceiptPrintBackend printer;
    ReceiptPrintBackendFactory previousPrinting;
    std::unique_ptr<ReceiptsPage> page;
    std::vector<QString> messages;
};

TEST_F(ReceiptDeskCommandsTest, APartialRefundFromTheRowIsRecordedAndTheRowSaysSo) {
    triggerRowAction("sale_ab", QStringLiteral("Refund"));
    auto* dialog = openDialog<RefundDialog>();
    ASSERT_TRUE(dialog);
    // The dialog opens with every unit of the receipt chosen, so the clicks below count down: A
    // from 3 to 1 and B from 2 to 0.
    EXPECT_EQ(dialog->chosenUnits("A"), 3);
    EXPECT_EQ(dialog->chosenUnits("B"), 2);
    // One A comes back: two A and both B stay with the customer.
    for (int i = 0; i < 2; ++i) QTest::mouseClick(dialog->minusButton("A"), Qt::LeftButton);
    for (int i = 0; i < 2; ++i) QTest::mouseClick(dialog->minusButton("B"), Qt::LeftButton);
    dialog->reasonSelector()->setCurrentIndex(1);
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);

    const QString message = nextMessage();
    EXPECT_TRUE(
        message.startsWith(QString::fromStdString("Partial refund recorded \xE2\x80\xA2 Original receipt RCP-")))
        << message.toStdString();
    ASSERT_EQ(refundsOfReceipt().size(), 1u);
    // One A at 5.00 came back, and a refund receipt carries its total as a negative amount.
    EXPECT_DOUBLE_EQ(refundsOfReceipt()[0].totalAmount, -5.0);
    EXPECT_TRUE(page->model()->isPartiallyRefunded(rowOf("sale_ab")));
    EXPECT_EQ(ReceiptRowState::statusLabel(page->model()->saleAt(rowOf("sale_ab")), true), "Partially refunded");
}

// The dialog still holds the receipt as it was when opened, so its submit must be refused once
// another refund has been stored.
TEST_F(ReceiptDeskCommandsTest, ARefundElsewhereWhileTheDialogIsOpenStopsTheSecondRefund) {
    triggerRowAction("sale_ab", QStringLiteral("Refund"));
    auto* dialog = openDialog<RefundDialog>();
    ASSERT_TRUE(dialog);
    // Another register refunds one B meanwhile.
    Refunds& refunds = fixture.controller().refunds();
    // Taken before the outside refund and from the ledger's current sale, so that refund goes
    // through and only the dialog is left out of date.
    const std::string fingerprint =
        refunds.saleRefundFingerprint(*fixture.controller().salesLedger().saleById("sale_ab"));
    fixture.clock().advanceSeconds(1);
    test::runTask(refunds.refundSale("sale_ab", fingerprint, {{"B", 1}}, RefundReason::damagedItem, std::nullopt));
    ASSERT_EQ(refundsOfReceipt().size(), 1u);

    dialog->reasonSelector()->setCurrentIndex(1);
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    EXPECT_EQ(nextMessage(), QStringLiteral("Receipt changed while refund confirmation was open. Review it again."));
    // The one refund is the outside one; the refused submit stored nothing.
    EXPECT_EQ(refundsOfReceipt().size(), 1u);
}

// Covers two ways to end without a refund from this desk: cancelling, which says nothing, and a
// receipt with no units left, which gives a message and opens no dialog.
TEST_F(ReceiptDeskCommandsTest, CancelAndNothingLeftToRefund) {
    triggerRowAction("sale_ab", QStringLiteral("Refund"));
    auto* dialog = openDialog<RefundDialog>();
    ASSERT_TRUE(dialog);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // Lets queued events run first, so the empty lists below mean that nothing happened, not that
    // it is still to come.
    QApplication::processEvents();
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(refundsOfReceipt().empty());

    // Every unit came back on another register whose record still leaves the receipt completed: nothing opens.
    fixture.internals().store->saveSaleWithPaymentReferenceGuard(test::refundReceipt(
        receipt, "refund_elsewhere", {{"A", 3}, {"B", 2}}, false, receipt.createdAt.addSeconds(60)));
    // With no dialog to answer, the task can run to its end here. When a dialog is expected, as in
    // the screenshots below, the task is held until the dialog has been closed.
    test::runTask(page->confirmRefundForSale("sale_ab"));
    EXPECT_EQ(messages.back(), QStringLiteral("Receipt has no remaining refundable items."));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ReceiptDeskCommandsTest, AReprintFromTheRowPrintsAMarkedCopyAndRecordsIt) {
    triggerRowAction("sale_ab", QStringLiteral("Reprint"));
    auto* preview = openDialog<ReceiptPreviewDialog>();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->summaryTexts().contains(QString::fromStdString("Receipt " + number())));
    QTest::mouseClick(preview->printButton(), Qt::LeftButton);
    // Printing finishes asynchronously, and the closed preview is the sign that the print is done
    // and its results can be checked.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QApplication::activeModalWidget(); }, 60000));

    ASSERT_EQ(printer.calls().size(), 1u);
    const auto& lines = printer.calls()[0].lines;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "*** REPRINT COPY - NOT ORIGINAL ***"), lines.end());
    // A reprint has its own status text and audit event, distinct from the "Receipt printed" and
    // receipt.printed of a first print.
    EXPECT_EQ(fixture.controller().statusMessage(), "Receipt reprinted \xE2\x80\xA2 " + number());
    EXPECT_EQ(fixture.auditEventsOf("receipt.reprinted").size(), 1u);
}

TEST_F(ReceiptDeskCommandsTest, ThePreviewAfterASaleRecordsPrintedAndFailedPrints) {
    struct Case {
        std::optional<std::string> failure;
        std::string status;
        std::string auditEvent;
    };
    // The successful print has to come first, because the check after the loop reads the first
    // recorded call.
    const std::vector<Case> cases = {
        {std::nullopt, "Receipt printed \xE2\x80\xA2 " + number(), "receipt.printed"},
        {"Selected printer is not available: Front", "Receipt did not print. The receipt remains saved for retry.",
         "receipt.print_failed"},
    };
    for (const Case& c : cases) {
        printer.failure = c.failure;
        // The coroutine runs until the preview is open and then hands back its task, which is
        // finished at the end of the round.
        QCoro::Task<void> shown = showSaleReceiptPreview(page.get(), fixture.controller(), receipt, false);
        // The pointer turns null if the preview is deleted after a successful print, so the checks
        // after the click test it before use.
        QPointer<ReceiptPreviewDialog> preview = openDialog<ReceiptPreviewDialog>();
        ASSERT_TRUE(preview);
        EXPECT_TRUE(preview->summaryTexts().contains(QStringLiteral("Payment · Cash")));
        QTest::mouseClick(preview->printButton(), Qt::LeftButton);
        // A printed receipt closes the preview; a failed one stays for a retry.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !preview || !preview->isBusy(); }, 60000));
        EXPECT_EQ(fixture.controller().statusMessage(), c.status);
        EXPECT_EQ(fixture.auditEventsOf(c.auditEvent).size(), 1u) << c.auditEvent;
        EXPECT_EQ(!preview || !preview->isVisible(), !c.failure);
        if (c.failure && preview) {
            // The cashier sees why and may retry; Close ends it.
            EXPECT_TRUE(preview->recoveryBanner()->isVisible());
            EXPECT_EQ(preview->printButton()->text(), QStringLiteral("Retry print"));
            QTest::mouseClick(preview->closeButton(), Qt::LeftButton);
        }
        // Finishing the task here keeps this round's preview from being taken for the next one by
        // openDialog.
        test::runTask(std::move(shown));
    }
    // A first print must not carry the mark that a reprint from the row does.
    const auto lines = printer.calls().front().lines;
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "*** REPRINT COPY - NOT ORIGINAL ***"), lines.end());
}

// Screenshots for a person to look at: set POS_SCREENSHOT_DIR to write them.
TEST_F(ReceiptDeskCommandsTest, DialogScreenshots) {
    if (qEnvironmentVariableIsEmpty("POS_SCREENSHOT_DIR")) GTEST_SKIP() << "POS_SCREENSHOT_DIR not set";
    test::atTillSizes(*page, [&](QSize size, bool dark) {
        // The task is held while the dialog is on screen and finished after Cancel, so no refund
        // is stored and the receipt can still be refunded when the next size is shot.
        QCoro::Task<void> refund = page->confirmRefundForSale("sale_ab");
        auto* dialog = openDialog<RefundDialog>();
        ASSERT_TRUE(dialog);
        test::saveShot(*dialog, "refund_dialog", size, dark);
        dialog->reasonSelector()->showPopup();
        // The open list of a combo box is a window of its own and would be missing from a shot of
        // the dialog.
        test::saveShot(*dialog->reasonSelector()->view()->window(), "refund_reason_list", size, dark);
        dialog->reasonSelector()->hidePopup();
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        test::runTask(std::move(refund));

        QCoro::Task<void> shown = page->showReceiptForSale("sale_ab");
        QPointer<ReceiptPreviewDialog> preview = openDialog<ReceiptPreviewDialog>();
        ASSERT_TRUE(preview);
        test::saveShot(*preview, "receipt_preview", size, dark);
        // A failed print keeps the preview open, which gives the retry state for the second shot.
        // The failure is cleared afterwards so that it does not carry over into the next round.
        printer.failure = "Selected printer is not available: Front";
        QTest::mouseClick(preview->printButton(), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !preview->isBusy(); }, 60000));
        ASSERT_TRUE(preview);
        test::saveShot(*preview, "receipt_preview_failed", size, dark);
        printer.failure.reset();
        QTest::mouseClick(preview->closeButton(), Qt::LeftButton);
        test::runTask(std::move(shown));
    });
}

}  // namespace
}  // namespace pos
