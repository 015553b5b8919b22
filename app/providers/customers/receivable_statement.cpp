/*
 * Builds a customer's receivable statement, renders it as receipt text, and prints it or records
 * its CSV export. The figures come from the customer's payments and purchase history, which a
 * statement service combines using the context's clock. Printing runs inside the command guard:
 * check the permission, render once, hash that text, record the request, print, then record the
 * completed print. Export is split in two: a permission check that reports its own failure, and a
 * later call that records the digest of the CSV text handed to it. Amounts are in minor units, and
 * days are UTC days.
 */
#include <fmt/format.h>

#include <QString>
#include <nlohmann/json.hpp>

#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "hardware/receipt_printer.h"
#include "providers/audit_trail.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/customers/customer_book.h"
#include "providers/minor_currency_message.h"
#include "providers/receipts/receipt_printing.h"
#include "reports/customer_receivable_statement_service.h"

namespace pos {

namespace {

constexpr std::int64_t kStatementDayMicros = 86'400'000'000LL;
constexpr std::string_view kStatementAction = "Customer receivable statement";
constexpr std::string_view kExportAction = "Customer receivable statement export";

std::string statementMoney(std::int64_t minor) { return formatMinorCurrencyForMessage(minor); }

// Drops the time of day after converting to UTC, so two results always differ by a whole number of
// days. For example, 23:59 and 00:01 the next day are one day apart, not two minutes.
DateTime utcDay(const DateTime& time) {
    const DateTime::Fields f = time.toUtc().fields();
    return DateTime::utc(f.year, f.month, f.day);
}

// Dates are zero-padded in UTC, as in 2024-03-02, and an absent time becomes a dash so the ledger
// line keeps its shape.
std::string statementDay(const std::optional<DateTime>& time) {
    if (!time) return "\u2014";
    const DateTime::Fields f = time->toUtc().fields();
    return fmt::format("{:04}-{:02}-{:02}", f.year, f.month, f.day);
}

// A bucket line: the label padded to 14 characters, so the amounts line up.
std::string agingLine(std::string_view label, std::int64_t minor) {
    // The width only pads and does not cut: "31-60 overdue" has 13 characters and gets one space,
    // while a label over 14 would push its amount out of line.
    return fmt::format("{:<14}{}", label, statementMoney(minor));
}

std::string artifactDigest(const std::string& text) { return crypto::sha256Hex(text); }

// The head keys, then the statement's figures in minor units (the full set, or only the balance) and its times.
JsonMap auditDetails(JsonMap details, const CustomerReceivableStatement& statement, bool allFigures = true) {
    // `details` is taken by value, so the caller's head keys stay, unless one shares a name with a
    // key set here, which then replaces it.
    details["outstandingMinor"] = statement.outstandingMinor();
    if (allFigures) {
        details["overdueMinor"] = statement.aging.overdueMinor();
        details["oldestOverdueDays"] = statement.aging.oldestOverdueDays;
        details["entryCount"] = statement.entries.size();
    }
    details["generatedAt"] = statement.generatedAt.toUtc().toIso8601();
    details["evidenceCutoffAt"] = nullptr;
    return details;
}

}  // namespace

// Only the id of `requested` is used. The customer is read again, so a caller holding an old copy
// still gets current details, and a deleted customer raises StateError instead of yielding an
// empty statement.
CustomerReceivableStatement CustomerBook::customerReceivableStatement(const Customer& requested) const {
    const std::optional<Customer> customer = customerById(requested.id);
    if (!customer) throw StateError("Customer statement cannot be built because the customer no longer exists.");
    return CustomerReceivableStatementService(_context.clock)
        .build(*customer, customerPaymentsForCustomer(*customer), purchaseHistoryForCustomer(*customer));
}

// The order of the tests matters: a settled sale reads "Paid" even when its due date has passed,
// and the due date may be dereferenced only after the missing-terms test.
std::string CustomerBook::customerReceivableAgingLabel(const Sale& sale) const {
    if (customerOutstandingMinorForSale(sale) < 1) return "Paid";
    if (!sale.dueDate) return "Terms not set";
    // Both operands are UTC midnights, so the division leaves no remainder. Due on 5 March with
    // the clock at 23:00 on 2 March gives 3, "Due in 3 days"; due on 28 February 2023 when today
    // is 2 March 2023 gives -2, "Overdue 2 days".
    const std::int64_t n =
        (utcDay(*sale.dueDate).microsecondsSinceEpoch() - utcDay(_context.clock.nowUtc()).microsecondsSinceEpoch()) /
        kStatementDayMicros;
    if (n >= 2) return "Due in " + std::to_string(n) + " days";
    if (n == 1) return "Due tomorrow";
    if (n == 0) return "Due today";
    if (n == -1) return "Overdue 1 day";
    return "Overdue " + std::to_string(-n) + " days";
}

// Collects the lines first and joins them at the end. The result is both printed and hashed, so
// any change of wording or spacing here also changes the digest in the audit trail.
std::string CustomerBook::renderCustomerReceivableStatementText(const CustomerReceivableStatement& statement) const {
    const CustomerReceivableAgingSnapshot& aging = statement.aging;
    std::vector<std::string> lines{
        QString::fromStdString(_context.storeProfile.name).toUpper().toStdString(),
        "CUSTOMER RECEIVABLE STATEMENT",
        "Customer: " + statement.customer.name,
        "Generated: " + statement.generatedAt.toUtc().toIso8601(),
        "Outstanding: " + statementMoney(aging.totalOutstandingMinor()),
        "Overdue: " + statementMoney(aging.overdueMinor()),
        "Oldest overdue: " +
            (aging.oldestOverdueDays == 0 ? std::string("None") : std::to_string(aging.oldestOverdueDays) + " day(s)"),
        "",
        "AGING",
        agingLine("Current", aging.currentMinor),
        agingLine("1-30 overdue", aging.overdue1To30Minor),
        agingLine("31-60 overdue", aging.overdue31To60Minor),
        agingLine("61-90 overdue", aging.overdue61To90Minor),
        agingLine("90+ overdue", aging.overdue90PlusMinor),
    };
    // The five aging buckets above are printed even at zero; this one appears only when some debt
    // has no terms.
    if (aging.noTermsMinor > 0) lines.push_back(agingLine("No terms", aging.noTermsMinor));
    lines.insert(lines.end(), {"", "LEDGER"});
    if (statement.entries.empty()) lines.emplace_back("No receivable activity recorded.");
    for (const CustomerReceivableStatementEntry& entry : statement.entries) {
        lines.push_back(statementDay(entry.occurredAt) + " " + entry.description);
        // An entry with neither amount positive is shown as a debit, and a positive debit wins
        // over a credit. Debit 0 with credit 1500 prints the credit of 1500. "Debit " carries an
        // extra space so both words take the same width.
        const bool debit = entry.debitMinor > 0 || entry.creditMinor <= 0;
        lines.push_back(std::string("  ") + (debit ? "Debit " : "Credit") + " " +
                        statementMoney(debit ? entry.debitMinor : entry.creditMinor) + "  Balance " +
                        statementMoney(entry.balanceMinor));
        if (entry.dueDate) lines.push_back("  Due " + statementDay(entry.dueDate));
        // The reference is trimmed before the test, so one made only of blanks adds no line.
        if (const std::string reference = text::trim(entry.reference.value_or("")); !reference.empty()) {
            lines.push_back("  Reference " + reference);
        }
    }
    lines.insert(lines.end(),
                 {"", "This statement is derived from immutable credit-sale, return and settlement evidence."});
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? "" : "\n") + lines[i];
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '\t')) {
        text.pop_back();
    }
    return text;
}

