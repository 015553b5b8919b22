/*
 * Shows the categories or the units as a searchable grid of tiles and runs the dialogs that add,
 * rename and remove them. Controller changes, the tabs and the search all end in rebuild, which
 * works out the wanted contents and replaces the tiles if they differ from _shown. buildTiles
 * creates the tiles in batches over several event loop turns, and placeTiles puts them in the
 * grid. Tile i belongs to entry i of _shown, so the two lists must be reset together. The dialogs
 * are coroutines that check page and permission again after each answer.
 */
#include "features/stock/category_management_page.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGridLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>

#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/operational_state_view.h"
#include "design_system/components/page_header.h"
#include "design_system/components/search_input.h"
#include "design_system/components/snack_bar.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/message_name.h"
#include "design_system/foundation/one_shot_timer.h"
#include "design_system/foundation/plain_scroll_area.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "features/stock/catalog_name_dialog.h"
#include "features/stock/catalog_tile.h"
#include "providers/catalogue/catalogue.h"
#include "providers/demo_pos_controller.h"
#include "providers/sign_in/sign_in.h"

namespace pos {
namespace {

// Serves both as the grid's spacing and in the column arithmetic of placeTiles; the two must agree
// or the tiles won't fit the width.
constexpr int kTileGap = 12;

QString qt(const std::string& text) { return QString::fromStdString(text); }

QString countText(int count) { return QString::number(count) + " item(s)"; }

}  // namespace

// The widgets are built first, then the signals are connected, and the closing rebuild() fills the
// page, because rebuild touches nearly every one of these members.
CategoryManagementPage::CategoryManagementPage(DemoPosController& controller, QWidget* parent)
    : QWidget(parent), _controller(controller), _moreTiles(new OneShotTimer(this)) {
    setObjectName("catalog-page");
    setAccessibleName("Categories & units");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);

    _header = new PageHeader("Categories & units", "Organize items and define how each item is sold.", "Catalog");
    auto* trailing = new QWidget;
    auto* trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    _new = new QPushButton("New category");
    _new->setObjectName("catalog-new-button");
    setButtonVariant(_new, ButtonVariant::filled);
    setThemedIcon(_new, AppIcon::add, 18, onPrimary);
    trailingRow->addWidget(_new);
    // Shares the header's trailing slot with the New button; rebuild shows one or the other
    // according to the permission.
    _readOnly = new StatusBadge("Read only", StatusTone::info, AppIcon::lock);
    _readOnly->setObjectName("catalog-read-only");
    _readOnly->setAccessibleName("Read only");
    trailingRow->addWidget(_readOnly);
    _header->setTrailing(trailing);
    column->addWidget(_header);

    _toolbar = new QWidget;
    _toolbar->setObjectName("catalog-toolbar");
    _toolbar->setAccessibleName("Category and unit navigation and search");
    _toolbarRow = new QBoxLayout(QBoxLayout::LeftToRight, _toolbar);
    _toolbarRow->setContentsMargins(0, 0, 0, 0);
    _toolbarRow->setSpacing(12);
    _tabs = new QTabBar;
    _tabs->setObjectName("catalog-tabs");
    _tabs->setAccessibleName("Categories and units");
    _tabs->setExpanding(false);
    _tabs->setDrawBase(false);
    // The order of the tabs matters: the handlers compare currentIndex() with unitsTab.
    _tabs->addTab("Categories");
    _tabs->addTab("Units");
    _tabs->setFocusPolicy(Qt::StrongFocus);
    _search = new SearchInput("Category or unit name", "Search categories and units");
    _search->setObjectName("catalog-search");
    _search->setMinimumHeight(36);
    _toolbarRow->addWidget(_tabs);
    _toolbarRow->addWidget(_search, 1);
    _toolbar->installEventFilter(this);
    column->addWidget(_toolbar);

