// The customers page over a real controller: the directory and its search, the files menu, and the edit flow.
#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "design_system/components/operational_state_view.h"
#include "design_system/components/page_header.h"
#include "design_system/components/search_input.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/elided_label.h"
#include "features/customer_editor/customer_editor_dialog.h"
#include "features/customers/customer_details_dialog.h"
#include "features/customers/customer_directory_model.h"
#include "features/customers/customer_directory_view.h"
#include "features/customers/tests/customers_page_fixture.h"
#include "data_local/store/snapshot_connection.h"
#include "data_local/store/sqlite_local_store.h"
#include "inventory/customer_csv_service.h"
#include "providers/controller_context.h"
#include "providers/snapshot_worker.h"
#include "test_support/run_task.h"
#include "test_support/spreadsheet_round_trip.h"
#include "tests/widget_probe.h"
#include "tests/worker_page_waits.h"

namespace pos {
namespace {

// Drives the customers page as a cashier would, typing, clicking and pressing keys, then compares
// the screen with the customer book behind it. The tests of the smaller fixture start from three
// customers stored before the page opens, and answer file dialogs with paths set beforehand.
// Changes written straight to the store stand for another till, so the page hears of them only
// when changed is emitted or when a flow rereads the customer. The worker tests store more
// customers than are read inline and check the loading state, the delivery of answers and closing
// while a read runs.
std::string readCustomerFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binary mode keeps each newline a single byte on Windows too, which the exact size in the import
// limit test depends on. The stream is a temporary, so the file is flushed and closed when the
// statement ends, before a page reads it.
void writeCustomerFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The template text serves as the header of the import files written here, so their rows must
// follow its column order; the rows below carry five quoted fields.
std::string customerCsvHeader() { return CustomerCsvService::templateCsv(); }

class CustomersPageTest : public ::testing::Test {
protected:
    // The three customers differ where the page has to normalise: padded and blank addresses, a
    // lower-case name and mixed-case emails. Several tests count on row 0 being Ama, row 1 Kofi
    // and row 2 Yaa.
    CustomersPageTest() {
        f.addCustomer("c-ama", [](Customer& c) {
            c.name = "Ama Mensah";
            c.phone = "0244 123 456";
            c.email = "ama@example.com";
            c.address = "  Kejetia Market  ";
            c.creditEnabled = true;
            c.creditLimitAmount = 1000;
            c.creditTermsDays = 30;
        });
        // The small k matters for the order. Compared by bytes, "kofi" would come after "Yaa",
        // because capitals precede small letters; compared by lower-cased name it lands between
        // Ama and Yaa.
        f.addCustomer("c-kofi", [](Customer& c) {
            c.name = "kofi Boateng";
            c.phone = "0501 987 654";
            c.email = "KOFI.B@Example.org";
        });
        f.addCustomer("c-yaa", [](Customer& c) {
            c.name = "Yaa Asantewaa";
            c.address = "   ";
        });
        // The page opens after the customers are stored, so its first read already finds them.
        f.openPage();
    }
    CustomersPage& page() { return f.page(); }
    // Typed keys are added to what the field holds, so it is cleared first; otherwise two searches
    // in one test would run together into one query. An empty text sends no keys and leaves the
    // cleared field, which shows everyone.
    void search(const QString& text) {
        page().searchField()->clear();
        QTest::keyClicks(page().searchField(), text);
    }
    // Looks the row up by customer id, so the checks hold whatever the sort order is. A
    // filtered-out customer gives a readable placeholder in the failure text instead of
    // dereferencing an empty result.
    QString cell(const std::string& id, int column) {
        const auto row = page().model()->rowOfCustomer(id);
        return row ? page().model()->index(*row, column).data().toString() : QString("(not shown)");
    }

