/*
 * Runs real files through the stock page's import and export and checks the dialogs, the messages
 * and the catalogue that results. The import helper queues the answer to the file request, starts
 * the task, and passes each expected dialog to a callback that must close it before the task is
 * run to its end. Exports are compared byte for byte with what StockCsvService produces, and one
 * export is imported again to show that the round trip keeps the products. An import that finds
 * errors in the file must leave the catalogue untouched.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

#include "data_local/repository/pos_repository.h"
#include "design_system/components/app_adaptive_dialog.h"
#include "design_system/foundation/elided_label.h"
#include "features/stock/page/stock_page.h"
#include "features/stock/tests/stock_page_fixture.h"
#include "inventory/stock_csv_service.h"
#include "providers/catalogue/catalogue.h"
#include "providers/controller_context.h"
#include "test_support/run_task.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

using test::StockPageFixture;

QString pathOf(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// A failed assertion here leaves only this helper, so the test goes on after it. The file is
// closed when it goes out of scope, so the bytes are written out before an import reads them.
void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    QFile file(pathOf(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// A file that cannot be opened reads as empty, so comparing with known content fails the test
// without a separate check that the file exists.
std::string readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

// Builds a product only to be written as a CSV row; it is never added to the catalogue directly.
// The category and stock are the same for each, so rows differ by SKU, name and price.
Product listed(const std::string& sku, const std::string& name, double price) {
    Product p;
    p.id = "csv-" + sku;
    p.sku = sku;
    p.name = name;
    p.categoryId = "drinks";
    p.unitPrice = price;
    p.stockOnHand = 3;
    return p;
}

class StockFilesTest : public ::testing::Test {
protected:
    StockPageFixture f;

    using Look = std::function<void(AppAdaptiveDialog&)>;
    // Runs the import with the file and hands each dialog it opens, in turn, to its look (which answers it).
    void import(const std::filesystem::path& file, const std::vector<std::pair<QString, Look>>& dialogs) {
        // The answer has to be queued before the import starts, because the task asks for a file
        // while it runs.
        f.answerFiles({pathOf(file)});
        auto task = f.page().importStock();
        for (const auto& [name, look] : dialogs) {
            // The callback may close the dialog and events may then delete it. QPointer turns null
            // in that case, which keeps the visibility check below valid.
            QPointer<AppAdaptiveDialog> dialog = test::waitForDialog<AppAdaptiveDialog>(name);
            EXPECT_NE(dialog, nullptr) << name.toStdString();
            // Later dialogs cannot be expected once one is missing, but the task is still run to
            // its end below.
            if (!dialog) break;
            look(*dialog);
            test::settleEvents();
            if (dialog && dialog->isVisible()) {
                ADD_FAILURE() << name.toStdString() << " is still open";
                // Closing a dialog left open lets the task go on, so one mistake fails the test
                // instead of hanging it.
                dialog->reject();
            }
        }
        test::runTask(std::move(task));
    }
    // An empty name means that no dialog is expected and the import should end with a message
    // alone.
    void import(const std::filesystem::path& file, const QString& name, const Look& look) {
        import(file, name.isEmpty() ? std::vector<std::pair<QString, Look>>{}
                                    : std::vector<std::pair<QString, Look>>{{name, look}});
    }

    std::size_t productCount() { return f.controller().catalogue().products().size(); }
};

TEST_F(StockFilesTest, SizeLimitIsFiveMegabytes) {
    f.openPage();
    std::string bytes = StockCsvService::exportProducts({listed("A1", "Ginger beer", 4)});
    // Padded in one cell, so the parser has one long line rather than millions of short ones.
    bytes.insert(bytes.size() - 1, static_cast<std::size_t>(StockPage::kMaxImportBytes) - bytes.size(), ' ');
    // The spaces go in before the last byte and fill the file to 5 * 1024 * 1024 = 5,242,880
    // bytes, exactly the limit, which must still be accepted.
    ASSERT_EQ(bytes.size(), 5'242'880u);
    writeBytes(f.file("exact.csv"), bytes);
    f.answerFiles({pathOf(f.file("exact.csv"))});
    auto task = f.page().importStock();
    // No name is given, because any dialog here shows that the file got past the size check.
    auto* read = test::waitForDialog<AppAdaptiveDialog>();
    ASSERT_NE(read, nullptr);
    read->reject();
    test::runTask(std::move(task));
    EXPECT_NE(f.lastMessage(), "Stock CSV files must be 5 MB or smaller.");
    // One byte more crosses the limit, and the import must stop with the message before any dialog
    // opens.
    writeBytes(f.file("over.csv"), bytes + "\n");
    import(f.file("over.csv"), QString(), {});
    EXPECT_EQ(f.lastMessage(), "Stock CSV files must be 5 MB or smaller.");
    EXPECT_EQ(productCount(), 0u);
}

TEST_F(StockFilesTest, FileErrorsAreShownAndNothingIsImported) {
    f.openPage();
    std::string bytes = StockCsvService::exportProducts({listed("A1", "Ginger beer", 4)});
    // Each added row lacks a name and has a price that is not a number. The first row stays good,
    // so the zero product count below shows that one bad row holds back the good ones too.
    for (int i = 0; i < 25; ++i) bytes += "B" + std::to_string(i) + ",,drinks,not-a-price\n";
    writeBytes(f.file("errors.csv"), bytes);
    import(f.file("errors.csv"), "stock-import-errors-dialog", [](AppAdaptiveDialog& dialog) {
        const auto* text = dialog.findChild<QPlainTextEdit*>("stock-import-errors");
        // This leaves only the callback. The import helper then finds the dialog still open and
        // closes it.
        ASSERT_NE(text, nullptr);
        // The box must hold exactly the maximum number of lines, however many errors the 25 bad
        // rows give.
        EXPECT_EQ(text->toPlainText().split('\n').size(), StockPage::kShownImportErrors);
        QTest::keyClick(test::focused(&dialog), Qt::Key_Escape);
    });
    EXPECT_EQ(productCount(), 0u);

    writeBytes(f.file("empty.csv"), "");
    import(f.file("empty.csv"), "stock-import-errors-dialog", [](AppAdaptiveDialog& dialog) {
        EXPECT_EQ(dialog.findChild<QPlainTextEdit*>("stock-import-errors")->toPlainText(), "CSV file is empty.");
        dialog.reject();
    });
    // A file in another encoding is refused with the way to save it again, not a bare "not UTF-8".
    writeBytes(f.file("latin1.csv"), "sku,name\n\xE9t\xE9\n");
    import(f.file("latin1.csv"), QString(), {});
    // In UTF-8 the byte E9 must be followed by continuation bytes, and the letter t is not one, so
    // the text cannot be decoded.
    EXPECT_EQ(f.lastMessage(),
              "The file is not UTF-8 text. Open it in your spreadsheet program, use Save As with the file type "
              "\"CSV UTF-8\", and import the new file.");
}

TEST_F(StockFilesTest, ReviewThenCtrlEnterImportsAndSelects) {
    // The product in the catalogue has another id than the row for A1 but the same SKU and name,
    // so that row counts as an update and B2 as the only new product.
    f.addProduct("old", 2, 1, std::nullopt, [](Product& p) { p.sku = "A1"; p.name = "Ginger beer"; });
    f.openPage();
    writeBytes(f.file("list.csv"),
               StockCsvService::exportProducts({listed("A1", "Ginger beer", 4), listed("B2", "Asaana", 6)}));
    import(f.file("list.csv"), "stock-import-review", [](AppAdaptiveDialog& dialog) {
        QStringList lines;
        for (const ElidedLabel* label : dialog.findChildren<ElidedLabel*>()) lines << label->text();
        EXPECT_TRUE(lines.contains("Rows ready: 2"));
        EXPECT_TRUE(lines.contains("New products: 1"));
        EXPECT_TRUE(lines.contains("Updated items: 1"));
        EXPECT_TRUE(lines.contains("Rows needing fixes: 0"));
        // Ctrl+Enter confirms the review from whatever has the focus, so no button needs to be
        // found.
        QTest::keyClick(test::focused(&dialog), Qt::Key_Return, Qt::ControlModifier);
    });
    EXPECT_EQ(productCount(), 2u);
    EXPECT_EQ(f.lastMessage().toStdString(), f.controller().statusMessage());
    ASSERT_TRUE(f.page().storedSelectionId());
    // After the import the page selects the product of the first row, here the updated one,
    // although another row added a new product.
    EXPECT_EQ(f.page().selectedProduct()->sku, "A1");

    // A list without rows reaches the review with nothing in it, and the command refuses it.
    writeBytes(f.file("header.csv"), StockCsvService::exportProducts({}));
    import(f.file("header.csv"),
           {{"stock-import-review",
             [](AppAdaptiveDialog& dialog) {
                 QTest::keyClick(test::focused(&dialog), Qt::Key_Return, Qt::ControlModifier);
             }},
            {"stock-import-stopped", [this](AppAdaptiveDialog& dialog) {
                 const auto* status = dialog.findChild<ElidedLabel*>("stock-import-stopped-status");
                 ASSERT_NE(status, nullptr);
                 EXPECT_EQ(status->text().toStdString(), f.controller().statusMessage());
                 dialog.reject();
             }}});
}

TEST_F(StockFilesTest, SaveNamesAndExportShown) {
    // Spaces around the name are trimmed, and an ending already there is kept in its own case
    // instead of being doubled.
    const std::vector<std::pair<QString, QString>> names{
        {"list", "list.csv"}, {"list.csv ", "list.csv"}, {"LIST.CSV", "LIST.CSV"}};
    for (const auto& [chosen, expected] : names) EXPECT_EQ(StockPage::withCsvExtension(chosen), expected);

    f.addProduct("p1", 5, 4, std::nullopt, [](Product& p) { p.name = "Zobo"; p.sku = "Z1"; });
    f.addProduct("p2", 5, 4, std::nullopt, [](Product& p) { p.name = "Akpeteshie"; p.sku = "A9"; });
    f.addProduct("p3", 5, 4, std::nullopt, [](Product& p) { p.name = "Bissap zest"; p.sku = "B3"; });
    f.openPage();
    // The search ignores case: it finds "Zobo" and "Bissap zest" and leaves out p2, which has no z
    // in its name or SKU.
    f.page().setSearchText("z");
    // The chosen name has no ending, so the export itself must add .csv, as the path read back
    // below expects.
    const std::filesystem::path out = f.file("shown");
    f.answerFiles({pathOf(out)});
    test::runTask(f.page().exportStock(true));
    EXPECT_EQ(f.fileRequests().back().title, "Export visible stock list");
    EXPECT_EQ(f.fileRequests().back().suggestedName, "corvanstel-stock-2024-03-01.csv");
    const std::vector<Product> all = f.controller().catalogue().products();
    std::vector<Product> matching;
    // The expected list is filtered from the catalogue in its own order, so the comparison checks
    // the order of the rows as well as their content.
    for (const Product& p : all) {
        if (p.id != "p2") matching.push_back(p);
    }
    EXPECT_EQ(readBytes(pathOf(out) + ".csv"),
              StockCsvService::exportProducts(matching, f.controller().catalogue().productImageDirectory()));
    EXPECT_EQ(f.lastMessage(), "Exported 2 item(s): " + pathOf(out) + ".csv");

    // A failed write leaves the earlier file whole.
    writeBytes(f.file("kept.csv"), "earlier");
    // The folder does not exist, so the write must fail. Only the start of the message is
    // compared, since the rest gives the cause.
    f.answerFiles({pathOf(f.file("no-such-folder") / "kept.csv")});
    test::runTask(f.page().exportStock(false));
    EXPECT_TRUE(f.lastMessage().startsWith("Stock export failed: "));
    EXPECT_EQ(readBytes(pathOf(f.file("kept.csv"))), "earlier");
}

TEST_F(StockFilesTest, AnExportImportsBackWithoutChange) {
    f.addProduct("p1", 5, 4, "6001", [](Product& p) { p.name = "Zobo"; p.sku = "Z1"; p.costPrice = 2.5; });
    f.addProduct("p2", 7.25, 0, std::nullopt, [](Product& p) {
        // The comma in the name would split the cell unless the export quotes it and the import
        // undoes the quoting.
        p.name = "Asaana, large";
        p.sku = "A9";
        p.expiryDate = DateTime::local(2024, 6, 1);
        p.reorderLevel = 3;
    });
    f.openPage();
    const auto before = f.controller().catalogue().products();
    // Importing the same stock figures is no movement, so this count must stay the same after the
    // import.
    const std::int64_t movements = f.controller().catalogue().stockMovementCount();
    f.answerFiles({pathOf(f.file("all.csv"))});
    test::runTask(f.page().exportStock(false));
    // Time moves on between export and import, so an update time written by the import can differ
    // from the earlier one.
    f.clock().advanceSeconds(300);
    import(f.file("all.csv"), "stock-import-review", [](AppAdaptiveDialog& dialog) {
        QTest::keyClick(test::focused(&dialog), Qt::Key_Return, Qt::ControlModifier);
    });
    EXPECT_EQ(f.controller().catalogue().stockMovementCount(), movements);
    auto after = f.controller().catalogue().products();
    // The loop below pairs products by index, so the sizes must match before it runs.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        // The update time may change, so it is copied over before the comparison. With the device
        // id treated the same way below, the final equality covers everything else that product
        // comparison looks at.
        after[i].updatedAt = before[i].updatedAt;
        // The till that writes a product names itself on it, as its sync task does.
        EXPECT_EQ(after[i].deviceId, f.controller().currentDeviceId()) << before[i].id;
        after[i].deviceId = before[i].deviceId;
        EXPECT_EQ(after[i], before[i]) << before[i].id;
    }
}

}  // namespace
}  // namespace pos
