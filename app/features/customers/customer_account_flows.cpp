// The customers page's flows behind a customer's account: details, receivable payments and statements.
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <algorithm>

#include "core_domain/errors.h"
#include "core_domain/services/receipt_numbers.h"
#include "core_domain/value_objects/date_time_text.h"
#include "design_system/components/await_dialog.h"
#include "features/customers/customer_details_dialog.h"
#include "features/customers/customer_directory_model.h"
#include "features/customers/customer_payment_dialog.h"
#include "features/customers/customers_page.h"
#include "features/reporting/report_range.h"
#include "providers/command_guard.h"
#include "providers/customers/customer_book.h"
#include "providers/demo_pos_controller.h"
#include "providers/sign_in/sign_in.h"
#include "reports/customer_receivable_statement_service.h"

namespace pos {

namespace {

// The flows that report a failure themselves put their own prefix in front of this text, so the
// wording of the error comes from CommandGuard alone.
QString accountFailureText(const std::exception& error) {
    return QString::fromStdString(CommandGuard::errorText(error));
}

}  // namespace

// Builds a file name only as a suggestion for the chooser: the path the user picks is what gets
// written. The time stamp after the id sets exports of the same customer at different times apart.
QString CustomersPage::suggestedStatementName(const std::string& customerId, const DateTime& now) {
    QString id = QString::fromStdString(customerId);
    // Everything but ASCII letters, digits, underscore and hyphen becomes an underscore, so an id
    // cannot bring a path separator into the name: "shop:1/c 7" turns into "shop_1_c_7". An id of
    // 48 characters or fewer is then kept whole.
    id.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
    // Ids nest the shop's scope first: their end is what tells one customer from another.
    return QStringLiteral("customer_statement_") + id.right(48) + QLatin1Char('_') +
           QString::fromStdString(report_range::fileTimeStamp(now)) + QStringLiteral(".csv");
}

// Gathers all figures first, opens the dialog on them, waits for its single answer and runs the
// matching flow. The customer comes by value because a coroutine outlives the call that started
// it, and a reference could dangle after the first suspension.
QCoro::Task<void> CustomersPage::showCustomerDetails(Customer requested) {
    const std::optional<Customer> customer = reread(requested.id);
    if (!customer) {
        showCustomerMessage(QStringLiteral("Customer no longer exists."));
        co_return;
    }
    CustomerBook& book = _controller.customerBook();
    CustomerDetailsInput input{.customer = *customer};
    try {
        // The four reads share one try, so a failure in one of them means no dialog at all. Net
        // spend is worked out from the history just fetched, which keeps it in step with the
        // receipts listed below it.
        input.history = book.purchaseHistoryForCustomer(*customer);
        input.netSpend = CustomerBook::customerNetSpend(input.history);
        input.outstandingMinor = book.customerOutstandingMinor(*customer);
        input.creditRemainingMinor = book.customerCreditRemainingMinor(*customer);
        input.statement = book.customerReceivableStatement(*customer);
    } catch (const std::exception& error) {
        // Receivable records that do not add up: say so rather than open a dialog that hides it.
        showCustomerMessage(QStringLiteral("Customer statement failed: ") + accountFailureText(error));
        co_return;
    }
    input.writeBlockedReason = writeBlockedReason();
    input.mayUseReports = _controller.signIn().hasPermission(StaffPermission::reports);
    // The page can be destroyed while the dialog is open. A QPointer then turns null, whereas a
    // plain this would dangle.
    const QPointer<CustomersPage> self(this);
    auto* dialog = new CustomerDetailsDialog(window(), std::move(input));
    const CustomerDetailsAction action = co_await awaitDialogAnswer(dialog);
    // The pointer is tested first because isStillShown() is itself a call on the page. Nothing
    // after an await may touch a member before this check.
    if (!self || !isStillShown()) co_return;
    // The follow-up flows get the customer as reread before the dialog opened, not the argument.
    // Once the chosen flow ends this one ends too; the dialog is not opened again.
    switch (action) {
        case CustomerDetailsAction::statementCsv: {
            QCoro::Task<void> next = exportCustomerReceivableStatement(*customer);
            co_await std::move(next);
            break;
        }
        case CustomerDetailsAction::printStatement:
        {
            QCoro::Task<void> next = printCustomerReceivableStatement(*customer);
            co_await std::move(next);
            break;
        }
        case CustomerDetailsAction::useForSale:
            attachCustomerToSale(*customer);
            break;
        case CustomerDetailsAction::recordPayment:
        {
            QCoro::Task<void> next = recordCustomerReceivablePayment(*customer);
            co_await std::move(next);
            break;
        }
        case CustomerDetailsAction::edit:
        {
            QCoro::Task<void> next = editCustomer(*customer);
            co_await std::move(next);
            break;
        }
        case CustomerDetailsAction::none:
            break;
    }
}

// Collects the customer's unpaid sales, settles on one of them, asks for the payment and hands it
// to the book. One run records a payment against one sale.
QCoro::Task<void> CustomersPage::recordCustomerReceivablePayment(Customer customer) {
    CustomerBook& book = _controller.customerBook();
    // This customer's receipts by the customer index: the whole history of a shop may hold a million.
    std::vector<Sale> open;
    for (const Sale& sale : book.purchaseHistoryForCustomer(customer)) {
        // Entries that point back to an original sale are skipped, as are sales with nothing left
        // to pay. The list holds copies, so it stays valid across the awaits below.
        if (!sale.originalSaleId && book.customerOutstandingMinorForSale(sale) > 0) open.push_back(sale);
    }
    // Oldest sale first, and the stable sort keeps the history's order for sales with the same
    // time.
    std::stable_sort(open.begin(), open.end(), [](const Sale& a, const Sale& b) { return a.createdAt < b.createdAt; });
    if (open.empty()) {
        showCustomerMessage(QStringLiteral("This customer has no outstanding credit sale."));
        co_return;
    }
    const QPointer<CustomersPage> self(this);
    std::optional<Sale> chosen;
    // With a single unpaid sale there is nothing to choose, so the payment dialog follows at once.
    if (open.size() == 1) {
        chosen = open.front();
    } else {
        std::vector<CreditReceiptChoice> choices;
        for (const Sale& sale : open) {
            choices.push_back({.saleId = sale.id,
                               .receiptNumber = QString::fromStdString(receiptNumberForSale(sale)),
                               .subtitle = QString::fromStdString(book.customerReceivableAgingLabel(sale)) + QStringLiteral(" \u2022 ") +
                                           QString::fromStdString(formatDateTime(sale.createdAt.toLocal())),
                               .outstandingMinor = book.customerOutstandingMinorForSale(sale)});
        }
        auto* chooser = new CreditReceiptChooserDialog(window(), std::move(choices));
        const std::optional<std::string> saleId = co_await awaitDialogAnswer(chooser);
        // The chooser returns only an id, which is matched back to the copies. Dismissing it
        // leaves chosen empty, and the check below ends the flow.
        if (saleId) {
            for (const Sale& sale : open) {
                if (sale.id == *saleId) chosen = sale;
            }
        }
    }
    if (!self || !chosen || !isStillShown()) co_return;
    // Read again here, because time may have passed in the chooser since the list was built.
    const std::int64_t outstanding = _controller.customerBook().customerOutstandingMinorForSale(*chosen);
    auto* dialog = new CustomerPaymentDialog(window(), QString::fromStdString(customer.name),
                                             QString::fromStdString(receiptNumberForSale(*chosen)), outstanding);
    const std::optional<CustomerPaymentInput> input = co_await awaitDialogAnswer(dialog);
    if (!self || !input || !isStillShown()) co_return;
    // While another command runs the command refuses and says so in the status line; never show an older status.
    CustomerPaymentRequest request{.saleId = chosen->id,
                                   .method = input->method,
                                   .amount = input->amount,
                                   .reference = input->reference,
                                   .note = input->note};
    QCoro::Task<bool> recording = _controller.customerBook().recordCustomerPayment(std::move(request));
    co_await std::move(recording);
    if (!self || !isStillShown()) co_return;
    // The awaited bool is not looked at: the status message is shown whichever way the command
    // ended.
    showCustomerMessage(QString::fromStdString(_controller.statusMessage()));
}

// Without the reports permission, or while the controller is busy, this returns without a message.
QCoro::Task<void> CustomersPage::printCustomerReceivableStatement(Customer customer) {
    if (!_controller.signIn().hasPermission(StaffPermission::reports) || _controller.isBusy()) co_return;
    const QPointer<CustomersPage> self(this);
    QCoro::Task<bool> printing = _controller.customerBook().printCustomerReceivableStatement(std::move(customer));
    co_await std::move(printing);
    if (!self || !isStillShown()) co_return;
    showCustomerMessage(QString::fromStdString(_controller.statusMessage()));
}

// The order matters: build the statement, get leave to export, ask for a path, write, then record.
// The statement is built before the chooser opens, so the file shows the balances of that moment.
QCoro::Task<void> CustomersPage::exportCustomerReceivableStatement(Customer requested) {
    if (!_controller.signIn().hasPermission(StaffPermission::reports) || _controller.isBusy()) co_return;
    const QPointer<CustomersPage> self(this);
    const QString failed = QStringLiteral("Customer statement export failed: ");
    std::optional<Customer> customer;
    CustomerReceivableStatement statement;
    try {
        customer = reread(requested.id);
        // Thrown so that a vanished customer is reported by the same catch, with the same prefix,
        // as a statement that cannot be built.
        if (!customer) throw StateError("Customer no longer exists.");
        statement = _controller.customerBook().customerReceivableStatement(*customer);
    } catch (const std::exception& error) {
        showCustomerMessage(failed + accountFailureText(error));
        co_return;
    }
    // The permission is checked (and a refusal audited) before anything is written to disk.
    if (!_controller.customerBook().beginCustomerReceivableStatementExport()) {
        showCustomerMessage(QString::fromStdString(_controller.statusMessage()));
        co_return;
    }
    const FileRequest request{.title = QStringLiteral("Export customer receivable statement"),
                              .suggestedName = suggestedStatementName(customer->id, _controller.clock().now())};
    const QString chosen = co_await _chooseFile(request);
    // A path that is empty or only spaces counts as a cancelled choice, and nothing is written.
    if (!self || chosen.trimmed().isEmpty() || !isStillShown()) co_return;
    const QString path = withCustomerCsvExtension(chosen);
    try {
        const std::string csv = CustomerReceivableStatementService::toCsv(statement);
        // The file comes before the record, and both get the same text. If writing throws, the
        // inner try is never entered and no file is removed; if recording throws, the file is
        // deleted so that no export stays behind unrecorded.
        writeTextFile(path, csv);
        try {
            _controller.customerBook().recordCustomerReceivableStatementExport(*customer, statement, csv);
        } catch (...) {
            QFile::remove(path);  // a failed delete is ignored: the recording's failure is what gets reported
            throw;
        }
    } catch (const std::exception& error) {
        if (self && isStillShown()) showCustomerMessage(failed + accountFailureText(error));
        co_return;
    }
    if (self && isStillShown()) showCustomerMessage(QStringLiteral("Customer receivable statement exported."));
}

}  // namespace pos
