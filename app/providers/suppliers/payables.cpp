/*
 * Works out what is owed on a supplier order and puts its age into words. Balances are in minor
 * units and come either from the repository, one order at a time, or from ledgers the caller has
 * already loaded, through supplierOrderFigures. The aging methods combine the balance with the
 * days to the due date, and the balance decides first: below 1 the answer is "Paid" whatever the
 * date.
 */
#include <algorithm>

#include "core_domain/value_objects/money.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/scope_filter.h"
#include "providers/controller_context.h"
#include "providers/suppliers/supplier_order_figures.h"
#include "providers/suppliers/supplier_order_ledgers.h"
#include "providers/suppliers/supplier_orders.h"

namespace pos {

std::vector<SupplierPayment> SupplierOrders::supplierPaymentsForPurchase(const Purchase& order) const {
    const ScopeFilter terminal = scope();
    std::vector<SupplierPayment> payments = _context.repository->listSupplierPayments(
        terminal.branchId, terminal.storeId, terminal.tenantId, std::nullopt, order.id);
    // Oldest payment first; payments at the same microsecond keep the repository's order.
    std::stable_sort(payments.begin(), payments.end(), [](const SupplierPayment& a, const SupplierPayment& b) {
        return a.occurredAt.microsecondsSinceEpoch() < b.occurredAt.microsecondsSinceEpoch();
    });
    return payments;
}

std::int64_t SupplierOrders::supplierPaidMinorForPurchase(const Purchase& order) const {
    return _context.repository->supplierPaidMinorForPurchase(order);
}

std::int64_t SupplierOrders::supplierReturnCreditMinorForPurchase(const Purchase& order) const {
    return _context.repository->supplierReturnCreditMinorForPurchase(order);
}

std::int64_t SupplierOrders::supplierOutstandingMinorForPurchase(const Purchase& order) const {
    return _context.repository->supplierOutstandingMinorForPurchase(order);
}

std::int64_t SupplierOrders::supplierOutstandingMinorForPurchase(const Purchase& order,
                                                                 const SupplierOrderLedgers& ledgers) const {
    return supplierOrderFigures(ledgers).outstandingMinor(order);
}

// Digests the three balances together with one line per payment, so two readings of the ledger can
// be compared as one value. The balances are needed beside the payments because a return credit
// has no payment line of its own.
std::string SupplierOrders::supplierPaymentLedgerFingerprint(const Purchase& order) const {
    std::vector<std::string> lines{
        "purchase=" + order.id,
        "returnCredit=" + std::to_string(supplierReturnCreditMinorForPurchase(order)),
        "paid=" + std::to_string(supplierPaidMinorForPurchase(order)),
        "outstanding=" + std::to_string(supplierOutstandingMinorForPurchase(order)),
    };
    for (const SupplierPayment& payment : supplierPaymentsForPurchase(order)) {
        // Amounts go in as whole minor units and times as UTC, so the text doesn't depend on
        // decimal formatting or a local offset. A missing reference or cash movement leaves its
        // field blank but keeps its place.
        lines.push_back(payment.id + "|" + std::string(code(payment.method)) + "|" +
                        std::to_string(money::roundedMinorUnits(payment.amount)) + "|" +
                        payment.occurredAt.toUtc().toIso8601() + "|" + payment.externalReference.value_or("") + "|" +
                        payment.cashMovementId.value_or(""));
    }
    return ledgerDigest(std::move(lines));
}

std::optional<std::int64_t> SupplierOrders::supplierDaysUntilDue(const Purchase& order) const {
    return daysUntilDue(order, _context.clock.nowUtc());
}

// Both times are cut to UTC calendar days before subtracting, so hours don't count. At 23:50 on 10
// March, a due time of 00:10 on 11 March gives 1, and one on 8 March gives -2. No due date gives
// none.
std::optional<std::int64_t> SupplierOrders::daysUntilDue(const Purchase& order, const DateTime& now) {
    if (!order.dueDate) return std::nullopt;
    const DateTime today = utcCalendarDay(now);
    const DateTime dueDay = utcCalendarDay(order.dueDate->toUtc());
    return (dueDay.microsecondsSinceEpoch() - today.microsecondsSinceEpoch()) / kMicrosPerUtcDay;
}

std::string SupplierOrders::supplierPayableAgingLabel(const Purchase& order) const {
    const std::int64_t outstanding = supplierOutstandingMinorForPurchase(order);
    return payableAgingLabel(outstanding, outstanding < 1 ? std::nullopt : supplierDaysUntilDue(order));
}

std::string SupplierOrders::supplierPayableAgingLabel(const Purchase& order, const SupplierOrderLedgers& ledgers) const {
    return supplierOrderFigures(ledgers).payableAgingLabel(order);
}

// The order of the tests matters: a settled order is "Paid" even without terms, and the days are
// read only once they are known to exist. 5 gives "Due in 5 days" and -3 gives "Overdue 3 days";
// 1, 0 and -1 have their own wording.
std::string SupplierOrders::payableAgingLabel(std::int64_t outstandingMinor, std::optional<std::int64_t> days) {
    if (outstandingMinor < 1) return "Paid";
    if (!days) return "Terms not set";
    if (*days >= 2) return "Due in " + std::to_string(*days) + " days";
    if (*days == 1) return "Due tomorrow";
    if (*days == 0) return "Due today";
    if (*days == -1) return "Overdue 1 day";
    return "Overdue " + std::to_string(-*days) + " days";
}

std::string SupplierOrders::supplierPayableAgingBucket(const Purchase& order) const {
    if (supplierOutstandingMinorForPurchase(order) < 1) return "Paid";
    const std::optional<std::int64_t> days = supplierDaysUntilDue(order);
    if (!days) return "No terms";
    // Each test relies on the ones above having failed. Due today (0) is still "Current"; -30
    // falls in "1-30 days", -31 in "31-60 days" and -91 in "90+ days".
    if (*days >= 0) return "Current";
    if (*days >= -30) return "1-30 days";
    if (*days >= -60) return "31-60 days";
    if (*days >= -90) return "61-90 days";
    return "90+ days";
}

}  // namespace pos
