/*
 * Turns one customer's sales and payments into a running-balance ledger and a split of the open
 * debt by age, and writes both as CSV. The builder is fed all sales and payments first; it
 * collects pending ledger lines and, separately, the sum settled per sale. Aging is worked out
 * from the settled sums and the ledger from the pending lines, so build can compare two
 * independent totals and refuse the statement when they differ. The ledger step moves the lines
 * out of the builder, so it is taken once, at the end.
 */
#include "reports/customer_receivable_statement_service.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "core_domain/csv/csv_cells.h"
#include "core_domain/errors.h"
#include "core_domain/services/receipt_numbers.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/date_time.h"
#include "core_domain/value_objects/money.h"

namespace pos {
namespace {

constexpr std::int64_t kMicrosPerDay = 86'400'000'000LL;
constexpr const char* kBalanceLabel = "Customer statement balance";

// Amounts become integers here so that later sums and comparisons are exact: 12.34 becomes 1234.
// An amount that has no exact minor-unit form is refused instead of rounded, and the label tells
// which input was at fault.
std::int64_t minorUnits(double amount, std::string_view label) {
    if (!std::isfinite(amount)) throw StateError(std::string(label) + " must be finite");
    if (const auto minor = money::tryMinorUnits(amount)) return *minor;
    throw StateError(std::string(label) + " must use canonical two-decimal currency precision");
}

// Dropping the time of day makes aging count calendar days in UTC: a debt due at 23:00 yesterday
// is one day overdue at 01:00 today.
DateTime utcMidnight(const DateTime& value) {
    const DateTime::Fields f = value.toUtc().fields();
    return DateTime::utc(f.year, f.month, f.day);
}

// A ledger line before sorting and the running balance.
struct PendingEntry {
    // Kind and id together; it settles ties of time and rank, so the ledger order does not depend
    // on the input order.
    std::string sortKey;
    int rank = 0;  // credit sale, cancellation, payment: the order of lines at one instant
    CustomerReceivableStatementEntry entry;
};

class StatementBuilder {
public:
    explicit StatementBuilder(const Customer& customer) : _customerId(customer.id) {}

    // A sale without an original and with a positive receivable opens a debt; one that names an
    // original and has a negative receivable reduces that debt. Other combinations, such as a
    // fully paid sale with a receivable of 0, add no line, though their amount is still checked.
    void addSale(const Sale& sale) {
        if (text::trim(sale.customerId.value_or("")) != _customerId) return;
        const std::int64_t amount = minorUnits(sale.receivableAmount, "Customer receivable amount");
        const std::string original = text::trim(sale.originalSaleId.value_or(""));
        if (original.empty() && amount > 0) {
            // A second sale with the same id would count the debt twice while both copies shared
            // one settled sum.
            if (!_openIds.insert(sale.id).second) {
                throw StateError("Customer statement contains duplicate original sale identity");
            }
            // Only the address is kept, so the caller's sales must stay in place until aging has
            // run.
            _open.push_back(&sale);
            _pending.push_back({"sale:" + sale.id,
                                0,
                                {.saleId = sale.id,
                                 .occurredAt = sale.createdAt.toUtc(),
                                 .type = CustomerStatementEntryType::creditSale,
                                 .description = "Credit sale " + receiptNumberForSale(sale),
                                 .debitMinor = amount,
                                 .dueDate = sale.dueDate ? std::optional(sale.dueDate->toUtc()) : std::nullopt}});
        } else if (!original.empty() && amount < 0) {
            // The sign is turned, so a receivable of -500 settles 500. The original need not have
            // been added yet, because settlements are collected by id.
            settle(original, -amount);
            _pending.push_back({"refund:" + sale.id,
                                1,
                                {.saleId = original,
                                 .occurredAt = sale.createdAt.toUtc(),
                                 .type = CustomerStatementEntryType::receivableCancellation,
                                 .description = "Return / debt cancellation " + receiptNumberForSale(sale),
                                 .creditMinor = -amount}});
        }
    }

    void addPayment(const CustomerPayment& payment) {
        if (payment.customerId != _customerId) return;
        const std::int64_t amount = minorUnits(payment.amount, "Customer settlement amount");
        // A payment of zero or less stops the statement; it is not skipped as a sale without a
        // receivable is.
        if (amount < 1) throw StateError("Customer statement payment must be greater than zero");
        settle(payment.saleId, amount);
        _pending.push_back({"payment:" + payment.id,
                            2,
                            {.saleId = payment.saleId,
                             .occurredAt = payment.occurredAt.toUtc(),
                             .type = CustomerStatementEntryType::payment,
                             .description = "Payment \u00b7 " + std::string(label(payment.method)),
                             .creditMinor = amount,
                             .reference = payment.externalReference}});
    }