    _body = new QStackedWidget;
    _scroll = plainScrollArea();
    _scroll->setObjectName("catalog-list");
    _scroll->setAccessibleName("Catalog entries");
    _grid = new QWidget;
    _gridLayout = new QGridLayout(_grid);
    _gridLayout->setContentsMargins(0, 0, 0, 0);
    _gridLayout->setSpacing(kTileGap);
    _gridLayout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    _scroll->setWidget(_grid);
    _scroll->setWidgetResizable(true);
    // The viewport is watched and not the scroll area, since its width leaves out the scroll bar.
    // A bar that takes up room thus also leads to a new placing.
    _scroll->viewport()->installEventFilter(this);
    // Serves two states: an empty list, and the wait for the item counts in showCounting.
    _empty = new EmptyStateView(AppIcon::catalog, {}, {});
    _empty->setObjectName("catalog-empty");
    _body->addWidget(_scroll);
    _body->addWidget(_empty);
    column->addWidget(_body, 1);

    // Connected after the tabs were added, because QTabBar emits currentChanged for its first tab,
    // and rebuild would then run on members not yet set.
    connect(_tabs, &QTabBar::currentChanged, this, [this] {
        _new->setText(_tabs->currentIndex() == unitsTab ? "New unit" : "New category");
        _new->setAccessibleName(_new->text());
        rebuild();
    });
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        _query = text;
        rebuild();
    });
    // If clear() changes the text, textChanged has already rebuilt the list; the rebuild here then
    // finds equal contents and leaves the tiles alone.
    connect(_search, &SearchInput::cleared, this, [this] {
        _search->clear();
        _query.clear();
        rebuild();
    });
    // An empty optional asks for a new entry. A QCoro task starts at the call and runs on after
    // its handle is dropped, so casting the result to void doesn't stop the dialog.
    connect(_new, &QPushButton::clicked, this, [this] {
        if (_tabs->currentIndex() == unitsTab) {
            (void)showUnitTypeDialog(std::nullopt);
        } else {
            (void)showCategoryDialog(std::nullopt);
        }
    });
    connect(&controller, &DemoPosController::changed, this, &CategoryManagementPage::rebuild);
    _new->setAccessibleName(_new->text());
    // Starts the tab chain with New, tabs and search; appendToGrid continues it from the search
    // into the tiles.
    setTabOrder(_new, _tabs);
    setTabOrder(_tabs, _search);
    rebuild();
}

// Asked afresh on every call, so a change of operator or rights takes effect at the next rebuild
// or write check.
bool CategoryManagementPage::canEditProducts() const {
    return _controller.signIn().hasPermission(StaffPermission::productEdit);
}

bool CategoryManagementPage::mayEdit() const { return canEditProducts() && !_controller.isBusy(); }

bool CategoryManagementPage::isToolbarOneRow() const { return _toolbarRow->direction() == QBoxLayout::LeftToRight; }

// Finds tiles already built. While batches are outstanding, an entry further down the list gives
// null although it will be shown.
CatalogTile* CategoryManagementPage::tile(const QString& id) const {
    for (CatalogTile* tile : _tiles)
        if (tile->content().id == id) return tile;
    return nullptr;
}

// A blank query matches everything. Otherwise the trimmed text may occur anywhere in the name or
// the id, whatever its case: " DRI " finds "Drinks".
bool CategoryManagementPage::matches(const std::string& name, const std::string& id) const {
    const QString query = _query.trimmed().toLower();
    return query.isEmpty() || qt(name).toLower().contains(query) || qt(id).toLower().contains(query);
}

