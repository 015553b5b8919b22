/*
 * Runs the page's dialogs as coroutines: a custom date range, a customer or shift filter,
 * printing, and closing the open shift. The page's own flows hold a guarded pointer and stop if
 * the page is gone when a dialog returns; a dismissed dialog changes nothing. Closing a shift has
 * the strictest order: permission, count, validation, permission again, a check that the count
 * still applies, then the close.
 */
#include <cmath>

#include <QLocale>
#include <QPrintDialog>
#include <QPrinter>

#include "core_domain/text.h"
#include "design_system/components/await_dialog.h"
#include "features/reports/report_dialogs.h"
#include "features/reports/report_document_service.h"
#include "features/reports/reports_page.h"
#include "features/shifts/shift_dialogs.h"

namespace pos {
namespace {

constexpr const char* kCloseFailed = "Shift did not close. Review the latest shift totals and try again.";

// The printer's own page and margins decide the layout; the report is painted after the dialog closes.
QCoro::Task<bool> printWithDialog(QWidget* parent, QString jobName, ReportDocumentInput input) {
    // Held in the coroutine frame, so the printer outlives the wait; the dialog has just a plain
    // pointer to it.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(jobName);
    printer->setPageSize(QPageSize(QPageSize::A4));
    auto* dialog = new QPrintDialog(printer.get(), parent);
    // printReport() reads false as cancelled, while a failure travels as an exception.
    if (co_await awaitDialog(dialog) != QDialog::Accepted) co_return false;
    ReportDocumentService::paint(input, *printer);
    co_return true;
}

}  // namespace

ReportsPageDialogs ReportsPageDialogs::standard() {
    return {.savePath = report_dialogs::savePath, .dateRange = report_dialogs::dateRange, .print = printWithDialog};
}

QCoro::Task<void> ReportsPage::pickCustomRange() {
    QPointer<ReportsPage> self(this);
    const QDate today = report_range::localDay(_source.clock().now());
    // Without an earlier choice the dialog opens on seven days, today included: on the 10th, the
    // 4th to the 10th.
    const ReportDayRange initial = _customRange.value_or(ReportDayRange{today.addDays(-6), today});
    const auto chosen =
        co_await _dialogs.dateRange(this, initial, QDate(today.year() - 5, 1, 1), QDate(today.year() + 1, 1, 1));
    if (!self || !chosen) co_return;
    // Both are set before rebuild(), so it sees a matching pair.
    _customRange = chosen;
    _range = ReportsDateRange::custom;
    rebuild();
}

QCoro::Task<void> ReportsPage::pickCustomerFilter() { return pickFilter(true); }
QCoro::Task<void> ReportsPage::pickShiftFilter() { return pickFilter(false); }

QCoro::Task<void> ReportsPage::pickFilter(bool customer) {
    // The panel's buttons wait for the lists; a pick asked for before they are read says so.
    if (!_filterLists) co_return showMessage(QStringLiteral("The customers and shifts are still being read."));
    // The lists' own options, kept alive by the picker while it is open.
    report_dialogs::PickerSpec spec;
    // The options and keys share ownership of the whole lists, so a read that ends meanwhile can
    // replace _filterLists without affecting the open picker.
    if (customer) {
        spec = {QStringLiteral("Find customer"),
                QStringLiteral("No customers match this search."),
                {_filterLists, &_filterLists->customers},
                {_filterLists, &_filterLists->customerKeys},
                activeCustomer()};
    } else {
        spec = {QStringLiteral("Find shift"),
                QStringLiteral("No shifts match this search."),
                {_filterLists, &_filterLists->shifts},
                {_filterLists, &_filterLists->shiftKeys},
                activeShift()};
    }
    if (spec.options->empty()) {
        co_return showMessage(customer ? QStringLiteral("No customer receipt history is available.")
                                       : QStringLiteral("No shift receipt history is available."));
    }
    QPointer<ReportsPage> self(this);
    const auto value = co_await report_dialogs::pickFilterOption(this, std::move(spec));
    if (!self || !value) co_return;
    // Copied after the dialog, so a change to the other filters while it was open is kept.
    auto next = _filters;
    (customer ? next.customer : next.shift) = *value;
    setFilters(next);
}

QCoro::Task<void> ReportsPage::closeSession() {
    // Busy first, then the Reports right, then shift management; each refusal is audited by the controller.
    const auto refusal = [this](bool afterDialog) -> std::optional<QString> {
        if (_source.isBusy()) return QStringLiteral("Shift close paused while another action finishes.");
        if (!_source.checkPermission(StaffPermission::reports, "Close shift")) {
            return afterDialog ? QStringLiteral("Reports access changed while the close window was open.")
                               : QStringLiteral("Reports access needs manager approval.");
        }
        if (!_source.checkPermission(StaffPermission::shiftManagement, "Close shift")) {
            return QStringLiteral("Shift close needs manager approval.");
        }
        return std::nullopt;
    };
    if (const auto refused = refusal(false)) co_return showMessage(*refused);
    const auto open = _source.currentSession();
    if (!open) co_return showMessage(QStringLiteral("No open shift to close."));
    const std::string shiftId = open->id;
    // Remembered with the id before the dialog, as the count is made against this shift and this
    // expected amount.
    const double expectedAtOpen = _source.expectedCashForSession(*open);

    QPointer<ReportsPage> self(this);
    std::optional<ShiftCloseEntry> entry;
    bool failed = false;
    try {
        entry = co_await shift_dialogs::askShiftCount(this, QString::fromStdString(open->notes.value_or("")),
                                                      {.counted = QStringLiteral("Counted closing cash"),
                                                       .notes = QStringLiteral("Notes (optional)"),
                                                       .semanticLabel = QStringLiteral("Close report shift"),
                                                       .multiLineNotes = false});
    } catch (const std::exception&) {
        failed = true;
    }
    if (!self) co_return;
    if (failed) co_return showMessage(QString::fromUtf8(kCloseFailed));
    if (!entry) co_return;

    bool parsed = false;
    // The C locale reads "150.50" with a decimal point whatever the system's language.
    const double counted = QLocale::c().toDouble(entry->counted.trimmed(), &parsed);
    // isfinite() is needed because "nan" and "inf" parse without error and NaN is not below 0. "0"
    // passes, "-5" does not.
    if (!parsed || !std::isfinite(counted) || counted < 0) {
        co_return showMessage(QStringLiteral("Closing cash must be a valid amount of zero or more."));
    }
    if (const auto refused = refusal(true)) co_return showMessage(*refused);
    // Compares the shift and expected cash from before the dialog with the present ones; a reason
    // ends the flow before anything is closed.
    if (const auto stale = staleShiftCountReason(
            {shiftId, expectedAtOpen}, _source.currentSession(),
            [this](const SessionRecord& shift) { return _source.expectedCashForSession(shift); })) {
        co_return showMessage(*stale);
    }
    const auto notes = text::trimToNull(entry->notes.toStdString());
    try {
        co_await _source.closeSession(counted, notes);
    } catch (const std::exception&) {
        // The flag can be used again, because a failed dialog has already returned above.
        failed = true;
    }
    // The close is a second suspension, so the page has to be tested once more.
    if (!self) co_return;
    if (failed) co_return showMessage(QString::fromUtf8(kCloseFailed));
    showMessage(QString::fromStdString(_source.statusMessage()));
}

}  // namespace pos