    CustomerReceivableAgingSnapshot aging(const DateTime& generatedAt) const {
        CustomerReceivableAgingSnapshot aging;
        const DateTime today = utcMidnight(generatedAt);
        for (const Sale* sale : _open) {
            const std::int64_t original = minorUnits(sale->receivableAmount, "Original receivable amount");
            const std::int64_t settled = settledFor(sale->id);
            // Each sale is checked on its own, so an overpaid sale cannot hide behind another that
            // is still open.
            if (original < settled) throw StateError("Customer statement settlement exceeds original receivable");
            const std::int64_t due = original - settled;
            // Settled sales are left out before the dates are looked at, so an old but paid debt
            // does not raise oldestOverdueDays.
            if (due == 0) continue;
            // Both ends are midnights, so the division leaves no remainder. Due on 1 March and
            // seen on 31 March gives -30 days, hence 30 overdue and the 1-30 bucket; a day later
            // it moves to 31-60.
            const std::int64_t days =
                sale->dueDate
                    ? (utcMidnight(*sale->dueDate).microsecondsSinceEpoch() - today.microsecondsSinceEpoch()) /
                          kMicrosPerDay
                    : 0;
            const std::int64_t overdue = -days;
            if (overdue > 0) aging.oldestOverdueDays = std::max(aging.oldestOverdueDays, overdue);
            // The missing due date is tested first: such a sale has 0 days and would otherwise
            // land in the current bucket.
            std::int64_t& bucket = !sale->dueDate  ? aging.noTermsMinor
                                   : overdue <= 0  ? aging.currentMinor
                                   : overdue <= 30 ? aging.overdue1To30Minor
                                   : overdue <= 60 ? aging.overdue31To60Minor
                                   : overdue <= 90 ? aging.overdue61To90Minor
                                                   : aging.overdue90PlusMinor;
            bucket = money::addMinorUnits(bucket, due, kBalanceLabel);
        }
        return aging;
    }

    // Oldest first; at one instant a sale before its cancellations before its payments.
    std::vector<CustomerReceivableStatementEntry> ledger() {
        // With sale before payment at one instant, a debt paid in the same moment does not push
        // the balance below zero.
        std::sort(_pending.begin(), _pending.end(), [](const PendingEntry& a, const PendingEntry& b) {
            return std::tie(a.entry.occurredAt, a.rank, a.sortKey) < std::tie(b.entry.occurredAt, b.rank, b.sortKey);
        });
        std::vector<CustomerReceivableStatementEntry> entries;
        entries.reserve(_pending.size());
        std::int64_t balance = 0;
        for (PendingEntry& pending : _pending) {
            balance = money::addMinorUnits(balance, pending.entry.debitMinor, kBalanceLabel);
            balance -= pending.entry.creditMinor;
            // Checked after every line, not just at the end, so a credit dated before its debt is
            // refused too. A sale of 1000, a payment of 400 and a cancellation of 600 give 1000,
            // 600 and 0.
            if (balance < 0) throw StateError("Customer statement running balance cannot be negative");
            pending.entry.balanceMinor = balance;
            // This leaves moved-from entries in _pending, so a second call would not give the same
            // ledger.
            entries.push_back(std::move(pending.entry));
        }
        return entries;
    }

private:
    void settle(const std::string& saleId, std::int64_t amount) {
        // The first settlement of a sale creates its sum at 0; cancellations and payments then add
        // to the same sum.
        std::int64_t& settled = _settled[saleId];
        settled = money::addMinorUnits(settled, amount, kBalanceLabel);
    }

    std::int64_t settledFor(const std::string& saleId) const {
        const auto it = _settled.find(saleId);
        return it == _settled.end() ? 0 : it->second;
    }