// Safe to call at any time and often: it describes the wanted tiles first and touches the present
// ones after the comparison with _shown.
void CategoryManagementPage::rebuild() {
    if (_controller.isDisposed()) return;
    const bool editor = canEditProducts();
    _new->setVisible(editor);
    _new->setEnabled(!_controller.isBusy());
    _readOnly->setVisible(!editor);

    // False while the controller is busy, so contents worked out then have showActions off and the
    // tiles come without buttons until a later rebuild.
    const bool actions = mayEdit();
    Catalogue& catalogue = _controller.catalogue();
    // Empty as long as the counts are not ready. Without them neither the badges nor the removal
    // rule can be worked out, so the counting view takes the place of the list.
    const std::optional<Catalogue::CatalogueUseCounts> counted = catalogue.shownCatalogueUseCounts();
    if (!counted) return showCounting();
    const Catalogue::CatalogueUseCounts& uses = *counted;
    // The units flag is part of what is compared: without it, going from one empty list to the
    // other would look like no change and leave the wrong empty text.
    ShownTiles shown{.units = _tabs->currentIndex() == unitsTab};
    if (shown.units) {
        for (const UnitType& unit : catalogue.unitTypes()) {
            if (!matches(unit.name, unit.id)) continue;
            const int count = uses.forUnitType(unit.id);
            const bool builtIn = Catalogue::isBuiltInUnitTypeId(unit.id);
            // Being built in outranks being in use: a default unit with 3 items reads "3 item(s) -
            // default", has the badge "Default" and can't be removed for that reason, not because
            // of its items. Its Rename button stays enabled.
            shown.contents.push_back(
                {.id = qt(unit.id),
                 .name = qt(unit.name),
                 .subtitle = countText(count) + (builtIn ? " - default" : ""),
                 .badge = builtIn ? "Default" : (count > 0 ? "In use" : "Unused"),
                 .tone = builtIn ? StatusTone::info : (count > 0 ? StatusTone::success : StatusTone::neutral),
                 .icon = unit.isStockTrackedByDefault ? AppIcon::inventory : AppIcon::supportAgent,
                 .showActions = actions,
                 .removeBlockedReason = builtIn     ? QStringLiteral("Default units stay protected")
                                        : count > 0 ? QStringLiteral("Move items before removing")
                                                    : QString()});
            // Pushed in the same pass as its content, after the search filter, so that both lists
            // have the same length and order; buildTiles pairs them by index.
            shown.unitTypes.push_back(unit);
        }
    } else {
        for (const Category& category : catalogue.categories()) {
            if (!matches(category.name, category.id)) continue;
            const int count = uses.forCategory(category.id);
            shown.contents.push_back(
                {.id = qt(category.id),
                 .name = qt(category.name),
                 .subtitle = countText(count),
                 .badge = count > 0 ? "Used" : "Unused",
                 .tone = count > 0 ? StatusTone::success : StatusTone::neutral,
                 .icon = AppIcon::catalog,
                 .showActions = actions,
                 .removeBlockedReason = count > 0 ? QStringLiteral("Move items before removing") : QString()});
            // Keeps categories[i] the entry behind contents[i], as for the units.
            shown.categories.push_back(category);
        }
    }
    // Most notifications (a sale, a sync pass) change nothing a tile shows: the tiles stay as built.
    if (_shown == shown) return;
    // An empty _shown equals no value, so the first rebuild and the one after showCounting get
    // past the comparison. The reference stays valid until _shown is next replaced or reset.
    const ShownTiles& tiles = _shown.emplace(std::move(shown));

    // Must come before buildTiles(), which takes the size of _tiles as the number of entries
    // already built and would otherwise start in the middle of the new list.
    dropTiles();
    if (tiles.units) {
        _empty->setContent(AppIcon::inventory, "No units yet",
                           "Add units such as box, crate, pack, bottle, or sachet.");
    } else {
        _empty->setContent(AppIcon::catalog, "No categories yet",
                           "Add simple groups to make item setup and checkout faster.");
    }
    // Undoes the busy state that showCounting may have left on the shared view.
    _empty->setBusy(false);
    buildTiles();
}

