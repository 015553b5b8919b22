/*
 * Puts the export controls on the reports toolbar and runs what they start: printing, a PDF or
 * Excel document, or a CSV file. One table of CSV entries feeds both the menu and the export. A
 * save suspends in a path dialog and afterwards tests that the page still exists and that
 * exporting is still allowed, before it builds the bytes and writes them. Printing gathers its
 * input before the dialog instead. Failures reach the flows as exceptions and become a message on
 * the page.
 */
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QSaveFile>
#include <QToolButton>

#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/reports/report_document_service.h"
#include "features/reports/reports_page.h"
#include "reports/stock_risk_csv.h"

namespace pos {
namespace {

constexpr const char* kBusy = "Report export paused while another action finishes.";
constexpr const char* kSaveFailed = "Report was not saved. Choose another folder and try again.";

// What a menu entry depends on; the aboutToShow handler maps each value to a test. `always` leaves
// the entry on without asking canExport(), which the triggered handler does itself.
enum class EnabledWhen { always, receipts, catalogue, customers, shifts };

// `value` is the key shared by the action's object name, csvEntry() and the branches in
// exportCsv(), so it must be unique and spelled alike in all of them.
struct CsvEntry {
    const char* value;
    const char* label;
    const char* title;
    const char* kind;  // file name part; empty for the stock file, which has no range
    EnabledWhen when;
};

// Table order is menu order. A new row with a file name part also needs a branch in exportCsv(),
// or its text would stay empty.
constexpr CsvEntry kCsvEntries[] = {
    {"summary", "Summary CSV", "report summary", "summary", EnabledWhen::always},
    {"sales", "Sales list", "sales list", "sales-summary", EnabledWhen::receipts},
    {"products", "Item sales", "item sales", "product-performance", EnabledWhen::receipts},
    {"stock", "Stock watch", "stock watch", "", EnabledWhen::catalogue},
    {"payments", "Payments", "payments", "payment-breakdown", EnabledWhen::receipts},
    {"tax", "Tax", "tax", "tax-breakdown", EnabledWhen::receipts},
    {"customers", "Customers", "customers", "customer-report", EnabledWhen::customers},
    {"shifts", "Shifts", "shifts", "shift-report", EnabledWhen::shifts},
};

// Gives nullptr for an unknown key. The pointer leads into the constant table, so it stays valid
// while an export is suspended.
const CsvEntry* csvEntry(const QString& value) {
    for (const auto& entry : kCsvEntries) {
        if (value == QLatin1String(entry.value)) return &entry;
    }
    return nullptr;
}

// QSaveFile collects the bytes in a temporary file and replaces the target in commit(), so a
// failure leaves an earlier file at `path` as it was. The exception ends in the callers' catch
// blocks.
void writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // The order matters: || stops at the first failure, so a short write, say 4000 of 5000 bytes,
    // never gets to commit().
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw std::runtime_error("write failed");
    }
}

}  // namespace

// Asks hasPermission(), without an action name, while the flows call checkPermission() with one.
// Nothing is cached, because both answers can change while the page is open.
bool ReportsPage::canExport() const { return !_source.isBusy() && _source.hasPermission(StaffPermission::reports); }

