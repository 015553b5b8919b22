// The supplier orders page's files: the history export of the orders shown, the template and the received-orders
// import with its size limit, corrections and permission.
#include <gtest/gtest.h>

#include <QAction>
#include <QPlainTextEdit>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "design_system/components/app_adaptive_dialog.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/search_input.h"
#include "features/suppliers/files/purchase_history_csv.h"
#include "features/suppliers/list/purchase_list_view.h"
#include "features/suppliers/tests/purchases_page_fixture.h"
#include "inventory/purchase_csv_service.h"
#include "test_support/run_task.h"
#include "test_support/spreadsheet_round_trip.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// Reads in binary so the comparison sees the bytes exactly as written, line endings included. A
// file that is missing gives an empty string rather than an error, so a wrong path shows up in the
// expectation that follows.
std::string readOrdersFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary, flushed and closed at the end of the statement, so the file is
// complete before its size is taken or the page reads it. Binary mode keeps each '\n' one byte,
// which the size limit test counts on.
void writeOrdersFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Splits at '\n' and drops it. A final newline adds no empty last entry, so a header and two rows
// give 3 lines; a line break inside a quoted cell would be split as well.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Each test gets its own shop and page through `f`. The paths given to the file chooser and the
// files read back come from the same `f.file`, so both name the same folder.
class PurchaseFilesTest : public ::testing::Test {
protected:
    PurchasesPage& page() { return f.page(); }
    QString path(const std::string& name) { return QString::fromStdString(f.file(name).string()); }
    test::PurchasesPageFixture f;
};

// Four orders are stored and two should be exported: the status filter drops the cancelled PO-3,
// and the search drops XX-4. The search is typed in lower case and still has to match "PO-".
TEST_F(PurchaseFilesTest, TheExportHoldsTheShownRowsQuotedAndGuarded) {
    f.storeOrder("p-1", "PO-1", PurchaseStatus::ordered, {4}, 2.5, [](Purchase& order) {
        order.notes = "=HYPERLINK(\"x\")";
        order.supplierName = "Ama \"Big\" Stores";
        order.paymentTermsDays = 30;
        order.dueDate = DateTime::utc(2024, 3, 31);
        order.supplierInvoiceNumber = "INV-7";
    });
    f.storeOrder("p-2", "PO-2", PurchaseStatus::ordered, {}, 0, [](Purchase& order) { order.notes = "-12.5"; });
    f.storeOrder("p-3", "PO-3", PurchaseStatus::cancelled);
    f.storeOrder("p-4", "XX-4", PurchaseStatus::ordered);
    page().statusMenu()->actions().at(2)->trigger();  // Waiting
    QTest::keyClicks(page().searchField(), "po-");
    // Two clicks on the same heading leave the references descending, so PO-2 is expected in the
    // first row and PO-1 in the second.
    QTest::mouseClick(page().list()->headingButton(PurchaseSortColumn::reference), Qt::LeftButton);
    QTest::mouseClick(page().list()->headingButton(PurchaseSortColumn::reference), Qt::LeftButton);
    // The answer is queued before the export starts, because the chooser takes it at the moment it
    // is asked; with no answer queued the dialog would count as cancelled. The path has no
    // extension, yet the file is read back as history.csv.
    f.answerFiles({path("history")});
    test::runTask(page().exportPurchasesCsv());
    ASSERT_EQ(f.fileRequests().size(), 1u);
    EXPECT_EQ(f.fileRequests()[0].title, "Export supplier orders");
    EXPECT_EQ(f.fileRequests()[0].suggestedName, "corvanstel-purchase-history.csv");
    EXPECT_EQ(f.lastMessage(), "Orders exported.");
    const std::string written = readOrdersFile(f.file("history.csv"));
    const std::vector<std::string> lines = linesOf(written);
    ASSERT_EQ(lines.size(), 3u) << written;
    EXPECT_EQ(lines[0], "orderRef,supplier,supplierInvoiceNumber,date,paymentTermsDays,dueDate,status,itemLines,units,"
                        "totalCost,outstanding,aging,notes");
    // An order without lines has a total and outstanding of 0.00 and ages as "Paid". Its note
    // "-12.5" is a plain number and stays without an apostrophe.
    EXPECT_EQ(lines[1], "\"PO-2\",\"Kumasi Wholesale\",\"\",\"2024-03-01\",\"\",\"\",\"Waiting\",\"0\",\"0\",\"0.00\","
                        "\"0.00\",\"Paid\",\"-12.5\"");
    // One line of 4 at 2.5 gives 10.00, all of it outstanding. Quotes inside a cell are doubled,
    // and the note starting with "=" gets a leading apostrophe so that a spreadsheet shows it as
    // text.
    EXPECT_EQ(lines[2], "\"PO-1\",\"Ama \"\"Big\"\" Stores\",\"INV-7\",\"2024-03-01\",\"30\",\"2024-03-31\","
                        "\"Waiting\",\"1\",\"4\",\"10.00\",\"10.00\",\"Current\",\"'=HYPERLINK(\"\"x\"\")\"");
    EXPECT_EQ(written.back(), '\n');
    // Runs just where LibreOffice is found; elsewhere the text comparisons above stand alone.
    if (!test::libreOfficeProgram().empty()) {
        EXPECT_EQ(test::cellDifferences(written, test::cellsAsSpreadsheetReadsThem({written}).at(0)),
                  std::vector<std::string>{});
    }
}