// The customer is moved into the closure because the work may suspend after the caller's own
// object is gone. `printStatement` takes a reference to that captured copy, so the closure has to
// stay alive until the task ends.
QCoro::Task<bool> CustomerBook::printCustomerReceivableStatement(Customer customer) {
    CommandSpec spec{.action = "Customer statement",
                     .busyText = "Customer statement paused while another action finishes.",
                     .reason = [](const std::exception& error) {
                         return ReceiptPrinting::sanitizeReceiptFailureReason(CommandGuard::errorText(error));
                     }};
    return _context.guard().run(std::move(spec), [this, customer = std::move(customer)]() -> QCoro::Task<void> {
        co_await printStatement(customer);
    });
}

// The steps run in a fixed order, and a throw at one skips the rest. A failure before the request
// is recorded leaves no audit event from here; one after it leaves a request without a matching
// printed event.
QCoro::Task<void> CustomerBook::printStatement(const Customer& requested) {
    // Printing changes no business record: the permission, not the business-write guard.
    _context.guard().requirePermission(StaffPermission::reports, std::string(kStatementAction));
    const std::optional<Customer> customer = customerById(requested.id);
    if (!customer) throw StateError("Customer no longer exists.");
    const CustomerReceivableStatement statement = customerReceivableStatement(*customer);
    const std::string text = renderCustomerReceivableStatementText(statement);
    // The digest is taken from the same string that goes to the printer, and both audit events
    // carry it along with the statement id, which ties them together.
    const std::string digest = artifactDigest(text);
    const SyncContext& scope = _context.syncContext;
    const std::string statementId = ScopedIdFactory::create("customer_statement", {.tenantId = scope.tenantId,
                                                                                   .storeId = scope.storeId,
                                                                                   .deviceId = scope.deviceId,
                                                                                   .parts = {customer->id},
                                                                                   .now = statement.generatedAt});
    // Written before the printer is asked, so a print that fails part way still left its trace.
    _context.audit().record(
        {.eventType = "customer.receivable_statement_print_requested",
         .entityType = "customer",
         .entityId = customer->id,
         .details = auditDetails({{"statementId", statementId}, {"artifactSha256", digest}}, statement, false)});
    // Tested after the request is recorded, so an attempt with no printer source set still shows
    // in the trail.
    if (!_receiptPrinterSource) throw StateError("Receipt printer unavailable");
    const std::unique_ptr<ReceiptPrinter> printer = _receiptPrinterSource();
    // The printer, the id and the text are locals of this coroutine, so they stay alive while the
    // print is awaited.
    co_await printer->printReceipt(statementId, text);
    // Reached only when the print did not throw. This event carries the full figures, whereas the
    // request carried only the balance.
    _context.audit().recordAfterCommit(
        {.eventType = "customer.receivable_statement_printed",
         .entityType = "customer",
         .entityId = customer->id,
         .details = auditDetails({{"statementId", statementId}, {"artifactSha256", digest}}, statement)});
    _context.setStatus("Customer receivable statement sent to the receipt printer.");
}