// Ownership follows the Qt parents: the buttons belong to `actions`, the menu to its tool button.
// _exportButtons remembers Print, PDF and Excel but not the menu button, whose entries are judged
// separately.
void ReportsPage::buildExportActions(QBoxLayout* toolbarRow) {
    auto* actions = new QWidget(_toolbarRow);
    actions->setObjectName(QStringLiteral("exportActions"));
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // `run` is generic so that each lambda can go straight to connect(), which stores its own
    // copy. The helper's captures by reference hold because it is not used after this function
    // returns.
    const auto button = [&](const QString& text, AppIcon icon, const QString& name, auto run) {
        auto* b = new QPushButton(text, actions);
        setThemedIcon(b, icon, 16, &AppSemanticColors::inkSoft);
        b->setObjectName(name);
        // The test is on the visible text: "PDF" becomes "Save report as PDF", and rewording
        // "Print" would need a change here too.
        b->setAccessibleName(text == QLatin1String("Print") ? QStringLiteral("Print report")
                                                           : QStringLiteral("Save report as ") + text);
        b->setMinimumHeight(28);
        QFont font = b->font();
        font.setBold(true);
        b->setFont(font);
        setButtonVariant(b, ButtonVariant::outlined);
        b->setEnabled(false);  // until the first figures say whether they can be saved
        connect(b, &QPushButton::clicked, this, run);
        row->addWidget(b);
        _exportButtons.push_back(b);
    };
    // The flows start running when called and go on after the returned task is dropped, so these
    // handlers need not keep it.
    button(QStringLiteral("Print"), AppIcon::print, QStringLiteral("printReport"), [this] { printReport(); });
    button(QStringLiteral("PDF"), AppIcon::receipt, QStringLiteral("savePdf"), [this] { saveReportPdf(); });
    button(QStringLiteral("Excel"), AppIcon::list, QStringLiteral("saveXlsx"), [this] { saveReportXlsx(); });

    auto* more = new QToolButton(actions);
    more->setObjectName(QStringLiteral("saveMore"));
    more->setToolTip(QStringLiteral("Save more"));
    more->setAccessibleName(QStringLiteral("Save more"));
    setThemedIcon(more, AppIcon::menu, 18, &AppSemanticColors::inkSoft);
    more->setPopupMode(QToolButton::InstantPopup);
    more->setMinimumHeight(28);
    auto* menu = new QMenu(more);
    menu->setObjectName(QStringLiteral("saveMoreMenu"));
    for (const auto& entry : kCsvEntries) {
        auto* action = menu->addAction(QString::fromUtf8(entry.label));
        // The mid(4) in the aboutToShow handler relies on this four-character prefix: "csv_tax"
        // gives back "tax".
        action->setObjectName(QStringLiteral("csv_") + QString::fromUtf8(entry.value));
        const QString value = QString::fromUtf8(entry.value);
        // The key is captured by copy, since the loop's variables are gone when the entry is
        // chosen.
        connect(action, &QAction::triggered, this, [this, value] {
            // Choosing an entry does nothing while busy or without the right; the flow itself says why.
            if (!canExport()) return;
            exportCsv(value);
        });
    }
    // Judged when the menu opens, not when the toolbar was built.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        const bool allowed = canExport();
        // Uses the flags already held in the key, so opening the menu builds no report. With no
        // key yet, a default one is used.
        const ToolbarRowKey shown = _toolbarRowKey.value_or(ToolbarRowKey{});
        const bool hasReceipts = shown.hasReceipts;
        const bool hasCustomers = shown.hasCustomers;
        const bool hasShifts = shown.hasShifts;
        const bool hasProducts = _source.productCount() > 0;
        for (auto* action : menu->actions()) {
            const auto* entry = csvEntry(action->objectName().mid(4));
            if (!entry) continue;
            bool on = true;
            // With exporting allowed, receipts in the range and no shifts, Sales list, Item sales,
            // Payments and Tax are on while Shifts is off.
            switch (entry->when) {
                case EnabledWhen::always:
                    break;
                case EnabledWhen::receipts:
                    on = allowed && hasReceipts;
                    break;
                case EnabledWhen::catalogue:
                    on = allowed && hasProducts;
                    break;
                case EnabledWhen::customers:
                    on = allowed && hasCustomers;
                    break;
                case EnabledWhen::shifts:
                    on = allowed && hasShifts;
                    break;
            }
            action->setEnabled(on);
        }
    });
    more->setMenu(menu);
    row->addWidget(more);
    toolbarRow->addWidget(actions, 0, Qt::AlignLeft);
}

