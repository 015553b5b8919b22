/*
 * Runs the inventory page: it keeps the product list, the filtered view of it and the selection,
 * and feeds them to the summary, filter bar, tools, table and detail panel. A controller
 * notification leads to reload, which settles list and counts, then to refreshView,
 * refreshControls and refreshPanel. A newly read catalogue is first worked through in short timer
 * steps while the earlier list stays on screen. Product and stock edits are coroutines that open a
 * dialog and check page, permission and busy state again before they write.
 */
#include "features/stock/page/stock_page.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>
#include <unordered_set>

#include "core_domain/services/receipt_numbers.h"
#include "core_domain/text.h"
#include "design_system/components/app_dialog.h"
#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/app_dialog_parts.h"
#include "design_system/components/await_dialog.h"
#include "design_system/components/page_header.h"
#include "design_system/components/search_input.h"
#include "design_system/components/snack_bar.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/accessibility.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/one_shot_timer.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/reporting/csv_files.h"
#include "features/reporting/report_range.h"
#include "features/stock/page/stock_detail_panel.h"
#include "features/stock/page/stock_rules.h"
#include "features/stock/page/stock_table.h"
#include "features/stock/product_editor_dialog.h"
#include "features/stock/stock_adjustment_dialog.h"
#include "providers/back_office/back_office.h"
#include "providers/catalogue/catalogue.h"
#include "providers/demo_pos_controller.h"
#include "providers/event_loop_turn.h"
#include "providers/freed_blocks.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/sell_catalogue/catalogue_cache.h"
#include "providers/sell_catalogue/sell_catalogue.h"
#include "providers/sign_in/sign_in.h"

