/*
 * Runs the print dialog against a fake backend and a temporary folder. A print first archives the
 * receipt text, then checks the printer name, then hands the split lines to the backend; whatever
 * happens comes back as a status, a message, an optional detail and the archive path. Tests steer
 * the backend through its fields and read back its recorded calls and cancels. Failed prints are
 * reported in the result, whereas a failed printer selection throws.
 */
#include "hardware/receipt_print_dialog.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <fstream>

#include "platform/atomic_file.h"
#include "test_support/fake_receipt_print_backend.h"
#include "test_support/fixed_clock.h"
#include "test_support/qt_application.h"
#include "test_support/run_task.h"
#include "test_support/temp_dir.h"

namespace pos {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Status = ReceiptPrintDialogStatus;

// Has CRLF ends and characters beyond ASCII, so a changed line end or encoding in the archive
// would show.
constexpr const char* kReceiptText = "NELBAR SHOP\r\nCaf\u00E9 \u2022 1 x GHS 5.00\r\nTotal GHS 5.00\r\n";
// The same receipt as the backend gets it: no line ends, and no empty line after the last CRLF.
const std::vector<std::string> kReceiptLines = {"NELBAR SHOP", "Caf\u00E9 \u2022 1 x GHS 5.00", "Total GHS 5.00"};

class ReceiptPrintDialogTest : public testing::Test {
protected:
    // QCoro waits on Qt signals and timers, which need an application object, so it has to exist
    // before a task runs.
    void SetUp() override { test::qtApplication(); }

    // The receipts folder is named but not created here; the dialog makes it when it archives, and
    // one test depends on that by blocking the name with a file.
    ReceiptPrintRequest request(std::optional<std::string> suffix = std::nullopt) const {
        return {.receiptArchiveSuffix = std::move(suffix),
                .receiptDirectory = dir / "receipts",
                .receiptNumber = "RCP-20250107-004217",
                .receiptText = kReceiptText,
                .saleId = "sale_20250107_004217"};
    }
    ReceiptPrintDialogResult printDirect(std::optional<std::string> printer) {
        return test::runTask(dialog.printDirect(request(), std::move(printer)));
    }

    test::TempDir dir;
    test::FixedClock clock;
    // Tests change this after the dialog is built and expect the dialog to notice, so it has to
    // outlive the dialog. Members are destroyed in reverse order, which is why the dialog comes
    // last.
    test::FakeReceiptPrintBackend backend;
    ReceiptPrintDialog dialog{backend, clock};
};

// An archive exists for all three choices, cancelling included, which is what lets the cancel
// message say that the receipt is saved.
TEST_F(ReceiptPrintDialogTest, ShowReportsTheCashiersChoiceAndKeepsTheReceiptText) {
    struct Case {
        ReceiptPrintChoice choice;
        Status status;
        const char* message;
    };
    for (const Case& c :
         {Case{ReceiptPrintChoice::printed, Status::printed, "Receipt sent to printer."},
          Case{ReceiptPrintChoice::savedOnly, Status::archived, "Receipt saved. Print later from Receipts."},
          Case{ReceiptPrintChoice::cancelled, Status::cancelled, "Printing cancelled. Receipt is saved."}}) {
        backend.choice = c.choice;
        const auto result = test::runTask(dialog.show(request()));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.detail, std::nullopt);
        ASSERT_TRUE(result.archivePath);
        // Exactly the text: UTF-8, no byte-order mark, its own line ends.
        EXPECT_EQ(platform::readWholeFile(*result.archivePath), kReceiptText);
    }
    // Stops the test before the indexing below if a call is missing.
    ASSERT_EQ(backend.calls().size(), 3u);
    EXPECT_EQ(backend.calls()[0].kind, "choice");
    EXPECT_EQ(backend.calls()[0].lines, kReceiptLines);
}