    test::CustomersPageFixture f;
};

TEST_F(CustomersPageTest, SearchMatchesPhoneFragmentsAndNamesAndEmailsInAnyCase) {
    struct Case {
        QString query;
        std::vector<std::string> shown;
    };
    // The queries cover one rule each: "123 4" matches across the space inside "0244 123 456",
    // "example" finds both emails despite the capital in "Example.org", and the spaces around
    // "asante" are dropped before matching.
    const std::vector<Case> cases{
        {"", {"c-ama", "c-kofi", "c-yaa"}},  // sorted by lower-cased name
        {"987", {"c-kofi"}},
        {"123 4", {"c-ama"}},
        {"KOFI", {"c-kofi"}},
        {"example", {"c-ama", "c-kofi"}},
        {"kofi.b@example.ORG", {"c-kofi"}},
        {"   asante  ", {"c-yaa"}},
        {"nobody", {}},
    };
    for (const Case& c : cases) {
        search(c.query);
        EXPECT_EQ(f.shownIds(), c.shown) << c.query.toStdString();
        EXPECT_EQ(page().header()->findChild<ElidedLabel*>()->text().isEmpty(), false);
    }
}

TEST_F(CustomersPageTest, TheCountIsOfAllCustomersAndNoMatchShowsTheEmptyStateAndDisablesExport) {
    // The header can hold several labels, so the title is found by its "Customers (" prefix. An
    // empty string comes back when no count is shown, which fails the comparisons below instead of
    // crashing.
    const auto title = [this] {
        for (auto* label : page().header()->findChildren<ElidedLabel*>()) {
            if (label->text().startsWith("Customers (")) return label->text();
        }
        return QString();
    };
    EXPECT_EQ(title(), "Customers (3)");
    // One customer of three matches this phone fragment, yet the title keeps saying 3: the count
    // follows the book, not the filter.
    search("0244");
    EXPECT_EQ(title(), "Customers (3)");
    EXPECT_TRUE(page().exportAction()->isEnabled());
    search("zzz");
    EXPECT_EQ(title(), "Customers (3)");
    EXPECT_TRUE(page().emptyState()->isVisible());
    EXPECT_EQ(page().emptyState()->titleLabel()->text(), "No customers yet");
    EXPECT_EQ(page().emptyState()->messageLabel()->text(), "Create a customer or import a contact list.");
    EXPECT_FALSE(page().directory()->isVisible());
    EXPECT_FALSE(page().exportAction()->isEnabled());

    // The field's clear button empties the query: everyone shows again.
    QAction* clear = nullptr;
    // The clear button is an action added to the line edit, so it is found by its text among the
    // field's actions. The assertion after the loop stops the test before a null action could be
    // triggered.
    for (QAction* action : page().searchField()->actions()) {
        if (action->text() == "Clear search") clear = action;
    }
    ASSERT_TRUE(clear);
    clear->trigger();
    EXPECT_EQ(page().searchField()->text(), "");
    EXPECT_EQ(f.shownIds().size(), 3u);
    EXPECT_TRUE(page().directory()->isVisible());
}

TEST_F(CustomersPageTest, RowsShowContactLocationReceiptsAndNetSpend) {
    // The customer is copied out of the book, and the sales below are recorded against that copy.
    const Customer ama = *f.book().customerById("c-ama");
    f.creditSale("s-30", ama, 3, 30);
    f.creditSale("s-20", ama, 2, 20);
    emit f.controller().changed();  // the sales went in behind the controller's back
    // Two sales of 30 and 20 give two receipts and a net spend of 50.00. Yaa has no sales and
    // reads as zero instead of blank, while her address of spaces counts as no location and shows
    // a dash.
    EXPECT_EQ(cell("c-ama", CustomerDirectoryModel::receiptsColumn), "2");
    EXPECT_EQ(cell("c-ama", CustomerDirectoryModel::netSpendColumn), "GHS 50.00");
    EXPECT_EQ(cell("c-ama", CustomerDirectoryModel::contactColumn), "0244 123 456 \u2022 ama@example.com");
    EXPECT_EQ(cell("c-ama", CustomerDirectoryModel::locationColumn), "Kejetia Market");
    EXPECT_EQ(cell("c-yaa", CustomerDirectoryModel::contactColumn), "No contact details yet");
    EXPECT_EQ(cell("c-yaa", CustomerDirectoryModel::locationColumn), "\u2014");
    EXPECT_EQ(cell("c-yaa", CustomerDirectoryModel::receiptsColumn), "0");
    EXPECT_EQ(cell("c-yaa", CustomerDirectoryModel::netSpendColumn), "GHS 0.00");
    const QStringList titles{"Customer", "Contact", "Location", "Receipts", "Net spend", "Actions"};
    // The list of titles also fixes the column order, since each one is compared at its own index.
    for (int column = 0; column < titles.size(); ++column) {
        EXPECT_EQ(page().model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), titles[column]);
    }
}

TEST(CustomerDirectoryText, InitialsContactSummaryAndNetSpend) {
    // Initials come from the first and the last word: "ama kofi mensah" gives AM, skipping the
    // middle name. A single word gives one letter, and a name with no letters at all falls back to
    // a question mark. Extra spaces make no empty words.
    const std::vector<std::pair<QString, QString>> initials{
        {"  ama   kofi  mensah ", "AM"}, {"esi", "E"}, {"   ", "?"}, {"", "?"}, {"kwame nkrumah", "KN"}};
    for (const auto& [name, expected] : initials) EXPECT_EQ(customerInitials(name), expected) << name.toStdString();

    // A phone or email of spaces counts as missing, so the one that remains stands alone, trimmed
    // and without the bullet that joins the two. Spaces inside the phone number are kept.
    EXPECT_EQ(customerContactSummary(Customer{.phone = " ", .email = "  esi@example.com "}), "esi@example.com");
    EXPECT_EQ(customerContactSummary(Customer{.phone = " 020 1 ", .email = " "}), "020 1");
    EXPECT_EQ(customerContactSummary(Customer{}), "No contact details yet");

    // Totals that add up to -0.004 read as nothing spent, never as a negative zero.
    const std::vector<Sale> sales{Sale{.totalAmount = 0.001}, Sale{.totalAmount = -0.005}};
    EXPECT_EQ(customerMoneyText(CustomerBook::customerNetSpend(sales)), "GHS 0.00");

    // The extension is recognised in either case but only at the end of the path: "list.CSV" is
    // left alone, while "list.csv.txt" gets another ".csv". Spaces around the chosen path are
    // trimmed.
    const std::vector<std::pair<QString, QString>> paths{{" /tmp/list ", "/tmp/list.csv"},
                                                         {"/tmp/list.CSV", "/tmp/list.CSV"},
                                                         {"/tmp/list.csv.txt", "/tmp/list.csv.txt.csv"}};
    for (const auto& [chosen, expected] : paths) EXPECT_EQ(withCustomerCsvExtension(chosen), expected);
}

// In a long history the receipt figures come from a worker after the rows: until then they read as loading.
TEST(CustomerDirectoryFigures, ReadAsLoadingUntilHandedOverInPlace) {
    CustomerDirectoryModel model;
    const std::vector<CustomerDirectoryRow> read{{.customer = Customer{.id = "c-1", .name = "Esi Quaye"}},
                                                 {.customer = Customer{.id = "c-2", .name = "Kojo Badu"}}};
    model.setFiguresPending(true);
    // The second argument lists which of the read rows are shown, by index. With {1} the model has
    // one row, and its row 0 is Kojo, the second customer read.
    model.setRows(std::make_shared<const std::vector<CustomerDirectoryRow>>(read), {1});
    const QModelIndex receipts = model.index(0, CustomerDirectoryModel::receiptsColumn);
    const QModelIndex spend = model.index(0, CustomerDirectoryModel::netSpendColumn);
    EXPECT_EQ(receipts.data().toString(), "\u2026");
    EXPECT_EQ(spend.data(Qt::AccessibleTextRole).toString(), "Loading");
    EXPECT_EQ(model.index(0, CustomerDirectoryModel::customerColumn).data().toString(), "Kojo Badu");

    // The figures come as the full list in the order of the first read, not just the shown rows.
    // Changing entry 1 must therefore reach shown row 0.
    std::vector<CustomerDirectoryRow> figures = read;
    figures[1].receipts = 4;
    figures[1].netSpend = 12.5;
    // The spy starts after the rows are set, so it counts just the signals sent by handing over
    // the figures.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setFigures(std::make_shared<const std::vector<CustomerDirectoryRow>>(figures));
    // One dataChanged and an unchanged row count show that the figures were filled in place, which
    // lets a view keep its selection and scroll position. The indexes taken before the handover
    // then read the new values.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(model.figuresPending());
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(receipts.data().toString(), "4");
    EXPECT_EQ(spend.data().toString(), "GHS 12.50");
}

TEST_F(CustomersPageTest, TemplateWithoutExtensionGetsCsv) {
    // The answer has to be in place before the task runs, because the export takes its path from
    // it as soon as it asks for a file.
    f.answerFiles({QString::fromStdString(f.file("template").string())});
    test::runTask(page().exportTemplate());
    ASSERT_EQ(f.fileRequests().size(), 1u);
    EXPECT_EQ(f.fileRequests()[0].title, "Save customer list template");
    EXPECT_EQ(f.fileRequests()[0].suggestedName, "corvanstel_customer_template.csv");
    EXPECT_EQ(readCustomerFile(f.file("template.csv")), CustomerCsvService::templateCsv());
    EXPECT_EQ(f.lastMessage(), "Customer list template saved.");
    EXPECT_EQ(test::visibleSnack(&page()), "Customer list template saved.");

    // The test never creates this folder, so the file cannot be opened for writing. Only the start
    // of the message is compared, as the rest carries the reason for the failure.
    f.answerFiles({QString::fromStdString(f.file("missing-folder/x.csv").string())});
    test::runTask(page().exportTemplate());
    EXPECT_TRUE(f.lastMessage().startsWith("Customer template export failed: ")) << f.lastMessage().toStdString();
}

TEST_F(CustomersPageTest, ExportHoldsExactlyTheShownCustomersInTheirOrder) {
    // Leaves Ama and Kofi shown, so a file that held the whole book would include Yaa and fail the
    // comparison below.
    search("example");
    f.answerFiles({QString::fromStdString(f.file("shown.CSV").string())});
    test::runTask(page().exportCustomers());
    ASSERT_EQ(f.fileRequests().size(), 1u);
    EXPECT_EQ(f.fileRequests()[0].title, "Export customer list");
    // The time in the suggested name has dashes in place of colons, which Windows does not allow
    // in file names.
    EXPECT_EQ(f.fileRequests()[0].suggestedName, "corvanstel_customers_2024-03-01T09-00-00-000.csv");
    const std::string written = readCustomerFile(f.file("shown.CSV"));
    const auto ama = *f.book().customerById("c-ama");
    const auto kofi = *f.book().customerById("c-kofi");
    // The expected text is built from the customers in directory order, Ama before Kofi, so both
    // the choice of customers and their order are compared in one step.
    EXPECT_EQ(written, CustomerCsvService::exportCustomers({ama, kofi}));
    EXPECT_EQ(f.lastMessage(), "Customer list exported.");
    // This part runs just where LibreOffice is found. It opens the exported text as a spreadsheet
    // and compares the cells, which would reveal a phone number read as a number and stripped of
    // its leading zero.
    if (!test::libreOfficeProgram().empty()) {
        EXPECT_EQ(test::cellDifferences(written, test::cellsAsSpreadsheetReadsThem({written}).at(0)),
                  std::vector<std::string>{});
    }
    // Nothing shown: nothing to export, and no dialog asked.
    search("zzz");
    test::runTask(page().exportCustomers());
    EXPECT_EQ(f.fileRequests().size(), 1u);
}

TEST_F(CustomersPageTest, AnOversizedImportIsRefusedAndOneOfExactlyFiveMegabytesIsRead) {
    const std::string row = "\"Esi Ofori\",\"0209 111 222\",\"\",\"\",\"\"\n";
    // One valid row followed by six million newlines takes the file past the limit of 5,242,880
    // bytes. The content could be imported, so the size alone causes the refusal.
    writeCustomerFile(f.file("big.csv"), customerCsvHeader() + row + std::string(6'000'000, '\n'));
    f.answerFiles({QString::fromStdString(f.file("big.csv").string())});
    test::runTask(page().importCustomers());
    EXPECT_EQ(f.lastMessage(),
              "Customer import file failed: FormatException: Customer list must be 5 MB or smaller.");
    EXPECT_EQ(f.book().customers().size(), 3u);
    // The file was asked for with an open dialog, not a save dialog.
    EXPECT_FALSE(f.fileRequests().back().save);

    const std::string head = customerCsvHeader() + row;
    // Newlines fill the file up to the limit exactly: the padding is the limit minus the bytes of
    // header and row. The import then reports one customer, so blank lines count neither as rows
    // nor as errors.
    writeCustomerFile(f.file("exact.csv"), head + std::string(CustomersPage::kMaxImportBytes - qint64(head.size()), '\n'));
    // 5 MB here means 5 x 1024 x 1024 bytes. Checking the size on disk makes sure the boundary
    // itself is tested, not a file a few bytes short of it.
    ASSERT_EQ(std::filesystem::file_size(f.file("exact.csv")), 5'242'880u);
    f.answerFiles({QString::fromStdString(f.file("exact.csv").string())});
    test::runTask(page().importCustomers());
    EXPECT_EQ(f.lastMessage(), "Imported 1 customer(s).");
    EXPECT_EQ(f.book().customers().size(), 4u);
}

TEST_F(CustomersPageTest, RowsWithErrorsShowEveryLineAndImportNothing) {
    // The first row has no name and the second a malformed email, so there are at least two errors
    // from separate lines.
    writeCustomerFile(f.file("bad.csv"), customerCsvHeader() + "\"\",\"0201\",\"\",\"\",\"\"\n" +
                                     "\"Ok Name\",\"\",\"not-an-email\",\"\",\"\"\n");
    // The expected lines come from the same parser the import relies on, so this test is about the
    // dialog showing them completely and in order, not about their wording.
    const auto expected = CustomerCsvService::parseCustomers(readCustomerFile(f.file("bad.csv"))).errors;
    ASSERT_GE(expected.size(), 2u);
    f.answerFiles({QString::fromStdString(f.file("bad.csv").string())});
    // The task is held instead of run to its end, because it waits while the error dialog is open.
    // The dialog is found and closed with Escape first, and the task can then finish.
    auto task = page().importCustomers();
    auto* dialog = test::waitForDialog<AppAdaptiveDialog>("customer-import-errors-dialog");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->semanticLabel(), "Customer import needs correction");
    QStringList lines;
    for (const auto& line : expected) lines << QString::fromStdString(line);
    EXPECT_EQ(dialog->findChild<QPlainTextEdit*>("customer-import-errors")->toPlainText(), lines.join('\n'));
    QTest::keyClick(test::focused(dialog), Qt::Key_Escape);
    test::runTask(std::move(task));
    EXPECT_FALSE(test::visibleDialog<AppAdaptiveDialog>("customer-import-errors-dialog"));
    // The count stays at three: one bad row holds back the whole file.
    EXPECT_EQ(f.book().customers().size(), 3u);
}

