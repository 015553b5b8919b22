#pragma once

#include <QAbstractListModel>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/catalogue_entry.h"
#include "core_domain/entities/product.h"

class QListView;
class QPushButton;
class QScrollArea;

namespace pos {

class DesktopHorizontalScrollRegion;
class DesktopLedgerSurface;
class EmptyStateView;
class ProductImageCache;

enum class StockSortColumn { product, price, cost, stock, sku, barcode, category };

// The shown products in the table's sort order. The order of the whole catalogue is kept per column and worked out
// again only when the catalogue (or, for the figures, a product in it) changed, so a new search or filter costs
// one pass over the catalogue, not a sort.
class StockTableModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Products = std::shared_ptr<const std::vector<CatalogueEntry>>;
    enum Role { KeyRole = Qt::UserRole + 1, ProductIdRole };

    explicit StockTableModel(QObject* parent = nullptr);
    ~StockTableModel() override;

    // `shown` are positions into `products` (the page's view); `generation` changes whenever a product changed in
    // place; `labels` gives the category label of a category id. `changed`, when known, are the positions changed
    // in place since the generation shown: only their rows are redrawn.
    void setProducts(Products products, long long generation, const std::vector<int>& shown,
                     const std::optional<std::vector<int>>& changed = std::nullopt);
    long long generation() const { return _generation; }
    // The sort keys of a catalogue about to be shown, and its order by the current column, made until
    // `stepEnded()` holds while the model still shows its own (a large catalogue's at once would take longer than a
    // frame); true once they are all made, and setProducts() of that catalogue at `generation` then takes them
    // unless the column, direction or labels changed meanwhile. Keys left from an earlier catalogue are freed first.
    bool prepareKeys(const Products& products, long long generation, const std::function<bool()>& stepEnded);
    void setCategoryLabels(std::map<std::string, std::string> labels);
    QString categoryLabel(const std::string& categoryId) const;
    void sortBy(StockSortColumn column, bool ascending);
    StockSortColumn sortColumn() const { return _column; }
    bool isAscending() const { return _ascending; }

    // Products in the whole catalogue, shown or not.
    int catalogueSize() const { return static_cast<int>(_products->size()); }
    const CatalogueEntry& entryAt(int row) const;
    // The row's product as the table holds it (scope ids and update time blank).
    Product productAt(int row) const { return entryAt(row).product(); }
    std::optional<int> rowOfProduct(const std::string& id) const;
    // The spoken label of a row.
    QString spokenLabel(int row, const DateTime& now, int expiryWarningDays) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct OrderKey;
    // A prepared catalogue's order, sorted in steps.
    struct PreparedOrder;

    void rebuildOrder();
    OrderKey orderKeyOf(const std::vector<CatalogueEntry>& products, long long generation) const;
    // _order from the sort keys of the current column and direction.
    void sortOrder();
    void rebuildRows();

    Products _products = std::make_shared<const std::vector<CatalogueEntry>>();
    long long _generation = 0;
    std::vector<int> _shown;
    std::map<std::string, std::string> _labels;
    StockSortColumn _column = StockSortColumn::product;
    bool _ascending = true;
    // Lower-cased name and SKU of each product, for this snapshot.
    const std::vector<CatalogueEntry>* _keysOf = nullptr;
    std::vector<std::string> _names, _skus, _categories;
    std::vector<std::uint8_t> _wide;  // which of a product's sort texts need the UTF-16 comparison
    // Those of the catalogue prepareKeys() was last given, or those the model gave up for them.
    struct Keys {
        Products of;
        std::vector<std::string> names, skus;
        std::vector<std::uint8_t> wide;
        // Made only while the table sorts by category, with the labels of _labelsVersion then.
        std::vector<std::string> categories;
        long long labels = -1;
    };
    Keys _prepared;
    std::unique_ptr<PreparedOrder> _preparedOrder;
    // The whole catalogue in sort order, and what it was worked out for.
    std::vector<int> _order;
    struct OrderKey {
        const std::vector<CatalogueEntry>* products = nullptr;
        long long generation = 0;
        StockSortColumn column = StockSortColumn::product;
        bool ascending = true;
        long long labels = 0;
        bool operator==(const OrderKey&) const = default;
    };
    std::optional<OrderKey> _orderKey;
    long long _labelsVersion = 0;
    long long _labelsShown = 0;  // the labels version of the rows last set
    std::vector<int> _rows;  // positions into *_products, in sort order
};

