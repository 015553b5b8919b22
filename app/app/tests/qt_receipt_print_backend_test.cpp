/*
 * Prints receipts through the real Qt backend and reads back the result. The paging tests replace
 * only the choice of printer, so that the pages land in a PDF, whose text pdftotext then extracts
 * for comparison with the receipt's lines. The window tests start a print call, wait for its
 * window, press keys or buttons as a user would, and only then run the task to its end to see
 * which choice it gives. They need an event loop and visible windows, and the PDF tests need
 * pdftotext on the machine.
 */
#include "app/printing/qt_receipt_print_backend.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "app/printing/receipt_print_window.h"
#include "hardware/receipt_print_dialog.h"
#include "platform/atomic_file.h"
#include "test_support/fixed_clock.h"
#include "test_support/run_task.h"
#include "test_support/temp_dir.h"

namespace pos {
namespace {
using namespace std::chrono_literals;

// Prints to a PDF file instead of a printer: the same pages a printer would get.
class PdfReceiptPrintBackend final : public QtReceiptPrintBackend {
public:
    explicit PdfReceiptPrintBackend(std::filesystem::path file) : _file(std::move(file)) {}
    std::string requestedPrinter;

protected:
    void selectPrinter(QPrinter& printer, const std::string& printerName) override {
        // Kept so that a test can see the name as it arrives here, after the dialog has handled
        // it.
        requestedPrinter = printerName;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(_file.string()));
    }

private:
    std::filesystem::path _file;
};

// Runs of white space as one blank: pdftotext estimates the gaps between words.
std::string squeezed(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        // A leading run also leaves one blank, as the output is still empty then; "a \r\n b"
        // becomes "a b".
        if (!blank)
            out += c;
        else if (out.empty() || out.back() != ' ')
            out += ' ';
    }
    return out;
}

// The text of each page of a PDF, as pdftotext reads it, white space squeezed.
std::vector<std::string> pdfPages(const std::filesystem::path& pdf) {
    QProcess pdftotext;
    // The final "-" sends the text to standard output, and -layout keeps the columns of a line
    // together.
    pdftotext.start("pdftotext", {"-layout", QString::fromStdString(pdf.string()), "-"});
    EXPECT_TRUE(pdftotext.waitForFinished(60'000)) << "pdftotext (poppler-utils) must be installed";
    const std::string text = pdftotext.readAllStandardOutput().toStdString();
    std::vector<std::string> pages;
    std::size_t start = 0;
    // pdftotext ends each page with a form feed, so the number of feeds is the number of pages and
    // nothing after the last one is needed.
    for (std::size_t feed; (feed = text.find('\f', start)) != std::string::npos; start = feed + 1) {
        pages.push_back(squeezed(text.substr(start, feed - start)));
    }
    return pages;
}

// The visible top-level window of that kind, if any.
template <typename Widget>
Widget* visibleWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Qt lists hidden top-level windows too, so a window that was closed but not yet deleted
        // must be passed over.
        if (auto* match = qobject_cast<Widget*>(widget); match && match->isVisible()) return match;
    }
    return nullptr;
}

template <typename Widget>
Widget* waitForWindow() {
    (void)QTest::qWaitFor([] { return visibleWindow<Widget>() != nullptr; }, 10'000);
    // Looks again instead of using the wait's result, so a wait that ran out after 10 seconds
    // gives null, which the callers assert against.
    return visibleWindow<Widget>();
}

QPushButton* button(QWidget* window, const QString& text) {
    for (auto* candidate : window->findChildren<QPushButton*>()) {
        // The text must match exactly, and null means that no such button exists in the window or
        // below it.
        if (candidate->text() == text) return candidate;
    }
    return nullptr;
}

TEST(QtReceiptPrintBackendTest, LongReceiptPrintsEveryLineOnAsManyPagesAsItNeeds) {
    test::TempDir dir;
    PdfReceiptPrintBackend backend(dir / "receipt.pdf");
    test::FixedClock clock;
    ReceiptPrintDialog dialog(backend, clock);
    std::string text = "NELBAR SHOP\r\nKwame Nkrumah Ave, Accra\r\n";
    // 150 items at 2.50 make the 375.00 of the total line.
    for (int i = 1; i <= 150; ++i) text += "Item " + std::to_string(i) + "  1 x GHS 2.50    GHS 2.50\r\n";
    text += "TOTAL GHS 375.00\r\n";

    const auto result = test::runTask(dialog.printDirect({.receiptDirectory = dir / "receipts",
                                                              .receiptNumber = "RCP-20250107-004217",
                                                              .receiptText = text,
                                                              .saleId = "sale_1"},
                                                             " Till Printer "));

    ASSERT_EQ(result.status, ReceiptPrintDialogStatus::printed) << result.detail.value_or("");
    EXPECT_EQ(backend.requestedPrinter, "Till Printer");
    // The archive keeps the text byte for byte, its \r\n line ends included; only the printed form
    // is split into lines.
    EXPECT_EQ(platform::readWholeFile(*result.archivePath), text);
    const auto pages = pdfPages(dir / "receipt.pdf");
    ASSERT_GE(pages.size(), 2u);
    // Every line, in order, continuing from page to page.
    std::size_t page = 0, at = 0;
    for (const std::string& printed : receiptDocumentLines(text)) {
        const std::string line = squeezed(printed);
        // The search goes forward only: from the end of the previous match, then from the top of
        // each following page. A line printed out of order is therefore not found, and the page
        // index runs past the end.
        while (page < pages.size() && pages[page].find(line, at) == std::string::npos) {
            ++page;
            at = 0;
        }
        ASSERT_LT(page, pages.size()) << "missing or out of order: " << line;
        // Moving past the match keeps a repeated line from being satisfied twice by the same
        // print.
        at = pages[page].find(line, at) + line.size();
    }
    EXPECT_NE(pages.back().find("TOTAL GHS 375.00"), std::string::npos);
}

TEST(QtReceiptPrintBackendTest, PageCountFollowsTheLines) {
    test::TempDir dir;
    for (int count : {1, 400}) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const auto file = dir / ("lines" + std::to_string(count) + ".pdf");
        printer.setOutputFileName(QString::fromStdString(file.string()));
        const int pages = QtReceiptPrintBackend::paintReceipt(printer, std::vector<std::string>(count, "line"));
        EXPECT_EQ(static_cast<std::size_t>(pages), pdfPages(file).size());
        // The 100 merely separates the two inputs: one line must fit on a single page, and 400
        // lines must not.
        EXPECT_EQ(pages > 1, count > 100) << count;
    }
}