// The rows are built directly, without the page. 3 units at 1.005 make 3.015, printed as 3.01,
// while the outstanding and aging cells after it must be empty instead of holding a figure.
TEST_F(PurchaseFilesTest, AnUncountableOrderExportsWithoutLedgerCells) {
    const Purchase odd = f.storeOrder("p-odd", "PO-ODD", PurchaseStatus::received, {3}, 1.005);
    const std::vector<std::string> lines = linesOf(purchase_history_csv::build({odd}, f.orders()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("\"Received\",\"1\",\"3\",\"3.01\",\"\",\"\","), std::string::npos) << lines[1];
}

TEST_F(PurchaseFilesTest, SavedPathsEndInCsvAndTheTemplateIsTheImportFormat) {
    // An ending of .csv in any letter case is kept as chosen; another ending is kept too and gets
    // .csv after it, so table.txt becomes table.txt.csv.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plain", "plain.csv"}, {"upper.CSV", "upper.CSV"}, {"mixed.CsV", "mixed.CsV"}, {"table.txt", "table.txt.csv"}};
    for (const auto& [chosen, written] : cases) {
        f.answerFiles({path(chosen)});
        test::runTask(page().exportTemplate());
        EXPECT_EQ(readOrdersFile(f.file(written)), PurchaseCsvService::templateCsv()) << chosen;
    }
    EXPECT_EQ(f.fileRequests().back().title, "Save supplier order template");
    EXPECT_EQ(f.fileRequests().back().suggestedName, "corvanstel-purchase-template.csv");
    EXPECT_EQ(f.lastMessage(), "Template saved.");
    // The folder does not exist, so the write fails. Just the start of the message is compared,
    // leaving the reason after it open.
    f.answerFiles({path("missing-folder/x.csv")});
    test::runTask(page().exportTemplate());
    EXPECT_TRUE(f.lastMessage().startsWith("Supplier template export failed: ")) << f.lastMessage().toStdString();
}

TEST_F(PurchaseFilesTest, AnImportOfFiveMegabytesIsReadAndOneByteMoreIsRefused) {
    const std::string header = linesOf(PurchaseCsvService::templateCsv()).at(0) + "\n";
    // Newlines pad the header up to the limit, 5 x 1024 x 1024 = 5,242,880 bytes, so the file has
    // the right size without holding any order.
    writeOrdersFile(f.file("exact.csv"), header + std::string(PurchasesPage::kMaxImportBytes - qint64(header.size()), '\n'));
    ASSERT_EQ(std::filesystem::file_size(f.file("exact.csv")), 5'242'880u);
    f.answerFiles({path("exact.csv")});
    // The import is started but not yet waited for, since it stays suspended while its dialog is
    // open. The dialog has to be answered first and the task run to its end afterwards; the other
    // way round, the wait would depend on a dialog nobody closes.
    auto task = page().importPurchaseCsv();
    auto* confirm = test::waitForDialog<AppConfirmationDialog>("purchase-import-confirm");
    ASSERT_TRUE(confirm);
    QTest::mouseClick(confirm->cancelButton(), Qt::LeftButton);
    test::runTask(std::move(task));

    writeOrdersFile(f.file("big.csv"), header + std::string(PurchasesPage::kMaxImportBytes - qint64(header.size()) + 1, '\n'));
    f.answerFiles({path("big.csv")});
    // The refusal comes before any dialog, so this import can be run straight to its end.
    test::runTask(page().importPurchaseCsv());
    EXPECT_EQ(f.lastMessage(), "Supplier order import file failed: FormatException: Supplier order CSV is larger than "
                               "the 5 MB safety limit.");
    EXPECT_FALSE(f.fileRequests().back().save);
    EXPECT_EQ(f.fileRequests().back().title, "Import supplier orders");
}

TEST_F(PurchaseFilesTest, TwentyFiveErrorLinesShowTheFirstEighteen) {
    std::string text = linesOf(PurchaseCsvService::templateCsv()).at(0) + "\n";
    for (int i = 0; i < 25; ++i) text += "PO-" + std::to_string(i) + ",,2024-01-01,,,RICE-5,,,,,1,1,,,\n";
    writeOrdersFile(f.file("bad.csv"), text);
    const PurchaseCsvImportResult parsed = PurchaseCsvService::parse(text);
    // At least 25, not exactly, because one row may give more than one error.
    ASSERT_GE(parsed.errors.size(), 25u);
    f.answerFiles({path("bad.csv")});
    auto task = page().importPurchaseCsv();
    auto* dialog = test::waitForDialog<AppAdaptiveDialog>("purchase-import-errors");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->semanticLabel(), "Supplier import needs correction");
    const QStringList shown =
        dialog->findChild<QPlainTextEdit*>("purchase-import-errors-text")->toPlainText().split('\n');
    ASSERT_EQ(shown.size(), 18);
    EXPECT_EQ(shown.front().toStdString(), parsed.errors.front());
    // Index 17 is the eighteenth error, so the dialog shows the first 18 in the order the parser
    // gives them, with no extra line for the rest.
    EXPECT_EQ(shown.back().toStdString(), parsed.errors.at(17));
    QTest::keyClick(test::focused(dialog), Qt::Key_Escape);
    test::runTask(std::move(task));
    EXPECT_TRUE(f.orders().purchases().empty());
}

