/*
 * Builds the supplier orders page and keeps its toolbar, list and empty view in step with the
 * controller. A change signal leads to redraw, which reads a small set of orders on the spot and a
 * larger one on a worker; both ways deliver their rows to showRows. Search, status and sort only
 * edit _query and then pick again from the rows already read. These paths end in refreshState,
 * which derives the widgets' state from the model, the query and the permissions. _generation ties
 * a worker's result to the redraw that started it, so late results are dropped. Row actions look
 * up a copy of the order and start a coroutine that outlives the click.
 */
#include "features/suppliers/purchases_page.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "design_system/components/desktop_toolbar.h"
#include "design_system/components/desktop_toolbar_count.h"
#include "design_system/components/operational_state_view.h"
#include "design_system/components/page_header.h"
#include "design_system/components/search_input.h"
#include "design_system/components/snack_bar.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/adaptive_row_layout.h"
#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/suppliers/list/purchase_list_view.h"
#include "providers/demo_pos_controller.h"
#include "providers/sign_in/sign_in.h"
#include "providers/snapshot_worker.h"
#include "providers/suppliers/supplier_order_figures.h"
#include "providers/suppliers/supplier_order_ledgers.h"
#include "providers/suppliers/supplier_orders.h"

namespace pos {

namespace {

// The empty circle beside a status the menu does not filter by.
QIcon emptyCircleIcon(const QColor& ink) {
    // 36 pixels at ratio 2 give an 18-unit icon, the size of the check mark used for the chosen
    // status. The circle spans 2.5 to 15.5, and half the 1.6 pen widens that to 1.7 to 16.3, so
    // the stroke is not clipped at the edge.
    QPixmap ring(36, 36);
    ring.setDevicePixelRatio(2);
    // A new pixmap starts with undefined content, so it has to be cleared before the ring is
    // drawn.
    ring.fill(Qt::transparent);
    QPainter p(&ring);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 1.6));
    p.drawEllipse(QRectF(2.5, 2.5, 13, 13));
    return QIcon(ring);
}

}  // namespace

