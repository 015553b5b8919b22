// The customers page's files menu: the customer-list template, the export of the shown customers and the import.
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include "core_domain/errors.h"
#include "design_system/components/app_adaptive_dialog.h"
#include "design_system/components/await_dialog.h"
#include "features/customers/customer_directory_model.h"
#include "features/customers/customers_page.h"
#include "features/reporting/report_range.h"
#include "inventory/customer_csv_service.h"
#include "providers/command_guard.h"
#include "providers/customers/customer_book.h"
#include "providers/demo_pos_controller.h"

namespace pos {

namespace {

QString fileFailureText(const std::exception& error) { return QString::fromStdString(CommandGuard::errorText(error)); }

// The errors are joined into text before the first suspension, so the reference is not used after
// the dialog opens. The task ends when the dialog does, and its result is dropped because there is
// nothing to choose.
QCoro::Task<void> showImportErrors(QWidget* parent, const std::vector<std::string>& errors) {
    QStringList lines;
    for (const std::string& line : errors) lines << QString::fromStdString(line);
    auto* text = new QPlainTextEdit(lines.join(QLatin1Char('\n')));
    text->setObjectName(QStringLiteral("customer-import-errors"));
    text->setAccessibleName(QStringLiteral("Import errors"));
    text->setReadOnly(true);
    text->setFixedWidth(520);
    text->setMinimumHeight(160);
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("customer-import-errors-close"));
    auto* dialog = new AppAdaptiveDialog(parent, {.title = QStringLiteral("Customer import needs correction"),
                                                  .content = text,
                                                  .actions = {close},
                                                  .semanticLabel = QStringLiteral("Customer import needs correction"),
                                                  .icon = AppIcon::error,
                                                  .maxWidth = 600});
    dialog->setObjectName(QStringLiteral("customer-import-errors-dialog"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    (void)co_await awaitDialog(dialog);
}

}  // namespace

QString CustomersPage::suggestedExportName(const DateTime& now) {
    return QStringLiteral("corvanstel_customers_") + QString::fromStdString(report_range::fileTimeStamp(now)) +
           QStringLiteral(".csv");
}

// Saves the template to a path the user picks. The page may be destroyed while the file dialog is
// open, so a guarded pointer is taken before the wait.
QCoro::Task<void> CustomersPage::exportTemplate() {
    const QPointer<CustomersPage> self(this);
    const FileRequest request{.title = QStringLiteral("Save customer list template"),
         .suggestedName = QStringLiteral("corvanstel_customer_template.csv")};
    const QString chosen = co_await _chooseFile(request);
    // The order matters: self is tested first because isStillShown is a member and must not be
    // called on a destroyed page. A blank path counts as a cancelled choice and ends without a
    // message.
    if (!self || chosen.trimmed().isEmpty() || !isStillShown()) co_return;
    try {
        writeTextFile(withCustomerCsvExtension(chosen), CustomerCsvService::templateCsv());
        showCustomerMessage(QStringLiteral("Customer list template saved."));
    } catch (const std::exception& error) {
        showCustomerMessage(QStringLiteral("Customer template export failed: ") + fileFailureText(error));
    }
}

QCoro::Task<void> CustomersPage::exportCustomers() {
    // The list is copied before the file dialog opens, so the file holds the customers shown when
    // the export was started, even if the search or the data changes during the wait.
    const std::vector<Customer> shown = visibleCustomers();
    // An empty list or a busy controller ends the export silently, before the user is asked for a
    // file.
    if (shown.empty() || _controller.isBusy()) co_return;
    const QPointer<CustomersPage> self(this);
    const FileRequest request{.title = QStringLiteral("Export customer list"),
                                                 .suggestedName = suggestedExportName(_controller.clock().now())};
    const QString chosen = co_await _chooseFile(request);
    if (!self || chosen.trimmed().isEmpty() || !isStillShown()) co_return;
    try {
        writeTextFile(withCustomerCsvExtension(chosen), CustomerCsvService::exportCustomers(shown));
        showCustomerMessage(QStringLiteral("Customer list exported."));
    } catch (const std::exception& error) {
        showCustomerMessage(QStringLiteral("Customer list export failed: ") + fileFailureText(error));
    }
}

// Reads and parses the whole file before anything is changed, then passes the result to the
// customer book in one call. Write access is tested twice, at the start to spare the user a
// pointless file choice and again just before the import.
QCoro::Task<void> CustomersPage::importCustomers() {
    if (writeBlockedReason()) {
        showCustomerWritePaused();
        co_return;
    }
    const QPointer<CustomersPage> self(this);
    const FileRequest request{.title = QStringLiteral("Import customer list"), .save = false};
    const QString chosen = co_await _chooseFile(request);
    // Unlike the exports, the path is used exactly as chosen: it names an existing file, and
    // trimming it could name a different one.
    if (!self || chosen.isEmpty() || !isStillShown()) co_return;
    CustomerCsvImportResult parsed;
    try {
        QFile file(chosen);
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        // The size is tested before readAll so that an oversized file is never loaded into memory.
        if (file.size() > kMaxImportBytes) throw FormatException("Customer list must be 5 MB or smaller.");
        const QByteArray bytes = file.readAll();
        // readAll returns whatever it could read and does not report failure itself, so without
        // this test a file cut short by a read error would be parsed as if it were complete.
        if (file.error() != QFileDevice::NoError) throw std::runtime_error(file.errorString().toStdString());
        // The view borrows the buffer, so bytes has to stay alive and unchanged until the parser
        // returns.
        parsed = CustomerCsvService::parseCustomers(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    } catch (const std::exception& error) {
        // Open, size, read and parse failures all end here with one message, and the customer book
        // has not been touched.
        showCustomerMessage(QStringLiteral("Customer import file failed: ") + fileFailureText(error));
        co_return;
    }
    // A single error stops the whole import; rows that did parse are not imported on their own.
    if (parsed.hasErrors()) {
        co_await showImportErrors(window(), parsed.errors);
        co_return;
    }
    if (!self || !isStillShown()) co_return;
    // The controller may have turned busy while the file dialog was open.
    if (writeBlockedReason()) {
        showCustomerWritePaused();
        co_return;
    }
    const std::optional<CustomerCsvImportSummary> summary = _controller.customerBook().importCustomersFromCsv(parsed);
    if (!self || !isStillShown()) co_return;
    // Selection moves only if the import names a first customer. The message below comes from the
    // controller either way, so a refused import is reported through it too.
    if (summary && summary->firstCustomerId) selectCustomer(*summary->firstCustomerId);
    showCustomerMessage(QString::fromStdString(_controller.statusMessage()));
}

}  // namespace pos
