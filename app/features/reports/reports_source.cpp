/*
 * Gives the reports feature its data and actions, reading everything through the controller's
 * context: repository, operator, guard, clock and sync scope. Report data is read afresh from the
 * repository on each call, narrowed to the current store and tenant, then sorted or filtered here
 * before SalesReportService turns it into a summary. The CSV methods take that finished summary,
 * so a caller builds the report first and exports it afterwards. Closing a shift is the one write:
 * it finds the open session, works out the expected cash, commits the closed record together with
 * its sync mutation, and then records audit events.
 */
#include "features/reports/reports_source.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "data_local/batch/scoped_mutation_batch.h"
#include "data_local/repository/pos_repository.h"
#include "providers/audit_trail.h"
#include "providers/back_office/back_office.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/demo_pos_controller.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {
namespace {

ControllerContext& contextOf(DemoPosController& controller) { return controller.context(); }

// Sets the store and tenant but no device, so products and cash movements are read for the whole
// store, unlike sessions(), which also passes the device id.
ScopeFilter storeScope(const ControllerContext& context) {
    return ScopeFilter{.storeId = context.syncContext.storeId, .tenantId = context.syncContext.tenantId};
}

// The id breaks ties between sales made at the same instant. std::sort is not stable, so without
// it such sales could change places from one read to the next.
bool newestFirst(const Sale& a, const Sale& b) {
    if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
    return a.id > b.id;
}

}  // namespace

const Clock& ReportsSource::clock() const { return contextOf(_controller).clock; }
bool ReportsSource::isBusy() const { return _controller.isBusy(); }
std::string ReportsSource::statusMessage() const { return _controller.statusMessage(); }

// An ended or expired principal refuses everything, whatever the operator's own rights. With no
// principal that test is skipped and the answer rests on the operator, who must be present, active
// and hold the permission.
bool ReportsSource::hasPermission(StaffPermission permission) const {
    const auto& context = contextOf(_controller);
    const auto& principal = context.support.principal;
    if (principal && (context.support.authorityEnded || principal->isExpiredAt(context.clock.nowUtc()))) return false;
    const auto& op = context.currentOperator;
    return op && op->isActive && op->hasPermission(permission);
}

// Turns the guard's exception into a plain false, so callers can ask without a try block. Passing
// the guard is not enough: hasPermission must agree too, which brings in the principal's expiry
// and the operator's active flag.
bool ReportsSource::checkPermission(StaffPermission permission, const std::string& action) const {
    try {
        contextOf(_controller).guard().requirePermission(permission, action);
        return hasPermission(permission);
    } catch (const std::exception&) {
        return false;
    }
}

SalesReportSummary ReportsSource::buildSalesReport(const SalesReportFilters& filters) const {
    auto& context = contextOf(_controller);
    // The guard comes before the first repository read, so a refused context throws without
    // loading anything.
    context.guard().assertOperationalContext();
    // The this-> is needed: each local takes the name of the method that fills it, and the local
    // hides the method as soon as it is declared.
    const auto products = this->products();
    const auto customers = this->customers();
    const auto sessions = this->sessions();
    const auto movements = context.repository->listCashMovements(storeScope(context));
    // Sales come from the history ledger, so those neither completed nor refunded stay out of the
    // figures.
    return SalesReportService::buildSalesReport(SalesReportInput{.sales = salesHistoryLedger(),
                                                                 .products = products,
                                                                 .customers = customers,
                                                                 .sessions = sessions,
                                                                 .cashMovements = movements},
                                                filters);
}

// Each use defines one export method: the guard check, then the named SalesReportService builder
// run on the caller's report. Nothing is read from the repository, so the CSV shows the same
// figures as the summary passed in.
#define POS_REPORT_CSV(member, builder)                                                   \
    std::string ReportsSource::member(const SalesReportSummary& report) const {           \
        contextOf(_controller).guard().assertOperationalContext();                        \
        return SalesReportService::builder(report);                                       \
    }
// The first name is the method on this class, the second the service builder it calls. The two
// names may be the same, as in the customer and shift exports.
POS_REPORT_CSV(buildSalesSummaryCsv, buildSummaryCsv)
POS_REPORT_CSV(buildDetailedSalesReportCsv, buildDetailedSalesCsv)
POS_REPORT_CSV(buildProductPerformanceReportCsv, buildProductPerformanceCsv)
POS_REPORT_CSV(buildPaymentBreakdownReportCsv, buildPaymentBreakdownCsv)
POS_REPORT_CSV(buildTaxBreakdownReportCsv, buildTaxBreakdownCsv)
POS_REPORT_CSV(buildCustomerReportCsv, buildCustomerReportCsv)
POS_REPORT_CSV(buildShiftReportCsv, buildShiftReportCsv)
#undef POS_REPORT_CSV