// No name and a blank name both reach the backend as "", and outer blanks are cut. Leading dashes,
// quotes and semicolons arrive unchanged, so a name that looks like options or a command is still
// one value.
TEST_F(ReceiptPrintDialogTest, PrintDirectSendsThePrinterNameAsOneTrimmedValue) {
    struct Case {
        std::optional<std::string> given;
        std::string received;
    };
    for (const Case& c :
         {Case{std::nullopt, ""}, Case{"  ", ""}, Case{" Till Printer 2 ", "Till Printer 2"},
          Case{"-DAKORO TP-20 --debug", "-DAKORO TP-20 --debug"}, Case{"Shop \"A\"; del *", "Shop \"A\"; del *"}}) {
        const auto result = printDirect(c.given);
        EXPECT_EQ(result.status, Status::printed);
        EXPECT_EQ(backend.calls().back().kind, "direct");
        EXPECT_EQ(backend.calls().back().printerName, c.received);
        EXPECT_EQ(backend.calls().back().lines, kReceiptLines);
    }
}

// Matching ignores case ("HP Fax" and "FAX") and looks inside longer names. The receipt is
// archived before the name is refused, so a retry has something to print.
TEST_F(ReceiptPrintDialogTest, VirtualPrintersAreRefusedBeforeAnythingIsSentAndTheReceiptStaysSaved) {
    for (const char* printer :
         {"Microsoft Print to PDF", "HP Fax", "Microsoft XPS Document Writer", "OneNote for Windows 10", "FAX"}) {
        const auto result = printDirect(std::string(" ") + printer + " ");
        EXPECT_EQ(result.status, Status::failed);
        EXPECT_EQ(result.message,
                  std::string("Choose a real receipt printer. \"") + printer + "\" cannot print shop receipts.");
        EXPECT_EQ(result.detail, "Selected printer cannot print shop receipts. Receipt saved for retry.");
        ASSERT_TRUE(result.archivePath);
        EXPECT_TRUE(fs::exists(*result.archivePath));
    }
    // Checked after all five names: a refusal must come before the backend is called at all.
    EXPECT_TRUE(backend.calls().empty());
    // The empty name has to pass, because it is what the backend receives when no printer was
    // given.
    EXPECT_FALSE(ReceiptPrintDialog::isVirtualPrinter(""));
    EXPECT_FALSE(ReceiptPrintDialog::isVirtualPrinter("DAKORO TP-20"));
}

// The backend's error text becomes the detail, after a bearer token or a database address in it
// has been replaced. A blank error gives a standard sentence, so the cashier never sees an empty
// detail.
TEST_F(ReceiptPrintDialogTest, PrinterErrorsBecomeRedactedHelp) {
    struct Case {
        std::string error;
        std::string detail;
    };
    for (const Case& c :
         {Case{"Selected printer is not available: Till 2", "Selected printer is not available: Till 2"},
          Case{"  ", "Receipt did not print."},
          Case{"spooler said Bearer abc.def-123 at postgresql://u:p@db/x",
               "spooler said Bearer [redacted] at [db-url-redacted]"}}) {
        backend.failure = c.error;
        const auto result = printDirect("Till 2");
        EXPECT_EQ(result.status, Status::failed);
        EXPECT_EQ(result.message, "Receipt could not reach the selected printer.");
        EXPECT_EQ(result.detail, c.detail);
        EXPECT_TRUE(result.archivePath);
    }
    // An empty error text still counts as a failure, and here the fallback sentence is the one for
    // the choice window, not the one for a direct print.
    backend.failure = "";
    const auto shown = test::runTask(dialog.show(request()));
    EXPECT_EQ(shown.status, Status::failed);
    EXPECT_EQ(shown.detail, "Printer choices did not open.");
}

