#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/customer.h"
#include "features/reporting/csv_files.h"
#include "providers/customers/customer_book.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace pos {

class CustomerDirectoryModel;
struct CustomerDirectoryRow;
class CustomerDirectoryView;
class DemoPosController;
class EmptyStateView;
class PageHeader;
class SearchInput;
class SnapshotWorker;
class SyncBanner;

// The customer directory: search, each customer's contact facts, receipt count and net spend, and the actions on
// a customer (details, edit or create, receivable payment, use for the current sale), plus a files menu for the
// customer-list template, an export of the shown customers and an import. It keeps only the search and the
// selection; every redraw reads the controller afresh, and every write is one controller command.
class CustomersPage : public QWidget {
    Q_OBJECT
public:
    using UseForSale = std::function<void(const Customer& customer)>;
    using FileRequest = CsvFileRequest;
    using FileChooser = CsvFileChooser;

    static constexpr qint64 kMaxImportBytes = 5 * 1024 * 1024;
    static inline const QString kWritePaused = QStringLiteral("Customer action paused while another action finishes.");

    CustomersPage(DemoPosController& controller, UseForSale useForSale, QWidget* parent = nullptr);
    ~CustomersPage() override;

    void setFileChooser(FileChooser chooser) { _chooseFile = std::move(chooser); }
    void setUseForSale(UseForSale useForSale) { _useForSale = std::move(useForSale); }

    // "Customer action paused while another action finishes." while a command runs.
    std::optional<QString> writeBlockedReason() const;
    const std::optional<std::string>& selectedCustomerId() const { return _selectedId; }
    // The selected customer shown: the chosen one when visible, else the first visible, else none.
    std::optional<std::string> shownSelectionId() const;

    PageHeader* header() const { return _header; }
    SearchInput* searchField() const { return _search; }
    QPushButton* newCustomerButton() const { return _newCustomer; }
    QToolButton* filesButton() const { return _files; }
    QAction* exportAction() const { return _exportAction; }
    QAction* importAction() const { return _importAction; }
    QAction* templateAction() const { return _templateAction; }
    SyncBanner* pausedNotice() const { return _paused; }
    EmptyStateView* emptyState() const { return _empty; }
    CustomerDirectoryView* directory() const { return _view; }
    CustomerDirectoryModel* model() const { return _model; }
    // While a worker reads the customers of a large shop (the rows of the last read, if any, stay shown meanwhile).
    bool isLoading() const { return _rowsWorker != nullptr; }
    // While a worker reads the receipt figures (the rows are shown meanwhile).
    bool figuresLoading() const { return _figuresWorker != nullptr; }

    void setQuery(const QString& query);
    void selectCustomer(const std::string& id);

    // --- Flows ---------------------------------------------------------------------------------------------------
    QCoro::Task<void> editCustomer(std::optional<Customer> customer);
    void attachCustomerToSale(const Customer& customer);
    QCoro::Task<void> showCustomerDetails(Customer customer);
    QCoro::Task<void> recordCustomerReceivablePayment(Customer customer);
    QCoro::Task<void> printCustomerReceivableStatement(Customer customer);
    QCoro::Task<void> exportCustomerReceivableStatement(Customer customer);
    QCoro::Task<void> exportTemplate();
    QCoro::Task<void> exportCustomers();
    QCoro::Task<void> importCustomers();

    // "customer_statement_<id, 48 safe characters>_<local time>.csv".
    static QString suggestedStatementName(const std::string& customerId, const DateTime& now);
    // "corvanstel_customers_<local time>.csv".
    static QString suggestedExportName(const DateTime& now);

signals:
    // Every message the page shows (also as its one snack bar while on screen).
    void messageShown(const QString& message);

private:
    // Reads the customers and their receipt figures afresh (on a worker in a large shop, the figures apart in a
    // long history), then filters.
    void redraw();
    void readRowsBeside();
    // What was read, shown for the current query; the figures are read next unless they came with it.
    void showRows(std::shared_ptr<const std::vector<CustomerDirectoryRow>> rows, bool figuresPending);
    void readFiguresBeside();
    // The shown rows of what was read, for the current query.
    void refilter();
    // Buttons, menu entries, notice and selection after a change of rows or of the busy state.
    void refreshState();
    void showCustomerMessage(const QString& text);
    void showCustomerWritePaused();
    bool isStillShown() const;
    std::optional<Customer> reread(const std::string& id) const;
    std::vector<Customer> visibleCustomers() const;

    DemoPosController& _controller;
    UseForSale _useForSale;
    FileChooser _chooseFile;
    QString _query;
    std::optional<std::string> _selectedId;
    std::shared_ptr<const std::vector<CustomerDirectoryRow>> _all;
    std::unique_ptr<SnapshotWorker> _rowsWorker;
    std::unique_ptr<SnapshotWorker> _figuresWorker;
    int _generation = 0;  // of the read whose rows or receipt figures are awaited

    PageHeader* _header;
    SearchInput* _search;
    QPushButton* _newCustomer;
    QToolButton* _files;
    QMenu* _filesMenu;
    QAction* _exportAction;
    QAction* _importAction;
    QAction* _templateAction;
    SyncBanner* _paused;
    QStackedWidget* _stack;
    EmptyStateView* _empty;
    CustomerDirectoryModel* _model;
    CustomerDirectoryView* _view;
};

}  // namespace pos