// Turns a refused permission into a status message and false instead of an exception, so the
// caller can stop before producing a file. It writes no audit event; that is left to
// `recordCustomerReceivableStatementExport`.
bool CustomerBook::beginCustomerReceivableStatementExport() {
    try {
        _context.guard().requirePermission(StaffPermission::reports, std::string(kExportAction));
        return true;
    } catch (const std::exception& error) {
        _context.setStatus(std::string(kExportAction) + " failed: " + CommandGuard::errorText(error));
        _context.notify();
        return false;
    }
}

void CustomerBook::recordCustomerReceivableStatementExport(const Customer& customer,
                                                           const CustomerReceivableStatement& statement,
                                                           const std::string& csvText) {
    // Checked again because this is a separate call from the begin step, and the operator may have
    // changed in between. Here a refusal throws to the caller.
    _context.guard().requirePermission(StaffPermission::reports, std::string(kExportAction));
    // The details hold the digest of the CSV and not its text, so `csvText` must be exactly what
    // was exported for the two to be matched later.
    _context.audit().record(
        {.eventType = "customer.receivable_statement_exported",
         .entityType = "customer",
         .entityId = customer.id,
         .details = auditDetails({{"format", "csv"}, {"artifactSha256", artifactDigest(csvText)}}, statement)});
}

}  // namespace pos