// Builds the next batch. The size of _tiles is also the index of the next entry: with 20 tiles
// built, the batch starts at contents[20]. The first turn has its own batch size, and end is
// capped at the length of the list.
void CategoryManagementPage::buildTiles() {
    const ShownTiles& tiles = *_shown;
    const auto first = std::size_t(_tiles.size());
    const std::size_t end = std::min(tiles.contents.size(), first + (first == 0 ? kFirstTurnTiles : kTilesPerTurn));
    for (std::size_t i = first; i < end; ++i) {
        auto* tile = new CatalogTile(tiles.contents[i], _grid);
        if (tiles.units) {
            const UnitType& unit = tiles.unitTypes[i];
            // The entry is captured by copy: a rebuild can replace _shown while a dialog for this
            // tile is open, and a reference into it would dangle. The copy is also the state the
            // edit fingerprint is taken from.
            connect(tile, &CatalogTile::renameRequested, this, [this, unit] { (void)showUnitTypeDialog(unit); });
            connect(tile, &CatalogTile::removeRequested, this, [this, unit] { (void)confirmDeleteUnitType(unit); });
        } else {
            const Category& category = tiles.categories[i];
            connect(tile, &CatalogTile::renameRequested, this,
                    [this, category] { (void)showCategoryDialog(category); });
            connect(tile, &CatalogTile::removeRequested, this,
                    [this, category] { (void)confirmDeleteCategory(category); });
        }
        _tiles.append(tile);
    }
    _body->setCurrentWidget(_tiles.isEmpty() ? static_cast<QWidget*>(_empty) : _scroll);
    // Forces placeTiles to lay out the grid anew, since its column count is at least 1. The layout
    // may still hold the dropped tiles' items, which would otherwise be counted as tiles already
    // placed.
    if (first == 0) _columns = 0;
    placeTiles();
    // Stops when the list is complete, or when a turn is already queued and will carry on from
    // here.
    if (end == tiles.contents.size() || _moreTiles->isPending()) return;
    // Tiles of whatever is shown by then: a rebuild meanwhile starts its own tiles again.
    _moreTiles->start(0, [this] {
        // Both are tested again because showCounting may have reset _shown, or a rebuild may have
        // finished a shorter list, before this turn came.
        if (_shown && std::size_t(_tiles.size()) < _shown->contents.size()) buildTiles();
    });
}

void CategoryManagementPage::dropTiles() {
    // A tile may be the sender of the click that led here: delete it once the event is done.
    for (CatalogTile* tile : _tiles) {
        // Hidden at once, so the old tile is not seen beside the new ones while it waits for its
        // deletion.
        tile->hide();
        tile->deleteLater();
    }
    _tiles.clear();
}

// Resetting _shown makes the next rebuild with counts build its tiles even if the list is the same
// as before, and stops a queued batch from adding tiles meanwhile.
void CategoryManagementPage::showCounting() {
    _shown.reset();
    dropTiles();
    _empty->setBusy(true);
    _empty->setContent(AppIcon::catalog, "Counting items",
                       "Categories and units appear as soon as their items are counted.");
    _body->setCurrentWidget(_empty);
}

// True while the items are being counted or while batches of the present list are still to be
// built.
bool CategoryManagementPage::isLoading() const {
    return _controller.catalogue().isCountingCatalogueUses() ||
           (_shown && std::size_t(_tiles.size()) < _shown->contents.size());
}

