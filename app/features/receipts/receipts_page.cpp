/*
 * Runs the receipts page: it ties the filter bar, the list and its model to the controller, and
 * carries out preview, refund and export. A change in the bar is written to _filter and passes
 * through applyFilter, which makes the model read again. Row actions come back from the list as a
 * sale id, by which the receipt is looked up afresh. Refund and export go on only after a dialog
 * has answered, so both allow for the page having gone by then.
 */
#include "features/receipts/receipts_page.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QSaveFile>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core_domain/text.h"
#include "design_system/components/page_header.h"
#include "design_system/components/search_input.h"
#include "design_system/components/snack_bar.h"
#include "features/receipt_preview/sale_receipt_preview.h"
#include "features/receipts/receipts_list.h"
#include "features/receipts/receipts_list_model.h"
#include "features/receipts/refund_dialog.h"
#include "features/receipts/sales_filter_bar.h"
#include "features/receipts/sales_history_csv.h"
#include "providers/connectivity/connectivity.h"
#include "providers/demo_pos_controller.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/receipts/refunds.h"
#include "providers/sign_in/sign_in.h"

namespace pos {
namespace {

QString pageText(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

ReceiptsPage::ReceiptsPage(DemoPosController& controller, QWidget* parent) : QWidget(parent), _controller(controller) {
    setObjectName(QStringLiteral("receipts_page"));
    setAccessibleName(QStringLiteral("Receipts"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);
    _header =
        new PageHeader(QStringLiteral("Receipts"), QStringLiteral("Search, reprint, export, and refund receipts."),
                       QStringLiteral("Receipt desk"));
    layout->addWidget(_header);
    _bar = new SalesFilterBar;
    layout->addWidget(_bar);
    // The callbacks run when the model reads, so scope and time are those of that moment. Once the
    // controller is disposed, store and startWorker return nullptr and reading stops.
    _model = new ReceiptsListModel(
        {.store = [this] { return _controller.isDisposed() ? nullptr : _controller.salesLedger().historyReader(); },
         .scope =
             [this] {
                 const SyncContext& scope = _controller.syncContext();
                 return ScopeFilter{.storeId = scope.storeId, .tenantId = scope.tenantId};
             },
         .failedSaleSyncIds =
             [this] {
                 // The ids are fetched only while the sync filter is "failed". This looks at the
                 // page's own _filter, so a change must be stored there before applyFilter starts
                 // the reload.
                 return _filter.syncFilter == "failed" ? _controller.connectivity().failedSaleSyncIds()
                                                       : std::set<std::string>{};
             },
         .now = [this] { return now(); },
         .startWorker =
             [this](SalesHistoryQuery query, SalesHistoryWorker::Match match, QObject* context,
                    SalesHistoryWorker::Reported reported) -> std::unique_ptr<SalesHistoryWorker> {
                 if (_controller.isDisposed()) return nullptr;
                 return _controller.salesLedger().startHistoryWorker(std::move(query), std::move(match), context,
                                                                     std::move(reported));
             }},
        this);
    _list = new ReceiptsList(_model, this);
    layout->addWidget(_list, 1);

    connect(_bar, &SalesFilterBar::queryChanged, this, &ReceiptsPage::setQuery);
    connect(_bar, &SalesFilterBar::queryCleared, this, [this] { setQuery({}); });
    connect(_bar, &SalesFilterBar::dateFilterChosen, this, &ReceiptsPage::chooseDateFilter);
    connect(_bar, &SalesFilterBar::pickDateRequested, this, &ReceiptsPage::openDatePicker);
    connect(_bar, &SalesFilterBar::pickedDateCleared, this, &ReceiptsPage::clearPickedDate);
    connect(_bar, &SalesFilterBar::statusChosen, this, &ReceiptsPage::chooseStatus);
    connect(_bar, &SalesFilterBar::paymentChosen, this, &ReceiptsPage::choosePayment);
    connect(_bar, &SalesFilterBar::syncChosen, this, &ReceiptsPage::chooseSync);
    connect(_bar, &SalesFilterBar::exportRequested, this, &ReceiptsPage::exportVisibleSales);
    connect(_model, &ReceiptsListModel::matchCountChanged, this,
            [this] { _bar->setValues(_filter, _model->matchCount(), _model->isCounting()); });

    const auto select = [this](const QString& saleId) {
        _selectedSaleId = saleId.toStdString();
        _list->setSelectedSaleId(_selectedSaleId);
    };
    connect(_list, &ReceiptsList::selectRequested, this, select);
    connect(_list, &ReceiptsList::openRequested, this, [this, select](const QString& id) {
        select(id);
        (void)showReceiptForSale(id.toStdString());
    });
    connect(_list, &ReceiptsList::reprintRequested, this, [this, select](const QString& id) {
        select(id);
        (void)showReceiptForSale(id.toStdString());
    });
    connect(_list, &ReceiptsList::refundRequested, this, [this, select](const QString& id) {
        select(id);
        (void)confirmRefundForSale(id.toStdString());
    });
    connect(&controller, &DemoPosController::changed, this, &ReceiptsPage::rebuildFromController);

    // Calls answer only when a file is chosen; a cancelled dialog leaves it uncalled and the
    // export ends there. open() returns at once, so whatever answer captures must outlast this
    // call.
    _chooseExportPath = [this](const QString& suggested, std::function<void(QString)> answer) {
        auto* dialog = new QFileDialog(this, QStringLiteral("Export visible receipts"), suggested,
                                       QStringLiteral("CSV files (*.csv)"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->selectFile(suggested);
        connect(dialog, &QFileDialog::fileSelected, this, [answer](const QString& path) { answer(path); });
        dialog->open();
    };
    // The first read is the filter's: the rows and their count are read once as the page opens.
    if (!_controller.isDisposed()) refreshActions();
    applyFilter();
}

ReceiptsPage::~ReceiptsPage() = default;

DateTime ReceiptsPage::now() const { return _controller.clock().now(); }

// Gives nullopt for a blank id, a disposed controller or a failed read alike, so callers have one
// case to handle: no receipt.
std::optional<Sale> ReceiptsPage::saleById(const std::string& saleId) const {
    if (_controller.isDisposed() || text::isBlank(saleId)) return std::nullopt;
    try {
        return _controller.salesLedger().saleById(saleId);
    } catch (const std::exception&) {
        return std::nullopt;  // an unreadable receipt is treated as gone
    }
}

// Must not run on a disposed controller; both callers test for that first.
void ReceiptsPage::refreshActions() {
    _list->setBusy(_controller.isBusy());
    _list->setRefundBlockedReason(_controller.refunds().refundActionBlockedReason());
}

void ReceiptsPage::rebuildFromController() {
    if (_controller.isDisposed()) return;
    refreshActions();
    // A change elsewhere (a sale, a sync) re-reads the rows but leaves the cashier where they were in the list.
    QScrollBar* scroll = _list->view()->verticalScrollBar();
    // Taken before the reload, because its model reset can move the view.
    const int position = scroll->value();
    _model->reload();
    scroll->setValue(position);
}

// The filter setters all end here. The model goes first, so the bar gets the count of the new
// filter, which is provisional while isCounting() is true.
void ReceiptsPage::applyFilter() {
    _model->setFilter(_filter);
    _bar->setValues(_filter, _model->matchCount(), _model->isCounting());
}

// Serves typing and clearing alike; an empty query also empties the field, so that the text shown
// and the filter agree.
void ReceiptsPage::setQuery(const QString& query) {
    _filter.query = query.toStdString();
    if (query.isEmpty()) _bar->searchField()->clear();
    applyFilter();
}

// Choosing another key than "custom" drops the picked day, so it cannot linger behind the new
// choice.
void ReceiptsPage::chooseDateFilter(const QString& key) {
    _filter.dateFilter = key.toStdString();
    if (key != QLatin1String("custom")) _filter.selectedDate.reset();
    applyFilter();
}

void ReceiptsPage::pickDate(const DateTime& localDay) {
    _filter.selectedDate = startOfLocalDay(localDay);
    _filter.dateFilter = "custom";
    applyFilter();
}

// Falls back to "all" only from "custom", which would have no day left to filter by; another date
// key stays chosen.
void ReceiptsPage::clearPickedDate() {
    _filter.selectedDate.reset();
    if (_filter.dateFilter == "custom") _filter.dateFilter = "all";
    applyFilter();
}

void ReceiptsPage::chooseStatus(const QString& key) {
    _filter.statusFilter = key.toStdString();
    applyFilter();
}

void ReceiptsPage::choosePayment(const QString& key) {
    _filter.paymentFilter = key.toStdString();
    applyFilter();
}

void ReceiptsPage::chooseSync(const QString& key) {
    _filter.syncFilter = key.toStdString();
    applyFilter();
}

void ReceiptsPage::openDatePicker() {
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Filter receipts by date"));
    dialog->setAccessibleName(QStringLiteral("Filter receipts by date"));
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(QStringLiteral("Filter receipts by date")));
    auto* calendar = new QCalendarWidget;
    calendar->setAccessibleName(QStringLiteral("Receipt date"));
    const auto today = now().toLocal().fields();
    // The range covers whole years around today: in 2025 it runs from 1 January 2020 to 31
    // December 2026.
    calendar->setMinimumDate(QDate(today.year - 5, 1, 1));
    calendar->setMaximumDate(QDate(today.year + 1, 12, 31));
    const auto initial = (_filter.selectedDate ? *_filter.selectedDate : now()).toLocal().fields();
    calendar->setSelectedDate(QDate(initial.year, initial.month, initial.day));
    layout->addWidget(calendar);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(dialog, &QDialog::accepted, this, [this, calendar] {
        const QDate day = calendar->selectedDate();
        pickDate(DateTime::local(day.year(), day.month(), day.day()));
    });
    dialog->open();
}

// The signal goes out even while the page is hidden; the snack bar is shown only on a visible
// page.
void ReceiptsPage::showMessage(const QString& message) {
    emit messageShown(message);
    if (isVisible()) SnackBar::show(this, message);
}

// Looks the receipt up anew, as the row may be older than the store. saleId is taken by value so
// that the coroutine owns its copy.
QCoro::Task<void> ReceiptsPage::showReceiptForSale(std::string saleId) {
    std::optional<Sale> sale = saleById(saleId);
    // Only completed and refunded receipts are previewed; any other status ends with the same
    // message as a missing one.
    if (!sale || (sale->status != SaleStatus::completed && sale->status != SaleStatus::refunded)) {
        showMessage(QStringLiteral("Receipt no longer exists."));
        co_return;
    }
    // Print outcomes reach the status line through the controller; the page adds nothing afterwards.
    co_await showSaleReceiptPreview(window(), _controller, std::move(*sale), true);
}

// Returns the first reason against a refund, or nullopt if it may go on. It is called without a
// fingerprint before the dialog and with the earlier one after it. The order picks the message: a
// changed fingerprint is reported before the status, so a receipt refunded meanwhile reads as
// changed when its fingerprint differs.
std::optional<QString> ReceiptsPage::refundRefusal(const std::optional<Sale>& sale,
                                                   const std::optional<std::string>& fingerprint) const {
    if (const auto reason = _controller.refunds().refundActionBlockedReason()) return pageText(*reason);
    if (_controller.isBusy()) return QStringLiteral("Refund paused while another action finishes.");
    if (!sale) return QStringLiteral("Receipt no longer exists.");
    if (fingerprint && _controller.refunds().saleRefundFingerprint(*sale) != *fingerprint) {
        return QStringLiteral("Receipt changed while refund confirmation was open. Review it again.");
    }
    // A receipt with an originalSaleId is refused whatever its status; the status only picks the
    // wording.
    if (sale->originalSaleId || sale->status != SaleStatus::completed) {
        return sale->status == SaleStatus::refunded ? QStringLiteral("Receipt is already refunded.")
                                                    : QStringLiteral("Only completed receipts can be refunded.");
    }
    return std::nullopt;
}

// Checks twice, with the dialog in between. The remaining quantities and the fingerprint are taken
// first; after the choice the receipt is read again and must give the same fingerprint, which is
// what allows the quantities worked out earlier to be used.
QCoro::Task<void> ReceiptsPage::confirmRefundForSale(std::string saleId) {
    // The page can be deleted during either co_await, so self must be tested before a member is
    // touched again.
    const QPointer<ReceiptsPage> self(this);
    const std::optional<Sale> sale = saleById(saleId);
    if (!sale) {
        showMessage(QStringLiteral("Receipt no longer exists."));
        co_return;
    }
    if (const auto refusal = refundRefusal(sale)) {
        showMessage(*refusal);
        co_return;
    }
    Refunds& refunds = _controller.refunds();
    // Holds the count per product still open to refund. It can be empty although the status passed
    // the check above as completed.
    const RefundSelection remaining = refunds.refundableQuantitiesForSale(*sale);
    if (remaining.empty()) {
        showMessage(QStringLiteral("Receipt has no remaining refundable items."));
        co_return;
    }
    // Taken before the dialog opens: a refund elsewhere while it is open changes it.
    const std::string fingerprint = refunds.saleRefundFingerprint(*sale);
    std::map<std::string, int> units;
    for (const auto& [productId, count] : remaining) units[productId] = static_cast<int>(count);
    const std::optional<RefundDialogChoice> choice = co_await showRefundDialog(window(), *sale, std::move(units));
    // self is tested first, because the tests after it use members. No choice, a hidden page or a
    // disposed controller ends the refund without a message.
    if (!self || !choice || !isVisible() || _controller.isDisposed()) co_return;

    // Anything may have happened while the dialog was open, a refund on another register included.
    if (const auto refusal = refundRefusal(saleById(saleId), fingerprint)) {
        showMessage(*refusal);
        co_return;
    }
    // In the receipt's own line order, as the refund command reads it.
    RefundSelection quantities;
    // Walks remaining rather than the choice to keep its order, and leaves out zeros. With A 2, B
    // 1, C 3 remaining and A 2, B 0, C 1 chosen, the command gets A 2, C 1.
    for (const auto& [productId, count] : remaining) {
        const auto chosen = choice->quantitiesByProductId.find(productId);
        if (chosen != choice->quantitiesByProductId.end() && chosen->second > 0) {
            quantities.emplace_back(productId, chosen->second);
        }
    }
    co_await _controller.refunds().refundSale(saleId, fingerprint, std::move(quantities), choice->reason,
                                              choice->reasonDetail);
    if (!self || !isVisible()) co_return;
    showMessage(pageText(_controller.statusMessage()));
}

// Colons are not allowed in Windows file names and extra dots blur the extension, so both become
// dashes: a stamp of 2025-03-04T09:15:30.250 turns into 2025-03-04T09-15-30-250.
QString ReceiptsPage::suggestedExportName(const DateTime& localNow) {
    QString stamp = QString::fromStdString(localNow.toLocal().toIso8601());
    stamp.replace(QLatin1Char(':'), QLatin1Char('-')).replace(QLatin1Char('.'), QLatin1Char('-'));
    return QStringLiteral("corvanstel_sales_history_") + stamp + QStringLiteral(".csv");
}

// Adds the extension unless the trimmed name has it in any case: "march" becomes "march.csv",
// "MARCH.CSV" stays, and "march.txt" becomes "march.txt.csv".
QString ReceiptsPage::exportPathWithExtension(const QString& chosen) {
    const QString path = chosen.trimmed();
    return path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".csv");
}

// Exports what the filter matches, not just the rows loaded. An empty list ends without a message;
// a busy controller or a missing right is reported before the dialog opens.
void ReceiptsPage::exportVisibleSales() {
    if (_model->rowCount() == 0) return;
    if (_controller.isBusy()) {
        return showMessage(QStringLiteral("Receipt export paused while another action finishes."));
    }
    // The file holds customer names of the whole history: the same right as the reports' exports.
    if (!_controller.signIn().checkPermission(StaffPermission::reports, "Receipt export")) {
        return showMessage(pageText(_controller.statusMessage()));
    }
    // The answer comes after this method has returned, when the page may be gone; a blank name
    // writes nothing.
    QPointer<ReceiptsPage> self(this);
    _chooseExportPath(suggestedExportName(now()), [self](const QString& chosen) {
        if (!self || chosen.trimmed().isEmpty()) return;
        self->writeExport(exportPathWithExtension(chosen));
    });
}

// Writes the header and then a line per match, and commits only if the steps before held. Without
// a commit QSaveFile discards its temporary file and an existing target stays as it was.
void ReceiptsPage::writeExport(const QString& path) {
    // Written beside the target and moved into place, so a failed write never leaves half a file.
    QSaveFile file(path);
    std::int64_t rows = 0;
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        const auto name = [this](const std::string& id) { return _controller.signIn().staffDisplayNameForId(id); };
        std::string text = std::string(kSalesHistoryCsvHeader) + "\n";
        ok = _model->forEachMatch([&](const std::vector<Sale>& sales) {
            for (const Sale& sale : sales) text += salesHistoryCsvRow(sale, name) + "\n";
            rows += static_cast<std::int64_t>(sales.size());
            // Passes the text on once it exceeds 1 MiB (1 << 20 = 1048576 bytes), so a long
            // history is not gathered in memory whole. The result is not tested here because
            // QSaveFile remembers a write error and commit() then returns false.
            if (text.size() > (1 << 20)) {
                file.write(text.data(), static_cast<qint64>(text.size()));
                text.clear();
            }
        });
        // Writes what is left since the last flush, which is the header alone if nothing matched;
        // a short write counts as a failure.
        ok = ok && file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
        ok = ok && file.commit();
    }
    if (!ok) return showMessage(QStringLiteral("Receipt export failed. Check the selected folder and try again."));
    // The number is that of the receipts written, which can exceed the rows loaded in the list.
    showMessage(QStringLiteral("Exported %1 visible receipt(s).").arg(rows));
}

}  // namespace pos
