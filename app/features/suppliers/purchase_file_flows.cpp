// The supplier orders page's files menu: the import template, the history export of the orders shown, and the
// import of already-received orders.
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include "core_domain/errors.h"
#include "design_system/components/app_adaptive_dialog.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/await_dialog.h"
#include "features/reporting/report_range.h"
#include "features/suppliers/files/purchase_history_csv.h"
#include "features/suppliers/purchases_page.h"
#include "inventory/purchase_csv_service.h"
#include "providers/command_guard.h"
#include "providers/demo_pos_controller.h"
#include "providers/suppliers/supplier_orders.h"

namespace pos {

namespace {

QString failureText(const std::exception& error) { return QString::fromStdString(CommandGuard::errorText(error)); }

// Trims first, so that blanks after the name do not come between it and the extension.
QString withCsvExtension(const QString& path) { return report_range::ensureExtension(path.trimmed(), QStringLiteral("csv")); }

// A dialog with one text and one "Close" button (Escape closes it too); a click outside does nothing.
QCoro::Task<void> showImportNotice(QWidget* parent, const QString& title, AppIcon icon, int maxWidth,
                                   const QString& text, const QString& objectName) {
    auto* body = new QPlainTextEdit(text);
    body->setObjectName(objectName + QStringLiteral("-text"));
    body->setAccessibleName(title);
    body->setReadOnly(true);
    // The text is 60 px narrower than the dialog's limit, for example 560 px in a dialog of 620.
    body->setFixedWidth(maxWidth - 60);
    body->setMinimumHeight(140);
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(objectName + QStringLiteral("-close"));
    auto* dialog = new AppAdaptiveDialog(parent, {.title = title,
                                                  .content = body,
                                                  .actions = {close},
                                                  .semanticLabel = title,
                                                  .icon = icon,
                                                  .maxWidth = maxWidth});
    dialog->setObjectName(objectName);
    // Closes with the same result as Escape, so both ways end the wait below.
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    // The reference parameters must not be read after this wait. Callers pass temporaries that end
    // with their own statement, while this coroutine is still suspended until the dialog closes.
    QCoro::Task<int> closing = awaitDialog(dialog);
    (void)co_await std::move(closing);
}

}  // namespace

QCoro::Task<void> PurchasesPage::exportTemplate() {
    // The page can be destroyed while the file dialog is open. The pointer lives in the coroutine
    // and turns null then, so it can be tested after the wait when the page's members can no
    // longer be touched.
    const QPointer<PurchasesPage> self(this);
    const FileRequest request{.title = QStringLiteral("Save supplier order template"),
                              .suggestedName = QStringLiteral("corvanstel-purchase-template.csv")};
    QCoro::Task<QString> asked = _chooseFile(request);
    const QString chosen = co_await std::move(asked);
    // The pointer is tested first because isStillShown is a member call. An empty path, as from a
    // cancelled dialog, ends the export without a message.
    if (!self || chosen.trimmed().isEmpty() || !isStillShown()) co_return;
    try {
        writeTextFile(withCsvExtension(chosen), PurchaseCsvService::templateCsv());
        showPurchaseMessage(QStringLiteral("Template saved."));
    } catch (const std::exception& error) {
        showPurchaseMessage(QStringLiteral("Supplier template export failed: ") + failureText(error));
    }
}

QCoro::Task<void> PurchasesPage::exportPurchasesCsv() {
    // The orders as shown when the export starts, before any dialog.
    const std::vector<Purchase> shown = visiblePurchases();
    const QPointer<PurchasesPage> self(this);
    const FileRequest request{.title = QStringLiteral("Export supplier orders"),
                              .suggestedName = QStringLiteral("corvanstel-purchase-history.csv")};
    QCoro::Task<QString> asked = _chooseFile(request);
    const QString chosen = co_await std::move(asked);
    if (!self || chosen.trimmed().isEmpty() || !isStillShown()) co_return;
    try {
        // The orders are those held since the start, while supplierOrders() is asked for after the
        // dialog. A filter changed in the meantime does not alter which orders are written.
        writeTextFile(withCsvExtension(chosen), purchase_history_csv::build(shown, _controller.supplierOrders()));
        showPurchaseMessage(QStringLiteral("Orders exported."));
    } catch (const std::exception& error) {
        showPurchaseMessage(QStringLiteral("Supplier order export failed: ") + failureText(error));
    }
}

// Runs in stages: choose, read and parse, confirm, import. Nothing is handed to the controller
// until the file has parsed without errors and the user has agreed. After each wait that is
// followed by more work, the page is checked again.
QCoro::Task<void> PurchasesPage::importPurchaseCsv() {
    if (showPurchaseActionBlocked(true)) co_return;
    const QPointer<PurchasesPage> self(this);
    const FileRequest request{.title = QStringLiteral("Import supplier orders"), .save = false};
    QCoro::Task<QString> asked = _chooseFile(request);
    const QString chosen = co_await std::move(asked);
    // Unlike in the exports, the path is not trimmed: it has to match the name of an existing
    // file, spaces included.
    if (!self || chosen.isEmpty() || !isStillShown()) co_return;
    // Declared outside the try block because the confirmation and the import still need it.
    PurchaseCsvImportResult parsed;
    try {
        // The size is checked before anything is read.
        if (QFileInfo(chosen).size() > kMaxImportBytes) {
            throw FormatException("Supplier order CSV is larger than the 5 MB safety limit.");
        }
        QFile file(chosen);
        // A missing file has size 0 and so passes the size check; it is reported here.
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        const QByteArray bytes = file.readAll();
        // readAll returns what it got before an error, so without this test a file cut short could
        // be parsed as if it were complete.
        if (file.error() != QFileDevice::NoError) throw std::runtime_error(file.errorString().toStdString());
        // The view points into bytes, which ends with this block. The parsed result outlives it
        // and so must not keep views into the text.
        parsed = PurchaseCsvService::parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const std::exception& error) {
        showPurchaseMessage(QStringLiteral("Supplier order import file failed: ") + failureText(error));
        co_return;
    }
    // Errors stop the whole import, so rows without errors are not imported on their own.
    if (parsed.hasErrors()) {
        QStringList lines;
        // Shows at most kShownImportErrors messages, in the order the parser gave them, and says
        // nothing about how many were left out.
        for (std::size_t i = 0; i < parsed.errors.size() && i < static_cast<std::size_t>(kShownImportErrors); ++i) {
            lines << QString::fromStdString(parsed.errors[i]);
        }
        QCoro::Task<void> notice =
            showImportNotice(window(), QStringLiteral("Supplier import needs correction"), AppIcon::error, 620,
                             lines.join(QLatin1Char('\n')), QStringLiteral("purchase-import-errors"));
        co_await std::move(notice);
        // No member is used after the notice closes, so the page needs no further check on this
        // path.
        co_return;
    }
    ConfirmationRequest question{
        .title = QStringLiteral("Import supplier orders?"),
        .message = QStringLiteral("This will import ") + QString::number(parsed.purchaseCount()) +
                   QStringLiteral(" order(s), receive ") + QString::number(parsed.rows.size()) +
                   QStringLiteral(" item line(s), add missing items where needed, and increase stock."),
        .confirmLabel = QStringLiteral("Import orders"),
        .tone = StatusTone::warning,
        .maxWidth = 560};
    QCoro::Task<bool> confirming =
        askAppConfirmation(window(), std::move(question), QStringLiteral("purchase-import-confirm"));
    const bool confirmed = co_await std::move(confirming);
    if (!self || !confirmed || !isStillShown()) co_return;
    // Asked a second time because the state may have changed while the dialogs were open.
    if (showPurchaseActionBlocked(true)) co_return;
    // Carries the message out of the catch block: C++ does not allow co_await inside a handler,
    // and the notice below has to be awaited.
    std::optional<QString> failure;
    try {
        // Hands over the parsed rows; parsed must not be read after this.
        QCoro::Task<void> importing = _controller.supplierOrders().importReceivedPurchasesFromCsv(std::move(parsed));
        co_await std::move(importing);
    } catch (const std::exception& error) {
        failure = failureText(error);
    }
    // If the page is gone or no longer shown, neither success nor failure is reported here,
    // although the import itself has run.
    if (!self || !isStillShown()) co_return;
    if (failure) {
        QCoro::Task<void> notice = showImportNotice(window(), QStringLiteral("Supplier import stopped"), AppIcon::lock,
                                                    560, *failure, QStringLiteral("purchase-import-stopped"));
        co_await std::move(notice);
        co_return;
    }
    // On success the text is the controller's own status message, read after the import has
    // finished.
    showPurchaseMessage(QString::fromStdString(_controller.statusMessage()));
}

}  // namespace pos