// As many columns as the list's width holds at the tiles' least width, at least one; the tiles share the width.
void CategoryManagementPage::placeTiles() {
    // A row of n tiles has n - 1 gaps, so one gap is added to the width before dividing. At a
    // width of 1000 that is 1012 / 272, or 3 columns, each (1000 - 24) / 3 = 325 wide. At 200 the
    // division gives 0, which is raised to one column of 260, wider than the view.
    const int width = _scroll->viewport()->width();
    const int columns = std::max(1, (width + kTileGap) / (CatalogTile::kMinWidth + kTileGap));
    const int tileWidth = std::max(CatalogTile::kMinWidth, (width - kTileGap * (columns - 1)) / columns);
    // Done before the early return, because a resize can change the tiles' width without changing
    // the number of columns.
    for (CatalogTile* tile : _tiles) tile->setFixedWidth(tileWidth);
    // Read from the layout itself, so it tells how many tiles earlier turns have placed.
    const qsizetype placed = _gridLayout->count();
    if (columns == _columns && placed == _tiles.size()) return;
    // A later turn's tiles go after those placed: the grid is not taken apart for each turn.
    if (columns == _columns && placed < _tiles.size()) return appendToGrid(placed);
    // From here on the grid is laid out from the start. Deleting a layout item leaves its widget
    // alive, so the tiles can be added again.
    _columns = columns;
    while (QLayoutItem* item = _gridLayout->takeAt(0)) delete item;
    // QGridLayout doesn't shrink its row count when items are taken out, so an old stretch row
    // would go on claiming height among the new rows.
    for (int row = 0; row < _gridLayout->rowCount(); ++row) _gridLayout->setRowStretch(row, 0);
    appendToGrid(0);
}

// Expects the grid to hold exactly the tiles before first, and _columns to be at least 1, as it
// divides by it.
void CategoryManagementPage::appendToGrid(qsizetype first) {
    for (qsizetype i = first; i < _tiles.size(); ++i) {
        // With 3 columns, tile 7 goes to row 2, column 1, both counted from 0.
        _gridLayout->addWidget(_tiles[i], int(i / _columns), int(i % _columns));
        _tiles[i]->show();
    }
    // Only the row after the last takes the spare height, so the tiles keep their own.
    const int rows = int((_tiles.size() + _columns - 1) / _columns);
    // Clears the stretch an earlier turn left behind. With 3 columns, 7 tiles fill rows 0 to 2 and
    // row 3 stretches; when 4 more arrive, rows 2 and 3 are reset and row 4 takes over.
    for (int row = int(first / _columns); row < rows; ++row) _gridLayout->setRowStretch(row, 0);
    _gridLayout->setRowStretch(rows, 1);
    // Tab order follows reading order, from the last button placed before (or the search).
    QWidget* previous = _search;
    // Walks back to the last tile that has a button, trying Remove before Rename because Remove
    // comes later in the chain. If no tile has one, the chain goes on from the search.
    for (qsizetype i = first - 1; i >= 0 && previous == _search; --i) {
        for (QToolButton* button : {_tiles[i]->removeButton(), _tiles[i]->renameButton()}) {
            if (button && previous == _search) previous = button;
        }
    }
    // setTabOrder() puts the second widget right after the first, so each button becomes the
    // anchor for the next. Tiles without buttons are passed over.
    for (qsizetype i = first; i < _tiles.size(); ++i) {
        for (QWidget* button :
             {static_cast<QWidget*>(_tiles[i]->renameButton()), static_cast<QWidget*>(_tiles[i]->removeButton())}) {
            if (!button) continue;
            setTabOrder(previous, button);
            previous = button;
        }
    }
}

// Runs on each resize of the toolbar. In one row the search is 300 to 360 wide and sits at the
// right; stacked, those limits, the alignment and the missing stretch are all undone so that it
// fills the line.
void CategoryManagementPage::arrangeToolbar() {
    const bool oneRow = _toolbar->width() >= kToolbarOneRowFrom;
    const auto direction = oneRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (_toolbarRow->direction() != direction) _toolbarRow->setDirection(direction);
    _search->setMaximumWidth(oneRow ? 360 : QWIDGETSIZE_MAX);
    _search->setMinimumWidth(oneRow ? 300 : 0);
    _toolbarRow->setStretchFactor(_search, oneRow ? 0 : 1);
    _toolbarRow->setAlignment(_search, oneRow ? Qt::AlignRight : Qt::Alignment());
}

// Follows the two watched widgets' sizes and then passes the event on, so they still handle their
// own resize.
bool CategoryManagementPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == _toolbar) arrangeToolbar();
        if (watched == _scroll->viewport()) placeTiles();
    }
    return QWidget::eventFilter(watched, event);
}

