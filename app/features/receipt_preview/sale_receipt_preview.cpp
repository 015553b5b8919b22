/*
 * Opens the receipt preview for a sale and waits until it is closed or destroyed. The texts,
 * labels and printer settings are read from the controller beforehand and moved into the request,
 * so the dialog itself needs no controller. Its two callbacks reach back through a QPointer and do
 * nothing once the controller is gone or disposed. A backend factory must be set before the first
 * preview; without one an error is reported and no window opens.
 */
#include "features/receipt_preview/sale_receipt_preview.h"

#include <qcoro/qcorosignal.h>

#include <QPointer>
#include <utility>

#include "config/crash_hooks.h"
#include "core_domain/text.h"
#include "features/receipt_preview/receipt_preview_dialog.h"
#include "hardware/completion_signal.h"
#include "hardware/receipt_print_dialog.h"
#include "providers/back_office/back_office.h"
#include "providers/demo_pos_controller.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/receipts/receipt_printing.h"
#include "providers/receipts/receipt_text.h"

namespace pos {
namespace {

// A static inside the function is created on first use, so the factory can be set from any other
// start-up code. It is empty until then.
ReceiptPrintBackendFactory& backendFactory() {
    static ReceiptPrintBackendFactory factory;
    return factory;
}

// Arguments by value: the preview may outlive nothing of its opener while the record runs.
QCoro::Task<void> recordOutcome(QPointer<DemoPosController> controller, std::string saleId,
                                std::optional<std::string> failureReason, bool copy, bool printed) {
    if (!controller || controller->isDisposed()) co_return;
    // The two flags stand side by side and have the same type, so swapping copy and printed would
    // compile and record the wrong outcome.
    co_await controller->receiptPrinting().recordSaleReceiptDirectPrintOutcome(std::move(saleId),
                                                                               std::move(failureReason), copy, printed);
}

QCoro::Task<std::optional<std::string>> choosePrinter(QPointer<DemoPosController> controller,
                                                      ReceiptPrintDialog* printing) {
    // A missing controller counts as no choice, which leaves the dialog's printer as it was.
    if (!controller || controller->isDisposed()) co_return std::nullopt;
    co_return co_await selectReceiptPrinterForPos(*controller, *printing);
}

}  // namespace

// Returns the factory it replaces, so a caller can put the earlier one back.
ReceiptPrintBackendFactory setReceiptPrintBackendFactory(ReceiptPrintBackendFactory factory) {
    return std::exchange(backendFactory(), std::move(factory));
}

std::unique_ptr<ReceiptPrintBackend> makeReceiptPrintBackend(QWidget* parent) {
    // Null means that no factory is set; callers must check before using the result.
    return backendFactory() ? backendFactory()(parent) : nullptr;
}

QCoro::Task<std::optional<std::string>> selectReceiptPrinterForPos(DemoPosController& controller,
                                                                   ReceiptPrintDialog& printing,
                                                                   bool saveAsSystemSetting) {
    // The choice may stay open while the controller goes away, so after the await only this
    // guarded pointer is used, not the reference.
    const QPointer<DemoPosController> owner(&controller);
    std::optional<std::string> chosen = co_await printing.selectPrinterName();
    // A cancelled or blank choice leaves the setting alone. The name is stored trimmed, but the
    // caller receives it exactly as chosen.
    if (owner && !owner->isDisposed() && chosen && !text::isBlank(*chosen)) {
        owner->receiptPrinting().setReceiptPrinterName(text::trim(*chosen), saveAsSystemSetting);
    }
    co_return chosen;
}

QCoro::Task<void> showSaleReceiptPreview(QWidget* parent, DemoPosController& controller, Sale sale, bool copy) {
    if (controller.isDisposed()) co_return;
    const QPointer<DemoPosController> owner(&controller);
    const Clock& clock = controller.clock();
    // Read once, so a copy's text and its archive suffix carry the same moment.
    const DateTime now = clock.nowUtc();
    std::optional<Sale> original;
    if (sale.originalSaleId) {
        try {
            original = controller.salesLedger().saleById(*sale.originalSaleId);
        } catch (const std::exception&) {
            // A refund receipt still prints without the receipt it refunds.
        }
    }
    const ReceiptText& text = controller.receiptText();
    std::string receiptText =
        copy ? text.renderSaleReceiptCopy(sale, now, original) : text.renderSaleReceipt(sale, original);

    // The summary, the payment labels and the id below must all be taken before the sale is moved
    // into the request.
    ReceiptSummary summary = text.summaryOf(sale);
    std::vector<std::string> paymentLabels;
    // One label for each payment in the same order, because the dialog pairs them by index.
    for (const Payment& payment : sale.payments) paymentLabels.push_back(text.paymentLabel(sale, payment));

    std::unique_ptr<ReceiptPrintBackend> backend = makeReceiptPrintBackend(parent);
    if (!backend) {
        CrashHooks::reportHandledError("while opening a receipt preview", "No receipt printing was installed.");
        co_return;
    }
    // Backend and print window live in this coroutine, which stays suspended until the dialog
    // ends, so the dialog's reference to the print window holds while it is open.
    ReceiptPrintDialog printing(*backend, clock);
    const std::string saleId = sale.id;
    ReceiptPreviewRequest request{
        .sale = std::move(sale),
        .receiptText = std::move(receiptText),
        .paymentLabels = std::move(paymentLabels),
        .summary = std::move(summary),
        .receiptDirectory = controller.receiptDirectory(),
        .printerLabel = controller.receiptPrinting().receiptPrinterLabel(),
        .printerName = controller.backOffice().selectedReceiptPrinterName(),
        .receiptArchiveSuffix = copy ? std::optional(ReceiptPrinting::receiptReprintArchiveSuffix(now)) : std::nullopt,
        .onDirectPrintOutcome =
            [owner, saleId, copy](bool printed, std::optional<std::string> reason) {
                // Everything is captured by value and passed on by value, so a record still being
                // written needs neither the dialog nor its request.
                return recordOutcome(owner, saleId, std::move(reason), copy, printed);
            },
        .onSelectPrinter = [owner, printing = &printing] { return choosePrinter(owner, printing); },
    };
    QPointer<ReceiptPreviewDialog> dialog = new ReceiptPreviewDialog(parent, std::move(request), printing);
    dialog->setObjectName(QStringLiteral("receipt-preview"));
    // Closed, or taken down with its parent: either ends the wait, resumed through `closed` (a signal awaited on
    // the dialog itself would be lost with it). The printing above outlives the dialog's last use.
    CompletionSignal closed;
    QObject::connect(dialog, &QDialog::finished, &closed, &CompletionSignal::fire);
    QObject::connect(dialog, &QObject::destroyed, &closed, &CompletionSignal::fire);
    // open() returns at once, so both connections are made beforehand and no closing can be
    // missed.
    dialog->open();
    co_await qCoro(&closed, &CompletionSignal::fired);
    // If the parent already destroyed the dialog the pointer is null; only one that was merely
    // closed still has to be deleted.
    if (dialog) dialog->deleteLater();
}

}  // namespace pos
