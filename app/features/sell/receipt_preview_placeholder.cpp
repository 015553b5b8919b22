/*
 * Shows a small dialog with a sale's receipt number, total and cash change, and completes once it
 * is closed. The content is built in full before the coroutine waits, and neither the sale nor the
 * parent is used after that point.
 */
#include "features/sell/receipt_preview_placeholder.h"

#include <qcoro/qcorosignal.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core_domain/services/cash_tender_evidence_policy.h"
#include "design_system/components/app_adaptive_dialog.h"
#include "design_system/foundation/button_variant.h"
#include "features/sell/sell_text.h"
#include "sales/receipt_numbers.h"

namespace pos {

QCoro::Task<void> showReceiptPreviewPlaceholder(QWidget* parent, const Sale& sale, bool reprint) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    const QString number = qs(receiptNumberForSale(sale));
    column->addWidget(new QLabel((reprint ? "Reprint of receipt " : "Receipt ") + number));
    column->addWidget(new QLabel("Total " + ghs(sale.totalAmount)));
    for (const auto& payment : sale.payments) {
        // A payment whose reference yields no evidence, or makes decode throw, just adds no line,
        // and the rest of the dialog still appears. Split cash payments get one line each.
        try {
            if (const auto evidence = CashTenderEvidencePolicy::decode(payment.reference, payment.amount)) {
                column->addWidget(new QLabel("Cash received " + ghs(evidence->receivedAmount) +
                                             QString::fromUtf8(" • Change ") + ghs(evidence->changeAmount)));
            }
        } catch (const std::exception&) {
        }
    }
    auto* note = new QLabel("The receipt is saved. Receipt preview and printing are not available yet.");
    note->setWordWrap(true);
    column->addWidget(note);
    auto* close = new QPushButton("Close");
    close->setObjectName("receipt-preview-close");
    setButtonVariant(close, ButtonVariant::filled);
    QPointer<AppAdaptiveDialog> dialog;
    dialog = new AppAdaptiveDialog(parent, {.title = "Receipt " + number,
                                            .content = content,
                                            .actions = {close},
                                            .semanticLabel = "Receipt preview " + number,
                                            .icon = AppIcon::receipt,
                                            .maxWidth = 480});
    dialog->setObjectName("receipt-preview-placeholder");
    QObject::connect(close, &QPushButton::clicked, dialog.data(), &QDialog::accept);
    // open returns at once; finished then fires for accept and reject alike, so either way of
    // closing resumes the coroutine.
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    // The parent may have destroyed the dialog during the wait; the QPointer is then null and
    // there is nothing left to delete.
    if (dialog) dialog->deleteLater();
}

}  // namespace pos