TEST_F(CustomersPageTest, ACleanImportSelectsTheFirstNewCustomerAndSaysHowMany) {
    // Zed comes first in the file but Abena sorts first in the directory, so selecting Zed proves
    // that the first new customer is taken in file order.
    writeCustomerFile(f.file("new.csv"), customerCsvHeader() + "\"Zed Quaye\",\"\",\"\",\"\",\"\"\n\"Abena Kyei\",\"\",\"\",\"\",\"\"\n");
    f.answerFiles({QString::fromStdString(f.file("new.csv").string())});
    test::runTask(page().importCustomers());
    EXPECT_EQ(f.lastMessage(), "Imported 2 customer(s).");
    EXPECT_EQ(test::visibleSnack(&page()), "Imported 2 customer(s).");
    ASSERT_TRUE(page().selectedCustomerId());
    EXPECT_EQ(f.book().customerById(*page().selectedCustomerId())->name, "Zed Quaye");
    // The customer the page has selected and the one shown as selected must be the same after the
    // rows have been replaced.
    EXPECT_EQ(page().shownSelectionId(), page().selectedCustomerId());
    EXPECT_EQ(f.shownIds().size(), 5u);
}

TEST_F(CustomersPageTest, WhileACommandRunsWritesArePausedOnScreenAndRefused) {
    // The busy flag is set behind the page, and changed is emitted by hand so that the buttons,
    // the notice and the rows take up the new state.
    f.internals().setBusy(true);
    emit f.controller().changed();
    const QString reason = "Customer action paused while another action finishes.";
    EXPECT_FALSE(page().newCustomerButton()->isEnabled());
    EXPECT_EQ(page().newCustomerButton()->toolTip(), reason);
    EXPECT_FALSE(page().importAction()->isEnabled());
    EXPECT_EQ(page().importAction()->text(), "Import paused");
    // The template stays available while writes are paused, since saving it changes no customer.
    EXPECT_TRUE(page().templateAction()->isEnabled());
    EXPECT_TRUE(page().pausedNotice()->isVisible());
    EXPECT_EQ(page().pausedNotice()->titleLabel()->text(), "Customer changes paused. " + reason);
    const QModelIndex actions = page().model()->index(0, CustomerDirectoryModel::actionsColumn);
    EXPECT_FALSE(actions.data(CustomerDirectoryModel::EditEnabledRole).toBool());
    EXPECT_EQ(actions.data(CustomerDirectoryModel::EditToolTipRole).toString(), "Edit paused: " + reason);

    // A click on the locked pencil opens nothing; the flows refuse with the reason.
    QTest::mouseClick(page().directory()->viewport(), Qt::LeftButton, {},
                      page().directory()->editActionRect(0).center());
    // Pending events are run first, so a dialog that opened late would be seen by the check that
    // there is none.
    test::settleEvents();
    EXPECT_FALSE(test::visibleDialog<CustomerEditorDialog>());
    // The flows are called directly here, past the disabled controls, to show that they check for
    // a running action themselves. An empty customer means a new one.
    test::runTask(page().editCustomer(std::nullopt));
    EXPECT_EQ(f.lastMessage(), reason);
    test::runTask(page().importCustomers());
    EXPECT_EQ(f.lastMessage(), reason);
    // The import is refused before it asks for a file.
    EXPECT_TRUE(f.fileRequests().empty());

    f.internals().setBusy(false);
    emit f.controller().changed();
    EXPECT_TRUE(page().newCustomerButton()->isEnabled());
    EXPECT_EQ(page().newCustomerButton()->toolTip(), "Create a customer contact");
    EXPECT_EQ(page().importAction()->text(), "Import customers");
    EXPECT_FALSE(page().pausedNotice()->isVisible());
}

