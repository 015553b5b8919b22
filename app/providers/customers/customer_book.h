#pragma once

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/cash_movement.h"
#include "core_domain/entities/customer.h"
#include "core_domain/entities/customer_payment.h"
#include "core_domain/entities/sale.h"
#include "core_domain/entities/session_record.h"
#include "core_domain/entities/user_account.h"
#include "core_domain/enums/customer_payment_method.h"
#include "core_domain/value_objects/date_time.h"
#include "inventory/customer_csv_service.h"
#include "reports/customer_receivable_statement.h"

class QObject;

namespace SQLite {
class Database;
}

namespace pos {

class ControllerContext;
struct CustomerReceiptGroup;
struct ScopeFilter;
class SnapshotWorker;
class ReceiptPrinter;

// A customer as typed in an editor: the fields a save may change.
struct CustomerDraft {
    std::string name{};
    std::optional<std::string> phone{};
    std::optional<std::string> email{};
    std::optional<std::string> address{};
    std::optional<std::string> notes{};
    bool creditEnabled = false;
    double creditLimitAmount = 0;  // major units
    std::optional<int> creditTermsDays{};
};

// Which stored customer a save edits, and the version the editor opened; no id (or a blank one) creates.
struct CustomerEditTarget {
    std::optional<std::string> id{};
    std::optional<DateTime> expectedUpdatedAt{};
};

// The saved customer, or the error text of the refusal ("Bad state: " and the sentence for a refused check).
struct CustomerSaveOutcome {
    std::optional<Customer> customer{};
    std::string failure{};
};

// One settlement as the payment dialog hands it over.
// What the customers directory shows of a customer's receipts: how many, and their totals with their signs.
struct CustomerReceiptSummary {
    int receipts = 0;
    double netSpend = 0;
    bool operator==(const CustomerReceiptSummary&) const = default;
};

// The customers page's read of a shop with many customers, made on a worker: the visible customers in customers()'
// order and, unless the history holds many receipts naming a customer (hasManyCustomerReceipts), their receipt
// summaries from the same read.
struct CustomerDirectorySnapshot {
    std::vector<Customer> customers;
    std::optional<std::map<std::string, CustomerReceiptSummary>> summaries;
};

struct CustomerPaymentRequest {
    std::string saleId{};
    CustomerPaymentMethod method = CustomerPaymentMethod::cash;
    double amount = 0;  // major units
    std::optional<std::string> reference{};
    std::optional<std::string> note{};
};

// The customers this register sees, for the sell screen's picker, the credit checks and the customers page: those
// of the sync context's tenant, store and branch that are shared (no device) or belong to this device. Every read
// queries the store afresh; a missing customer reads as none and is never an error. Saving creates or edits one
// customer; payments settle credit sales; statements are built, printed and their exports audited; a parsed
// customer list is imported whole or not at all. Receivable figures are integer minor units.
class CustomerBook {
public:
    using ReceiptPrinterSource = std::function<std::unique_ptr<ReceiptPrinter>()>;

    static constexpr std::size_t kSearchLimit = 20;
    // Up to this many customers are read on the UI thread; the customers page reads more on a worker.
    static constexpr std::int64_t kCustomersReadInline = 500;
    static constexpr int kMaxCreditTermsDays = 3650;

    explicit CustomerBook(ControllerContext& context) : _context(context) {}

    // By lower-cased name, ties by id.
    std::vector<Customer> customers() const;
    // customers() as a read on another connection (a page reader's), holding nothing of the book.
    std::function<std::vector<Customer>(SQLite::Database&)> customersReader() const;
    // Whether the shop holds more customers than customers() reads within a frame or so.
    bool hasManyCustomers() const;
    // customers() on a worker (SnapshotWorker), with the receipt summaries when they are few: `build` gets them
    // there, and what it returns is called on `context`'s thread. None once the controller is disposed.
    using DirectoryBuild = std::function<std::function<void()>(CustomerDirectorySnapshot)>;
    std::unique_ptr<SnapshotWorker> startCustomerDirectory(QObject* context, DirectoryBuild build,
                                                           std::function<void()> failed) const;
    // The first 20 of customers() whose name, else phone, else e-mail contains the trimmed, lower-cased query; a
    // blank query keeps everyone.
    std::vector<Customer> findCustomers(const std::string& query) const;
    std::optional<Customer> customerById(const std::string& id) const;
    std::int64_t customerOutstandingMinor(const Customer& customer) const;

    // Creates or edits a customer with its "customer" sync task and audit event, synchronously and without
    // raising the busy flag. Contact details are anyone's to keep; turning credit on, or changing a stored
    // customer's credit switch, limit or terms, needs a manager. A refusal writes nothing and leaves the status
    // line as it was (except the busy refusal); a save sets "Customer created: <name>" or "Customer updated: ".
    CustomerSaveOutcome upsertCustomer(const CustomerDraft& draft, const CustomerEditTarget& target = {});