// `kind` is taken by value because the coroutine outlives the caller's argument while the dialog
// is open. Busy state and permission are tested on both sides of the dialog, since either may
// change meanwhile.
QCoro::Task<void> ReportsPage::exportCsv(QString kind) {
    const CsvEntry* entry = csvEntry(kind);
    if (!entry) co_return;
    if (_source.isBusy()) co_return showMessage(QString::fromUtf8(kBusy));
    if (!_source.checkPermission(StaffPermission::reports, "Report export")) {
        co_return showMessage(QStringLiteral("Reports access needs manager approval."));
    }
    // Becomes null if the page is destroyed while the dialog is open; after the wait, no member
    // may be touched before it is tested.
    QPointer<ReportsPage> self(this);
    const std::string stamp = report_range::fileTimeStamp(_source.clock().now());
    const std::string kindPart = entry->kind;
    // For "sales" the prefix is followed by "sales-summary", a hyphen, the range's name, an
    // underscore, the time stamp and ".csv".
    const std::string name = kindPart.empty() ? "corvanstel-stock-risk_" + stamp + ".csv"
                                              : "corvanstel-" + kindPart + "-" + report_range::name(_range) + "_" +
                                                    stamp + ".csv";
    std::optional<QString> path;
    bool failed = false;
    try {
        path = co_await _dialogs.savePath(this, QString::fromUtf8(entry->title), QString::fromStdString(name),
                                          QStringLiteral("csv"));
    } catch (const std::exception&) {
        // Just noted here: the message needs the page, and whether that still exists is tested
        // after this block.
        failed = true;
    }
    if (!self) co_return;
    if (failed) co_return showMessage(QString::fromUtf8(kSaveFailed));
    // A cancelled dialog ends the export without a message.
    if (!path) co_return;
    if (_source.isBusy()) co_return showMessage(QString::fromUtf8(kBusy));
    if (!_source.checkPermission(StaffPermission::reports, "Report export")) {
        co_return showMessage(QStringLiteral("Reports access changed before the file was saved."));
    }
    // No co_await follows, so the one test of `self` covers the rest.
    try {
        std::string text;
        if (kindPart.empty()) {
            const auto products = _source.products();
            text = buildStockRiskCsv(products);
        } else {
            // Built after the dialog, so the file holds the figures of the moment of saving.
            const auto report = buildCurrentReport();
            const QString value = kind;
            if (value == "summary") text = _source.buildSalesSummaryCsv(report);
            if (value == "sales") text = _source.buildDetailedSalesReportCsv(report);
            if (value == "products") text = _source.buildProductPerformanceReportCsv(report);
            if (value == "payments") text = _source.buildPaymentBreakdownReportCsv(report);
            if (value == "tax") text = _source.buildTaxBreakdownReportCsv(report);
            if (value == "customers") text = _source.buildCustomerReportCsv(report);
            if (value == "shifts") text = _source.buildShiftReportCsv(report);
        }
        writeFile(report_range::ensureExtension(*path, QStringLiteral("csv")),
                  QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    } catch (const std::exception&) {
        co_return showMessage(QString::fromUtf8(kSaveFailed));
    }
    showMessage(QStringLiteral("Report saved."));
}

// Gathers one self-contained input for PDF, Excel and print, so the three show the same figures
// and labels. The staff names are filled in last, because they depend on the sales and shift
// totals in the summary.
ReportDocumentInput ReportsPage::documentInput() const {
    const auto& store = _source.storeProfile();
    ReportDocumentInput input{.storeName = store.name,
                              .branchLabel = _source.activeBranchDisplayName(),
                              .currencyCode = store.currencyCode.empty() ? "GHS" : store.currencyCode,
                              .periodLabel = rangeLabel().toStdString(),
                              .filterSummary = report_filters::summary(activeFilterCount()),
                              .summary = buildCurrentReport(),
                              .products = _source.products(),
                              .generatedAt = _source.clock().now().toLocal()};
    // Names are looked up now: a print may lay the document out after the page is gone.
    const auto name = [&](const std::string& operatorId) {
        // An id is looked up once: 300 sales by 4 operators cost 4 lookups.
        if (!input.staffNames.contains(operatorId)) {
            input.staffNames.emplace(operatorId, _source.staffDisplayNameForId(operatorId));
        }
    };
    // Both lists are walked, as an operator may appear in one and not in the other.
    for (const Sale& sale : input.summary.sales) name(sale.operatorId);
    for (const ShiftReportTotal& shift : input.summary.shiftTotals) name(shift.operatorId);
    return input;
}

// Neither is a coroutine itself; both pass on the task of saveDocument().
QCoro::Task<void> ReportsPage::saveReportPdf() { return saveDocument(true); }
QCoro::Task<void> ReportsPage::saveReportXlsx() { return saveDocument(false); }

// `pdf` selects the texts, the extension and the builder; the order of steps after the dialog is
// that of exportCsv().
QCoro::Task<void> ReportsPage::saveDocument(bool pdf) {
    const QString failedText = pdf ? QStringLiteral("PDF report was not saved. Choose another folder and try again.")
                                   : QStringLiteral("Excel report was not saved. Choose another folder and try again.");
    if (_source.isBusy() || !_source.checkPermission(StaffPermission::reports, "Report export")) co_return;
    QPointer<ReportsPage> self(this);
    const QString extension = pdf ? QStringLiteral("pdf") : QStringLiteral("xlsx");
    const auto name = report_range::documentFileName(_range, extension.toStdString(), _source.clock().now());
    std::optional<QString> path;
    bool failed = false;
    try {
        path = co_await _dialogs.savePath(this,
                                          pdf ? QStringLiteral("Save report as PDF")
                                              : QStringLiteral("Save report as Excel workbook"),
                                          QString::fromStdString(name), extension);
    } catch (const std::exception&) {
        failed = true;
    }
    // Comes before the test of `failed`, because even the failure message needs the page.
    if (!self) co_return;
    if (failed) co_return showMessage(failedText);
    if (!path) co_return;
    // The same re-check as the CSV files: the dialog may have stayed open across a command or a sign-out.
    if (_source.isBusy()) co_return showMessage(QString::fromUtf8(kBusy));
    if (!_source.checkPermission(StaffPermission::reports, "Report export")) {
        co_return showMessage(QStringLiteral("Reports access changed before the file was saved."));
    }
    try {
        const auto input = documentInput();
        writeFile(report_range::ensureExtension(*path, extension),
                  pdf ? ReportDocumentService::buildPdf(input) : ReportDocumentService::buildXlsx(input));
    } catch (const std::exception&) {
        co_return showMessage(failedText);
    }
    showMessage(pdf ? QStringLiteral("PDF report saved.") : QStringLiteral("Excel report saved."));
}

QCoro::Task<void> ReportsPage::printReport() {
    if (_source.isBusy() || !_source.checkPermission(StaffPermission::reports, "Report print")) co_return;
    QPointer<ReportsPage> self(this);
    bool printed = false;
    bool failed = false;
    try {
        // Inside the try, so a report that cannot be built also ends in the printing message. The
        // input is then moved into the dialog call and owes nothing to this page.
        auto input = documentInput();
        printed = co_await _dialogs.print(this, QStringLiteral("Nelbar POS ") + rangeLabel() + QStringLiteral(" report"),
                                          std::move(input));
    } catch (const std::exception&) {
        failed = true;
    }
    if (!self) co_return;
    if (failed) co_return showMessage(QStringLiteral("Report could not be printed. Check the printer and try again."));
    showMessage(printed ? QStringLiteral("Report sent to the printer.") : QStringLiteral("Printing was cancelled."));
}

}  // namespace pos
