#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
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
#include "core_domain/value_objects/date_time.h"
#include "features/product_images/product_image_cache.h"

class QStackedWidget;

namespace pos {

class EmptyStateView;
class ElidedLabel;
class ToneChip;

using CategoryLabels = std::map<std::string, std::string>;

// What the grid shows besides the products: everything that changes how a card looks.
struct ProductGridInputs {
    CategoryLabels labels;
    bool disabled = false;
    int expiryWarningDays = 30;
    std::optional<QString> selectedCategoryLabel;
    QString blockedReason;
    DateTime now;
};

// The visible products: a shared catalogue snapshot and positions into it, so 200,000 products are never copied.
class ProductGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ProductIdRole = Qt::UserRole + 1, CanAddRole, CategoryIdRole };
    using QAbstractListModel::QAbstractListModel;
    ~ProductGridModel() override;

    void setProducts(std::shared_ptr<const std::vector<CatalogueEntry>> snapshot, std::vector<int> positions);
    void setInputs(ProductGridInputs inputs);
    const ProductGridInputs& inputs() const { return _inputs; }
    const std::shared_ptr<const std::vector<CatalogueEntry>>& snapshot() const { return _snapshot; }
    const CatalogueEntry& entryAt(int row) const;
    // The snapshot positions the rows show, in row order.
    const std::vector<int>& positions() const { return _positions; }
    // The row's product as the grid holds it (scope ids and update time blank).
    Product productAt(int row) const { return entryAt(row).product(); }
    std::optional<int> rowOf(const std::string& productId) const;
    // The rows showing the snapshot's products at `positions` (sorted), in row order.
    std::vector<int> rowsAt(const std::vector<int>& positions) const;
    QString categoryLabel(const Product& product) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::shared_ptr<const std::vector<CatalogueEntry>> _snapshot;
    std::vector<int> _positions;
    ProductGridInputs _inputs;
    mutable std::map<std::string, int> _rowById;  // built on first lookup
};

// Paints one product card and answers where its parts are, for clicks and hover texts.
class ProductCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    ProductCardDelegate(ProductImageCache* images, QObject* parent);
    enum class Part { none, card, addButton, categoryChip };
    static Part partAt(const QRect& cell, const QPoint& point);
    static QRect cardRect(const QRect& cell);
    // Where the name and the price are written on a card of `cell`.
    static QRect textRect(const QRect& cell);
    // The price's font: the role's size, smaller for a price too wide for `width`. A price is never cut.
    static QFont priceFont(const QString& price, int width);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    ProductImageCache* _images;
};

class ProductGridView : public QListView {
    Q_OBJECT
public:
    static constexpr int kCellWidth = 172;
    static constexpr int kRowHeight = 176;
    static constexpr int kGap = 12;
    static int columnsFor(int width);

    explicit ProductGridView(QWidget* parent = nullptr);
    int columns() const { return _columns; }

signals:
    void addRequested(int row);
    void categoryRequested(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void relayoutCells();
    int _columns = 1;
};

// The products that the search and category let through, as cards; a header counts ready and unavailable ones.
class ProductGrid : public QWidget {
    Q_OBJECT
public:
    explicit ProductGrid(const QString& dataFolder, QWidget* parent = nullptr);

    // `resetScroll`: a new query or category starts at the top; new product data keeps the place.
    // `changedInPlace`: for the snapshot already shown, the positions changed in place since the last call (a sale
    // put in before a new query); when not known, every product is counted again.
    void setContent(std::shared_ptr<const std::vector<CatalogueEntry>> snapshot, std::vector<int> positions,
                    ProductGridInputs inputs, bool resetScroll,
                    const std::optional<std::vector<int>>& changedInPlace = std::nullopt);

    // Same products, new flags (busy, blocked, date): the cards repaint, the place is kept.
    void setInputs(ProductGridInputs inputs);
    // Same rows, the snapshot's products at `positions` (sorted) changed in place (a sale's stock): their cards
    // and the counts follow without the whole result being counted and laid out again.
    void updateProducts(const std::vector<int>& positions, ProductGridInputs inputs);
    // While the catalogue is still being read the header says so, and an empty result waits rather than says
    // nothing was found.
    void setLoading(bool loading);
    bool isLoading() const { return _loading; }
    ProductGridModel* model() const { return _model; }
    ProductGridView* view() const { return _view; }
    int sellableCount() const { return _sellable; }
    QString headerCountText() const;
    QStringList statChipTexts() const;
    bool isShowingEmptyState() const;

    std::function<void(const Product&)> onAdd;
    std::function<void(const std::string& categoryId)> onCategorySelected;

private:
    void refreshHeader();
    // Brings _sellableAt up to `snapshot` on the day of `now`; true when it was made afresh.
    bool updateSellable(const std::vector<CatalogueEntry>& snapshot, bool sameSnapshot, const DateTime& now,
                        const std::optional<std::vector<int>>& changedInPlace);
    // How many of the products at `positions` (distinct) sell, as _sellableAt says.
    int sellableAmong(const std::vector<int>& positions) const;

    ProductImageCache _images;
    ProductGridModel* _model;
    ProductGridView* _view;
    QStackedWidget* _body;
    EmptyStateView* _empty;
    ToneChip* _count;
    ToneChip* _filter;
    ToneChip* _ready;
    ToneChip* _unavailable;
    int _sellable = 0;
    // Whether each product of the shown snapshot sells on _sellableDay, by snapshot position, and how many do:
    // made once per snapshot and day and redone only where a sale or an edit changed a product, so a keystroke
    // counts flags, not products.
    std::vector<std::uint8_t> _sellableAt;
    int _sellableInSnapshot = 0;
    std::optional<std::int64_t> _sellableDay;  // its calendar day, as expiry dates are compared
    bool _loading = false;
};

}  // namespace pos
