// The stock page's Files menu: the import template, the export of all or the shown products, and the import.
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core_domain/csv/csv_file_text.h"
#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/date_time_text.h"
#include "design_system/components/app_adaptive_dialog.h"
#include "design_system/components/await_dialog.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "features/reporting/report_range.h"
#include "features/stock/page/stock_page.h"
#include "inventory/stock_csv_service.h"
#include "providers/catalogue/catalogue.h"
#include "providers/command_guard.h"
#include "providers/demo_pos_controller.h"

namespace pos {

namespace {

// Puts a caught exception's text through the command guard, so the template, export and import
// messages word a failure the way the guard does.
QString failureText(const std::exception& error) { return QString::fromStdString(CommandGuard::errorText(error)); }

// The list is copied into the text box before the first wait. The caller awaits this dialog before
// it returns, so nothing is imported while corrections are outstanding.
QCoro::Task<void> showCorrections(QWidget* parent, const std::vector<std::string>& errors) {
    QStringList lines;
    // Two limits end the loop: the list itself and kShownImportErrors. With 25 errors the first 18
    // are listed, with 3 all three are.
    for (std::size_t i = 0; i < errors.size() && i < static_cast<std::size_t>(StockPage::kShownImportErrors); ++i)
        lines << QString::fromStdString(errors[i]);
    auto* text = new QPlainTextEdit(lines.join(QLatin1Char('\n')));
    text->setObjectName(QStringLiteral("stock-import-errors"));
    text->setAccessibleName(QStringLiteral("Import errors"));
    text->setReadOnly(true);
    text->setFixedWidth(560);
    text->setMinimumHeight(180);
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("stock-import-errors-close"));
    setButtonVariant(close, ButtonVariant::text);
    auto* dialog = new AppAdaptiveDialog(parent, {.title = QStringLiteral("Stock import needs correction"),
                                                  .content = text,
                                                  .actions = {close},
                                                  .semanticLabel = QStringLiteral("Stock import needs correction"),
                                                  .icon = AppIcon::error,
                                                  .maxWidth = 620});
    dialog->setObjectName(QStringLiteral("stock-import-errors-dialog"));
    // Close only ends the wait. The dialog's result is dropped, since there is nothing to decide
    // here.
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    (void)co_await awaitDialog(dialog);
}

// Gives true only when the dialog ends as accepted, so Cancel or any other way of closing it
// counts as no. The preview and path are held by reference, so the caller must keep both alive
// until the answer arrives; importStock() does so by awaiting it with both as locals.
QCoro::Task<bool> confirmImport(QWidget* parent, const StockCsvImportPreview& preview, const QString& path) {
    auto* content = new QWidget;
    content->setFixedWidth(520);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Adds one text line to the column and returns its label, so that a caller can restyle it, as
    // the path line below does with its colour.
    const auto line = [&](const QString& text, TextRole role = TextRole::bodyMedium, int lines = 3) {
        auto* label = new ElidedLabel(text, role);
        label->setMaxLines(lines);
        column->addWidget(label);
        return label;
    };
    line(QStringLiteral("Matching product codes update existing items. New codes add new items."));
    line(QStringLiteral("Photo paths such as images/item.jpg are read from the folder beside this CSV and copied into "
                        "Nelbar product storage."));
    line(QStringLiteral("Rows ready: %1").arg(preview.totalRows));
    line(QStringLiteral("New products: %1").arg(preview.newCount));
    line(QStringLiteral("Updated items: %1").arg(preview.updateCount));
    line(QStringLiteral("Rows needing fixes: %1").arg(preview.errorCount));
    line(QStringLiteral("Duplicate codes: %1").arg(preview.duplicateSkuErrorCount));
    line(path, TextRole::bodySmall, 2)->setColorToken(&AppSemanticColors::inkSoft);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("stock-import-cancel"));
    setButtonVariant(cancel, ButtonVariant::text);
    auto* import = new QPushButton(QStringLiteral("Import"));
    import->setObjectName(QStringLiteral("stock-import-confirm"));
    setButtonVariant(import, ButtonVariant::filled);
    setThemedIcon(import, AppIcon::cloudUpload, 18, onPrimary);
    // Declared before it is built because the two callbacks passed to the constructor capture this
    // variable's address. They read it when they are called, after the assignment, and the
    // variable stays alive in the suspended coroutine while the dialog is awaited.
    AppAdaptiveDialog* dialog = nullptr;
    dialog = new AppAdaptiveDialog(parent, {.title = QStringLiteral("Review stock import"),
                                            .content = content,
                                            .actions = {cancel, import},
                                            .semanticLabel = QStringLiteral("Review stock import"),
                                            .icon = AppIcon::checkCircle,
                                            .maxWidth = 600,
                                            .onCancel = [&dialog] { dialog->reject(); },
                                            .onSubmit = [&dialog] { dialog->accept(); }});
    dialog->setObjectName(QStringLiteral("stock-import-review"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(import, &QPushButton::clicked, dialog, &QDialog::accept);
    const int result = co_await awaitDialog(dialog);
    co_return result == QDialog::Accepted;
}

// Shown when the import comes back without a summary. The status text is the controller's own
// message, and up to six lines of it are displayed.
QCoro::Task<void> showStopped(QWidget* parent, const QString& status) {
    auto* text = new ElidedLabel(status, TextRole::bodyMedium);
    text->setObjectName(QStringLiteral("stock-import-stopped-status"));
    text->setMaxLines(6);
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("stock-import-stopped-close"));
    setButtonVariant(close, ButtonVariant::text);
    auto* dialog = new AppAdaptiveDialog(parent, {.title = QStringLiteral("Stock import stopped"),
                                                  .content = text,
                                                  .actions = {close},
                                                  .semanticLabel = QStringLiteral("Stock import stopped"),
                                                  .icon = AppIcon::lock,
                                                  .maxWidth = 560});
    dialog->setObjectName(QStringLiteral("stock-import-stopped"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    (void)co_await awaitDialog(dialog);
}

// Each arg() call fills the lowest marker left, so done must come before total: 40 and 200 while
// checking give "Checking 40 of 200 lines…".
QString importProgressText(const StockImportProgress& progress) {
    const QString form = progress.stage == StockImportProgress::Stage::checking
                             ? QStringLiteral("Checking %1 of %2 lines\u2026")
                             : QStringLiteral("Saving %1 of %2 lines\u2026");
    return form.arg(progress.done).arg(progress.total);
}

// Shown while the import runs, the window painting between its steps; the catalogue tells it each step's count.
QPointer<AppAdaptiveDialog> openImportProgress(QWidget* parent, Catalogue& catalogue, int lines) {
    auto* content = new QWidget;
    content->setFixedWidth(420);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* text = new ElidedLabel(QString(), TextRole::bodyMedium);
    text->setObjectName(QStringLiteral("stock-import-progress-text"));
    text->setAccessibleName(QStringLiteral("Stock import progress text"));
    column->addWidget(text);
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("stock-import-progress-bar"));
    bar->setAccessibleName(QStringLiteral("Stock import progress"));
    bar->setTextVisible(false);
    column->addWidget(bar);
    // The catalogue keeps this callback, which may therefore outlive the dialog. The guarded
    // pointers turn null when the widgets are deleted, and a late call then does nothing.
    const auto show = [text = QPointer<ElidedLabel>(text),
                       bar = QPointer<QProgressBar>(bar)](const StockImportProgress& progress) {
        if (!text || !bar) return;
        const QString line = importProgressText(progress);
        text->setText(line);
        // A range of 0 to 0 would turn the bar into a busy indicator, so a total of 0 becomes 0 to
        // 1. The range is set before the value, because a value outside the current range is
        // ignored.
        bar->setRange(0, std::max(progress.total, 1));
        bar->setValue(progress.done);
        // The bar shows no text of its own, so the count is also given to assistive tools here.
        bar->setAccessibleDescription(line);
    };
    // Called once by hand so the dialog opens with a count already in place: 200 lines start as
    // "Checking 0 of 200 lines…" on a range of 0 to 200. Later counts arrive through the listener.
    show({.stage = StockImportProgress::Stage::checking, .done = 0, .total = lines});
    catalogue.setStockImportProgressListener(show);
    // Nothing to choose while it runs: Escape does not hide it.
    auto* dialog = new AppAdaptiveDialog(parent, {.title = QStringLiteral("Importing stock list"),
                                                  .content = content,
                                                  .semanticLabel = QStringLiteral("Importing stock list"),
                                                  .icon = AppIcon::cloudUpload,
                                                  .maxWidth = 480,
                                                  .closeOnEscape = false});
    dialog->setObjectName(QStringLiteral("stock-import-progress"));
    // open() returns at once instead of waiting for the dialog to finish, so the caller can go on
    // to start the import and close the dialog itself.
    dialog->open();
    return dialog;
}

}  // namespace

QCoro::Task<void> StockPage::exportTemplate() {
    // The page can be destroyed while the file chooser is open. This pointer lives in the
    // coroutine, not in the page, so it can still be tested after the wait.
    const QPointer<StockPage> self(this);
    const FileRequest request{.title = QStringLiteral("Save stock import template"),
                              .suggestedName = QStringLiteral("corvanstel-stock-template.csv")};
    const QString chosen = co_await _chooseFile(request);
    // The order matters: self is tested first because isStillShown() is a call on the page. A
    // blank path means nothing was chosen, and the flow ends without a message.
    if (!self || chosen.trimmed().isEmpty() || !isStillShown()) co_return;
    const QString path = withCsvExtension(chosen);
    try {
        writeTextFile(path, StockCsvService::templateCsv());
        showMessage(QStringLiteral("Stock import template saved: ") + path);
    } catch (const std::exception& error) {
        showMessage(QStringLiteral("Stock template export failed: ") + failureText(error));
    }
}

QCoro::Task<void> StockPage::exportStock(bool filteredOnly) {
    // Built before the dialog opens, in the catalogue's order whatever the table's sort.
    std::vector<Product> products;
    if (filteredOnly) {
        products = viewProducts();
    } else {
        products.reserve(_products->size());
        for (const CatalogueEntry& entry : *_products) products.push_back(entry.product());
    }
    // The whole file text is made before the wait, so a stock change or a new filter while the
    // chooser is open does not alter what is written.
    const std::string text =
        StockCsvService::exportProducts(products, _controller.catalogue().productImageDirectory());
    const QPointer<StockPage> self(this);
    // The suggested file name carries the local day, which near midnight can differ from the UTC
    // one.
    const DateTime today = _controller.clock().now().toLocal();
    const FileRequest request{
        .title = filteredOnly ? QStringLiteral("Export visible stock list") : QStringLiteral("Export all stock list"),
        .suggestedName = QStringLiteral("corvanstel-stock-") + QString::fromStdString(dateOnly(today)) +
                         QStringLiteral(".csv")};
    const QString chosen = co_await _chooseFile(request);
    if (!self || chosen.trimmed().isEmpty() || !isStillShown()) co_return;
    const QString path = withCsvExtension(chosen);
    try {
        writeTextFile(path, text);
        // The path is appended after arg() has run, so a "%1" within a folder name is left as it
        // is.
        showMessage(QStringLiteral("Exported %1 item(s): ").arg(products.size()) + path);
    } catch (const std::exception& error) {
        showMessage(QStringLiteral("Stock export failed: ") + failureText(error));
    }
}

// Reads and parses the chosen file, asks for confirmation, then hands the rows to the catalogue.
// The page may go or be hidden at each wait, so its state is checked again before the flow carries
// on.
QCoro::Task<void> StockPage::importStock() {
    const QString action = QStringLiteral("Stock import");
    if (!actionReady(action, true, true)) co_return;
    const QPointer<StockPage> self(this);
    const FileRequest request{.title = QStringLiteral("Import stock list"), .save = false};
    const QString chosen = co_await _chooseFile(request);
    if (!self || chosen.isEmpty() || !isStillShown()) co_return;
    // Photo paths in the rows are relative to the CSV's own folder, so that folder travels with
    // the rows to the import: "/data/list.csv" gives "/data".
    const QString folder = QFileInfo(chosen).absolutePath();
    StockCsvImportResult parsed;
    try {
        QFile file(chosen);
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        // The size is tested before reading, so an oversized file is not loaded into memory. The
        // limit is 5,242,880 bytes; a file of exactly that size passes and one byte more is
        // refused.
        if (file.size() > kMaxImportBytes) throw FormatException("Stock CSV files must be 5 MB or smaller.");
        const QByteArray bytes = file.readAll();
        // readAll() returns whatever it got and does not report a failure itself, so the file's
        // error state has to be asked. Without this a partly read file would be parsed as if it
        // were whole.
        if (file.error() != QFileDevice::NoError) throw std::runtime_error(file.errorString().toStdString());
        const std::string text = csv::csvFileText(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        parsed = StockCsvService::parseProducts(text);
    } catch (const FormatException& error) {
        // A format error is shown by its own message alone, while other failures get the "could
        // not be read" prefix below.
        showMessage(QString::fromStdString(error.message()));
        co_return;
    } catch (const std::exception& error) {
        showMessage(QStringLiteral("Stock import file could not be read: ") + failureText(error));
        co_return;
    }
    // One faulty row is enough to end the import here, before the review dialog and before
    // anything is saved.
    if (parsed.hasErrors()) {
        co_await showCorrections(window(), parsed.errors);
        co_return;
    }
    std::vector<std::string> skus;
    skus.reserve(_products->size());
    // The codes go through asciiUpper() before the preview compares them, and their number and
    // order follow the held products.
    for (const CatalogueEntry& product : *_products) skus.push_back(text::asciiUpper(product.sku));
    const StockCsvImportPreview preview = StockCsvService::previewImport(parsed, skus);
    QCoro::Task<bool> asked = confirmImport(window(), preview, chosen);
    const bool confirmed = co_await std::move(asked);
    if (!self || !confirmed || !isStillShown()) co_return;
    // Asked again because the chooser and the review dialog took time, in which another action may
    // have started or the permission changed. The first check at the top no longer vouches for
    // this moment.
    if (!actionReady(action, true, true)) co_return;
    Catalogue& catalogue = _controller.catalogue();
    // Must stay ahead of the import call: the row count is read here before parsed is moved away,
    // and the listener is in place before the first step reports.
    const QPointer<AppAdaptiveDialog> progress =
        openImportProgress(window(), catalogue, static_cast<int>(parsed.rows.size()));
    QCoro::Task<std::optional<StockCsvImportSummary>> importing =
        catalogue.importStockProductsFromCsv(std::move(parsed), folder.toStdString());
    const std::optional<StockCsvImportSummary> summary = co_await std::move(importing);
    // Comes before the page check, so the progress dialog goes even when the page was destroyed
    // during the import. The guarded pointer is null if the dialog itself is already gone.
    if (progress) {
        // It offers no way to close it: it goes as a finished dialog does.
        progress->hide();
        progress->deleteLater();
    }
    if (!self) co_return;
    // Done before the isStillShown() test, so a page that is merely hidden lets go of its listener
    // too.
    catalogue.setStockImportProgressListener({});
    if (!isStillShown()) co_return;
    // No summary means the import did not finish, and the controller's status message is shown as
    // the reason.
    if (!summary) {
        co_await showStopped(window(), QString::fromStdString(_controller.statusMessage()));
        co_return;
    }
    // Selects the first product the summary names, if it names one; otherwise the selection stays
    // as it was.
    if (summary->firstProductId) selectProduct(*summary->firstProductId);
    showStatus();
}

}  // namespace pos