TEST_F(CustomersPageTest, EditingACustomerAnotherTillRemovedOpensNoEditor) {
    // The copy is taken before the customer goes away, just as a row on screen still holds a
    // customer that another till has removed. The edit flow has to look the customer up again
    // instead of trusting what it was handed.
    const Customer kofi = *f.book().customerById("c-kofi");
    f.moveAway("c-kofi");
    test::runTask(page().editCustomer(kofi));
    EXPECT_EQ(f.lastMessage(), "Customer no longer exists.");
    EXPECT_FALSE(test::visibleDialog<CustomerEditorDialog>());
}

TEST_F(CustomersPageTest, TheEditorOpensOnTheRereadCustomerAndSeesAChangeByAnotherTill) {
    // The row still holds the old phone; the editor opens on what is stored now.
    Customer stored = *f.book().customerById("c-ama");
    stored.phone = "0277 000 001";
    // Written straight to the store without a changed signal, so the row on screen keeps the old
    // phone.
    f.internals().store->upsertCustomer(stored);
    // The pencil is drawn inside the cell and is no widget of its own, so the click goes to the
    // viewport at the centre of its rectangle. Row 0 is Ama.
    QTest::mouseClick(page().directory()->viewport(), Qt::LeftButton, {},
                      page().directory()->editActionRect(0).center());
    auto* editor = test::waitForDialog<CustomerEditorDialog>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->phoneField()->text(), "0277 000 001");

    // Another till saves meanwhile: this save is refused inside the editor.
    f.clock().advanceSeconds(5);
    Customer other = *f.book().customerById("c-ama");
    other.notes = "changed elsewhere";
    other.updatedAt = f.clock().now();
    f.internals().store->upsertCustomer(other);
    editor->nameField()->setText("Ama Mensah-Owusu");
    QTest::mouseClick(editor->submitButton(), Qt::LeftButton);
    EXPECT_EQ(editor->errorText(),
              "Customer changed while the editor was open. Refresh Customers before saving.");
    EXPECT_TRUE(editor->isVisible());
    // The refused editor stays open with what was typed, so the test closes it itself and lets the
    // remaining events run before the fixture is destroyed.
    editor->reject();
    test::settleEvents();
}

