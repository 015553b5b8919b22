// Writes the customers page and its details, chooser and payment dialogs at three window sizes in the light and
// dark themes when POS_SCREENSHOT_DIR names a folder; otherwise it only checks that they fit and are announced.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

#include "core_domain/services/receipt_numbers.h"
#include "design_system/components/app_switch.h"
#include "design_system/components/operational_state_view.h"
#include "design_system/theme/theme_scope.h"
#include "features/customer_editor/customer_editor_dialog.h"
#include "features/customers/customer_details_dialog.h"
#include "features/customers/customer_directory_view.h"
#include "features/customers/customer_payment_dialog.h"
#include "features/customers/tests/customers_page_fixture.h"
#include "tests/widget_probe.h"
#include "tests/worker_page_waits.h"

namespace pos {
namespace {

// A new customer with credit on, submitted once unless `limit` is empty.
QDialog* customerEditor(QWidget* host, CustomerBook& book, const QString& name, const QString& limit) {
    // The dialog is handed back as a raw pointer with the host as its parent. The save callback
    // holds a reference to the book, so the book must outlive the dialog.
    auto* dialog = new CustomerEditorDialog(
        host, std::nullopt, true, [&book](const CustomerDraft& draft) { return book.upsertCustomer(draft, {}); });
    dialog->creditSwitch()->setChecked(true);
    dialog->nameField()->setText(name);
    // Without a limit the dialog is returned untouched by a submit, which gives the plain form
    // with no errors showing.
    if (limit.isEmpty()) return dialog;
    dialog->creditLimitField()->setText(limit);
    dialog->creditTermsField()->setText("30");
    dialog->submit();
    return dialog;
}

TEST(CustomersScreenshots, PageAndDialogsAtThreeSizesTwoThemes) {
    test::CustomersPageFixture f;
    // A long double-barrelled name puts the most strain on the columns and dialog titles that have
    // to fit.
    const Customer ama = f.creditCustomer("ama", "Adwoa Boatemaa Owusu-Ansah");
    f.addCustomer("kofi", [](Customer& c) {
        c.name = "Kofi Mensah";
        c.phone = "0244 123 456";
        c.email = "kofi.mensah@example.com";
        c.address = "House 12, Ring Road East, Osu, Accra";
        c.notes = "Collects on Fridays.";
    });
    f.addCustomer("yaa", [](Customer& c) { c.name = "yaa asantewaa"; });
    // Fourteen more customers fill the directory. Counting from 100 to 113 keeps the numbers at
    // three digits, so sorting by name also sorts them by number.
    for (int i = 0; i < 14; ++i) {
        f.addCustomer("extra-" + std::to_string(i), [i](Customer& c) {
            c.name = "Customer " + std::to_string(100 + i);
            c.phone = "020 555 0" + std::to_string(100 + i);
        });
    }
    // Two credit sales of different size give the chooser two receipts to offer, and the cash sale
    // with its refund puts other kinds of entry in the history.
    const Sale older = f.creditSale("credit-a", ama, 12, 120);
    const Sale newer = f.creditSale("credit-b", ama, 4, 40);
    const Sale cash = f.namedSale("cash-1", "ama", ama.name);
    f.refund("refund-1", cash, 1);
    f.openPage();
    // A selection is made so that the pictures also show a highlighted row.
    f.page().selectCustomer("kofi");
    CustomersPage& page = f.page();

    test::atTillSizes(page, [&](QSize size, bool dark) {
        EXPECT_TRUE(page.directory()->isVisible());
        // The customer column must keep a usable width even in the smallest window, where the
        // other columns compete for the space.
        EXPECT_GT(page.directory()->horizontalHeader()->sectionSize(0), 120) << size.width();
        test::saveShot(page, "customers_page", size, dark);
    });

    CustomerBook& book = f.book();
    // Reads the book each time it is called, so each details dialog gets its own complete input
    // and none depends on one that has been closed.
    const auto detailsInput = [&] {
        return CustomerDetailsInput{.customer = *book.customerById("ama"),
                                    .history = book.purchaseHistoryForCustomer(ama),
                                    .netSpend = CustomerBook::customerNetSpend(book.purchaseHistoryForCustomer(ama)),
                                    .outstandingMinor = book.customerOutstandingMinor(ama),
                                    .creditRemainingMinor = book.customerCreditRemainingMinor(ama),
                                    .statement = book.customerReceivableStatement(ama),
                                    .mayUseReports = true};
    };
    // The list holds functions that make a dialog for a given host, not finished dialogs, so a
    // fresh one can be built whenever a picture needs it. They capture by reference and must be
    // used while the locals of this test exist.
    const std::vector<std::pair<QString, test::DialogMaker>> dialogs{
        {"customer_details",
         [&](QWidget* host) -> QDialog* { return new CustomerDetailsDialog(host, detailsInput()); }},
        {"customer_credit_chooser",
         [&](QWidget* host) -> QDialog* {
             std::vector<CreditReceiptChoice> choices;
             for (const Sale& sale : {older, newer}) {
                 choices.push_back({.saleId = sale.id,
                                    .receiptNumber = QString::fromStdString(receiptNumberForSale(sale)),
                                    .subtitle = QString::fromStdString(book.customerReceivableAgingLabel(sale)) +
                                                " \u2022 01/03/2024 09:00",
                                    .outstandingMinor = book.customerOutstandingMinorForSale(sale)});
             }
             return new CreditReceiptChooserDialog(host, std::move(choices));
         }},
        {"customer_payment",
         [&](QWidget* host) -> QDialog* {
             // Amounts are passed in minor units: 12000 is the 120.00 of the older credit sale.
             // The dialog is submitted with a method chosen and nothing typed, so the picture
             // shows its state after that attempt.
             auto* d = new CustomerPaymentDialog(host, QString::fromStdString(ama.name),
                                                 QString::fromStdString(receiptNumberForSale(older)), 12000);
             d->chooseMethod(CustomerPaymentMethod::mobileMoney);
             d->submit();
             return d;
         }},
        {"customer_editor", [&](QWidget* host) -> QDialog* { return customerEditor(host, book, {}, {}); }},
        {"customer_editor_name_error",
         [&](QWidget* host) -> QDialog* { return customerEditor(host, book, {}, "250"); }},
        {"customer_editor_refused",
         [&](QWidget* host) -> QDialog* { return customerEditor(host, book, "Kojo Ablorh", "0"); }},
    };
    test::shootDialogsOverPage(page, dialogs);
}

// Above the count read on the UI thread the page says it is loading until its worker answers: a new page for each
// size and theme, grabbed before it takes any event (which could bring the answer).
TEST(CustomersScreenshots, LoadingAtThreeSizesTwoThemes) {
    test::CustomersPageFixture f;
    // One customer above the inline limit is enough to send the read to the worker.
    f.storeManyCustomers(CustomerBook::kCustomersReadInline + 1);
    for (const bool dark : {false, true}) {
        for (const QSize size : {QSize(1366, 768), QSize(1920, 1080), QSize(1024, 600)}) {
            const std::string label = std::to_string(size.width()) + (dark ? " dark" : " light");
            // A page shows its loading state just once, so the two themes and three sizes need six
            // pages.
            auto page = std::make_unique<CustomersPage>(f.controller(), nullptr);
            applyTheme(page.get(), dark ? AppTheme::dark() : AppTheme::light());
            page->resize(size);
            page->show();
            // Stops before a picture is taken if the page is no longer loading, as it would then
            // be saved under the wrong name.
            ASSERT_TRUE(page->isLoading()) << label;
            EXPECT_EQ(page->emptyState()->titleLabel()->text(), "Loading customers");
            test::expectTextFits(*page, "customers loading " + label);
            test::saveShotAsIs(*page, QStringLiteral("customers_loading"), size, dark);
            // Waiting for the answer proves that loading ends, and it keeps the read of this page
            // from running on into the next round.
            ASSERT_TRUE(test::workerAnswered(*page)) << label;
        }
    }
}

}  // namespace
}  // namespace pos
