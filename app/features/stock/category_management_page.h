#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "core_domain/entities/category.h"
#include "core_domain/entities/unit_type.h"
#include "features/stock/catalog_tile.h"

class QBoxLayout;
class QGridLayout;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTabBar;

namespace pos {

struct CatalogVocabularyTexts;
class DemoPosController;
class EmptyStateView;
class OneShotTimer;
class PageHeader;
class SearchInput;
class StatusBadge;

// The Catalog page: the categories and unit types every product uses, in two tabs with one search. Entries are
// created, renamed and, while no product uses them, removed through the controller's catalogue commands; the page
// holds no catalogue data of its own and reads it again on every change of the controller.
class CategoryManagementPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kToolbarOneRowFrom = 620;
    // Tiles built in one event-loop turn, so a large catalogue paints its first tiles at once and builds the rest
    // over the following turns. The first turn of a fresh list also lays out and paints the page around it: it
    // builds one row at till width.
    static constexpr int kTilesPerTurn = 8;
    static constexpr int kFirstTurnTiles = 4;
    enum Tab { categoriesTab = 0, unitsTab = 1 };

    explicit CategoryManagementPage(DemoPosController& controller, QWidget* parent = nullptr);

    QTabBar* tabs() const { return _tabs; }
    SearchInput* searchField() const { return _search; }
    QPushButton* newButton() const { return _new; }
    StatusBadge* readOnlyBadge() const { return _readOnly; }
    QWidget* toolbar() const { return _toolbar; }
    bool isToolbarOneRow() const;
    // The tiles of the selected tab as shown.
    QList<CatalogTile*> tiles() const { return _tiles; }
    CatalogTile* tile(const QString& id) const;
    EmptyStateView* emptyState() const { return _empty; }
    // While the item counts of a large catalogue are read beside the page (the last counts are shown meanwhile, or
    // a counting line before the first), and while tiles are still being built.
    bool isLoading() const;

    QCoro::Task<void> showCategoryDialog(std::optional<Category> category);
    QCoro::Task<void> showUnitTypeDialog(std::optional<UnitType> unitType);
    QCoro::Task<void> confirmDeleteCategory(Category category);
    QCoro::Task<void> confirmDeleteUnitType(UnitType unitType);

signals:
    // Every message the page shows, as it shows it.
    void messageShown(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> confirmDelete(const CatalogVocabularyTexts& texts, QString name, std::function<int()> usage,
                                    std::function<QCoro::Task<bool>()> remove);
    bool mayEdit() const;
    bool canEditProducts() const;
    void rebuild();
    void dropTiles();
    // The next tiles of _shown (kFirstTurnTiles when none is built yet, else kTilesPerTurn), the rest on a later turn.
    void buildTiles();
    void showCounting();
    void placeTiles();
    // Puts tiles from `first` on in the grid of _columns columns after those before it, and in the tab order.
    void appendToGrid(qsizetype first);
    void arrangeToolbar();
    bool ensureCatalogWriteAllowed(const QString& action);
    // The snack bar carries `toolTip` (the whole of a name the message cuts) when given.
    void showMessage(const QString& message, const QString& toolTip = {});
    // The controller's status line, with `name` in it cut by nameForMessage.
    void showStatus(const QString& name = {});
    bool matches(const std::string& name, const std::string& id) const;

    DemoPosController& _controller;
    PageHeader* _header;
    QPushButton* _new;
    StatusBadge* _readOnly;
    QWidget* _toolbar;
    QBoxLayout* _toolbarRow;
    QTabBar* _tabs;
    SearchInput* _search;
    QString _query;
    QStackedWidget* _body;
    QScrollArea* _scroll;
    QWidget* _grid;
    QGridLayout* _gridLayout;
    EmptyStateView* _empty;
    // What the tiles show, with the entries their buttons act on.
    struct ShownTiles {
        bool units = false;
        std::vector<CatalogTile::Content> contents;
        std::vector<Category> categories;
        std::vector<UnitType> unitTypes;
        bool operator==(const ShownTiles&) const = default;
    };
    std::optional<ShownTiles> _shown;
    QList<CatalogTile*> _tiles;
    // The next turn's tiles: on a timer, as a zero-delay call would run in the turn that queued it.
    OneShotTimer* _moreTiles;
    int _columns = 0;
};

}  // namespace pos