TEST_F(CustomersPageTest, NewCustomerByMouseIsSelectedOnceSaved) {
    QTest::mouseClick(page().newCustomerButton(), Qt::LeftButton);
    auto* editor = test::waitForDialog<CustomerEditorDialog>();
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor->nameField(), "Efua Sarpong");
    QTest::mouseClick(editor->submitButton(), Qt::LeftButton);
    // The save finishes after the click has returned, so the test waits for a selection to appear.
    // This relies on the page opening with nothing selected.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page().selectedCustomerId().has_value(); }));
    EXPECT_EQ(f.book().customerById(*page().selectedCustomerId())->name, "Efua Sarpong");
    EXPECT_EQ(f.shownIds().size(), 4u);
}

TEST_F(CustomersPageTest, KeyboardSelectsViewsAndEditsRows) {
    page().directory()->setFocus();
    // One step down from the first row reaches Kofi in row 1. Return then opens the details of the
    // selected customer.
    QTest::keyClick(page().directory(), Qt::Key_Down);
    EXPECT_EQ(page().selectedCustomerId(), "c-kofi");
    QTest::keyClick(page().directory(), Qt::Key_Return);
    auto* details = test::waitForDialog<CustomerDetailsDialog>();
    ASSERT_TRUE(details);
    EXPECT_TRUE(details->isVisible());
    QTest::keyClick(test::focused(details), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([] { return !test::visibleDialog<CustomerDetailsDialog>(); }));

    // The dialog had taken over as the active window, and a widget receives keyboard focus only
    // inside the active one. Without this line the shortcut below might not reach the directory.
    QApplication::setActiveWindow(page().window());
    page().directory()->setFocus();
    QTest::keyClick(page().directory(), Qt::Key_E, Qt::ControlModifier);
    auto* editor = test::waitForDialog<CustomerEditorDialog>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->nameField()->text(), "kofi Boateng");
    editor->reject();
    test::settleEvents();
}