TEST_F(PurchaseFilesTest, ARefusedImportShowsTheStoppedDialogAndWithoutProductEditImportIsPaused) {
    // A header-only file has nothing to import: the command's refusal comes back in the stopped dialog.
    writeOrdersFile(f.file("empty.csv"), linesOf(PurchaseCsvService::templateCsv()).at(0) + "\n");
    f.answerFiles({path("empty.csv")});
    auto task = page().importPurchaseCsv();
    auto* confirm = test::waitForDialog<AppConfirmationDialog>("purchase-import-confirm");
    ASSERT_TRUE(confirm);
    QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
    auto* stopped = test::waitForDialog<AppAdaptiveDialog>("purchase-import-stopped");
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->findChild<QPlainTextEdit*>("purchase-import-stopped-text")->toPlainText(),
              "Bad state: Purchase CSV does not contain importable rows.");
    QTest::keyClick(test::focused(stopped), Qt::Key_Escape);
    test::runTask(std::move(task));

    // This manager may manage purchases but lacks the product edit permission. The notification
    // and the settled events let the page refresh its actions before they are checked; template
    // and export must stay enabled.
    f.signInAs(UserRole::manager, std::set<StaffPermission>{StaffPermission::purchaseManage});
    f.controller().notifyChanged();
    test::settleEvents();
    EXPECT_EQ(page().importAction()->text(), "Import paused");
    EXPECT_FALSE(page().importAction()->isEnabled());
    EXPECT_TRUE(page().templateAction()->isEnabled());
    EXPECT_TRUE(page().exportAction()->isEnabled());
    EXPECT_EQ(page().filesHost()->toolTip(), "Import is paused: Supplier CSV import also requires Product edit permission.");
}

}  // namespace
}  // namespace pos