namespace pos {

namespace {

// One product's part of the alert counts (the alert lists' rules), added or (sign -1) taken away.
void tallyAlertKinds(StockSummaryStrip::Counts& counts, const StockAlertKinds& kinds, int sign) {
    // totalItems is left alone: addAlertKinds counts it, and a product changed in place does not
    // alter how many there are.
    counts.outOfStock += sign * kinds.outOfStock;
    counts.lowStock += sign * kinds.lowStock;
    counts.expired += sign * kinds.expired;
    counts.expiring += sign * kinds.expiring;
}

// Counts a product in, keeping its kinds to take it out again after a change in place.
void addAlertKinds(StockSummaryStrip::Counts& counts, std::vector<StockAlertKinds>& kept, const CatalogueEntry& product,
                   const DateTime& now, int days) {
    // The kinds end up at the same index as their product, which recountChangedInPlace relies on.
    // Call this once per product, in list order, from an empty vector.
    kept.push_back(stockAlertKindsOf(product, now, days));
    ++counts.totalItems;
    tallyAlertKinds(counts, kept.back(), 1);
}

// Compares calendar days, not the time between: 23:59 and 00:01 two minutes later are different
// days, while 00:01 and 23:59 of one date are the same.
bool sameDay(const DateTime& a, const DateTime& b) {
    const DateTime::Fields x = a.fields();
    const DateTime::Fields y = b.fields();
    return x.year == y.year && x.month == y.month && x.day == y.day;
}

const char* const kEyebrow = "Stock room";
const char* const kDescription = "Items, stock levels, prices, and expiry dates.";

}  // namespace

StockPage::StockPage(DemoPosController& controller, QWidget* parent)
    : QWidget(parent),
      _controller(controller),
      _cache(controller.sellCatalogue().openCache()),
      _nextTurn(new OneShotTimer(this)) {
    setObjectName(QStringLiteral("inventory_page"));
    setAccessibleName(QStringLiteral("Inventory"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(10);

    // Parts are made in their place, so each is styled once.
    _header = new PageHeader(QStringLiteral("Inventory"), QString::fromLatin1(kDescription),
                             QString::fromLatin1(kEyebrow), this);
    auto* trailing = new QWidget(_header);
    auto* trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    _add = new QPushButton(QStringLiteral("Add item"));
    _add->setObjectName(QStringLiteral("stock-add-item"));
    _add->setToolTip(QStringLiteral("Add a stock item"));
    _add->setMinimumHeight(40);
    setButtonVariant(_add, ButtonVariant::filled);
    setThemedIcon(_add, AppIcon::add, 18, onPrimary);
    _viewOnly = new StatusBadge(QStringLiteral("View only"), StatusTone::info, AppIcon::visibility);
    _viewOnly->setObjectName(QStringLiteral("stock-view-only"));
    trailingRow->addWidget(_add);
    trailingRow->addWidget(_viewOnly);
    _header->setTrailing(trailing);
    layout->addWidget(_header);

    _summary = new StockSummaryStrip(this);
    layout->addWidget(_summary);
    _filterBar = new StockFilterBar(this);
    layout->addWidget(_filterBar);

    // Tools strip.
    _tools = new QWidget(this);
    _tools->setObjectName(QStringLiteral("stock-tools"));
    a11y::setRole(_tools, QAccessible::Grouping);
    auto* tools = new QHBoxLayout(_tools);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(8);
    _toolsText = new ElidedLabel(TextRole::bodyMedium);
    _toolsText->setObjectName(QStringLiteral("stock-tools-text"));
    tools->addWidget(_toolsText, 1);
    _files = new QToolButton;
    _files->setObjectName(QStringLiteral("stock-files"));
    _files->setText(QStringLiteral("Files"));
    _files->setAccessibleName(QStringLiteral("Files"));
    _files->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _files->setPopupMode(QToolButton::InstantPopup);
    placeMenuArrowRight(_files);
    _files->setMinimumHeight(38);
    _filesMenu = new QMenu(_files);
    _filesMenu->setAccessibleName(QStringLiteral("Stock files"));
    _filesMenu->setToolTip(QStringLiteral("Stock files"));
    // The position is what ties an entry to its action: the connections below and the enabled
    // states in refreshControls both use indexes 0 to 3 in this order.
    const std::pair<const char*, AppIcon> entries[] = {{"Import list", AppIcon::cloudUpload},
                                                       {"Export list", AppIcon::download},
                                                       {"Export shown", AppIcon::tune},
                                                       {"Template", AppIcon::fileOpen}};
    for (const auto& [label, icon] : entries) {
        QAction* action = _filesMenu->addAction(QString::fromLatin1(label));
        // Kept on the action because refreshControls makes the icon again with the theme's colour
        // at that moment.
        action->setProperty("stockIcon", static_cast<int>(icon));
        _fileActions.push_back(action);
    }
    _files->setMenu(_filesMenu);
    connect(_fileActions[0], &QAction::triggered, this, [this] { (void)importStock(); });
    connect(_fileActions[1], &QAction::triggered, this, [this] { (void)exportStock(false); });
    connect(_fileActions[2], &QAction::triggered, this, [this] { (void)exportStock(true); });
    connect(_fileActions[3], &QAction::triggered, this, [this] { (void)exportTemplate(); });
    tools->addWidget(_files);
    _details = new QPushButton(QStringLiteral("Details"));
    _details->setObjectName(QStringLiteral("stock-details"));
    setButtonVariant(_details, ButtonVariant::outlined);
    setThemedIcon(_details, AppIcon::visibility, 18, &AppSemanticColors::primary);
    _updateStock = new QPushButton(QStringLiteral("Update stock"));
    _updateStock->setObjectName(QStringLiteral("stock-update-stock"));
    setButtonVariant(_updateStock, ButtonVariant::outlined);
    setThemedIcon(_updateStock, AppIcon::tune, 18, &AppSemanticColors::primary);
    for (QPushButton* button : {_details, _updateStock}) {
        button->setMinimumHeight(38);
        tools->addWidget(button);
    }
    layout->addWidget(_tools);

    // Main area: the table, and from 1480 px the detail panel beside it.
    _main = new QWidget(this);
    _main->setObjectName(QStringLiteral("stock-main"));
    auto* main = new QHBoxLayout(_main);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(8);
    _table = new StockTable(qs(controller.dataDirectory()), _main);
    // The table starts without its rows; eventFilter lets them in after the first paint.
    _table->setRowsHeld(true);
    main->addWidget(_table, 1);
    // Uses the table's image cache by reference instead of one of its own.
    _panel = new StockDetailPanel(_table->images(), _main);
    _panel->setFixedWidth(kPanelWidth);
    main->addWidget(_panel, 0);
    layout->addWidget(_main, 1);
    // _main is watched rather than the page, because the choice between wide and narrow goes by
    // _main's width.
    _main->installEventFilter(this);

    // A QCoro task starts at once and runs on after its handle is dropped, so the click handler
    // returns while the dialog is still open.
    connect(_add, &QPushButton::clicked, this, [this] { (void)productFlow(std::nullopt); });
    connect(_filterBar, &StockFilterBar::searchChanged, this, &StockPage::setSearchText);
    connect(_filterBar, &StockFilterBar::searchCleared, this, [this] { setSearchText({}); });
    connect(_filterBar, &StockFilterBar::filterChanged, this,
            [this](const QString& key) { setFilterKey(key.toStdString()); });
    connect(_details, &QPushButton::clicked, this, [this] {
        if (auto product = selectedProduct()) (void)showDetails(std::move(*product));
    });
    connect(_updateStock, &QPushButton::clicked, this, [this] {
        if (auto product = selectedProduct()) (void)restockFlow(std::move(*product));
    });
    // Wraps a handler that takes a product into a slot that takes an id, as the table and the
    // panel send it. The product is looked up when the signal comes; an id that is no longer in
    // the list is ignored.
    const auto withProduct = [this](auto flow) {
        return [this, flow](const QString& id) {
            if (auto product = productById(id.toStdString())) flow(std::move(*product));
        };
    };
    // On a wide page selecting is enough, since the panel beside the table shows the product; a
    // narrow page opens the details in a dialog.
    connect(_table, &StockTable::viewRequested, this, withProduct([this](Product product) {
                selectProduct(product.id);
                if (!_wide) (void)showDetails(std::move(product));
            }));
    connect(_table, &StockTable::restockRequested, this,
            withProduct([this](Product product) { (void)restockFlow(std::move(product)); }));
    connect(_table, &StockTable::editRequested, this,
            withProduct([this](Product product) { (void)productFlow(std::move(product)); }));
    connect(_panel, &StockDetailPanel::restockRequested, this,
            withProduct([this](Product product) { (void)restockFlow(std::move(product)); }));
    connect(_panel, &StockDetailPanel::editRequested, this,
            withProduct([this](Product product) { (void)productFlow(std::move(product)); }));
    // A single shot with no delay lets the event loop handle input and painting between two steps.
    // It does not repeat, so each step with work left must start it again.
    _intakeStep = new QTimer(this);
    _intakeStep->setSingleShot(true);
    _intakeStep->setInterval(0);
    connect(_intakeStep, &QTimer::timeout, this, &StockPage::takeInStep);
    connect(_cache.get(), &CatalogueCache::loaded, this, &StockPage::takeInCatalogue);
    connect(&controller, &DemoPosController::changed, this, [this] {
        if (_controller.isDisposed()) return;
        // A command's notifications while it runs (an import's last for seconds, its write held open) change only
        // what the controls allow: the store is read again once, at the notification that ends it.
        if (_controller.isBusy()) return refreshControls();
        _cache->refresh();
        reload();
    });
    // window() is asked at each call, because the page may be placed in its window only after this
    // constructor.
    _chooseFile = [this](const FileRequest& request) { return chooseCsvFile(window(), request); };
    // The first load is made by hand, as the signal reports later changes only. reload reads the
    // cache, so refresh comes first; layoutMain may fill the panel, so it comes after the view
    // exists.
    _cache->refresh();
    reload();
    layoutMain();
}

StockPage::~StockPage() = default;

// Covers the cache's own reading, the steps that take the result in, and the wait until the old
// list is freed.
bool StockPage::isCatalogueLoading() const { return _cache->isLoading() || _intake || _letGo; }

bool StockPage::canEdit() const { return _controller.signIn().hasPermission(StaffPermission::productEdit); }
bool StockPage::canAdjust() const { return _controller.signIn().hasPermission(StaffPermission::stockAdjust); }

// Brings the page up to date with the cache: picks the list to show, gets the alert counts in the
// cheapest way that still holds, then redraws. The counts come from the finished intake, from the
// last reload, from a recount of the changed products, or from a full count. Raising _reloads
// makes refreshPanel read the movements again.
void StockPage::reload() {
    if (_controller.isDisposed()) return;
    ++_reloads;
    // While only the first page of a catalogue has been read, it stands in for the whole.
    const auto& held = _cache->firstPage() ? _cache->firstPage() : _cache->search().snapshot();
    const DateTime now = _controller.clock().now().toLocal();
    const int days = _controller.backOffice().expiryWarningDays();
    // A catalogue being taken in is shown once its last step is done; the list shown stays meanwhile.
    const bool takingIn = _intake && _intake->products == held;
    // Stays empty unless the intake is complete and its day, warning window and generation still
    // match. If midnight passed during the steps, for example, its counts are dropped and made
    // again below.
    std::optional<StockSummaryStrip::Counts> madeAhead;
    // The alert rules go by calendar day: counts made over the steps hold for the same day, window and products.
    if (takingIn && _intake->complete && sameDay(_intake->now, now) && _intake->expiryWarningDays == days &&
        _intake->generation == _cache->search().generation()) {
        // Counts and kinds are taken over together. A later recount subtracts the kept kinds from
        // these counts, so both must describe the same state of the products.
        madeAhead = _intake->counts;
        _alertKinds = std::move(_intake->kinds);
    }
    // The page moves to the cache's list when the intake for it is complete, or when the intake
    // was for some other list and is of no more use.
    if (!takingIn || _intake->complete) {
        _products = held;
        _intake.reset();
    }
    _generation = _cache->search().generation();
    _table->model()->setCategoryLabels(_cache->categoryLabels());
    // The alert counts follow the alert lists' rules, over the products this page holds; a notification that
    // changed none of them (or the day, or the window) keeps the last counts.
    const DateTime::Fields today = now.fields();
    // The day becomes one number, 5 March 2030 giving 20300305, so the key changes at midnight
    // even when no product does.
    CountsKey key{_products, _generation, today.year * 10'000 + today.month * 100 + today.day, days};
    // Starts from the last counts: they stay as they are when the key is unchanged, and
    // recountChangedInPlace corrects them when only a few products changed.
    StockSummaryStrip::Counts counts = _counts;
    if (madeAhead) {
        counts = *madeAhead;
    } else if (_countsKey != key && !recountChangedInPlace(counts, key, now, days)) {
        counts = {};
        _alertKinds.clear();
        _alertKinds.reserve(_products->size());
        for (const CatalogueEntry& product : *_products) addAlertKinds(counts, _alertKinds, product, now, days);
    }
    _countsKey = std::move(key);
    // Read on each reload, however the alert counts were reached, since the key does not cover it.
    counts.recentChanges = _controller.catalogue().shownStockMovementCount();
    _counts = counts;
    _summary->setCounts(_counts);
    refreshView();
}

// Corrects the counts for the products patched since the last count. When one product of many
// becomes low on stock, its old kinds are taken off and its new ones added, so lowStock rises by
// one without a look at the rest. Returns false with nothing changed when a full count is needed:
// no earlier count, another list, day or warning window, a list that is not the search's own, or
// kinds that do not line up with it.
bool StockPage::recountChangedInPlace(StockSummaryStrip::Counts& counts, const CountsKey& key, const DateTime& now,
                                      int days) {
    // Counting 50,000 products again after a sale's stock changed one of them would take the step's whole frame.
    if (!_countsKey || _countsKey->products != key.products || _countsKey->day != key.day ||
        _countsKey->expiryWarningDays != key.expiryWarningDays || key.products != _cache->search().snapshot() ||
        _alertKinds.size() != key.products->size()) {
        return false;
    }
    const std::optional<std::vector<int>> changed = _cache->search().patchedSince(_countsKey->generation);
    if (!changed) return false;
    for (const int position : *changed) {
        StockAlertKinds& kinds = _alertKinds[static_cast<std::size_t>(position)];
        // The old kinds must come off before they are overwritten, as they are the only record of
        // what this product added to the counts.
        tallyAlertKinds(counts, kinds, -1);
        kinds = stockAlertKindsOf((*key.products)[static_cast<std::size_t>(position)], now, days);
        tallyAlertKinds(counts, kinds, 1);
    }
    return true;
}

// Starts taking in a catalogue that has been read completely. The list, generation, day and
// warning window are noted with it, so that reload can tell whether the counts made over the steps
// still hold. A new call replaces an intake under way. Nothing starts while the cache still shows
// a first page.
void StockPage::takeInCatalogue() {
    if (_controller.isDisposed() || _cache->firstPage()) return;
    _intake = Intake{.products = _cache->search().snapshot(),
                     .generation = _cache->search().generation(),
                     .now = _controller.clock().now().toLocal(),
                     .expiryWarningDays = _controller.backOffice().expiryWarningDays()};
    _intakeStep->start();
}

// One step of the intake, doing whichever part is due: freeing the old list, counting alerts,
// making the sort keys, or showing the new list. Progress is kept in _intake between steps.
void StockPage::takeInStep() {
    if (_letGo) {
        // Freeing the old list gets this step to itself. An intake begun in the meantime shares
        // the same timer, so it has to be started again from here.
        _letGo.reset();
        mergeFreedBlocks();
        if (_intake) _intakeStep->start();
        return;
    }
    if (!_intake || _controller.isDisposed()) return;
    QElapsedTimer step;
    step.start();
    // The limit is in microseconds and the timer reads nanoseconds, hence the factor of 1000.
    const auto stepEnded = [&step] { return step.nsecsElapsed() >= EventLoopTurn::kStepMicros * 1000; };
    Intake& intake = *_intake;
    const std::vector<CatalogueEntry>& products = *intake.products;
    while (intake.counted < products.size()) {
        addAlertKinds(intake.counts, intake.kinds, products[intake.counted++], intake.now, intake.expiryWarningDays);
        // The clock is asked only after every 256th product, so a step may run over by the time of
        // up to 255 more. counted lives in the intake, so the next step goes on with the next
        // product.
        if (intake.counted % 256 == 0 && stepEnded()) {
            _intakeStep->start();
            return;
        }
    }
    // Its sort keys and order are made with the labels it is shown with; showing it takes a step of its own.
    _table->model()->setCategoryLabels(_cache->categoryLabels());
    const bool made = _table->model()->prepareKeys(intake.products, intake.generation, stepEnded);
    // Two passes are needed even when the keys are made in one: the step that finishes them only
    // sets keysMade and ends. The next one asks again, finds them made and goes on to show the
    // list with its whole time still ahead.
    if (!made || !intake.keysMade) {
        intake.keysMade = made;
        _intakeStep->start();
        return;
    }
    // Must be set before reload, which keeps the old list for as long as the intake is incomplete.
    intake.complete = true;
    // Held past this step when no one else holds it, so it is freed in the next.
    _letGo = _products;
    // This drops _intake, so the reference intake must not be used after the call.
    reload();
    // If the list did not change, or someone else still holds the old one, letting go here frees
    // nothing and costs nothing. Otherwise this is the last holder, and the next step does the
    // freeing.
    if (_letGo == _products || _letGo.use_count() > 1) {
        _letGo.reset();
    } else {
        _intakeStep->start();
    }
}

// Builds _view, the positions in _products that pass the search and the filter, in list order, and
// hands it on to the table, the shown count, the controls and the panel. The positions mean
// something only together with this _products, so a change of list has to be followed by this
// call.
void StockPage::refreshView() {
    const std::vector<CatalogueEntry>& products = *_products;
    // Case and outer spaces do not count: " Milk" finds "whole milk", and a query of spaces alone
    // is treated as empty here.
    const std::string query = trimmedLower(_searchQuery.toStdString());
    // Categories whose label holds the query (a category id no category names is its own label).
    std::unordered_set<std::string> categories;
    // Lets a search for "dairy" find the products of a category labelled "Dairy" whose own names
    // do not say it. The set is made once, so each product needs only a lookup by its category id.
    if (!query.empty()) {
        const auto& labels = _cache->categoryLabels();
        for (const std::string& id : _cache->categoryKeys()) {
            const auto found = labels.find(id);
            if (lowerCased(found == labels.end() ? id : found->second).find(query) != std::string::npos)
                categories.insert(id);
        }
    }
    std::vector<int> matching;
    if (_products != _cache->search().snapshot()) {
        // The first page of a catalogue still being read, or the list held while a new one is taken in, has no
        // search keys.
        for (int i = 0; i < static_cast<int>(products.size()); ++i) {
            const CatalogueEntry& p = products[static_cast<std::size_t>(i)];
            const bool hit = query.empty() || lowerCased(p.name).find(query) != std::string::npos ||
                             lowerCased(p.sku).find(query) != std::string::npos ||
                             (p.barcode && lowerCased(*p.barcode).find(query) != std::string::npos) ||
                             categories.contains(p.categoryId);
            if (hit) matching.push_back(i);
        }
    } else {
        // The positions returned belong to the search's own snapshot, so this way is open only
        // when _products is that same list.
        matching = _cache->search().matchingInListOrder(_searchQuery.toStdString(), categories);
    }
    // Runs over the search's hits only, and erase_if keeps their order.
    if (_filterKey != "all") {
        const DateTime now = _controller.clock().now().toLocal();
        const int days = _controller.backOffice().expiryWarningDays();
        std::erase_if(matching, [&](int i) {
            return !stock::matchesStockFilter(products[static_cast<std::size_t>(i)], _filterKey, now, days);
        });
    }
    _view = std::move(matching);
    // Asked before setProducts hands the model the new generation, because the changes wanted are
    // those since the one it still has. It stays empty when the page shows another list than the
    // search's.
    std::optional<std::vector<int>> changed;
    if (_products == _cache->search().snapshot())
        changed = _cache->search().patchedSince(_table->model()->generation());
    _table->model()->setProducts(_products, _generation, _view, changed);
    _filterBar->setShownCount(static_cast<int>(_view.size()));
    _filterBar->setFilterKey(_filterKey);
    refreshControls();
    refreshPanel();
}

// Copies each shown product, in list order rather than in the order the table may show them.
std::vector<Product> StockPage::viewProducts() const {
    std::vector<Product> shown;
    shown.reserve(_view.size());
    for (const int i : _view) shown.push_back((*_products)[static_cast<std::size_t>(i)].product());
    return shown;
}

int StockPage::totalCount() const { return static_cast<int>(_products->size()); }

// The selected product's position in _products, not in _view. When the chosen one is filtered out,
// the first shown product stands in, so something is selected as long as the view has rows.
// _selectedId is kept, so the chosen product is selected again once the filter lets it back in.
std::optional<int> StockPage::selectedPosition() const {
    if (_view.empty()) return std::nullopt;
    if (_selectedId) {
        for (const int i : _view) {
            if ((*_products)[static_cast<std::size_t>(i)].id == *_selectedId) return i;
        }
    }
    return _view.front();
}

namespace {

// Prefers the stored record and falls back to what the list entry itself holds, so the caller gets
// a product either way.
std::optional<Product> storedOr(const CatalogueCache& cache, const CatalogueEntry& entry) {
    std::optional<Product> stored = cache.storedProduct(entry.id);
    return stored ? stored : std::optional(entry.product());
}

}  // namespace

std::optional<Product> StockPage::selectedProduct() const {
    const std::optional<int> position = selectedPosition();
    if (!position) return std::nullopt;
    return storedOr(*_cache, (*_products)[static_cast<std::size_t>(*position)]);
}

// Looks through the whole list and not just the view, so a product hidden by the search or filter
// is still found.
std::optional<Product> StockPage::productById(const std::string& id) const {
    for (const CatalogueEntry& entry : *_products) {
        if (entry.id == id) return storedOr(*_cache, entry);
    }
    return std::nullopt;
}

// Sets what can be seen and used from permissions, busy state and selection. It leaves the list
// and the view alone, which is why it is all that runs for a notification during a command.
void StockPage::refreshControls() {
    const bool busy = _controller.isBusy();
    const bool edit = canEdit();
    const bool adjust = canAdjust();
    const std::optional<int> position = selectedPosition();
    const CatalogueEntry* selected = position ? &(*_products)[static_cast<std::size_t>(*position)] : nullptr;
    _add->setVisible(edit);
    _add->setEnabled(!busy);
    _viewOnly->setVisible(!edit);
    const int shown = static_cast<int>(_view.size());
    const int total = totalCount();
    _toolsText->setText(selected ? QStringLiteral("Selected: ") + qs(selected->name)
                                 : QStringLiteral("%1 of %2 items").arg(shown).arg(total));
    _tools->setAccessibleName(
        QStringLiteral("Inventory tools. %1 of %2 shown. ").arg(shown).arg(total) +
        (selected ? qs(selected->name) + QStringLiteral(" selected.") : QStringLiteral("No item selected.")));
    // Looking at details changes nothing and stays possible while a command runs; a stock update
    // needs the permission, a selection and no running command.
    _details->setEnabled(selected != nullptr);
    _updateStock->setEnabled(adjust && selected && !busy);

    // The files menu: an absent action disables its entry.
    const bool present[4] = {edit && adjust, edit && total > 0, edit && shown > 0, edit};
    // The flags follow the order of the menu. With edit but no adjust permission and 0 of 40 items
    // shown, Import list is off, Export list on, Export shown off and Template on.
    bool any = false;
    const AppSemanticColors& c = appColors(this);
    for (int i = 0; i < 4; ++i) {
        _fileActions[static_cast<std::size_t>(i)]->setEnabled(present[i] && !busy);
        _fileActions[static_cast<std::size_t>(i)]->setIcon(
            appIcon(static_cast<AppIcon>(_fileActions[static_cast<std::size_t>(i)]->property("stockIcon").toInt()),
                    color(c.inkSoft), 18));
        any = any || present[i];
    }
    const bool filesEnabled = any && !busy;
    _files->setEnabled(filesEnabled);
    _files->setToolTip(filesEnabled ? QStringLiteral("Import, export, or download the stock template")
                                    : QStringLiteral("File tools need manager access or stock items."));
    _files->setIcon(appIcon(AppIcon::fileOpen, color(filesEnabled ? c.primary : c.inkMuted), 18));

    // The id passed is the effective selection, which may be the first shown product and not the
    // one last chosen.
    _table->setState(edit || adjust, busy, selected ? std::optional(selected->id) : std::nullopt,
                     _controller.clock().now().toLocal(), _controller.backOffice().expiryWarningDays());
}

// Refreshes the latest movements when they are out of date, then fills the panel if it has a
// place. Typing in the search reads nothing again as long as the same product stays selected.
void StockPage::refreshPanel() {
    const std::optional<int> position = selectedPosition();
    const std::optional<std::string> id =
        position ? std::optional((*_products)[static_cast<std::size_t>(*position)].id) : std::nullopt;
    // The newest five of the product, read again after each notification or a new selection only.
    if (id != _movementsFor || _movementsAt != _reloads) {
        _movements = id ? _controller.catalogue().latestStockMovements(*id, 5) : std::vector<StockMovement>{};
        _movementsFor = id;
        _movementsAt = _reloads;
    }
    // On a narrow page, or before the panel's turn has come, it gets no input. layoutMain calls
    // this again when that changes.
    if (!_wide || _panelHeld) return;
    const std::optional<Product> selected = selectedProduct();
    _panel->setInput({.product = selected,
                      .categoryLabel = selected ? _table->model()->categoryLabel(selected->categoryId) : QString(),
                      .movements = _movements,
                      .receiptLabels = receiptLabelsOf(_movements),
                      .canManageStock = canEdit() || canAdjust(),
                      .now = _controller.clock().now().toLocal(),
                      .expiryWarningDays = _controller.backOffice().expiryWarningDays()});
}

// Finds the receipt label for each movement that names a sale. Movements without one are passed
// over, and with no ids left the ledger is not asked at all.
std::map<std::string, QString> StockPage::receiptLabelsOf(const std::vector<StockMovement>& movements) const {
    std::vector<std::string> ids;
    for (const StockMovement& movement : movements) {
        if (movement.saleId) ids.push_back(*movement.saleId);
    }
    std::map<std::string, QString> labels;
    if (ids.empty()) return labels;
    // A label needs only each receipt's id and time: one read for all, not each sale whole with its lines and payments.
    std::map<std::string, QString> byStoredId;
    for (const Sale& head : _controller.salesLedger().receiptHeads(ids)) {
        byStoredId.emplace(head.id, qs(receiptLabelFor(head)));
    }
    // The lookup uses the trimmed id, but the label is filed under the id as the movement has it:
    // " s1" finds receipt "s1" and is entered as " s1". An id without a receipt gets no entry.
    for (const std::string& id : ids) {
        if (const auto found = byStoredId.find(text::trim(id)); found != byStoredId.end())
            labels.emplace(id, found->second);
    }
    return labels;
}

// Empty text also empties the field, for a reset made by code. The check that the field still
// holds something ends the chain if clearing it leads back here.
void StockPage::setSearchText(const QString& text) {
    _searchQuery = text;
    if (text.isEmpty() && !_filterBar->searchField()->text().isEmpty()) _filterBar->searchField()->clear();
    refreshView();
}

void StockPage::setFilterKey(const std::string& key) {
    _filterKey = key;
    refreshView();
}

// The view stays as it is, since a selection changes neither search nor filter; only the parts
// that show the selection are renewed.
void StockPage::selectProduct(const std::string& id) {
    _selectedId = id;
    refreshControls();
    refreshPanel();
}

// Acts only when the height crosses kShortBelow, not on each resize. A short page drops the
// header's eyebrow and description and tightens the rest: margins and the four gaps between rows
// give back 28 px, and the summary cards in a row another 28.
void StockPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool isShortNow = height() < kShortBelow;
    if (isShortNow == _short) return;
    _short = isShortNow;
    _header->setEyebrow(_short ? QString() : QString::fromLatin1(kEyebrow));
    _header->setDescription(_short ? QString() : QString::fromLatin1(kDescription));
    _summary->setCompact(_short);
    _table->setCompact(_short);
    // The cast holds because the constructor gives the page a QVBoxLayout; another kind of layout
    // there would need a change here.
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->setContentsMargins(20, _short ? 10 : 16, 20, _short ? 10 : 16);
    column->setSpacing(_short ? 6 : 10);
}

// Watches _main for resizes, which may switch between wide and narrow, and for the first paint,
// which starts bringing in the parts held back. It only listens: the event still reaches _main.
bool StockPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _main && event->type() == QEvent::Resize) layoutMain();
    // Several paints can come before the next turn; the pending check keeps them from starting the
    // sequence again, and once the rows are in, rowsHeld does so.
    if (watched == _main && event->type() == QEvent::Paint && _table->rowsHeld() && !_nextTurn->isPending()) {
        // The page's first paint (this event is part of it) leaves out the table's rows and the detail panel,
        // which with the rest took it well past a frame: the rows come on the next turn, the panel on the one after.
        _nextTurn->start(0, [this] {
            _table->setRowsHeld(false);
            _nextTurn->start(0, [this] {
                // Cleared before layoutMain, which reads it to decide whether the panel is shown.
                // On a narrow page the panel stays hidden until there is width for it.
                _panelHeld = false;
                layoutMain();
            });
        });
    }
    return QWidget::eventFilter(watched, event);
}

void StockPage::layoutMain() {
    const bool wide = _main->width() >= kWideFrom;
    // A held panel keeps its place, so the table does not move when it comes.
    const bool shown = wide && !_panelHeld;
    // isHidden tells whether the panel itself was hidden, whereas isVisible would also be false
    // while the page is not on screen and make this run needlessly.
    if (wide == _wide && _panel->isHidden() == !shown) return;
    // Set before refreshPanel, which returns early when the page is not wide. The panel is then
    // filled before it is shown, so it does not appear with an older product.
    _wide = wide;
    QSizePolicy policy = _panel->sizePolicy();
    policy.setRetainSizeWhenHidden(wide && !shown);
    _panel->setSizePolicy(policy);
    refreshPanel();
    _panel->setVisible(shown);
}

// For use after a wait, when the page may have been left or the controller disposed. It reads
// members, so a coroutine has to check its QPointer first.
bool StockPage::isStillShown() const { return isVisible() && !_controller.isDisposed(); }

// The signal goes out even when the page is hidden; only the bar needs a visible page. Earlier
// bars are cleared, so the newest message does not wait behind them.
void StockPage::showMessage(const QString& text) {
    emit messageShown(text);
    SnackBar::clearAll(this);
    if (isVisible()) SnackBar::show(this, text);
}

void StockPage::showStatus() { showMessage(qs(_controller.statusMessage())); }

// Tells whether an action may go on and shows the reason when it may not. Permission is checked
// before the busy state, so someone without it is not told to wait.
bool StockPage::actionReady(const QString& action, bool requiresProductEdit, bool requiresStockAdjust) {
    if ((requiresProductEdit && !canEdit()) || (requiresStockAdjust && !canAdjust())) {
        showMessage(action + QStringLiteral(" requires manager permission."));
        return false;
    }
    if (_controller.isBusy()) {
        showMessage(action + QStringLiteral(" paused while another action finishes."));
        return false;
    }
    return true;
}

// Adds a product when called without one and edits the given one otherwise. The arguments are
// taken by value, so they live in the coroutine for as long as the dialog is open.
QCoro::Task<void> StockPage::productFlow(std::optional<Product> product) {
    const QString action = QStringLiteral("Product save");
    if (!actionReady(action, true, false)) co_return;
    std::optional<std::string> fingerprint;
    // Taken before the dialog opens, so it stands for the state the edits started from, and it
    // goes to the save as the expected one.
    if (product) fingerprint = Catalogue::productEditFingerprint(*product);
    // The page can be destroyed during a wait. self turns null then, and no member may be touched
    // before it has been checked.
    const QPointer<StockPage> self(this);
    Catalogue& catalogue = _controller.catalogue();
    QCoro::Task<std::optional<ProductEditorDraft>> asked = showProductEditorDialog(
        window(), canAdjust(), catalogue.categories(), product, catalogue.unitTypes(), qs(_controller.dataDirectory()));
    const std::optional<ProductEditorDraft> draft = co_await std::move(asked);
    // self comes first, as the other checks need a living page. Without a draft there is nothing
    // to save, and the flow ends without a message.
    if (!self || !draft || !isStillShown()) co_return;
    // Asked a second time because permission may have gone, or another action started, while the
    // dialog was open.
    if (!actionReady(action, true, false)) co_return;
    // A new product has neither an id nor an expected fingerprint; an edited one has both.
    ProductSaveInput input{.productId = product ? std::optional(product->id) : std::nullopt,
                           .expectedFingerprint = fingerprint,
                           .sku = draft->sku,
                           .name = draft->name,
                           .categoryId = draft->categoryId,
                           .unitPrice = draft->unitPrice,
                           .costPrice = draft->costPrice,
                           .stockOnHand = draft->openingStock,
                           .barcode = draft->barcode,
                           .imageUrl = draft->imageUrl,
                           .reorderLevel = draft->reorderLevel,
                           .expiryDate = draft->expiryDate,
                           .isAvailable = draft->isAvailable,
                           .isFavorite = draft->isFavorite,
                           .isStockTracked = draft->isStockTracked,
                           .unitType = draft->unitType,
                           .unitTypeName = draft->unitTypeName,
                           .posColor = draft->posColor};
    // The returned flag is not used: the message shown afterwards is the controller's own status
    // text.
    QCoro::Task<bool> saving = catalogue.saveOrUpdateProduct(std::move(input));
    (void)co_await std::move(saving);
    if (!self || !isStillShown()) co_return;
    showStatus();
}

// Goes through the same checks as productFlow, before and after the dialog, but asks for the stock
// permission instead of the edit permission.
QCoro::Task<void> StockPage::restockFlow(Product product) {
    const QString action = QStringLiteral("Stock adjustment");
    if (!actionReady(action, false, true)) co_return;
    const QPointer<StockPage> self(this);
    QCoro::Task<std::optional<StockAdjustmentDraft>> asked = showStockAdjustDialog(window(), product);
    const std::optional<StockAdjustmentDraft> draft = co_await std::move(asked);
    if (!self || !draft || !isStillShown()) co_return;
    if (!actionReady(action, false, true)) co_return;
    StockAdjustmentInput input{.productId = product.id,
                               .reasonCode = draft->reasonCode(),
                               .detail = draft->detail,
                               .quantityDelta = draft->quantityDelta,
                               .reason = draft->reasonLabel(),
                               .reference = draft->reference()};
    QCoro::Task<bool> adjusting = _controller.catalogue().adjustProductStock(std::move(input));
    (void)co_await std::move(adjusting);
    if (!self || !isStillShown()) co_return;
    showStatus();
}

// Shows one product in a dialog with a panel of its own. The panel's buttons only note what is to
// come next and close the dialog; the edit or stock dialog opens after that, so the two are not
// stacked.
QCoro::Task<void> StockPage::showDetails(Product product) {
    selectProduct(product.id);
    const QPointer<StockPage> self(this);
    auto* dialog = new AppDialog(window());
    dialog->setObjectName(QStringLiteral("stock-details-dialog"));
    dialog->setAccessibleName(QStringLiteral("Item details"));
    auto* panel = new StockDetailPanel(_table->images());
    // Read for this product and not taken from _movements, which follow the effective selection
    // and may belong to the first shown product if this one is not in the view.
    std::vector<StockMovement> movements = _controller.catalogue().latestStockMovements(product.id, 5);
    // Has to come before setInput, where the movements are moved away.
    std::map<std::string, QString> receipts = receiptLabelsOf(movements);
    panel->setInput({.product = product,
                     .categoryLabel = _table->model()->categoryLabel(product.categoryId),
                     .movements = std::move(movements),
                     .receiptLabels = std::move(receipts),
                     .canManageStock = canEdit() || canAdjust(),
                     .now = _controller.clock().now().toLocal(),
                     .expiryWarningDays = _controller.backOffice().expiryWarningDays()});
    // 68 percent of the window's height, kept from 360 to 680: a window of 800 px gives 544, one
    // of 500 would give 340 and gets 360, one of 1200 would give 816 and gets 680.
    const int height = std::clamp(static_cast<int>(window()->height() * 0.68), 360, 680);
    panel->setFixedHeight(height);
    auto* frame = new AppDialogFrame(QStringLiteral("Item details"), AppIcon::inventory, panel, 620);
    frame->setSubtitle(qs(product.name));
    frame->setMaxHeight(760);
    auto* close = new QPushButton;
    close->setObjectName(QStringLiteral("stock-details-close"));
    close->setToolTip(QStringLiteral("Close item details"));
    close->setAccessibleName(QStringLiteral("Close item details"));
    close->setFixedSize(36, 36);
    setButtonVariant(close, ButtonVariant::text);
    setThemedIcon(close, AppIcon::close, 18, &AppSemanticColors::inkSoft);
    frame->setActions({close});
    dialog->setBody(frame);
    new AppDialogKeyboardScope(
        dialog, [dialog] { dialog->reject(); }, nullptr);
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    enum class Next { none, edit, restock };
    // Shared by both handlers and this coroutine, so the choice can still be read after the dialog
    // and its connections are gone.
    auto next = std::make_shared<Next>(Next::none);
    // The dialog is rejected for a button as well as for closing it, so its result says nothing
    // about the choice; next carries it. Its value is set before the reject that ends the wait.
    connect(panel, &StockDetailPanel::editRequested, dialog, [dialog, next] {
        *next = Next::edit;
        dialog->reject();
    });
    connect(panel, &StockDetailPanel::restockRequested, dialog, [dialog, next] {
        *next = Next::restock;
        dialog->reject();
    });
    (void)co_await awaitDialog(dialog);
    if (!self || !isStillShown()) co_return;
    // At most one of the two runs, as next holds a single value. Both get the product as it was
    // when the details opened, so an edit takes its fingerprint from that state, and both check
    // permission and busy state themselves.
    if (*next == Next::edit) co_await productFlow(product);
    if (*next == Next::restock) co_await restockFlow(product);
}

// Trimmed first, so that a space after the name does not end up between it and the extension.
QString StockPage::withCsvExtension(const QString& path) {
    return report_range::ensureExtension(path.trimmed(), QStringLiteral("csv"));
}

}  // namespace pos