// Widgets first, then connections, then one redraw. The order matters because redraw reaches the
// model, the buttons and both menus, which must all exist by then.
PurchasesPage::PurchasesPage(DemoPosController& controller, QWidget* parent)
    : QWidget(parent), _controller(controller) {
    setObjectName(QStringLiteral("purchases_page"));
    setAccessibleName(QStringLiteral("Supplier orders"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 24);
    layout->setSpacing(8);

    _header =
        new PageHeader(QStringLiteral("Supplier orders"),
                       QStringLiteral("Create orders, receive deliveries, return supplier stock, record payments, "
                                      "and review purchasing history."),
                       QStringLiteral("Purchasing"));
    auto* trailing = new QWidget;
    auto* trailingFlow = new EndFlowLayout(8, trailing);
    _pausedBadge = new StatusBadge(QStringLiteral("Supplier changes paused"), StatusTone::danger, AppIcon::lock);
    _pausedBadge->setObjectName(QStringLiteral("purchases-paused"));
    trailingFlow->addWidget(_pausedBadge);

    _filesHost = new QWidget;
    _filesHost->setObjectName(QStringLiteral("purchases-files-host"));
    auto* filesRow = new QHBoxLayout(_filesHost);
    filesRow->setContentsMargins(0, 0, 0, 0);
    _files = new QToolButton;
    _files->setObjectName(QStringLiteral("purchases-files"));
    _files->setText(QStringLiteral("Files"));
    _files->setAccessibleName(QStringLiteral("Supplier files"));
    _files->setToolTip(QStringLiteral("Supplier files"));
    _files->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _files->setPopupMode(QToolButton::InstantPopup);
    _files->setFixedHeight(34);
    // The button does not take ownership of a menu passed to setMenu, so the parent given here is
    // what frees it.
    _filesMenu = new QMenu(_files);
    _filesMenu->setObjectName(QStringLiteral("purchases-files-menu"));
    _filesMenu->setAccessibleName(QStringLiteral("Supplier files"));
    _templateAction = _filesMenu->addAction(QStringLiteral("Template"));
    _exportAction = _filesMenu->addAction(QStringLiteral("Export"));
    _importAction = _filesMenu->addAction(QStringLiteral("Import"));
    _files->setMenu(_filesMenu);
    filesRow->addWidget(_files);
    trailingFlow->addWidget(_filesHost);

    _newOrder = new QPushButton(QStringLiteral("New order"));
    _newOrder->setObjectName(QStringLiteral("purchases-new-order"));
    _newOrder->setMinimumHeight(34);
    setButtonVariant(_newOrder, ButtonVariant::filled);
    trailingFlow->addWidget(_newOrder);
    _header->setTrailing(trailing);
    layout->addWidget(_header);

    _search =
        new SearchInput(QStringLiteral("Order, supplier, item, or SKU"), QStringLiteral("Search supplier orders"));
    _search->setObjectName(QStringLiteral("purchases-search"));
    _search->setFixedHeight(38);
    _count = new DesktopToolbarCount(QStringLiteral("0 of 0"), StatusTone::neutral, {.icon = AppIcon::truck});
    _count->setObjectName(QStringLiteral("purchases-count"));
    _statusButton = new QToolButton;
    _statusButton->setObjectName(QStringLiteral("purchases-status-filter"));
    _statusButton->setToolTip(QStringLiteral("Filter supplier orders"));
    _statusButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _statusButton->setPopupMode(QToolButton::InstantPopup);
    _statusButton->setMinimumHeight(34);
    placeMenuArrowRight(_statusButton);
    setThemedIcon(_statusButton, AppIcon::tune, 18, &AppSemanticColors::inkSoft);
    _statusMenu = new QMenu(_statusButton);
    _statusMenu->setObjectName(QStringLiteral("purchases-status-menu"));
    _statusMenu->setAccessibleName(QStringLiteral("Filter supplier orders"));
    // The entries follow the order of kPurchaseStatusFilters, and refreshState finds the entry for
    // a filter by its index. An extra entry or separator placed before or among them would put the
    // check mark on the wrong one.
    for (PurchaseStatusFilter filter : kPurchaseStatusFilters) {
        QAction* entry = _statusMenu->addAction(purchaseStatusFilterLabel(filter));
        connect(entry, &QAction::triggered, this, [this, filter] { setStatusFilter(filter); });
    }
    _statusButton->setMenu(_statusMenu);
    layout->addWidget(new DesktopToolbarSurface(new DesktopToolbarLayout(_search, {_count, _statusButton}, 640),
                                                QStringLiteral("Supplier order search and filters")));

    auto* box = new SurfaceBox([](const QWidget* self) {
        const AppSemanticColors& c = appColors(self);
        return BoxStyle{.fill = color(c.surfaceElevated), .border = color(c.stroke), .radius = 9};
    });
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(1, 1, 1, 1);
    _stack = new QStackedWidget;
    _model = new PurchaseListModel(this);
    _list = new PurchaseList(_model);
    _empty = new EmptyStateView(AppIcon::cart, QString(), QString());
    _empty->setObjectName(QStringLiteral("purchases-empty"));
    _stack->addWidget(_list);
    _stack->addWidget(_empty);
    boxLayout->addWidget(_stack);
    layout->addWidget(box, 1);

    connect(_search, &QLineEdit::textChanged, this, &PurchasesPage::setQuery);
    // Clearing may also arrive as a text change. The second call is harmless because setQuery
    // returns when the text is already the same.
    connect(_search, &SearchInput::cleared, this, [this] { setQuery({}); });
    // The returned task is dropped and the flow carries on by itself, so nothing here waits for it
    // or stops it. That is why the flows must check for the page after each dialog.
    connect(_newOrder, &QPushButton::clicked, this, [this] { (void)showPurchaseDialog(std::nullopt); });
    connect(_templateAction, &QAction::triggered, this, [this] { (void)exportTemplate(); });
    connect(_exportAction, &QAction::triggered, this, [this] { (void)exportPurchasesCsv(); });
    // Tests the permissions again at the click instead of relying on the action having been
    // disabled in time.
    connect(_importAction, &QAction::triggered, this, [this] {
        if (!importPausedReason()) (void)importPurchaseCsv();
    });
    connect(_list, &PurchaseList::sortRequested, this, &PurchasesPage::toggleSort);
    // An id that the model no longer finds gives no order, and the request is ignored without a
    // message.
    connect(_list, &PurchaseList::viewRequested, this, [this](const QString& id) {
        if (auto order = shownOrder(id)) (void)showPurchaseDetails(std::move(*order));
    });
    connect(_list, &PurchaseList::actionRequested, this, &PurchasesPage::runRowAction);
    connect(&controller, &DemoPosController::changed, this, &PurchasesPage::redraw);
    // The window is looked up when a file is asked for, not now, since the page may not yet sit in
    // its final window during construction.
    _chooseFile = [this](const FileRequest& request) { return chooseCsvFile(window(), request); };
    redraw();
}

PurchasesPage::~PurchasesPage() = default;

// Covers the permission alone, not a busy controller, so the paused badge does not flicker on
// while work is being saved.
std::optional<QString> PurchasesPage::pausedReason() const {
    if (_controller.signIn().hasPermission(StaffPermission::purchaseManage)) return std::nullopt;
    return kPausedReason;
}

// The first reason that applies wins: busy, then the purchasing permission, then product editing
// if the caller asks for it. A busy controller with a user who lacks both permissions therefore
// reports kBusyReason.
std::optional<QString> PurchasesPage::actionBlockedReason(bool requiresProductEdit) const {
    if (_controller.isBusy()) return kBusyReason;
    if (!_controller.signIn().hasPermission(StaffPermission::purchaseManage)) return kPausedReason;
    if (requiresProductEdit && !_controller.signIn().canManageProducts()) return kProductEditReason;
    return std::nullopt;
}

// Importing needs both permissions. Being busy is left out, so refreshFilesMenu adds that test
// separately.
std::optional<QString> PurchasesPage::importPausedReason() const {
    if (auto paused = pausedReason()) return paused;
    if (!_controller.signIn().canManageProducts()) return kProductEditReason;
    return std::nullopt;
}

std::vector<Purchase> PurchasesPage::visiblePurchases() const { return _model->shownOrders(); }

// Only the update stamp decides. Status, lines and totals are not compared, so a change that
// leaves the stamp alone counts as the same version.
bool PurchasesPage::samePurchaseVersion(const Purchase& a, const Purchase& b) {
    return a.updatedAt.isAtSameMomentAs(b.updatedAt);
}

void PurchasesPage::redraw() {
    // A change signal can still arrive once the controller is disposed; nothing may be read from
    // it then.
    if (_controller.isDisposed()) return;
    // A read still running is of an older state: its rows are never shown.
    ++_generation;
    // The generation has already moved on, so a callback of the old worker that still gets to run
    // sees another number and does nothing.
    _worker.reset();
    // Worked out here and handed to the build as a plain value, so the build need not ask the
    // controller for permissions.
    const bool paused = pausedReason().has_value();
    _model->setPausedReason(pausedReason());
    const SupplierOrders& orders = _controller.supplierOrders();
    // A count of exactly kOrdersReadInline is still read here; one more goes to the worker.
    if (!orders.hasMorePurchasesThan(kOrdersReadInline)) {
        std::vector<Purchase> read = orders.purchases();
        // The ledgers are made from the orders before the next statement moves those orders into
        // the rows.
        const SupplierOrderLedgers ledgers = orders.supplierOrderLedgers(read);
        showRows(readPurchaseRows(orders.supplierOrderFigures(ledgers), std::move(read), paused));
        return;
    }
    const int generation = _generation;
    // The build runs on the worker's thread: it touches nothing of the page. It also sorts the rows for the search,
    // filter and sort of now; they are shown so unless those changed meanwhile.
    _worker = orders.startOrdersWorker(
        this,
        [this, generation, paused, query = _query](SupplierOrdersSnapshot snapshot) -> std::function<void()> {
            // Must come before the purchases are moved out of the snapshot, as the figures are
            // taken from it as a whole.
            const SupplierOrderFigures figures = snapshot.figures();
            auto rows = readPurchaseRows(figures, std::move(snapshot.purchases), paused);
            PurchaseRowOrder order = PurchaseRowOrder::of(*rows, query.column, query.ascending);
            std::vector<int> shown = visiblePurchaseRows(*rows, order, query);
            // This inner function delivers the result to the page. It is mutable so that it can
            // move the captured rows, order and picked list on instead of copying them.
            return [this, generation, rows = std::move(rows), order = std::move(order), shown = std::move(shown),
                    query]() mutable {
                if (generation != _generation) return;
                // If the query changed during the read, only the picked list is thrown away.
                // Having started with the search "a" and now at "ab", the rows and their sort are
                // still good, so showRows gets no list and refilter picks again.
                showRows(std::move(rows), std::move(order),
                         query == _query ? std::optional(std::move(shown)) : std::nullopt);
            };
        },
        [this, generation] {
            // After a failed read the rows of the last successful one stay in place, because only
            // the worker is cleared.
            if (generation != _generation) return;
            _worker.reset();
            refreshState();
            showPurchaseMessage(QStringLiteral("Supplier orders could not be read. Open the page again to retry."));
        });
    // The new rows are not here yet, but badges, buttons and counts have to follow the
    // controller's present state at once.
    refreshState();
}

// Takes over a finished read, whether made inline or by the worker. Without a picked list it hands
// over to refilter, which also ends in refreshState, so the widgets are refreshed once either way.
void PurchasesPage::showRows(std::shared_ptr<const std::vector<PurchaseRow>> rows,
                             std::optional<PurchaseRowOrder> order, std::optional<std::vector<int>> shown) {
    _worker.reset();  // done: its thread has returned or is about to
    _rows = std::move(rows);
    // Replaced even when no order is given: a sort made for the previous rows must not be applied
    // to these.
    _order = std::move(order);
    if (!shown) return refilter();
    _model->setRows(_rows, std::move(*shown));
    refreshState();
}

void PurchasesPage::refilter() {
    // Before the first read there is nothing to pick from. The query has already been stored and
    // takes effect when the rows arrive.
    if (!_rows) return;
    // A keystroke or a status keeps the sort: the rows are picked in the order made for it, not sorted again.
    if (!_order || !_order->sorts(_query)) _order = PurchaseRowOrder::of(*_rows, _query.column, _query.ascending);
    _model->setRows(_rows, visiblePurchaseRows(*_rows, *_order, _query));
    refreshState();
}

// Safe to repeat, as it sets each widget from current state and reads no orders. Whoever changes
// the model, the query or the worker has to call it afterwards.
void PurchasesPage::refreshState() {
    const std::optional<QString> paused = pausedReason();
    const bool busy = _controller.isBusy();
    _pausedBadge->setVisible(paused.has_value());
    _newOrder->setEnabled(!paused && !busy);
    _newOrder->setText(paused ? QStringLiteral("New order paused") : QStringLiteral("New order"));
    _newOrder->setAccessibleName(_newOrder->text());
    _newOrder->setToolTip(paused ? *paused : QStringLiteral("Add supplier order"));
    setThemedIcon(_newOrder, paused ? AppIcon::lock : AppIcon::cart, 18, onPrimary);
    refreshFilesMenu();

    // Shown counts the rows left after search and filter, total those before it: 3 matches among
    // 40 orders read "3 of 40".
    const int shown = _model->rowCount();
    const int total = _model->totalCount();
    if (isLoading()) {
        _count->setLabel(QStringLiteral("Loading"));
        _count->setSemanticLabel(QStringLiteral("Loading supplier orders."));
    } else {
        _count->setLabel(QString::number(shown) + QStringLiteral(" of ") + QString::number(total));
        _count->setSemanticLabel(QString::number(shown) + QStringLiteral(" of ") + QString::number(total) +
                                 QStringLiteral(" supplier orders shown."));
    }
    _statusButton->setText(purchaseStatusFilterLabel(_query.filter));
    _statusButton->setAccessibleName(QStringLiteral("Filter supplier orders: ") + _statusButton->text());
    const AppSemanticColors& c = appColors(this);
    for (std::size_t i = 0; i < kPurchaseStatusFilters.size(); ++i) {
        // Relies on the menu holding its entries in the order of kPurchaseStatusFilters, as the
        // constructor adds them.
        QAction* entry = _statusMenu->actions().at(static_cast<qsizetype>(i));
        entry->setIcon(kPurchaseStatusFilters[i] == _query.filter ? appIcon(AppIcon::checkCircle, color(c.primary), 18)
                                                                  : emptyCircleIcon(color(c.inkMuted)));
    }
    // Loading comes first, so an unfinished first read is not reported as having no orders. After
    // that a total above zero means the filters hid everything, and zero means there are none. The
    // text is set even while the list is in front.
    if (isLoading() && total == 0) {
        _empty->setContent(AppIcon::cart, QStringLiteral("Loading supplier orders"),
                           QStringLiteral("Orders appear here as soon as they are read."));
    } else if (total > 0) {
        _empty->setContent(AppIcon::cart, QStringLiteral("No orders match"),
                           QStringLiteral("Clear filters to see more orders."));
    } else {
        _empty->setContent(AppIcon::cart, QStringLiteral("No orders yet"),
                           QStringLiteral("Create a supplier order to start purchasing."));
    }
    // Decided by the rows shown, not by loading, so older rows stay visible during a reload. The
    // cast gives both branches a common type; two unrelated widget pointers would not compile
    // here.
    _stack->setCurrentWidget(shown == 0 ? static_cast<QWidget*>(_empty) : _list);
    _list->setSort(_query.column, _query.ascending);
}

// Being busy disables the whole menu, while a missing permission blocks only the import. Template
// and export stay usable for someone who may not change orders.
void PurchasesPage::refreshFilesMenu() {
    const bool busy = _controller.isBusy();
    const std::optional<QString> importPaused = importPausedReason();
    const AppSemanticColors& c = appColors(this);
    _files->setEnabled(!busy);
    const QColor ink = busy ? color(c.inkMuted) : color(c.primary);
    _files->setIcon(appIcon(AppIcon::fileOpen, ink, 18));
    // The colour is written into the style sheet as text, so the sheet must be built again
    // whenever the busy state or theme changes it. The 22px of right padding keep the label clear
    // of the menu arrow, which sits 6px from the edge.
    _files->setStyleSheet(QStringLiteral("QToolButton { color: %1; font-weight: 600; padding: 0 22px 0 8px; }"
                                         "QToolButton::menu-indicator { subcontrol-position: right center; "
                                         "subcontrol-origin: padding; right: 6px; }")
                              .arg(ink.name(QColor::HexArgb)));
    // The import reason takes precedence over the busy text. A reason made only of blanks falls
    // through to the other two texts, though the import action below still counts it as paused.
    if (importPaused && !importPaused->trimmed().isEmpty()) {
        _filesHost->setToolTip(QStringLiteral("Import is paused: ") + importPaused->trimmed());
    } else if (!busy) {
        _filesHost->setToolTip(QStringLiteral("Import, export, or download the supplier order template"));
    } else {
        _filesHost->setToolTip(QStringLiteral("Supplier file tools pause while work is saving."));
    }
    _templateAction->setEnabled(!busy);
    _exportAction->setEnabled(!busy);
    _importAction->setEnabled(!busy && !importPaused);
    _importAction->setText(importPaused ? QStringLiteral("Import paused") : QStringLiteral("Import"));
    _templateAction->setIcon(appIcon(AppIcon::fileOpen, color(c.inkSoft), 16));
    _exportAction->setIcon(appIcon(AppIcon::download, color(c.inkSoft), 16));
    _importAction->setIcon(appIcon(importPaused ? AppIcon::lock : AppIcon::cloudUpload, color(c.inkSoft), 16));
}

void PurchasesPage::setQuery(const QString& query) {
    // Also ends the loop with the search field: clearing the field below signals a text change
    // that comes back here with the empty text already stored.
    if (_query.search == query) return;
    _query.search = query;
    // Needed when the empty query did not come from typing, as the field would otherwise keep
    // showing a search that is no longer applied. The query must be stored before this line.
    if (query.isEmpty() && !_search->text().isEmpty()) _search->clear();
    refilter();
}

void PurchasesPage::setStatusFilter(PurchaseStatusFilter filter) {
    _query.filter = filter;
    refilter();
}

// A second click on the same column flips the direction; another column starts ascending. From a
// column sorted ascending, clicking it gives descending, and clicking a different one gives that
// one ascending.
void PurchasesPage::toggleSort(PurchaseSortColumn column) {
    if (_query.column == column) {
        _query.ascending = !_query.ascending;
    } else {
        _query.column = column;
        _query.ascending = true;
    }
    refilter();
}

// Returns a copy, so an action keeps its order even if a redraw replaces the model's rows while a
// dialog is open.
std::optional<Purchase> PurchasesPage::shownOrder(const QString& id) const {
    if (const auto row = _model->rowOfOrder(id.toStdString())) return _model->rowAt(*row).order;
    return std::nullopt;
}

void PurchasesPage::runRowAction(const QString& orderId, PurchaseRowAction action) {
    std::optional<Purchase> order = shownOrder(orderId);
    if (!order) return;
    const auto row = _model->rowOfOrder(order->id);
    // The row may have changed between the menu being opened and the choice being made. An action
    // it no longer offers is dropped without a message.
    if (!row || !_model->rowAt(*row).hasAction(action)) return;
    // The flows use only the id of the copy passed in and read the order again themselves. Editing
    // takes the optional as it is, because there an empty one means a new order; the others take
    // the order itself.
    switch (action) {
        case PurchaseRowAction::edit:
            (void)showPurchaseDialog(std::move(order));
            break;
        case PurchaseRowAction::receive:
            (void)receive(std::move(*order));
            break;
        case PurchaseRowAction::returnToSupplier:
            (void)returnToSupplier(std::move(*order));
            break;
        case PurchaseRowAction::recordPayment:
            (void)recordSupplierPayment(std::move(*order));
            break;
        case PurchaseRowAction::cancel:
            (void)cancel(std::move(*order));
            break;
    }
}

// A hidden page counts as gone: if the user moved to another page while a dialog was open, the
// flow stops before writing. Callers must first make sure the page object itself still exists.
bool PurchasesPage::isStillShown() const { return isVisible() && !_controller.isDisposed(); }

// A disposed controller and an unknown id both give an empty result, so callers cannot tell them
// apart.
std::optional<Purchase> PurchasesPage::reread(const std::string& id) const {
    if (_controller.isDisposed()) return std::nullopt;
    return _controller.supplierOrders().purchaseById(id);
}

// The signal goes out even when the page is hidden, but the snack bar needs a visible page.
// Earlier bars are cleared first, so the newest message does not wait behind old ones.
void PurchasesPage::showPurchaseMessage(const QString& text) {
    emit messageShown(text);
    SnackBar::clearAll(this);
    if (isVisible()) SnackBar::show(this, text);
}

// Returns true when the action must stop, and has then already told the user why. Callers simply
// leave and add no message of their own.
bool PurchasesPage::showPurchaseActionBlocked(bool requiresProductEdit) {
    const std::optional<QString> reason = actionBlockedReason(requiresProductEdit);
    if (!reason) return false;
    showPurchaseMessage(*reason);
    return true;
}

}  // namespace pos