    std::string _customerId;
    std::vector<const Sale*> _open;  // in the order first met
    std::unordered_set<std::string> _openIds;
    std::unordered_map<std::string, std::int64_t> _settled;
    std::vector<PendingEntry> _pending;
};

std::string amountText(std::int64_t minor) { return money::formatAmount(money::fromMinorUnits(minor)); }

// A missing time becomes an empty cell, which keeps the later columns in place.
std::string timeText(const std::optional<DateTime>& value) { return value ? value->toUtc().toIso8601() : ""; }

void appendRow(std::string& out, std::initializer_list<std::string> cells) {
    // The line break goes before a row, not after it, so the text ends without one.
    if (!out.empty()) out.push_back('\n');
    out += csv::joinRow(std::vector<std::string>(cells), csv::Quoting::whenNeeded, csv::FormulaGuard::on);
}

}  // namespace

std::string_view name(CustomerStatementEntryType value) {
    switch (value) {
        case CustomerStatementEntryType::creditSale:
            return "creditSale";
        case CustomerStatementEntryType::receivableCancellation:
            return "receivableCancellation";
        case CustomerStatementEntryType::payment:
            return "payment";
    }
    // Reached only by a value outside the enumeration, for instance one cast from a number.
    return "creditSale";
}

// Debt without terms is not overdue, whatever its age; it counts only in the outstanding total.
std::int64_t CustomerReceivableAgingSnapshot::overdueMinor() const {
    return overdue1To30Minor + overdue31To60Minor + overdue61To90Minor + overdue90PlusMinor;
}

std::int64_t CustomerReceivableAgingSnapshot::totalOutstandingMinor() const {
    return currentMinor + overdueMinor() + noTermsMinor;
}

// The clock is held by reference and must outlive the service.
CustomerReceivableStatementService::CustomerReceivableStatementService(const Clock& clock) : _clock(clock) {}

CustomerReceivableStatement CustomerReceivableStatementService::build(const Customer& customer,
                                                                      const std::vector<CustomerPayment>& payments,
                                                                      const std::vector<Sale>& sales) const {
    // Read once, so the printed time and the day used for aging cannot fall on different sides of
    // midnight.
    const DateTime generatedAt = _clock.nowUtc();
    StatementBuilder builder(customer);
    for (const Sale& sale : sales) builder.addSale(sale);
    for (const CustomerPayment& payment : payments) builder.addPayment(payment);
    CustomerReceivableStatement statement{.customer = customer, .generatedAt = generatedAt};
    statement.aging = builder.aging(generatedAt);
    statement.entries = builder.ledger();
    const std::int64_t finalBalance = statement.entries.empty() ? 0 : statement.entries.back().balanceMinor;
    // Catches credits for a sale that is not open here: with a sale of 1000 and a payment of 300
    // naming another id, the ledger ends at 700 while aging still says 1000.
    if (finalBalance != statement.aging.totalOutstandingMinor()) {
        throw StateError("Customer statement running balance does not match aging total");
    }
    return statement;
}

std::string CustomerReceivableStatementService::toCsv(const CustomerReceivableStatement& statement) {
    const CustomerReceivableAgingSnapshot& aging = statement.aging;
    std::string out;
    appendRow(out, {"customerId", "customerName", "generatedAt", "evidenceCutoffAt", "outstanding", "overdue",
                    "oldestOverdueDays"});
    appendRow(out, {statement.customer.id, statement.customer.name, timeText(statement.generatedAt),
                    timeText(statement.evidenceCutoffAt), amountText(aging.totalOutstandingMinor()),
                    amountText(aging.overdueMinor()), std::to_string(aging.oldestOverdueDays)});
    // Together with the break that appendRow puts first, this makes the blank line between two
    // sections.
    out.push_back('\n');
    appendRow(out, {"bucket", "amount"});
    appendRow(out, {"Current", amountText(aging.currentMinor)});
    appendRow(out, {"1-30 overdue", amountText(aging.overdue1To30Minor)});
    appendRow(out, {"31-60 overdue", amountText(aging.overdue31To60Minor)});
    appendRow(out, {"61-90 overdue", amountText(aging.overdue61To90Minor)});
    appendRow(out, {"90+ overdue", amountText(aging.overdue90PlusMinor)});
    appendRow(out, {"No terms", amountText(aging.noTermsMinor)});
    out.push_back('\n');
    appendRow(out, {"occurredAt", "type", "description", "dueDate", "debit", "credit", "runningBalance", "saleId",
                    "reference"});
    for (const CustomerReceivableStatementEntry& e : statement.entries) {
        appendRow(out, {timeText(e.occurredAt), std::string(name(e.type)), e.description, timeText(e.dueDate),
                        amountText(e.debitMinor), amountText(e.creditMinor), amountText(e.balanceMinor), e.saleId,
                        e.reference.value_or("")});
    }
    return out;
}

}  // namespace pos