TEST_F(CustomersPageTest, EveryControlIsNamed) {
    EXPECT_EQ(page().searchField()->accessibleName(), "Search customers");
    EXPECT_EQ(page().searchField()->placeholderText(), "Name, phone, or email");
    EXPECT_EQ(page().filesButton()->toolTip(), "Customer file actions");
    for (QWidget* widget : page().findChildren<QWidget*>()) {
        // Hidden widgets and those that cannot take focus are skipped, as the keyboard never stops
        // on them. For the rest, an accessible name is required, though a button may rely on its
        // text.
        if (!widget->isVisible() || widget->focusPolicy() == Qt::NoFocus) continue;
        auto* button = qobject_cast<QAbstractButton*>(widget);
        const bool named = !widget->accessibleName().isEmpty() || (button && !button->text().isEmpty());
        EXPECT_TRUE(named) << widget->metaObject()->className() << " " << widget->objectName().toStdString();
    }
    const QModelIndex actions = page().model()->index(0, CustomerDirectoryModel::actionsColumn);
    // Both actions are drawn in one cell, so a screen reader learns of them through the text of
    // that cell.
    EXPECT_EQ(actions.data(Qt::AccessibleTextRole).toString(), "View customer, Edit customer");
}

// --- A shop with more customers than the page reads on the UI thread ------------------------------------------
// The customers are read, and their rows made, on a worker while the page says it is loading, with the order, keys
// and figures of the read on the UI thread; an answer queued for a page that is gone is never delivered.