// The signal goes out even when the page is hidden; the snack bar is limited to a visible page.
void CategoryManagementPage::showMessage(const QString& message, const QString& toolTip) {
    emit messageShown(message);
    if (!isVisible()) return;
    SnackBar* bar = SnackBar::show(this, message);
    if (!toolTip.isEmpty()) bar->setToolTip(toolTip);
}

// Shows the controller's current status message, so it has to be called after the awaited action.
// If the message contains a name that nameForMessage shortens, the short form is put in its place
// and the full name becomes the tooltip. On a hidden page it does nothing, not even the signal.
void CategoryManagementPage::showStatus(const QString& name) {
    if (!isVisible()) return;
    const QString status = qt(_controller.statusMessage());
    const QString shortName = nameForMessage(name);
    if (shortName == name || !status.contains(name)) return showMessage(status);
    showMessage(QString(status).replace(name, shortName), name);
}

// Tells the operator why a write is refused, for example "Unit save requires product-edit access."
// The permission comes first, so somebody without it gets that message even while the controller
// is busy. Callers ask before a dialog and again after it, as both conditions can change while it
// is open.
bool CategoryManagementPage::ensureCatalogWriteAllowed(const QString& action) {
    if (!canEditProducts()) {
        showMessage(action + " requires product-edit access.");
        return false;
    }
    if (_controller.isBusy()) {
        showMessage(action + " paused while another action finishes.");
        return false;
    }
    return true;
}

// Adds a category when given none, else renames the given one. The parameter is taken by value
// because it must outlive the suspension in the coroutine's frame.
QCoro::Task<void> CategoryManagementPage::showCategoryDialog(std::optional<Category> category) {
    const CatalogVocabularyTexts& texts = categoryTexts();
    if (!ensureCatalogWriteAllowed(texts.saveAction)) co_return;
    // Taken before the dialog opens, so a change made elsewhere meanwhile is refused, not overwritten.
    std::optional<std::string> fingerprint;
    if (category) fingerprint = Catalogue::categoryEditFingerprint(*category);
    const QPointer<CategoryManagementPage> self(this);
    // Worked out before the co_await: GCC mishandles temporaries inside an awaited call.
    const bool rename = category.has_value();
    QString initial = rename ? qt(category->name) : QString();
    const std::optional<QString> name = co_await CatalogNameDialog::ask(window(), texts, rename, std::move(initial));
    // The order counts: self is tested first, since the later tests use the page and it may have
    // been destroyed while the dialog was open. An empty name means the dialog was cancelled.
    if (!self || !name || !isVisible() || !ensureCatalogWriteAllowed(texts.saveAction)) co_return;
    std::optional<std::string> id;
    // The id stays empty for a new category, as does the fingerprint.
    if (category) id = category->id;
    std::string newName = name->toStdString();
    const QString typed = name->trimmed();
    co_await _controller.catalogue().saveOrUpdateCategory(std::move(id), std::move(newName), std::move(fingerprint));
    // The page may also have gone during the save, so it is tested once more.
    if (self) showStatus(typed);
}

// Takes the same steps as showCategoryDialog: check, fingerprint, ask, check again, save, report.
QCoro::Task<void> CategoryManagementPage::showUnitTypeDialog(std::optional<UnitType> unitType) {
    const CatalogVocabularyTexts& texts = unitTexts();
    if (!ensureCatalogWriteAllowed(texts.saveAction)) co_return;
    std::optional<std::string> fingerprint;
    if (unitType) fingerprint = Catalogue::unitTypeEditFingerprint(*unitType);
    const QPointer<CategoryManagementPage> self(this);
    // Worked out before the co_await: GCC mishandles temporaries inside an awaited call.
    const bool rename = unitType.has_value();
    QString initial = rename ? qt(unitType->name) : QString();
    const std::optional<QString> name = co_await CatalogNameDialog::ask(window(), texts, rename, std::move(initial));
    if (!self || !name || !isVisible() || !ensureCatalogWriteAllowed(texts.saveAction)) co_return;
    std::optional<std::string> id;
    if (unitType) id = unitType->id;
    std::string newName = name->toStdString();
    // The dialog asks for a name alone, so a rename must hand the unit's tracking setting back
    // unchanged; a new unit starts as tracked.
    const bool tracked = unitType ? unitType->isStockTrackedByDefault : true;
    const QString typed = name->trimmed();
    co_await _controller.catalogue().saveOrUpdateUnitType(std::move(id), std::move(newName), tracked,
                                                          std::move(fingerprint));
    if (self) showStatus(typed);
}

