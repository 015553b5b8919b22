#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/purchase.h"
#include "features/reporting/csv_files.h"
#include "features/suppliers/list/purchase_list_model.h"

class QAction;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace pos {

class DemoPosController;
struct ConfirmationRequest;
class DesktopToolbarCount;
class EmptyStateView;
class PageHeader;
class PurchaseList;
class SearchInput;
class StatusBadge;
class SnapshotWorker;

// The supplier orders of this register: search, status filter and sort over the list, and every action on an
// order (create, edit, receive, return, pay, cancel, details), plus the files menu (template, export of the orders
// shown, import of received orders). It keeps only its search, filter and sort; every change of the controller
// reads the orders afresh, and every write is one controller command whose status line it shows. Each write action
// checks its guard and re-reads the order before its dialog and again after it.
class PurchasesPage : public QWidget {
    Q_OBJECT
public:
    using FileRequest = CsvFileRequest;
    using FileChooser = CsvFileChooser;

    static constexpr qint64 kMaxImportBytes = 5 * 1024 * 1024;
    static constexpr int kShownImportErrors = 18;
    static inline const QString kPausedReason =
        QStringLiteral("Your operator account does not have Supplier orders permission.");
    static inline const QString kBusyReason =
        QStringLiteral("Supplier order action paused while another action finishes.");
    static inline const QString kProductEditReason =
        QStringLiteral("Supplier CSV import also requires Product edit permission.");

    // Up to this many orders are read on the UI thread; more are read, and their rows made, on a worker.
    static constexpr std::int64_t kOrdersReadInline = 300;

    explicit PurchasesPage(DemoPosController& controller, QWidget* parent = nullptr);
    ~PurchasesPage() override;

    void setFileChooser(FileChooser chooser) { _chooseFile = std::move(chooser); }

    // The page is paused without Purchase manage.
    std::optional<QString> pausedReason() const;
    // Busy, then Purchase manage, then (when asked) Product edit; none when the action may go on.
    std::optional<QString> actionBlockedReason(bool requiresProductEdit = false) const;
    // The import's reason to stay paused: the page's, else the missing Product edit.
    std::optional<QString> importPausedReason() const;
    // The orders as shown: filtered, searched and sorted.
    std::vector<Purchase> visiblePurchases() const;
    static bool samePurchaseVersion(const Purchase& a, const Purchase& b);

    void setQuery(const QString& query);
    void setStatusFilter(PurchaseStatusFilter filter);
    void toggleSort(PurchaseSortColumn column);
    PurchaseListQuery query() const { return _query; }
    // While the worker reads the orders: the rows of the last read (if any) stay shown meanwhile.
    bool isLoading() const { return _worker != nullptr; }

    PageHeader* header() const { return _header; }
    StatusBadge* pausedBadge() const { return _pausedBadge; }
    QWidget* filesHost() const { return _filesHost; }
    QToolButton* filesButton() const { return _files; }
    QAction* templateAction() const { return _templateAction; }
    QAction* exportAction() const { return _exportAction; }
    QAction* importAction() const { return _importAction; }
    QPushButton* newOrderButton() const { return _newOrder; }
    SearchInput* searchField() const { return _search; }
    DesktopToolbarCount* countChip() const { return _count; }
    QToolButton* statusButton() const { return _statusButton; }
    QMenu* statusMenu() const { return _statusMenu; }
    PurchaseList* list() const { return _list; }
    PurchaseListModel* model() const { return _model; }
    EmptyStateView* emptyState() const { return _empty; }

    // --- Actions -------------------------------------------------------------------------------------------------
    QCoro::Task<void> showPurchaseDialog(std::optional<Purchase> purchase = std::nullopt);
    QCoro::Task<void> receive(Purchase order);
    QCoro::Task<void> cancel(Purchase order);
    QCoro::Task<void> confirmOpenOrderAction(
        Purchase order, QString notOpenMessage, std::function<ConfirmationRequest(const Purchase&)> question,
        QString dialogKey, std::function<QCoro::Task<bool>(const std::string&, DateTime)> command);
    QCoro::Task<void> recordSupplierPayment(Purchase order);
    QCoro::Task<void> returnToSupplier(Purchase order);
    QCoro::Task<void> showPurchaseDetails(Purchase order);
    QCoro::Task<void> exportTemplate();
    QCoro::Task<void> exportPurchasesCsv();
    QCoro::Task<void> importPurchaseCsv();

signals:
    // Every message the page shows (also as its one snack bar while on screen).
    void messageShown(const QString& message);

private:
    // Reads the orders and their figures afresh (on the worker when there are many), then shows them.
    void redraw();
    // `order`: the rows' order, when sorted beside the page; `shown`: the rows shown, when worked out for the current
    // search, filter and sort.
    void showRows(std::shared_ptr<const std::vector<PurchaseRow>> rows, std::optional<PurchaseRowOrder> order = {},
                  std::optional<std::vector<int>> shown = {});
    // The shown rows of what was read, for the current search, filter and sort.
    void refilter();
    void refreshState();
    void refreshFilesMenu();
    void runRowAction(const QString& orderId, PurchaseRowAction action);
    void showPurchaseMessage(const QString& text);
    bool showPurchaseActionBlocked(bool requiresProductEdit = false);
    bool isStillShown() const;
    std::optional<Purchase> reread(const std::string& id) const;
    std::optional<Purchase> shownOrder(const QString& id) const;
    QCoro::Task<void> showCommandStatus(QCoro::Task<bool> command);

    DemoPosController& _controller;
    FileChooser _chooseFile;
    PurchaseListQuery _query;
    std::shared_ptr<const std::vector<PurchaseRow>> _rows;
    // Of _rows, in the sort last shown.
    std::optional<PurchaseRowOrder> _order;
    std::unique_ptr<SnapshotWorker> _worker;
    int _generation = 0;  // of the read whose rows are awaited

    PageHeader* _header;
    StatusBadge* _pausedBadge;
    QWidget* _filesHost;
    QToolButton* _files;
    QMenu* _filesMenu;
    QAction* _templateAction;
    QAction* _exportAction;
    QAction* _importAction;
    QPushButton* _newOrder;
    SearchInput* _search;
    DesktopToolbarCount* _count;
    QToolButton* _statusButton;
    QMenu* _statusMenu;
    QStackedWidget* _stack;
    EmptyStateView* _empty;
    PurchaseListModel* _model;
    PurchaseList* _list;
};

}  // namespace pos