constexpr std::int64_t kCustomers = CustomerBook::kCustomersReadInline + 1;

class CustomersPageWorkerTest : public ::testing::Test {
protected:
    // Unlike the fixture above, no page is opened up front: each test first stores its customers
    // and then opens one. The page uses the controller of the fixture, so it has to be destroyed
    // first, which holds for a page that is local to a test.
    std::unique_ptr<CustomersPage> newPage() { return test::newShownPage<CustomersPage>(f.controller(), nullptr); }

    test::CustomersPageFixture f;
};

TEST_F(CustomersPageWorkerTest, ManyCustomersAreReadOnTheWorkerWithTheRowsOfTheInlineRead) {
    const Customer ama = f.creditCustomer("c-ama", "Ama Mensah");
    const Customer kofi = f.creditCustomer("c-kofi", "kofi Boateng", 0);
    f.namedSale("s-ama-1", ama.id, ama.name);
    f.refund("r-ama-1", f.namedSale("s-ama-2", ama.id, ama.name), 1);
    // This sale has no customer id. It still counts for Kofi, because names are matched without
    // regard to case or surrounding spaces.
    f.namedSale("s-kofi-by-name", std::nullopt, " KOFI BOATENG ");
    // The two customers above are part of the total, which ends up one over the inline limit.
    f.storeManyCustomers(kCustomers - 2);

    const auto page = newPage();
    // Checked right after opening, before the worker's answer has been delivered.
    EXPECT_TRUE(page->isLoading());
    EXPECT_TRUE(page->emptyState()->isBusy());
    EXPECT_EQ(page->emptyState()->titleLabel()->text(), "Loading customers");
    EXPECT_EQ(page->header()->titleLabel()->text(), "Customers");  // no count before the count is read
    ASSERT_TRUE(test::workerAnswered(*page));
    EXPECT_FALSE(page->figuresLoading());
    EXPECT_FALSE(page->emptyState()->isBusy());
    EXPECT_EQ(page->header()->titleLabel()->text(), QString("Customers (%1)").arg(kCustomers));

    // The same book read on this thread is the reference for the order, the search keys and the
    // figures that the worker produced.
    const std::vector<Customer> inlineRead = f.book().customers();
    const std::map<std::string, CustomerReceiptSummary> figures = f.book().customerReceiptSummaries(inlineRead);
    ASSERT_EQ(page->model()->rowCount(), static_cast<int>(inlineRead.size()));
    for (int i = 0; i < page->model()->rowCount(); ++i) {
        const CustomerDirectoryRow& row = page->model()->rowAt(i);
        ASSERT_EQ(row.customer.id, inlineRead[static_cast<std::size_t>(i)].id) << i;
        EXPECT_EQ(row.searchKey, customerSearchKey(inlineRead[static_cast<std::size_t>(i)])) << row.customer.id;
        const auto summary = figures.find(row.customer.id);
        // A customer without receipts may be absent from the map, and the row must then hold the
        // default figures.
        const CustomerReceiptSummary expected = summary == figures.end() ? CustomerReceiptSummary{} : summary->second;
        EXPECT_EQ((CustomerReceiptSummary{.receipts = row.receipts, .netSpend = row.netSpend}), expected)
            << row.customer.id;
    }
    // Two sales and one refund make three receipts, so a refund counts as a receipt of its own.
    EXPECT_EQ(figures.at(ama.id).receipts, 3);
    EXPECT_EQ(figures.at(kofi.id).receipts, 1);

    // A search filters what was read, with no new read.
    QTest::keyClicks(page->searchField(), "boateng");
    EXPECT_FALSE(page->isLoading());
    ASSERT_EQ(page->model()->rowCount(), 1);
    EXPECT_EQ(page->model()->rowAt(0).customer.id, kofi.id);
}