TEST(QtReceiptPrintBackendTest, MissingPrinterIsNamedInTheFailure) {
    QtReceiptPrintBackend backend;
    try {
        test::runTask(backend.printDirect({"line"}, "No Such Printer 42"));
        // Reached only if nothing was thrown; the failure has to come out of the task through
        // runTask.
        FAIL() << "printed on a printer that does not exist";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Selected printer is not available: No Such Printer 42");
    }
}

class ReceiptPrintWindowTest : public testing::Test {
protected:
    // A QCoro task starts running when it is called, not when it is awaited, so the tests can look
    // for the window before they hand the task to runTask.
    QCoro::Task<ReceiptPrintChoice> start() { return backend.printWithChoice({"NELBAR SHOP", "Total GHS 5.00"}); }

    QtReceiptPrintBackend backend;
};

TEST_F(ReceiptPrintWindowTest, SaveOnlyAndCancelCloseTheWindowWithTheirChoice) {
    auto saved = start();
    auto* window = waitForWindow<ReceiptPrintWindow>();
    ASSERT_NE(window, nullptr);
    QTest::mouseClick(button(window, "Save only"), Qt::LeftButton);
    EXPECT_EQ(test::runTask(std::move(saved)), ReceiptPrintChoice::savedOnly);

    auto cancelled = start();
    // The pointer is fetched anew, because the second call need not show the window of the first.
    window = waitForWindow<ReceiptPrintWindow>();
    ASSERT_NE(window, nullptr);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(test::runTask(std::move(cancelled)), ReceiptPrintChoice::cancelled);
    EXPECT_EQ(visibleWindow<ReceiptPrintWindow>(), nullptr) << "the window is gone once the call ends";
}

TEST_F(ReceiptPrintWindowTest, EnterOpensThePrinterChoiceAndClosingItCancels) {
    auto task = start();
    auto* window = waitForWindow<ReceiptPrintWindow>();
    ASSERT_NE(window, nullptr);
    QTest::keyClick(window, Qt::Key_Return);
    auto* choice = waitForWindow<QPrintDialog>();
    ASSERT_NE(choice, nullptr);
    // While the printer choice is open the window must not accept a second answer.
    EXPECT_FALSE(button(window, "Save only")->isEnabled());
    // Closing the printer choice ends the whole call; it does not lead back to the receipt window.
    choice->reject();
    EXPECT_EQ(test::runTask(std::move(task)), ReceiptPrintChoice::cancelled);
}

TEST_F(ReceiptPrintWindowTest, TimeOutClosesTheWindowAndReportsFailed) {
    test::TempDir dir;
    test::FixedClock clock;
    ReceiptPrintDialog dialog(backend, clock, 0ms);
    auto task = dialog.show({.receiptDirectory = dir / "receipts", .receiptNumber = "RCP-1", .receiptText = "x"});
    // With a limit of 0 ms the window has to be seen before the task is run on, since the time-out
    // then takes it away.
    ASSERT_NE(waitForWindow<ReceiptPrintWindow>(), nullptr);
    const auto result = test::runTask(std::move(task));
    EXPECT_EQ(result.status, ReceiptPrintDialogStatus::failed);
    // The receipt is archived even when the printing fails.
    EXPECT_TRUE(result.archivePath);
    // The result may arrive before the window has closed, hence a wait and not a single look.
    EXPECT_TRUE(QTest::qWaitFor([] { return visibleWindow<ReceiptPrintWindow>() == nullptr; }, 5'000));
}

}  // namespace
}  // namespace pos