    // --- Balances and histories (customer_history.cpp) --------------------------------------------------------
    std::int64_t customerOutstandingMinorForSale(const Sale& sale) const;
    // The limit less what is owed, never below 0; 0 with credit off.
    std::int64_t customerCreditRemainingMinor(const Customer& customer) const;
    // Receipt totals with their signs; what rounds below half a pesewa is 0.
    static double customerNetSpend(const std::vector<Sale>& sales);
    // Every visible customer's receipts of the whole history: by customer id, else by a name that only one
    // visible customer bears (trimmed, any case). Newest first, ties by sale id descending.
    std::map<std::string, std::vector<Sale>> customerPurchaseHistoryById() const;
    // Each of the given visible customers' receipt count and net spend over the same receipts, from one grouped
    // read of the store: no receipt is read whole. Customers without receipts are absent.
    std::map<std::string, CustomerReceiptSummary> customerReceiptSummaries(const std::vector<Customer>& visible) const;
    // Whether the history holds more receipts naming a customer than the grouped read takes within a frame or so.
    bool hasManyCustomerReceipts() const;
    // customerReceiptSummaries on a worker (SnapshotWorker): `build` gets the summaries there, and what it returns is
    // called on `context`'s thread. The customers must stay unchanged until the worker is done. None once the
    // controller is disposed.
    using ReceiptSummariesBuild = std::function<std::function<void()>(std::map<std::string, CustomerReceiptSummary>)>;
    std::unique_ptr<SnapshotWorker> startCustomerReceiptSummaries(std::vector<const Customer*> visible,
                                                                  QObject* context, ReceiptSummariesBuild build,
                                                                  std::function<void()> failed) const;
    // The same list for one customer, read from that customer's receipts only; empty once it is gone.
    std::vector<Sale> purchaseHistoryForCustomer(const Customer& customer) const;
    // Oldest first, ties by id.
    std::vector<CustomerPayment> customerPaymentsForCustomer(const Customer& customer) const;

    // --- Payments (customer_payment.cpp) ----------------------------------------------------------------------
    // Settles all or part of what is open on one original credit sale; cash goes into the open shift's drawer as
    // a pay-in. Sets the status line ("Customer payment recorded • GHS … • balance GHS …" or "Customer payment
    // failed: …") and forces a sync run after a success; true when the payment was recorded.
    QCoro::Task<bool> recordCustomerPayment(CustomerPaymentRequest request);

    // --- Receivable statements (receivable_statement.cpp) -----------------------------------------------------
    // Throws a validation error when the customer is gone or its ledger does not add up.
    CustomerReceivableStatement customerReceivableStatement(const Customer& customer) const;
    // "Paid", "Terms not set", "Due in n days", "Due tomorrow", "Due today", "Overdue 1 day", "Overdue n days".
    std::string customerReceivableAgingLabel(const Sale& sale) const;
    std::string renderCustomerReceivableStatementText(const CustomerReceivableStatement& statement) const;
    // Busy-guarded print under the Reports permission, audited with the SHA-256 of the printed text before and
    // after the printer took it; the outcome is in the status line (true when the printer took the text).
    QCoro::Task<bool> printCustomerReceivableStatement(Customer customer);
    // Run by the customers page before its save dialog opens, so a statement is never written to disk for an
    // operator without Reports: false after a refusal, which is audited "access.denied" and set as the status.
    bool beginCustomerReceivableStatementExport();
    // Audits a CSV export the caller has written; throws on a permission refusal or a failed audit (the caller
    // then deletes the file).
    void recordCustomerReceivableStatementExport(const Customer& customer, const CustomerReceivableStatement& statement,
                                                 const std::string& csvText);

    // --- Import (customer_import.cpp) -------------------------------------------------------------------------
    // Every row a new customer without credit, all in one batch with their sync tasks; none on a refusal or
    // failure (the reason is in the status line).
    std::optional<CustomerCsvImportSummary> importCustomersFromCsv(const CustomerCsvImportResult& result);

    // The printer of the current settings, for statements; set by the controller once receipts are wired.
    void setReceiptPrinterSource(ReceiptPrinterSource source) { _receiptPrinterSource = std::move(source); }

private:
    // Who is at the till: the signed-in operator and that operator's open shift, read in one place.
    struct Till {
        const std::optional<UserAccount>& operatorAccount;
        const std::optional<SessionRecord>& openShift;
    };
    Till till() const;

    // The stored customers this register sees (shared, or this device's), in customers()' order.
    static std::vector<Customer> visibleInOrder(std::vector<Customer> stored, const std::string& deviceId);
    ScopeFilter customerScope() const;
    // The visible customers' ids by trimmed, lower-cased name (blank names left out).
    static std::map<std::string, std::vector<std::string>> nameIndex(const std::vector<Customer>& customers);
    static std::map<std::string, std::vector<std::string>> nameIndex(const std::vector<const Customer*>& customers);
    ScopeFilter receiptScope() const;
    // About what the grouped receipt read gets through in a frame.
    static constexpr std::int64_t kReceiptsReadInline = 5'000;
    static std::map<std::string, CustomerReceiptSummary> receiptSummariesOf(
        const std::vector<const Customer*>& visible, const std::vector<CustomerReceiptGroup>& groups);
    CustomerPayment buildPayment(const CustomerPaymentRequest& request, const Sale& sale, std::int64_t amountMinor,
                                 const DateTime& now, const std::optional<CashMovement>& payIn) const;
    std::optional<CashMovement> buildPayIn(const Sale& sale, std::int64_t amountMinor, const DateTime& now);
    QCoro::Task<void> printStatement(const Customer& customer);
    CustomerCsvImportSummary importRows(const CustomerCsvImportResult& result);

    // An id the context lacks: no filter on its column, and none on a record.
    static std::optional<std::string> scopeId(const std::string& id);
    Customer saveCustomer(const CustomerDraft& draft, const CustomerEditTarget& target);
    std::optional<Customer> storedCustomerFor(const CustomerEditTarget& target) const;
    void write(const Customer& customer, bool isNew);

    ControllerContext& _context;
    ReceiptPrinterSource _receiptPrinterSource{};
};

}  // namespace pos