// With a limit of zero the wait runs out without slowing the test, while the backend is set never
// to finish.
TEST_F(ReceiptPrintDialogTest, PrintThatNeverFinishesFailsAfterTheTimeoutAndClosesTheBackendWindow) {
    ReceiptPrintDialog quick(backend, clock, 0ms);
    backend.hang = true;
    // The plus turns each lambda into a plain function pointer. Lambdas have distinct types, and
    // the braced list needs a single one.
    for (auto print : {+[](ReceiptPrintDialog&d, ReceiptPrintRequest r) { return d.show(std::move(r)); },
                       +[](ReceiptPrintDialog&d, ReceiptPrintRequest r) { return d.printDirect(std::move(r), "T"); }}) {
        const auto result = test::runTask(print(quick, request()));
        EXPECT_EQ(result.status, Status::failed);
        EXPECT_EQ(result.message, "Receipt could not reach the selected printer.");
        EXPECT_TRUE(result.archivePath);
    }
    // One cancel for each print that timed out, so no backend window is left open behind a failed
    // result.
    EXPECT_EQ(backend.cancels(), 2);
    // A selection that times out gives no name, as if nothing had been chosen, yet still cancels
    // the backend.
    EXPECT_EQ(test::runTask(quick.selectPrinterName()), std::nullopt);
    EXPECT_EQ(backend.cancels(), 3);
}

// A plain file takes the folder's name, so the folder cannot be created. Printing stops there:
// without an archive nothing is sent, and the result has no path.
TEST_F(ReceiptPrintDialogTest, ArchiveThatCannotBeWrittenFailsWithoutPrinting) {
    std::ofstream(dir / "receipts") << "a file where the folder should be";
    const auto result = printDirect("Till 2");
    EXPECT_EQ(result.status, Status::failed);
    EXPECT_EQ(result.message, "Receipt could not be prepared for print.");
    EXPECT_EQ(result.archivePath, std::nullopt);
    ASSERT_TRUE(result.detail);
    // The detail is shown to the cashier, so it has to be a single line.
    EXPECT_EQ(result.detail->find('\n'), std::string::npos) << "no stack trace: " << *result.detail;
    EXPECT_TRUE(backend.calls().empty());
}

// The second print finds the first file on disk and takes another name.
TEST_F(ReceiptPrintDialogTest, EveryPrintOfASaleKeepsItsOwnArchive) {
    const auto first = printDirect("Till 2");
    const auto second = printDirect("Till 2");
    const auto reprint = test::runTask(dialog.printDirect(request("REPRINT_20250108_093015_000123"), "Till 2"));
    ASSERT_TRUE(first.archivePath && second.archivePath && reprint.archivePath);
    EXPECT_NE(*first.archivePath, *second.archivePath);
    EXPECT_TRUE(fs::exists(*first.archivePath));
    // The copy suffix has 30 characters and is cut to 28, so its last group shrinks from 000123 to
    // 0001.
    EXPECT_NE(reprint.archivePath->find("_REPRINT_20250108_093015_0001.txt"), std::string::npos);
}

// A blank choice counts as none. A backend error is thrown to the caller here, as the optional
// name has no room for a status or a message.
TEST_F(ReceiptPrintDialogTest, SelectPrinterNameGivesTheTrimmedChoice) {
    backend.chosenPrinter = "  Till Printer  ";
    EXPECT_EQ(test::runTask(dialog.selectPrinterName()), "Till Printer");
    backend.chosenPrinter = " ";
    EXPECT_EQ(test::runTask(dialog.selectPrinterName()), std::nullopt);
    backend.failure = "no print system";
    EXPECT_THROW(test::runTask(dialog.selectPrinterName()), std::runtime_error);
}

// A line end closes a line instead of opening a new one, so a final LF adds nothing, while an
// empty line in the middle is kept.
TEST(ReceiptDocumentLinesTest, SplitsAtLfAndCrLfAlike) {
    EXPECT_EQ(receiptDocumentLines("a\r\nb\nc"), receiptDocumentLines("a\nb\r\nc\n"));
    EXPECT_EQ(receiptDocumentLines("a\n\nb\n"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(receiptDocumentLines("").empty());
}

}  // namespace
}  // namespace pos