// The inventory ledger: seven sortable columns and the row actions (view, update stock, edit; a lock without the
// right to manage stock). Rows are painted; the row under the keyboard's current index takes Enter and Space. From
// 1040 px wide the surface fills its place; narrower it keeps 1040 px inside a sideways scroll region.
class StockTable : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 1040;
    static constexpr int kActionsWidth = 112;
    static constexpr int kButton = 36;
    static constexpr int kRowHeight = 56;
    enum class Part { none, view, restock, edit, lock };

    StockTable(QString dataFolder, QWidget* parent = nullptr);
    ~StockTable() override;

    static QString rowKeyFor(const std::string& id) { return QStringLiteral("stock-row-") + QString::fromStdString(id); }
    static QString viewButtonKeyFor(const std::string& id);
    static QString restockButtonKeyFor(const std::string& id);
    static QString editButtonKeyFor(const std::string& id);

    StockTableModel* model() const { return _model; }
    void setState(bool canManageStock, bool busy, const std::optional<std::string>& selectedProductId,
                  const DateTime& now, int expiryWarningDays);
    // Clicking a heading: the active column flips its direction, another column becomes active ascending.
    void toggleSort(StockSortColumn column);
    QPushButton* headingButton(StockSortColumn column) const { return _headings.at(static_cast<int>(column)); }
    QListView* view() const { return _view; }
    // Held rows are left unpainted (a page's first paint leaves them to its next turn); letting them go paints
    // them at once.
    void setRowsHeld(bool held);
    bool rowsHeld() const { return _rowsHeld; }
    // Drops the surface's subtitle, for a short window.
    void setCompact(bool compact);
    DesktopLedgerSurface* surface() const { return _surface; }
    EmptyStateView* emptyView() const { return _empty; }
    DesktopHorizontalScrollRegion* scrollRegion() const { return _region; }
    QScrollArea* sidewaysArea() const { return _sideways; }
    bool scrollsSideways() const;
    // A row's button by its key ("stock-row-view-<id>" ...), in view coordinates; empty when the row is not
    // shown or has no such button.
    QRect buttonRect(const QString& key) const;
    QRect rowRect(const std::string& id) const;
    // Which part of a row (in viewport coordinates) lies under a point.
    Part partAt(int row, const QPoint& point) const;
    bool canManageStock() const { return _canManage; }
    bool isBusy() const { return _busy; }
    const std::optional<std::string>& selectedProductId() const { return _selected; }
    const DateTime& now() const { return _now; }
    int expiryWarningDays() const { return _expiryDays; }
    ProductImageCache& images() const { return *_images; }

signals:
    void viewRequested(const QString& productId);
    void restockRequested(const QString& productId);
    void editRequested(const QString& productId);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void alignHeader();
    void refreshHeadings();
    void activate(int row, Part part);

    std::unique_ptr<ProductImageCache> _images;
    StockTableModel* _model;
    DesktopHorizontalScrollRegion* _region;
    QScrollArea* _sideways;
    DesktopLedgerSurface* _surface;
    QWidget* _header;
    std::vector<QPushButton*> _headings;
    QListView* _view;
    EmptyStateView* _empty;
    bool _rowsHeld = false;
    bool _canManage = false;
    bool _busy = false;
    std::optional<std::string> _selected;
    DateTime _now;
    int _expiryDays = 30;
};

}  // namespace pos