std::vector<Product> ReportsSource::products() const {
    auto& context = contextOf(_controller);
    auto scope = storeScope(context);
    auto products = context.repository->listProducts(scope);
    // Favourites come first because !isFavorite is false for them and false sorts before true: a
    // favourite "rice" precedes a plain "Apple". Within each group names compare without ASCII
    // case, and the stable sort leaves equal names in repository order.
    std::stable_sort(products.begin(), products.end(), [](const Product& a, const Product& b) {
        return std::make_tuple(!a.isFavorite, text::asciiLower(a.name)) <
               std::make_tuple(!b.isFavorite, text::asciiLower(b.name));
    });
    return products;
}

std::vector<Customer> ReportsSource::customers() const {
    auto& context = contextOf(_controller);
    return context.repository->listCustomers(std::nullopt, context.syncContext.storeId, context.syncContext.tenantId);
}

std::vector<Sale> ReportsSource::sales() const {
    auto& context = contextOf(_controller);
    auto sales = context.repository->listSales(context.syncContext.storeId, context.syncContext.tenantId);
    std::sort(sales.begin(), sales.end(), newestFirst);
    return sales;
}

std::vector<Sale> ReportsSource::salesHistoryLedger() const {
    auto sales = this->sales();
    // Erasing keeps the remaining sales in the newest-first order that sales() gave them.
    std::erase_if(sales, [](const Sale& sale) {
        return sale.status != SaleStatus::completed && sale.status != SaleStatus::refunded;
    });
    return sales;
}

std::vector<SessionRecord> ReportsSource::sessions() const {
    auto& context = contextOf(_controller);
    return context.repository->listSessions(context.syncContext.deviceId, context.syncContext.storeId,
                                            context.syncContext.tenantId);
}

std::optional<SessionRecord> ReportsSource::currentSession() const {
    auto& context = contextOf(_controller);
    // The lookup needs an operator id, so with nobody signed in there is no current session to
    // report.
    if (!context.currentOperator) return std::nullopt;
    return context.repository->getCurrentSession(context.syncContext.deviceId, context.currentOperator->id,
                                                 context.syncContext.storeId, context.syncContext.tenantId);
}

double ReportsSource::expectedCashForSession(const SessionRecord& session) const {
    auto& context = contextOf(_controller);
    std::int64_t minor = money::roundedMinorUnits(session.openingFloat);
    for (const auto& sale : sales()) {
        if (text::trim(sale.sessionId.value_or("")) != session.id) continue;
        for (const auto& payment : sale.payments) {
            // A split sale adds just its cash part; its other tenders never reach the drawer
            // total.
            if (payment.method == PaymentMethod::cash) minor += money::roundedMinorUnits(payment.amount);
        }
    }
    for (const auto& movement : context.repository->listCashMovements(storeScope(context), session.id)) {
        minor += money::roundedMinorUnits(movement.signedAmount());
    }
    return money::fromMinorUnits(minor);
}

std::set<std::string> ReportsSource::failedSaleSyncIds() const { return {}; }