// Supplies the category's own count and delete calls to confirmDelete, which holds the shared
// steps. The callbacks capture the catalogue and a copy of the entry but not the page, so they
// don't depend on the page still existing.
QCoro::Task<void> CategoryManagementPage::confirmDeleteCategory(Category category) {
    Catalogue& catalogue = _controller.catalogue();
    // Named before the co_await: GCC destroys temporaries of an awaited call twice.
    QString name = qt(category.name);
    std::function<int()> usage = [&catalogue, id = category.id] { return catalogue.productCountForCategory(id); };
    std::function<QCoro::Task<bool>()> remove = [&catalogue, category] { return catalogue.deleteCategory(category); };
    co_await confirmDelete(categoryTexts(), std::move(name), std::move(usage), std::move(remove));
}

// The unit counterpart: it differs in the texts and in the two catalogue calls.
QCoro::Task<void> CategoryManagementPage::confirmDeleteUnitType(UnitType unitType) {
    Catalogue& catalogue = _controller.catalogue();
    QString name = qt(unitType.name);
    std::function<int()> usage = [&catalogue, id = unitType.id] { return catalogue.productCountForUnitType(id); };
    std::function<QCoro::Task<bool>()> remove = [&catalogue, unitType] { return catalogue.deleteUnitType(unitType); };
    co_await confirmDelete(unitTexts(), std::move(name), std::move(usage), std::move(remove));
}

// Refuses while items use the entry, asks, and then removes. The arguments other than texts are
// held by value in the coroutine's frame, since they are needed after the question is answered;
// texts may be a reference because both tables are static.
QCoro::Task<void> CategoryManagementPage::confirmDelete(const CatalogVocabularyTexts& texts, QString name,
                                                        std::function<int()> usage,
                                                        std::function<QCoro::Task<bool>()> remove) {
    if (!ensureCatalogWriteAllowed(texts.removalAction)) co_return;
    // Counted now: products may have been given the entry since its tile was drawn.
    if (const int count = usage(); count > 0) {
        showMessage("Move " + QString::number(count) + " item(s) first.");
        co_return;
    }
    const QPointer<CategoryManagementPage> self(this);
    // Built before the co_await: GCC destroys temporaries of an awaited call twice.
    const QString shortName = nameForMessage(name);
    // The question shows the shortened name; the full one goes into the tooltip, which stays empty
    // when nothing was shortened.
    ConfirmationRequest request{.title = texts.removalTitle,
                                .message = "Remove " + shortName + "? No item uses it.",
                                .icon = AppIcon::deleteOutline,
                                .confirmLabel = "Remove",
                                .confirmIcon = AppIcon::deleteOutline,
                                .tone = StatusTone::danger,
                                .messageToolTip = shortName == name ? QString() : name};
    QString objectName = QStringLiteral("catalog-remove-question");
    const bool confirmed = co_await askAppConfirmation(window(), std::move(request), std::move(objectName));
    // Permission, busy state and the page itself may have changed while the question was open, so
    // they are checked again just before the removal.
    if (!self || !confirmed || !isVisible() || !ensureCatalogWriteAllowed(texts.removalAction)) co_return;
    // The callable sits in this coroutine's frame, so the entry it captured stays alive until the
    // removal has finished.
    co_await remove();
    if (self) showStatus(name);
}

}  // namespace pos
