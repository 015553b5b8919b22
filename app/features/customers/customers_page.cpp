/*
 * Turns the customer book's records into a searchable, selectable list and runs the edit and
 * attach flows started from it. A controller change leads to redraw, which reads customers
 * directly or on a worker, makes rows with search keys and passes them through showRows, refilter
 * and refreshState to the model and widgets. The rows sit in one shared, constant vector held by
 * page and model, so new data replaces the vector instead of changing it. A generation number,
 * raised by each redraw that goes ahead, lets late worker results be recognised and dropped.
 * Typing filters rows already read and starts no new read.
 */
#include "features/customers/customers_page.h"

#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>
#include <stdexcept>
#include <utility>

#include "design_system/components/desktop_toolbar.h"
#include "design_system/components/operational_state_view.h"
#include "design_system/components/page_header.h"
#include "design_system/components/search_input.h"
#include "design_system/components/snack_bar.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/customer_editor/customer_editor_dialog.h"
#include "features/customers/customer_directory_model.h"
#include "features/customers/customer_directory_view.h"
#include "providers/customers/customer_book.h"
#include "providers/demo_pos_controller.h"
#include "providers/drop_later.h"
#include "providers/sign_in/sign_in.h"
#include "providers/snapshot_worker.h"

namespace pos {

namespace {

const QString kNoCustomersTitle = QStringLiteral("No customers yet");
const QString kNoCustomersMessage = QStringLiteral("Create a customer or import a contact list.");

}  // namespace

// Widgets and model come first, then the connections, and redraw last, because redraw reaches the
// header, model, view, buttons and notice through members set here.
CustomersPage::CustomersPage(DemoPosController& controller, UseForSale useForSale, QWidget* parent)
    : QWidget(parent), _controller(controller), _useForSale(std::move(useForSale)) {
    setObjectName(QStringLiteral("customers_page"));
    setAccessibleName(QStringLiteral("Customers"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);
    // No count until the customers are read: a worker may still be reading them.
    _header = new PageHeader(QStringLiteral("Customers"), QStringLiteral("Customer contacts and receipt history."),
                             QStringLiteral("Contacts"));
    layout->addWidget(_header);

    _search = new SearchInput(QStringLiteral("Name, phone, or email"), QStringLiteral("Search customers"));
    _search->setObjectName(QStringLiteral("customers-search"));
    _newCustomer = new QPushButton(QStringLiteral("New customer"));
    _newCustomer->setObjectName(QStringLiteral("customers-new"));
    _newCustomer->setAccessibleName(QStringLiteral("New customer"));
    _newCustomer->setMinimumHeight(40);
    setButtonVariant(_newCustomer, ButtonVariant::filled);
    _files = new QToolButton;
    _files->setObjectName(QStringLiteral("customers-files"));
    _files->setAccessibleName(QStringLiteral("Customer file actions"));
    _files->setToolTip(QStringLiteral("Customer file actions"));
    _files->setFixedSize(40, 40);
    _files->setPopupMode(QToolButton::InstantPopup);
    _files->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    setThemedIcon(_files, AppIcon::menu, 20, &AppSemanticColors::inkSoft);
    _filesMenu = new QMenu(_files);
    _filesMenu->setAccessibleName(QStringLiteral("Customer file actions"));
    _exportAction = _filesMenu->addAction(QStringLiteral("Export customers"));
    _importAction = _filesMenu->addAction(QStringLiteral("Import customers"));
    _templateAction = _filesMenu->addAction(QStringLiteral("Download template"));
    _files->setMenu(_filesMenu);
    // Icons are pixmaps of one colour, so they are made again whenever the menu is about to open;
    // that way they follow the present theme and the import entry's enabled state.
    const auto menuIcons = [this] {
        const AppSemanticColors& c = appColors(this);
        _exportAction->setIcon(appIcon(AppIcon::download, color(c.inkSoft), 18));
        _templateAction->setIcon(appIcon(AppIcon::fileOpen, color(c.inkSoft), 18));
        _importAction->setIcon(
            appIcon(_importAction->isEnabled() ? AppIcon::cloudUpload : AppIcon::lock, color(c.inkSoft), 18));
    };
    connect(_filesMenu, &QMenu::aboutToShow, this, menuIcons);
    layout->addWidget(new DesktopToolbarSurface(new DesktopToolbarLayout(_search, {_newCustomer, _files}, 760),
                                                QStringLiteral("Customer search and actions")));

    _paused = new SyncBanner(QString(), QString(), StatusTone::danger, AppIcon::lockClock, true);
    _paused->setObjectName(QStringLiteral("customers-paused"));
    _paused->hide();
    layout->addWidget(_paused);

    _stack = new QStackedWidget;
    _empty = new EmptyStateView(AppIcon::people, kNoCustomersTitle, kNoCustomersMessage);
    _empty->setObjectName(QStringLiteral("customers-empty"));
    _model = new CustomerDirectoryModel(this);
    _view = new CustomerDirectoryView(_model);
    _stack->addWidget(_empty);
    _stack->addWidget(_view);
    layout->addWidget(_stack, 1);

    // textEdited is emitted for typing but not for setText or clear, so clearing the field needs
    // the separate connection below.
    connect(_search, &QLineEdit::textEdited, this, &CustomersPage::setQuery);
    connect(_search, &SearchInput::cleared, this, [this] { setQuery({}); });
    // A QCoro task starts at once and runs on after its handle is dropped, so discarding the
    // result does not cancel the flow.
    connect(_newCustomer, &QPushButton::clicked, this, [this] { (void)editCustomer(std::nullopt); });
    connect(_exportAction, &QAction::triggered, this, [this] { (void)exportCustomers(); });
    connect(_importAction, &QAction::triggered, this, [this] { (void)importCustomers(); });
    connect(_templateAction, &QAction::triggered, this, [this] { (void)exportTemplate(); });
    connect(_view, &CustomerDirectoryView::selectRequested, this,
            [this](const QString& id) { selectCustomer(id.toStdString()); });
    // Looks among the shown rows and returns a copy, so the flow that receives it does not depend
    // on a row that a later redraw may replace. An id that is no longer shown gives nothing, and
    // the flow does not start.
    const auto customerFor = [this](const QString& id) -> std::optional<Customer> {
        if (const auto row = _model->rowOfCustomer(id.toStdString())) return _model->rowAt(*row).customer;
        return std::nullopt;
    };
    connect(_view, &CustomerDirectoryView::viewRequested, this, [this, customerFor](const QString& id) {
        selectCustomer(id.toStdString());
        if (auto customer = customerFor(id)) (void)showCustomerDetails(std::move(*customer));
    });
    connect(_view, &CustomerDirectoryView::editRequested, this, [this, customerFor](const QString& id) {
        selectCustomer(id.toStdString());
        if (auto customer = customerFor(id)) (void)editCustomer(std::move(*customer));
    });
    connect(&controller, &DemoPosController::changed, this, &CustomersPage::redraw);
    // The default chooser asks for window() at the time of the call, so it uses the top-level
    // window the page is in by then. setFileChooser can replace it.
    _chooseFile = [this](const FileRequest& request) { return chooseCsvFile(window(), request); };
    redraw();
}

CustomersPage::~CustomersPage() {
    // The model holds the rows too; whichever of the two lets them go last frees them on the pool.
    dropLater(std::move(_all));
}

// The one test for whether writes may start: refreshState uses it to disable the controls, and
// editCustomer asks again because the state may have changed since the last refresh.
std::optional<QString> CustomersPage::writeBlockedReason() const {
    if (_controller.isBusy()) return kWritePaused;
    return std::nullopt;
}

// Copies the filtered rows in display order, so the result stays valid after the model is given
// other rows.
std::vector<Customer> CustomersPage::visibleCustomers() const {
    std::vector<Customer> shown;
    shown.reserve(static_cast<std::size_t>(_model->rowCount()));
    for (int row = 0; row < _model->rowCount(); ++row) shown.push_back(_model->rowAt(row).customer);
    return shown;
}

// The chosen id is kept even while the filter hides it. With B chosen and a query showing just A
// and C, this returns A; once the query is cleared it returns B again.
std::optional<std::string> CustomersPage::shownSelectionId() const {
    if (_model->rowCount() == 0) return std::nullopt;
    if (_selectedId && _model->rowOfCustomer(*_selectedId)) return _selectedId;
    return _model->rowAt(0).customer.id;
}

namespace {

// The directory rows of the customers read, each with its search key, and with its receipt figures when they were
// read with them.
std::shared_ptr<const std::vector<CustomerDirectoryRow>> directoryRows(
    std::vector<Customer> customers, const std::optional<std::map<std::string, CustomerReceiptSummary>>& summaries) {
    auto rows = std::make_shared<std::vector<CustomerDirectoryRow>>();
    rows->reserve(customers.size());
    for (Customer& customer : customers) {
        CustomerDirectoryRow row{.searchKey = customerSearchKey(customer)};
        if (summaries) {
            // A customer without a summary keeps the row's default figures.
            if (const auto summary = summaries->find(customer.id); summary != summaries->end()) {
                row.receipts = summary->second.receipts;
                row.netSpend = summary->second.netSpend;
            }
        }
        // Moved last, since the search key and the summary lookup above still read the customer.
        row.customer = std::move(customer);
        rows->push_back(std::move(row));
    }
    return rows;
}

}  // namespace

void CustomersPage::redraw() {
    // changed may still arrive after disposal, when the customer book must no longer be read.
    if (_controller.isDisposed()) return;
    // The controller's figures are read once per change; a search keystroke only filters what was read.
    // A worker still reading reads for an older list: never shown.
    ++_generation;
    _rowsWorker.reset();
    _figuresWorker.reset();
    CustomerBook& book = _controller.customerBook();
    // With many customers the read goes to a worker and this call returns before there are new
    // rows; otherwise the rest runs here and the rows are shown before it returns.
    if (book.hasManyCustomers()) return readRowsBeside();
    std::vector<Customer> customers = book.customers();
    std::optional<std::map<std::string, CustomerReceiptSummary>> summaries;
    // A long receipt history leaves summaries empty, which marks the figures as pending: the rows
    // appear first and showRows then starts the figures worker.
    if (!book.hasManyCustomerReceipts()) summaries = book.customerReceiptSummaries(customers);
    const bool figuresPending = !summaries;
    showRows(directoryRows(std::move(customers), summaries), figuresPending);
}

// Works in two steps: the first callback builds the rows away from the page, and the function it
// returns touches page members, so that one must run on the page's thread.
void CustomersPage::readRowsBeside() {
    // Captured by value, so the callbacks can compare the read they belong to with the page's
    // current one. If this read is 4 and another redraw has made the counter 5, its rows are
    // dropped.
    const int generation = _generation;
    // The rows are made on the worker's thread: it touches nothing of the page.
    _rowsWorker = _controller.customerBook().startCustomerDirectory(
        this,
        [this, generation](CustomerDirectorySnapshot snapshot) -> std::function<void()> {
            const bool figuresPending = !snapshot.summaries;
            auto rows = directoryRows(std::move(snapshot.customers), snapshot.summaries);
            return [this, generation, rows = std::move(rows), figuresPending]() mutable {
                if (generation != _generation) return dropLater(std::move(rows));
                _rowsWorker.reset();  // done: its thread has returned or is about to
                showRows(std::move(rows), figuresPending);
            };
        },
        [this, generation] {
            if (generation != _generation) return;
            // Reset before refreshState, because isLoading looks at this pointer and the view
            // would otherwise still be drawn as loading.
            _rowsWorker.reset();
            refreshState();
            showCustomerMessage(QStringLiteral("Customers could not be read. Open Customers again to retry."));
        });
    // Shows the loading text when nothing has been read yet; rows from an earlier read stay on
    // screen.
    refreshState();
}

void CustomersPage::showRows(std::shared_ptr<const std::vector<CustomerDirectoryRow>> rows, bool figuresPending) {
    // Keeps the old rows alive while the model still uses them. Once refilter has given the model
    // the new vector, this reference can go to dropLater, so a long list need not be freed during
    // the redraw.
    std::shared_ptr<const std::vector<CustomerDirectoryRow>> replaced = std::exchange(_all, std::move(rows));
    _model->setFiguresPending(figuresPending);
    // Counts the customers read, not those matching the query: with 300 read and 4 matching, the
    // title says 300.
    _header->setTitle(QStringLiteral("Customers (%1)").arg(_all->size()));
    refilter();  // the model lets the replaced rows go
    dropLater(std::move(replaced));
    // Must follow the exchange above, since the figures are requested for the customers now in
    // _all.
    if (figuresPending) readFiguresBeside();
}

void CustomersPage::readFiguresBeside() {
    std::vector<const Customer*> visible;
    visible.reserve(_all->size());
    // These pointers lead into the vector owned by _all. The build callback below captures the
    // same shared pointer, so a redraw that replaces _all does not free the rows under the worker.
    for (const CustomerDirectoryRow& row : *_all) visible.push_back(&row.customer);
    const int generation = _generation;
    // The build runs on the worker's thread: it touches nothing of the page, and reads the rows it holds.
    _figuresWorker = _controller.customerBook().startCustomerReceiptSummaries(
        std::move(visible), this,
        [this, generation, all = _all](std::map<std::string, CustomerReceiptSummary> summaries) -> std::function<void()> {
            // Works on a full copy, because the shared rows are constant and the page's thread may
            // be reading them at the same time.
            auto rows = std::make_shared<std::vector<CustomerDirectoryRow>>(*all);
            for (CustomerDirectoryRow& row : *rows) {
                const auto summary = summaries.find(row.customer.id);
                if (summary == summaries.end()) continue;
                row.receipts = summary->second.receipts;
                row.netSpend = summary->second.netSpend;
            }
            return [this, generation, rows = std::move(rows)]() mutable {
                if (generation != _generation) return dropLater(std::move(rows));
                _figuresWorker.reset();
                std::shared_ptr<const std::vector<CustomerDirectoryRow>> replaced =
                    std::exchange(_all, std::move(rows));
                // The copy has the same customers at the same indexes, so the indexes chosen by
                // the last refilter still fit and no new filtering is needed, even if the query
                // changed during the read.
                _model->setFigures(_all);
                dropLater(std::move(replaced));
            };
        },
        [this, generation] {
            // A failure of an outdated read stays silent; a newer redraw has already taken its
            // place.
            if (generation != _generation) return;
            _figuresWorker.reset();
            showCustomerMessage(QStringLiteral("Receipt figures could not be read. Open Customers again to retry."));
        });
}

void CustomersPage::refilter() {
    // Typing may come before the first read is done. The query is already stored, so showRows
    // applies it when the rows arrive.
    if (!_all) return;
    // Outer spaces and case are dropped before matching, so "  Anna " is looked up as "anna".
    const QString key = _query.trimmed().toLower();
    std::vector<int> shown;
    shown.reserve(_all->size());
    for (std::size_t i = 0; i < _all->size(); ++i) {
        // The filter result is a list of indexes into _all, not copies of rows: if the second and
        // fourth of four rows match, shown is {1, 3}.
        if (customerKeyMatches((*_all)[i].searchKey, key)) shown.push_back(static_cast<int>(i));
    }
    _model->setRows(_all, std::move(shown));
    refreshState();
}

void CustomersPage::refreshState() {
    const std::optional<QString> blocked = writeBlockedReason();
    _model->setEditBlockedReason(blocked);
    // True just for a first read; a later one still has the earlier rows in _all, so the loading
    // text does not replace them.
    const bool reading = isLoading() && !_all;
    // The empty view is touched only when the loading state flips, not on each keystroke that
    // passes through here.
    if (reading != _empty->isBusy()) {
        _empty->setBusy(reading);
        _empty->setContent(AppIcon::people, reading ? QStringLiteral("Loading customers") : kNoCustomersTitle,
                           reading ? QStringLiteral("Customers appear here as soon as they are read.")
                                   : kNoCustomersMessage);
    }
    // The cast gives both branches a common type; the two view classes are otherwise unrelated
    // pointers to the conditional operator.
    _stack->setCurrentWidget(_model->rowCount() == 0 ? static_cast<QWidget*>(_empty) : _view);
    // Done after the rows have changed, because the selection falls back to the first shown row
    // when the chosen customer is filtered out.
    _view->setSelectedCustomerId(shownSelectionId());

    _newCustomer->setEnabled(!blocked);
    _newCustomer->setToolTip(blocked ? *blocked : QStringLiteral("Create a customer contact"));
    setThemedIcon(_newCustomer, blocked ? AppIcon::lock : AppIcon::add, 18, onPrimary);
    // Export depends on there being shown rows and not on the write block, so it stays available
    // while changes are paused.
    _exportAction->setEnabled(_model->rowCount() > 0);
    _importAction->setEnabled(!blocked);
    _importAction->setText(blocked ? QStringLiteral("Import paused") : QStringLiteral("Import customers"));
    _paused->setVisible(blocked.has_value());
    if (blocked) {
        _paused->setContent(QStringLiteral("Customer changes paused. ") + *blocked, QString(), StatusTone::danger,
                            AppIcon::lockClock);
        _paused->setAccessibleName(QStringLiteral("Customer changes paused. ") + *blocked);
    }
}

void CustomersPage::setQuery(const QString& query) {
    _query = query;
    // An empty query set by code also empties the field. The check on the text ends the recursion
    // should clear() emit cleared, which calls back here: by then the text is empty. A non-empty
    // query is not written to the field.
    if (query.isEmpty() && !_search->text().isEmpty()) _search->clear();
    refilter();
}

// Stores the id without checking that it is shown; the view receives the resolved selection, which
// may be the first row instead.
void CustomersPage::selectCustomer(const std::string& id) {
    _selectedId = id;
    _view->setSelectedCustomerId(shownSelectionId());
}

bool CustomersPage::isStillShown() const { return isVisible() && !_controller.isDisposed(); }

// Fetches the present record in place of a copy taken from a row. Nothing comes back after
// disposal, so callers treat that case like a customer that is gone.
std::optional<Customer> CustomersPage::reread(const std::string& id) const {
    if (_controller.isDisposed()) return std::nullopt;
    return _controller.customerBook().customerById(id);
}

void CustomersPage::showCustomerMessage(const QString& text) {
    // Emitted even when the page is hidden, whereas the snack bar needs a visible page. Clearing
    // first keeps messages from piling up.
    emit messageShown(text);
    SnackBar::clearAll(this);
    if (isVisible()) SnackBar::show(this, text);
}

// The fallback text covers a command that finished between the caller's check and this call.
void CustomersPage::showCustomerWritePaused() { showCustomerMessage(writeBlockedReason().value_or(kWritePaused)); }

// Without a customer this creates one, otherwise it edits. The parameter is taken by value because
// the coroutine can outlive the caller's object while the dialog is open.
QCoro::Task<void> CustomersPage::editCustomer(std::optional<Customer> customer) {
    if (writeBlockedReason()) {
        showCustomerWritePaused();
        co_return;
    }
    if (customer) {
        // The row may be older than the book, so the dialog starts from the record as it is now,
        // and its updatedAt is what goes into the target below.
        customer = reread(customer->id);
        if (!customer) {
            showCustomerMessage(QStringLiteral("Customer no longer exists."));
            co_return;
        }
    }
    // The page may be destroyed while the dialog is open; the guarded pointer then becomes null.
    const QPointer<CustomersPage> self(this);
    CustomerEditTarget target;
    if (customer) target = {.id = customer->id, .expectedUpdatedAt = customer->updatedAt};
    // The save action captures the controller instead of the page, so saving does not need the
    // page to exist. The controller must outlive the dialog.
    DemoPosController& controller = _controller;
    // Built before the co_await: temporaries inside a co_await expression are not safe with this compiler.
    CustomerEditorDialog::SaveAction save = [&controller, target](const CustomerDraft& draft) {
        return controller.customerBook().upsertCustomer(draft, target);
    };
    QCoro::Task<std::optional<Customer>> asked =
        CustomerEditorDialog::ask(window(), customer, controller.signIn().isManager(), std::move(save));
    const std::optional<Customer> saved = co_await std::move(asked);
    // The order matters: self is tested first, since isStillShown reads members of a page that may
    // be gone.
    if (!self || !saved || !isStillShown()) co_return;
    selectCustomer(saved->id);
}

// Hands over the record as the book has it now, not the caller's copy, so a sale does not get
// outdated contact data. If no callback is set, nothing happens.
void CustomersPage::attachCustomerToSale(const Customer& customer) {
    const std::optional<Customer> current = reread(customer.id);
    if (!current) return showCustomerMessage(QStringLiteral("Customer no longer exists."));
    if (_useForSale) _useForSale(*current);
}

}  // namespace pos