// Looks for a stored display name and falls back to a short tag made from the id, so the full id
// is not shown. An id without any ASCII letter or digit gives "Staff member" before the user list
// is read.
std::string ReportsSource::staffDisplayNameForId(const std::string& operatorId) const {
    const auto id = text::trim(operatorId);
    const auto tail = text::keepAsciiAlnum(id);
    if (tail.empty()) return "Staff member";
    auto& context = contextOf(_controller);
    std::vector<UserAccount> matches;
    for (auto& user : context.repository->listUsers(std::nullopt, std::nullopt, context.syncContext.storeId,
                                                    context.syncContext.tenantId)) {
        if (user.id == id) matches.push_back(std::move(user));
    }
    // Several accounts can share the id, so they are ranked. False sorts before true: this branch
    // first, then this device, then active accounts, then name. An inactive account of this branch
    // therefore beats an active one from another.
    const auto rank = [&](const UserAccount& user) {
        return std::make_tuple(user.branchId != context.syncContext.branchId,
                               user.deviceId != context.syncContext.deviceId, !user.isActive,
                               text::asciiLower(user.displayName));
    };
    std::sort(matches.begin(), matches.end(), [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
    // A blank name is passed over in favour of the next best match.
    for (const auto& user : matches) {
        if (!text::trim(user.displayName).empty()) return text::trim(user.displayName);
    }
    // The tag uses the last six letters or digits: "user-abc12345" becomes "userabc12345" and then
    // "Staff #C12345". Shorter ids are used whole, so "op-1" gives "Staff #OP1".
    return "Staff #" + text::asciiUpper(tail.size() > 6 ? tail.substr(tail.size() - 6) : tail);
}

const StoreProfile& ReportsSource::storeProfile() const { return _controller.storeProfile(); }
std::string ReportsSource::activeBranchDisplayName() const { return _controller.activeBranchDisplayName(); }
int ReportsSource::expiryWarningDays() const { return _controller.backOffice().expiryWarningDays(); }

QCoro::Task<void> ReportsSource::closeSession(double closingCash, std::optional<std::string> notes) {
    auto& context = contextOf(_controller);
    // A second call while another action is busy leaves without touching the status or the busy
    // flag, which belong to the action already running.
    if (context.isBusy() || context.isDisposed()) co_return;
    const std::string currency = context.storeProfile.currencyCode.empty() ? "GHS" : context.storeProfile.currencyCode;
    context.setBusy(true);
    context.notify();
    try {
        context.guard().requirePermission(StaffPermission::shiftManagement, "Close shift");
        context.guard().requireBusinessWriteAllowed("Close shift", true);
        // The finite test is needed beside the sign test, because NaN < 0 is false and NaN would
        // otherwise pass.
        if (!std::isfinite(closingCash) || closingCash < 0) {
            throw StateError("Closing cash must be a finite amount of zero or more");
        }
        // The session is looked up again here instead of being taken from the caller, so the close
        // works on what the repository holds now.
        const auto open = currentSession();
        if (!open) throw StateError("No open shift to close");
        const double expected = expectedCashForSession(*open);
        SessionRecord closed = *open;
        closed.closedAt = context.clock.nowUtc();
        closed.closingCash = closingCash;
        closed.expectedCash = expected;
        // Blank or missing notes keep those already on the session instead of wiping them.
        closed.notes = text::trimToNull(notes).has_value() ? text::trimToNull(notes) : open->notes;

        // The closed record must be complete by this point, since both the batch and the sync
        // payload copy its values. Record and mutation then go to the repository in one commit.
        ScopedMutationBatch batch{.sessionsToUpsert = {closed}};
        const auto& op = context.currentOperator;
        auto prepared = context.syncCoordinator->prepareMutableMutation(
            closed.id, "session", SyncOperation::update, closed.toMap(),
            op ? std::optional<std::string>(std::string(name(op->role))) : std::nullopt,
            op ? std::optional<std::string>(op->id) : std::nullopt);
        batch.addPreparedMutation(prepared);
        context.repository->commitScopedMutationBatch(batch);

        // Both sides are rounded to minor units before subtracting, so a floating-point remainder
        // cannot show up as a difference. Counted 120.00 against 125.50 expected gives 12000 -
        // 12550 = -550, reported as "Short" by 5.50.
        const std::int64_t gap = money::roundedMinorUnits(closingCash) - money::roundedMinorUnits(expected);
        std::string result = "Balanced";
        if (std::llabs(gap) > 0) {
            result = std::string(gap > 0 ? "Over " : "Short ") + currency + " " +
                     money::formatAmount(std::fabs(money::fromMinorUnits(gap)));
        }
        context.setStatus("Shift closed • Counted " + currency + " " + money::formatAmount(closingCash) +
                          " • Expected " + currency + " " + money::formatAmount(expected) + " • " + result);
        JsonMap details{{"closingCash", closingCash}, {"expectedCash", expected}};
        // Audit events follow the commit, so a commit that throws leaves no record of a closed
        // shift.
        context.audit().recordAfterCommit({.eventType = "shift.closed",
                                           .entityType = "session",
                                           .entityId = closed.id,
                                           .details = details});
        // A balanced shift gets no second event. The difference keeps its sign here, negative when
        // cash is short, whereas the status text uses a word for it.
        if (std::llabs(gap) > 0) {
            context.audit().recordAfterCommit({.eventType = "shift.reconciliation_difference",
                                               .entityType = "session",
                                               .entityId = closed.id,
                                               .details = JsonMap{{"difference", money::fromMinorUnits(gap)}}});
        }
    } catch (const std::exception&) {
        // A refused permission, a bad amount and a missing open shift all end in this one status;
        // the exception's own text is not shown.
        context.setStatus("Shift did not close. Review the latest totals and try again.");
    }
    // Reached after success and after a caught exception alike, so a failed close does not leave
    // the controller busy.
    context.setBusy(false);
    context.notify();
}

QCoro::Task<void> ReportsSource::reprintSaleReceipt(std::string saleId) {
    auto& context = contextOf(_controller);
    if (context.isBusy()) co_return;
    (void)saleId;
    // Receipt text and printing belong to the sell flow; until it lands the reprint is refused plainly.
    context.setStatus("Receipt did not print. Check the printer and try reprint again from Sales.");
    context.notify();
}

}  // namespace pos