// A history longer than the page reads on the UI thread: the rows first, the figures of their read after, in place;
// a page closed while either read runs or with either answer queued leaves no connection (nor memory) behind.
TEST_F(CustomersPageWorkerTest, ALongHistorysFiguresFollowTheRowsAndAPageClosedAtAnyPointLeavesNothing) {
    const Customer ama = f.creditCustomer("c-ama", "Ama Mensah");
    f.namedSale("s-ama", ama.id, ama.name);
    constexpr int kAmaReceipts = 5'001;  // more than the book reads on the UI thread
    // The original receipt plus 5,000 copies gives 5,001.
    f.storeCopiesOfReceipt("s-ama", kAmaReceipts - 1);
    f.storeManyCustomers(kCustomers);

    for (const bool closedWithFiguresQueued : {false, true}) {
        SCOPED_TRACE(closedWithFiguresQueued ? "figures queued" : "figures being read");
        const int beforeRows = SnapshotWorker::queuedAnswers();
        auto page = newPage();
        test::awaitQueuedAnswer(beforeRows);
        // Counted before the rows are delivered, so a figures answer queued during the delivery
        // still registers as new.
        const int beforeFigures = SnapshotWorker::queuedAnswers();
        // Delivers just the queued calls addressed to this page. Running the whole event loop
        // could bring the figures too, and the state between the two answers would be missed.
        QCoreApplication::sendPostedEvents(page.get(), QEvent::MetaCall);  // the rows only
        ASSERT_FALSE(page->isLoading());
        ASSERT_TRUE(page->figuresLoading());
        EXPECT_TRUE(page->model()->figuresPending());
        EXPECT_EQ(page->model()->index(0, CustomerDirectoryModel::receiptsColumn).data().toString(), "\u2026");
        if (closedWithFiguresQueued) test::awaitQueuedAnswer(beforeFigures);
        // Destroys the page in the state under test: with the figures still being read in the
        // first round, with their answer waiting in the queue in the second.
        page.reset();
        QCoreApplication::processEvents();
        EXPECT_EQ(SnapshotConnection::openConnections(), 0);
    }

    const auto page = newPage();
    ASSERT_TRUE(test::workerAnswered(*page));
    // The first wait covers the rows; the figures arrive in a second answer and need a wait of
    // their own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->figuresLoading(); }, test::kWorkerWaitMs));
    EXPECT_FALSE(page->model()->figuresPending());
    EXPECT_EQ(page->model()->rowCount(), kCustomers + 1);
    const std::optional<int> amaRow = page->model()->rowOfCustomer(ama.id);
    ASSERT_TRUE(amaRow);
    EXPECT_EQ(page->model()->rowAt(*amaRow).receipts, kAmaReceipts);
    // Each receipt is worth 10, so the total is 50,010. Whole amounts of this size are exact in a
    // double, which allows a plain comparison.
    EXPECT_EQ(page->model()->rowAt(*amaRow).netSpend, 10.0 * kAmaReceipts);
    const QModelIndex spend = page->model()->index(*amaRow, CustomerDirectoryModel::netSpendColumn);
    EXPECT_EQ(spend.data().toString(), customerMoneyText(10.0 * kAmaReceipts));
}

TEST_F(CustomersPageWorkerTest, AnAnswerQueuedForAGonePageIsNeverDelivered) {
    f.storeManyCustomers(kCustomers);
    // The helper gets a way to make pages, not a finished one, because it needs one to close
    // during its read and another to open afterwards. The full row count shows that the second
    // page got a complete answer of its own.
    const auto again = test::reopenedAfterClosingWhileReading([this] { return newPage(); });
    ASSERT_FALSE(again->isLoading());
    EXPECT_EQ(again->model()->rowCount(), kCustomers);
}

}  // namespace
}  // namespace pos
