/*
 * Shows the catalogue as a sortable list whose rows are painted by a delegate instead of being
 * built from widgets. The model keeps a snapshot of the products, the lower-cased texts it sorts
 * by, the sorted order of the whole catalogue and, drawn from that order, the rows the filter lets
 * through. prepareKeys() can make texts and order in small steps beforehand; setProducts() then
 * takes them over, or does the remaining work at once. The delegate reads the table's state while
 * painting. Clicks and keys pass through eventFilter() to activate(), which emits the signals.
 * Painting, tooltips, hit tests and header share one column geometry.
 */
#include "features/stock/page/stock_table.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>
#include <optional>

#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "design_system/components/desktop_horizontal_scroll_region.h"
#include "design_system/components/desktop_ledger_surface.h"
#include "design_system/components/ledger_list_view.h"
#include "design_system/components/operational_state_view.h"
#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/painting.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "design_system/tokens/app_typography.h"
#include "features/product_images/product_image_cache.h"
#include "features/stock/page/stepped_merge_sort.h"
#include "features/stock/page/stock_rules.h"
#include "providers/drop_later.h"
#include "providers/sell_catalogue/product_search.h"

namespace pos {

namespace {

// Relative widths of the data columns, in the order of kHeadings; the actions column has a fixed
// width of its own.
constexpr int kShares[7] = {4, 2, 2, 2, 2, 3, 3};
constexpr int kInsetX = 12;
// Width of the tone stripe at a row's left edge; the columns begin to the right of it.
constexpr int kStripe = 4;
constexpr int kGap = 8;
// More changed products than this redraw the list at once.
constexpr std::size_t kRowsRedrawnAlone = 32;
// The index of a heading is also the value of its StockSortColumn: the table casts one to the
// other when a heading is clicked and when the arrow is drawn. Reordering this list without the
// enum and kShares would sort by the wrong column.
const char* const kHeadings[7] = {"Product name", "Price", "Cost", "Stock", "SKU", "Barcode", "Category"};

// The seven data columns and the actions column of a row (or of the header) `width` wide.
std::vector<QRect> columnRects(const QRect& row) {
    // The columns run from 16 pixels inside the left edge (inset 12 plus stripe 4) to 12 pixels
    // inside the right edge.
    return ledgerColumnRects(row.adjusted(kInsetX + kStripe, 0, -kInsetX, 0), kShares, kGap, StockTable::kActionsWidth);
}

// The rectangle of button `which` out of `count`, the group being centred in the actions cell with
// 2 pixels between neighbours. Three buttons take 3 x kButton + 4 pixels, two take 2 x kButton +
// 2, so the same `which` lies elsewhere under another count. Painting and hit testing must pass
// the same count.
QRect buttonIn(const QRect& actions, int which, int count) {
    const int width = count * StockTable::kButton + (count - 1) * 2;
    const int left = actions.left() + (actions.width() - width) / 2 + which * (StockTable::kButton + 2);
    return {left, actions.top() + (actions.height() - StockTable::kButton) / 2, StockTable::kButton,
            StockTable::kButton};
}

// std::string compares its bytes as unsigned values, so letters beyond ASCII sort after the ASCII
// ones; the result is brought down to -1, 0 or 1.
int compareText(const std::string& a, const std::string& b) { return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1); }

// Whether a UTF-8 text holds a character beyond the basic plane (four bytes).
bool beyondBasicPlane(const std::string& text) {
    // A four-byte sequence begins with a byte of the form 11110xxx, and its later bytes have the
    // form 10xxxxxx, so each byte can be tested by itself. 0xF0 & 0xF8 gives 0xF0 and matches;
    // 0x9F & 0xF8 gives 0x98 and does not.
    return std::any_of(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xF8) == 0xF0; });
}

// UTF-16 code-unit order of two UTF-8 texts: the byte order, except that characters beyond the basic plane (four
// bytes) sort before U+E000..U+FFFF in UTF-16. Such names are rare enough to take the slow way; `wide` tells
// whether either text has one (worked out once per text, not per comparison).
int compareCodeUnits(const std::string& a, const std::string& b, bool wide) {
    if (!wide) return compareText(a, b);
    // U+1F600 begins with the unit 0xD83D in UTF-16 and so sorts before U+E000, while its first
    // UTF-8 byte, 0xF0, sorts after 0xEE, the first byte of U+E000. Converting both texts settles
    // such pairs by code units.
    const int r = QString::fromStdString(a).compare(QString::fromStdString(b));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}
// For texts without a stored flag, which here means barcodes: both are scanned at every
// comparison.
int compareCodeUnits(const std::string& a, const std::string& b) {
    return compareCodeUnits(a, b, beyondBasicPlane(a) || beyondBasicPlane(b));
}

// Bits of StockTableModel's per-product flags: which of its sort texts hold a character beyond the basic plane.
enum WideText : std::uint8_t { wideName = 1, wideSku = 2, wideId = 4, wideCategory = 8 };

// The category bit is left clear, because category texts are made only for a sort by category; the
// code that makes them sets it.
std::uint8_t wideTexts(const std::string& name, const std::string& sku, const std::string& id) {
    return static_cast<std::uint8_t>((beyondBasicPlane(name) ? wideName : 0) | (beyondBasicPlane(sku) ? wideSku : 0) |
                                     (beyondBasicPlane(id) ? wideId : 0));
}

template <typename T>
int compareNumbers(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The first 16 bytes of a text as two big-endian integers: their order is the texts' byte order as far as those
// bytes go, so most comparisons of a sort are settled without touching the texts.
struct HeadKey {
    // Bytes 0 to 7 of the text, the first in the highest bits, so the first byte that differs
    // decides. "milk 1l " and "milk 2l " differ at the sixth byte, 0x31 against 0x32, and the
    // first gets the smaller number.
    std::uint64_t head0 = 0;
    std::uint64_t head1 = 0;
    // The product's index in the catalogue. It is what remains of the key once the sort is done,
    // and it leads to the full texts when the heads are equal.
    int position = 0;
};

// The texts a sort compares, of one catalogue, and the column and direction it sorts by.
struct SortTexts {
    // These are pointers, not copies: the vectors must stay alive and in place for as long as a
    // comparison built from them may still run.
    const std::vector<CatalogueEntry>* products;
    const std::vector<std::string>* names;
    const std::vector<std::string>* skus;
    const std::vector<std::string>* categories;
    const std::vector<std::uint8_t>* wide;
    StockSortColumn column;
    bool ascending;
};

// Whether the product at `a` sorts before the one at `b`: by the column, then name, SKU and id, then the catalogue's
// order, so no two products tie and every way of sorting gives the same order.
bool sortsBefore(const SortTexts& t, int a, int b) {
    const auto i = static_cast<std::size_t>(a);
    const auto j = static_cast<std::size_t>(b);
    const CatalogueEntry& x = (*t.products)[i];
    const CatalogueEntry& y = (*t.products)[j];
    const std::vector<std::string>& names = *t.names;
    const std::vector<std::string>& skus = *t.skus;
    // One text beyond the basic plane is enough to send a pair the UTF-16 way, so the flags of
    // both products are joined: 1 and 2 give 3, and both name and SKU are then compared by code
    // units.
    const std::uint8_t wide = (*t.wide)[i] | (*t.wide)[j];
    int r = 0;
    switch (t.column) {
        case StockSortColumn::product:
            r = compareCodeUnits(names[i], names[j], wide & wideName);
            break;
        case StockSortColumn::price:
            r = compareNumbers(x.unitPrice, y.unitPrice);
            break;
        case StockSortColumn::cost:
            r = compareNumbers(x.costPrice, y.costPrice);
            break;
        case StockSortColumn::stock:
            r = compareNumbers(x.stockOnHand, y.stockOnHand);
            break;
        case StockSortColumn::sku:
            r = compareCodeUnits(skus[i], skus[j], wide & wideSku);
            break;
        case StockSortColumn::barcode: {
            // A product without a barcode compares as an empty text and comes first when
            // ascending. Being a named object of the same type, it lets both branches yield
            // references, so no string is copied per comparison.
            static const std::string missing;
            r = compareCodeUnits(x.barcode ? *x.barcode : missing, y.barcode ? *y.barcode : missing);
            break;
        }
        case StockSortColumn::category:
            r = compareCodeUnits((*t.categories)[i], (*t.categories)[j], wide & wideCategory);
            break;
    }
    if (r == 0) r = compareCodeUnits(names[i], names[j], wide & wideName);
    if (r == 0) r = compareCodeUnits(skus[i], skus[j], wide & wideSku);
    if (r == 0) r = compareCodeUnits(x.id, y.id, wide & wideId);
    // Equal texts fall back to the catalogue position, so the result is 0 only when a product is
    // compared with itself.
    if (r == 0) r = compareNumbers(a, b);
    // Descending turns the whole chain round, tie-breakers included, so it is the exact mirror of
    // ascending: full ties at positions 4 and 9 come as 4, 9 one way and 9, 4 the other. A product
    // never sorts before itself in either direction, which std::sort requires.
    return t.ascending ? r < 0 : r > 0;
}

// Each product's head key by the sorted column's text, from `keys.size()` on until `stepEnded()` holds (checked every
// 256 keys; never with none); heads left blank where byte order is not the column's order (figures, the barcode, a
// text beyond the basic plane), so those comparisons go whole. True once every product has its key.
bool addHeadKeys(const SortTexts& t, std::vector<HeadKey>& keys, const std::function<bool()>& stepEnded = {}) {
    // Stays null for price, cost, stock and barcode, which therefore get blank heads.
    const std::vector<std::string>* texts = t.column == StockSortColumn::product    ? t.names
                                            : t.column == StockSortColumn::sku      ? t.skus
                                            : t.column == StockSortColumn::category ? t.categories
                                                                                    : nullptr;
    // For the columns without texts this ends up as the category bit, but it is not read then,
    // because the test below stops at the null pointer.
    const std::uint8_t wideBit = t.column == StockSortColumn::product ? wideName
                                 : t.column == StockSortColumn::sku   ? wideSku
                                                                      : wideCategory;
    // Byte order is UTF-16 order only without characters beyond the basic plane.
    const bool byHeads =
        texts && std::none_of(t.wide->begin(), t.wide->end(), [&](std::uint8_t w) { return w & wideBit; });
    const std::size_t count = t.products->size();
    keys.reserve(count);
    while (keys.size() < count) {
        // The number of keys already made marks the place to go on from, so a call that stopped
        // early is resumed by calling again with the same vector.
        const std::size_t i = keys.size();
        HeadKey& key = keys.emplace_back(HeadKey{.position = static_cast<int>(i)});
        // It is all or nothing: a single wide text in the column leaves every head blank. Blank
        // heads for that one product alone would place it before all the others whatever its text
        // is.
        if (byHeads) {
            const std::string& sorted = (*texts)[i];
            key.head0 = text::bigEndianBytes(sorted, 0);
            key.head1 = text::bigEndianBytes(sorted, 8);
        }
        // Time may run out exactly at the last key: with 512 products, stopping at 512 still
        // reports completion, while stopping at 256 reports false.
        if (stepEnded && keys.size() % 256 == 0 && stepEnded()) return keys.size() == count;
    }
    return true;
}

// Compares by heads first and by the full rules only when both heads are equal. Equal heads do not
// mean equal texts, since names may differ after the 16th byte. The capture copies SortTexts, but
// that copy still points at the caller's vectors.
std::function<bool(const HeadKey&, const HeadKey&)> headsBefore(const SortTexts& t) {
    return [t](const HeadKey& a, const HeadKey& b) {
        if (a.head0 != b.head0) return t.ascending ? a.head0 < b.head0 : a.head0 > b.head0;
        if (a.head1 != b.head1) return t.ascending ? a.head1 < b.head1 : a.head1 > b.head1;
        return sortsBefore(t, a.position, b.position);
    };
}

}  // namespace

// --- Model ---------------------------------------------------------------------------------------------------------

struct StockTableModel::PreparedOrder {
    // What the order was made for; rebuildOrder() uses the order only if this equals the key it
    // needs.
    OrderKey key;
    std::vector<HeadKey> heads;  // made over steps, then given to the sort
    // Empty until every head key exists, since the sort takes over the finished vector.
    std::optional<SteppedMergeSort<HeadKey>> sort;
};

StockTableModel::StockTableModel(QObject* parent) : QAbstractListModel(parent) {}

StockTableModel::~StockTableModel() {
    // A large catalogue's rows and sort texts take longer than a frame to free.
    struct Held {
        Products products;
        std::vector<std::string> names, skus, categories;
        Keys prepared;
        std::unique_ptr<PreparedOrder> preparedOrder;
        std::vector<int> order, rows;
    };
    // The comparison inside the prepared order still points at this model's own members, so the
    // held order may only be freed, not sorted any further. Moving the vectors hands over their
    // memory without copying a row.
    dropLater(std::make_shared<const Held>(Held{.products = std::move(_products),
                                                .names = std::move(_names),
                                                .skus = std::move(_skus),
                                                .categories = std::move(_categories),
                                                .prepared = std::move(_prepared),
                                                .preparedOrder = std::move(_preparedOrder),
                                                .order = std::move(_order),
                                                .rows = std::move(_rows)}));
}

// Takes a snapshot and the positions in it that the filter shows, and picks the cheapest of three
// ways: nothing, redrawing rows, or a full reset. Positions in `shown` and `changed` are used as
// indexes and must lie within the snapshot. A `changed` without a value means that the changed
// products are not known, so all rows are redrawn.
void StockTableModel::setProducts(Products products, long long generation, const std::vector<int>& shown,
                                  const std::optional<std::vector<int>>& changed) {
    // The same rows with the same figures and labels: nothing shown changes, so the view keeps its state and no row
    // is laid out again.
    if (products && products == _products && generation == _generation && _labelsVersion == _labelsShown &&
        shown == _shown)
        return;
    // The same rows whose figures changed in place, in an order that does not go by them (a sale's stock): the
    // rows are redrawn, not laid out again, and the view keeps its place.
    if (products && products == _products && _labelsVersion == _labelsShown && shown == _shown &&
        orderKeyOf(*_products, generation) == _orderKey) {
        // Sorted by name, a stock going from 5 to 4 leaves the order key as it was and ends up
        // here. Sorted by stock, the key holds the generation, so the same sale fails the test
        // above and leads to a reset and a new order.
        _generation = generation;
        // Without rows, index(0) would be invalid and there is nothing to redraw.
        if (_rows.empty()) return;
        // A range redraws the whole list; a sale changes a few products, and each row is redrawn alone.
        if (!changed || changed->size() > kRowsRedrawnAlone) {
            emit dataChanged(index(0), index(static_cast<int>(_rows.size()) - 1));
            return;
        }
        // Marking by catalogue position lets one pass over the rows find all changed ones, instead
        // of one search per product. A changed product that the filter hides has no row and is
        // passed over.
        std::vector<bool> marked(_products->size());
        for (const int position : *changed) marked[static_cast<std::size_t>(position)] = true;
        for (int row = 0; row < static_cast<int>(_rows.size()); ++row) {
            if (marked[static_cast<std::size_t>(_rows[static_cast<std::size_t>(row)])])
                emit dataChanged(index(row), index(row));
        }
        return;
    }
    beginResetModel();
    // A null snapshot becomes an empty catalogue, because the rebuild steps dereference _products
    // without a test.
    _products = products ? std::move(products) : std::make_shared<const std::vector<CatalogueEntry>>();
    _generation = generation;
    _shown = shown;
    _labelsShown = _labelsVersion;
    // The order must come first: rebuildRows() picks the shown positions out of _order.
    rebuildOrder();
    rebuildRows();
    endResetModel();
}

// Does a slice of the work for a coming setProducts() and returns false while some is left; call
// it again with the same snapshot and generation until it returns true. Progress lives in the
// sizes of the _prepared vectors and in _preparedOrder. Column, direction and labels are read from
// the model at each call, so changing them in between redoes only what depends on them. `products`
// must not be null.
bool StockTableModel::prepareKeys(const Products& products, long long generation,
                                  const std::function<bool()>& stepEnded) {
    if (_prepared.of != products) {
        // The prepared order goes first, since its comparison points at the texts that are about
        // to be removed.
        _preparedOrder.reset();
        // Those left from an earlier catalogue first, a few at a time: each may own a text.
        while (!_prepared.names.empty() || !_prepared.skus.empty() || !_prepared.categories.empty()) {
            if (!_prepared.names.empty()) _prepared.names.pop_back();
            if (!_prepared.skus.empty()) _prepared.skus.pop_back();
            if (!_prepared.categories.empty()) _prepared.categories.pop_back();
            // `of` names the new catalogue only after this loop, so a call that stops here goes on
            // removing the old texts next time.
            if (_prepared.names.size() % 256 == 0 && stepEnded()) return false;
        }
        // Holding the snapshot keeps its memory from being reused, so comparing pointers cannot
        // take a later catalogue for this one.
        _prepared = Keys{.of = products};
        _prepared.names.reserve(products->size());
        _prepared.skus.reserve(products->size());
        _prepared.wide.reserve(products->size());
    }
    const std::vector<CatalogueEntry>& list = *products;
    // Names, SKUs and flags grow together, one of each per product, so the number of names tells
    // where to resume.
    while (_prepared.names.size() < list.size()) {
        const CatalogueEntry& product = list[_prepared.names.size()];
        _prepared.names.push_back(lowerCased(product.name));
        _prepared.skus.push_back(lowerCased(product.sku));
        _prepared.wide.push_back(wideTexts(_prepared.names.back(), _prepared.skus.back(), product.id));
        if (_prepared.names.size() % 256 == 0 && stepEnded()) return false;
    }
    if (_column == StockSortColumn::category) {
        // The category texts come from the labels, so a new label version discards them; names and
        // SKUs are kept.
        if (_prepared.labels != _labelsVersion) {
            _prepared.categories.clear();
            _prepared.labels = _labelsVersion;
        }
        while (_prepared.categories.size() < list.size()) {
            const std::size_t i = _prepared.categories.size();
            _prepared.categories.push_back(lowerCased(categoryLabel(list[i].categoryId).toStdString()));
            // The category bit is cleared before it is set, as it may stem from earlier labels:
            // flags of 9 (name and category) become 1 when the new label holds no wide character.
            _prepared.wide[i] = static_cast<std::uint8_t>(
                (_prepared.wide[i] & ~wideCategory) | (beyondBasicPlane(_prepared.categories[i]) ? wideCategory : 0));
            if (_prepared.categories.size() % 256 == 0 && stepEnded()) return false;
        }
    }
    // The order is sorted here too: the whole catalogue sorted at once takes longer than a frame.
    const OrderKey key = orderKeyOf(list, generation);
    // Another column or direction starts the order again, as do new labels under a category sort
    // and a new generation under a sort by figures. The texts made above are still used.
    if (!_preparedOrder || _preparedOrder->key != key)
        _preparedOrder = std::make_unique<PreparedOrder>(PreparedOrder{.key = key});
    PreparedOrder& order = *_preparedOrder;
    if (!order.sort) {
        const SortTexts texts{.products = &list,
                              .names = &_prepared.names,
                              .skus = &_prepared.skus,
                              .categories = &_prepared.categories,
                              .wide = &_prepared.wide,
                              .column = _column,
                              .ascending = _ascending};
        // The heads made so far stay in order.heads when time runs out, and the next call adds the
        // rest.
        if (!addHeadKeys(texts, order.heads, stepEnded)) return false;
        order.sort.emplace(std::move(order.heads), headsBefore(texts));
        if (stepEnded()) return false;
    }
    return order.sort->step(stepEnded);
}

// Only counts up the version; rows and order stay as they are until the next setProducts(), which
// sees that the version differs from the one shown and resets.
void StockTableModel::setCategoryLabels(std::map<std::string, std::string> labels) {
    if (labels == _labels) return;
    _labels = std::move(labels);
    ++_labelsVersion;
}

QString StockTableModel::categoryLabel(const std::string& categoryId) const {
    const auto found = _labels.find(categoryId);
    // An id without a label is shown as the id itself.
    return qs(found == _labels.end() ? categoryId : found->second);
}

// Sorts the current catalogue in one go; an order from prepareKeys() is taken over only together
// with a new catalogue's texts. The reset makes the view drop its current row, so a caller that
// wants to keep it must restore it, as toggleSort() does.
void StockTableModel::sortBy(StockSortColumn column, bool ascending) {
    beginResetModel();
    _column = column;
    _ascending = ascending;
    rebuildOrder();
    rebuildRows();
    endResetModel();
}

// Names everything the order depends on, and blanks what does not matter to the column, so equal
// keys mean an equal order. New labels change the key under a category sort but not under a sort
// by price.
StockTableModel::OrderKey StockTableModel::orderKeyOf(const std::vector<CatalogueEntry>& products,
                                                      long long generation) const {
    const bool figures =
        _column == StockSortColumn::price || _column == StockSortColumn::cost || _column == StockSortColumn::stock;
    // Text keys only change with a new snapshot (a change in place never renames); figures also change in place.
    return {.products = &products,
            .generation = figures ? generation : 0,
            .column = _column,
            .ascending = _ascending,
            .labels = _column == StockSortColumn::category ? _labelsVersion : 0};
}

// Brings _order in line with the snapshot, column and direction. The texts come first, taken from
// prepareKeys() or made here, then the order, likewise taken or sorted here.
void StockTableModel::rebuildOrder() {
    const std::vector<CatalogueEntry>& products = *_products;
    const OrderKey key = orderKeyOf(products, _generation);
    // A mere change of filter ends here: the order covers the whole catalogue, so only the rows
    // need to be picked again.
    if (_orderKey == key && _order.size() == products.size()) return;
    std::unique_ptr<PreparedOrder> prepared;
    bool categoriesMade = false;
    // The texts belong to a snapshot, not to a column, so sorting the same catalogue differently
    // does not lower-case the names again.
    if (_keysOf != &products || _names.size() != products.size()) {
        if (_prepared.of == _products && _prepared.names.size() == products.size()) {
            // Made beforehand; the keys given up for them are freed at the next prepareKeys().
            std::swap(_names, _prepared.names);
            std::swap(_skus, _prepared.skus);
            std::swap(_wide, _prepared.wide);
            std::swap(_categories, _prepared.categories);
            // Category texts are usable only if they are complete and were made from the current
            // labels; otherwise they are dropped and made below.
            categoriesMade = _prepared.labels == _labelsVersion && _categories.size() == products.size();
            if (!categoriesMade) _categories.clear();
            // With no catalogue named, the next prepareKeys() sees the swapped-in old texts as
            // leftovers and removes them in steps.
            _prepared.of.reset();
            _prepared.labels = -1;
            // Its comparisons named the keys just taken: only its finished order is used.
            prepared = std::move(_preparedOrder);
        } else {
            _names.resize(products.size());
            _skus.resize(products.size());
            _wide.assign(products.size(), 0);
            // Without prepared texts the whole catalogue is worked through here, within the
            // caller's turn.
            for (std::size_t i = 0; i < products.size(); ++i) {
                _names[i] = lowerCased(products[i].name);
                _skus[i] = lowerCased(products[i].sku);
                _wide[i] = wideTexts(_names[i], _skus[i], products[i].id);
            }
            _categories.clear();
        }
        _keysOf = &products;
    }
    // The texts are made again for each new category order that brings none along, since the
    // labels may have changed since the last one.
    if (_column == StockSortColumn::category && !categoriesMade) {
        _categories.resize(products.size());
        for (std::size_t i = 0; i < products.size(); ++i) {
            _categories[i] = lowerCased(categoryLabel(products[i].categoryId).toStdString());
            _wide[i] = static_cast<std::uint8_t>((_wide[i] & ~wideCategory) |
                                                 (beyondBasicPlane(_categories[i]) ? wideCategory : 0));
        }
    }
    // An order that is unfinished, or was made for another column, direction, label version or
    // generation, is discarded and the catalogue is sorted here in full. Its texts are still of
    // use.
    if (prepared && prepared->key == key && prepared->sort && prepared->sort->done()) {
        const std::vector<HeadKey>& sorted = prepared->sort->sorted();
        _order.resize(sorted.size());
        for (std::size_t i = 0; i < sorted.size(); ++i) _order[i] = sorted[i].position;
    } else {
        sortOrder();
    }
    _orderKey = key;
}

// Sorts the whole catalogue at once from the model's own texts, which rebuildOrder() must have
// made before.
void StockTableModel::sortOrder() {
    const SortTexts texts{.products = _products.get(),
                          .names = &_names,
                          .skus = &_skus,
                          .categories = &_categories,
                          .wide = &_wide,
                          .column = _column,
                          .ascending = _ascending};
    std::vector<HeadKey> keys;
    addHeadKeys(texts, keys);
    // std::sort does not keep ties in place, but the comparison leaves none, so the result equals
    // that of the stepped sort.
    std::sort(keys.begin(), keys.end(), headsBefore(texts));
    _order.resize(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) _order[i] = keys[i].position;
}

void StockTableModel::rebuildRows() {
    _rows.clear();
    // Equal sizes are taken to mean that everything is shown, which relies on _shown holding no
    // position twice.
    if (_shown.size() == _products->size()) {
        _rows = _order;
        return;
    }
    // Marking the shown positions and walking the order gives sorted rows without another sort: an
    // order of 2, 0, 1 with 0 and 2 shown yields the rows 2, 0.
    std::vector<char> shown(_products->size(), 0);
    for (const int position : _shown) shown[static_cast<std::size_t>(position)] = 1;
    _rows.reserve(_shown.size());
    for (const int position : _order) {
        if (shown[static_cast<std::size_t>(position)]) _rows.push_back(position);
    }
}

// Goes from row to catalogue position to product. at() throws for a row out of range; the
// reference is good only while the model holds this snapshot.
const CatalogueEntry& StockTableModel::entryAt(int row) const {
    return (*_products)[static_cast<std::size_t>(_rows.at(static_cast<std::size_t>(row)))];
}

// Searches row by row, and finds nothing for a product that the filter hides or the catalogue
// lacks.
std::optional<int> StockTableModel::rowOfProduct(const std::string& id) const {
    for (int row = 0; row < static_cast<int>(_rows.size()); ++row) {
        if (entryAt(row).id == id) return row;
    }
    return std::nullopt;
}

// Joins the row's facts into one sentence, such as "Rice, Grains, GHS 12.00, 4 Kg in stock, not
// available for sale". The last two parts put into words what the row shows only as icons.
QString StockTableModel::spokenLabel(int row, const DateTime& now, int expiryWarningDays) const {
    const Product p = productAt(row);
    QStringList parts{qs(p.name), categoryLabel(p.categoryId), qs(money::formatGhs(p.unitPrice)),
                      stock::stockQuantityText(p) + QStringLiteral(" in stock")};
    if (!p.isAvailable) parts << QStringLiteral("not available for sale");
    if (stock::expiryMarkApplies(p, now, expiryWarningDays)) parts << QStringLiteral("expiry date needs review");
    return parts.join(QStringLiteral(", "));
}

int StockTableModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant StockTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const CatalogueEntry& product = entryAt(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return qs(product.name);
        case KeyRole:
            return StockTable::rowKeyFor(product.id);
        case ProductIdRole:
            return qs(product.id);
        default:
            return {};
    }
}

// --- Painting ------------------------------------------------------------------------------------------------------

namespace {

// Paints a row straight from the model's product and the table's state, and answers tooltips by
// the same geometry. Nothing is kept between calls, so a change in the table's state shows only
// after the viewport is repainted.
class StockRowDelegate : public QStyledItemDelegate {
public:
    explicit StockRowDelegate(StockTable* table) : QStyledItemDelegate(table), _table(table) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // While rows are held nothing is drawn for them, not even their background; setRowsHeld()
        // triggers the repaint at both ends.
        if (_table->rowsHeld()) return;
        const Product product = _table->model()->productAt(index.row());
        const AppSemanticColors& c = appColors(_table);
        QPainter& p = *painter;
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const StatusTone tone = stock::stockTone(product);
        const StatusPalette palette = StatusPalette::fromColors(c, tone);
        const bool selected = _table->selectedProductId() == product.id;
        const bool focused = option.state.testFlag(QStyle::State_HasFocus) && _table->view()->hasFocus();
        const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
        const QRect row = option.rect;
        QColor fill = color(c.surfaceCard);
        // Selection wins over hovering, so the opened item keeps its colour under the pointer.
        if (selected)
            fill = color(c.primarySoft);
        else if (hovered)
            fill = color(c.surfaceMuted);
        p.fillRect(row, fill);
        // The stripe and the bottom line go over the fill, so they stay visible on selected and
        // hovered rows.
        p.fillRect(QRect(row.left(), row.top(), kStripe, row.height()), color(palette.border));
        p.fillRect(QRect(row.left(), row.bottom(), row.width(), 1), color(c.stroke));
        if (focused) paintBox(p, QRectF(row).adjusted(1.5, 1.5, -1.5, -1.5), Qt::transparent, color(c.primary), 6, 2);

        const std::vector<QRect> cols = columnRects(row);
        const QColor ink = color(c.ink);
        const QColor muted = color(c.inkSoft);
        const QFont body = AppTypography::font(TextRole::bodyMedium);
        const QFont bold = AppTypography::font(TextRole::bodyMedium, 700);
        const QFont small = AppTypography::font(TextRole::bodySmall);
        // Draws one line of text, cut with an ellipsis at the width of its rectangle, so a long
        // value cannot run into the next column.
        const auto text = [&](const QRect& rect, const QString& value, const QFont& font, const QColor& pen) {
            p.setFont(font);
            p.setPen(pen);
            p.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetrics(font).elidedText(value, Qt::ElideRight, rect.width()));
        };

        // Product cell: thumbnail, name with its marks, and the kind line.
        const QRect cell = cols[0];
        const QRect tile(cell.left(), cell.top() + (cell.height() - 30) / 2, 30, 30);
        paintBox(p, QRectF(tile), color(c.surfaceMuted), color(c.stroke), 6);
        QImage image;
        const auto outcome = product.imageUrl ? _table->images().load(*product.imageUrl, QSize(28, 28), &image)
                                              : ProductImageCache::Outcome::none;
        if (outcome == ProductImageCache::Outcome::image) {
            // Fits the picture into 28 x 28 without distortion: one of 100 x 50 is drawn as 28 x
            // 14, centred in the tile.
            const QSize size = image.size().scaled(QSize(28, 28), Qt::KeepAspectRatio);
            p.drawImage(QRect(tile.center() - QPoint(size.width() / 2, size.height() / 2), size), image);
        } else {
            // A broken picture gets the error icon; every other case without an image, a product
            // with no URL included, gets the cart.
            paintIcon(p, QRectF(tile).adjusted(6, 6, -6, -6),
                      outcome == ProductImageCache::Outcome::broken ? AppIcon::error : AppIcon::cart, muted);
        }
        QRect nameLine(tile.right() + 10, cell.top() + 8, cell.right() - tile.right() - 10, cell.height() / 2 - 6);
        const bool unavailable = !product.isAvailable;
        const bool expiry = stock::expiryMarkApplies(product, _table->now(), _table->expiryWarningDays());
        const int marks = (unavailable ? 1 : 0) + (expiry ? 1 : 0);
        // Each mark takes 20 pixels from the name, 16 for the icon and 4 for the gap, so a long
        // name is cut early enough to leave room for both.
        const QRect nameRect = nameLine.adjusted(0, 0, -marks * 20, 0);
        p.setFont(bold);
        // The name is shortened before drawing because the marks follow the end of the visible
        // text, not the end of the column. A name 90 pixels wide puts the first mark 94 pixels
        // from the left and the second 114.
        const QString name =
            QFontMetrics(bold).elidedText(qs(product.name), Qt::ElideRight, std::max(0, nameRect.width()));
        text(nameRect, name, bold, ink);
        int markX = nameRect.left() + QFontMetrics(bold).horizontalAdvance(name) + 4;
        const auto mark = [&](AppIcon icon, QRgb tint) {
            paintIcon(p, QRectF(markX, nameLine.center().y() - 8, 16, 16), icon, color(tint));
            markX += 20;
        };
        if (unavailable) mark(AppIcon::visibilityOff, c.danger);
        if (expiry) mark(AppIcon::hourglass, c.warning);
        text(QRect(nameLine.left(), nameLine.bottom() + 2, nameLine.width(), cell.height() / 2 - 8),
             stock::stockKindLine(product), small, muted);

        const QString price = qs(money::formatGhs(product.unitPrice));
        const QString cost = qs(money::formatGhs(product.costPrice));
        text(cols[1], price, fontToFit(bold, price, cols[1].width()), ink);
        text(cols[2], cost, fontToFit(body, cost, cols[2].width()), muted);

        // The quantity badge in the row's tone.
        const QString quantity = stock::stockQuantityText(product);
        p.setFont(AppTypography::font(TextRole::labelMedium, 700));
        const QFontMetrics badgeMetrics = p.fontMetrics();
        // The badge is its text plus 24 pixels, but at most 120 and no wider than the column: a
        // text of 60 gives 84, one of 110 gives 120 and is cut to the 104 pixels inside.
        const int badgeWidth = std::min({badgeMetrics.horizontalAdvance(quantity) + 24, 120, cols[3].width()});
        const QRect badge(cols[3].left(), cols[3].center().y() - 12, badgeWidth, 24);
        paintBox(p, QRectF(badge), color(palette.background), color(palette.border), 12);
        p.setPen(color(palette.foreground));
        p.drawText(badge.adjusted(8, 0, -8, 0), Qt::AlignCenter,
                   badgeMetrics.elidedText(quantity, Qt::ElideRight, badge.width() - 16));

        text(cols[4], qs(product.sku), body, muted);
        text(cols[5], stock::barcodeText(product), body, muted);
        text(cols[6], _table->model()->categoryLabel(product.categoryId), body, muted);

        // `enabled` changes only the tint of the icon; activate() is what refuses the action while
        // the table is busy.
        const auto button = [&](const QRect& rect, AppIcon icon, bool enabled) {
            paintBox(p, QRectF(rect).adjusted(2, 2, -2, -2), color(c.surfaceElevated), color(c.stroke), 8);
            paintIcon(p, QRectF(rect).adjusted(9, 9, -9, -9), icon,
                      enabled ? color(c.inkSoft) : withOpacity(c.inkMuted, 0.5));
        };
        // The button counts, 3 with the right to manage stock and 2 without, must match those in
        // partAt() and buttonRect().
        if (_table->canManageStock()) {
            button(buttonIn(cols[7], 0, 3), AppIcon::visibility, true);
            button(buttonIn(cols[7], 1, 3), AppIcon::tune, !_table->isBusy());
            button(buttonIn(cols[7], 2, 3), AppIcon::edit, !_table->isBusy());
        } else {
            button(buttonIn(cols[7], 0, 2), AppIcon::visibility, true);
            // The lock is drawn without a button frame, as a click on it does nothing.
            paintIcon(p, QRectF(buttonIn(cols[7], 1, 2)).adjusted(9, 9, -9, -9), AppIcon::lock, color(c.inkMuted));
        }
        // The same painter goes on to the next row, so font, pen and render hint must not leak
        // out.
        p.restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {StockTable::kWideFrom, StockTable::kRowHeight};
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        QString tip;
        // Buttons are asked first; only a point outside them is checked against the marks.
        switch (_table->partAt(index.row(), event->pos())) {
            case StockTable::Part::view:
                tip = QStringLiteral("View item details");
                break;
            case StockTable::Part::restock:
                tip = QStringLiteral("Update stock level");
                break;
            case StockTable::Part::edit:
                tip = QStringLiteral("Edit item");
                break;
            case StockTable::Part::lock:
                tip = QStringLiteral("Manager permission required");
                break;
            case StockTable::Part::none:
                break;
        }
        if (tip.isEmpty()) {
            // The marks beside the name.
            const Product product = _table->model()->productAt(index.row());
            const QRect cell = columnRects(option.rect)[0];
            // The 40 pixels are the thumbnail's 30 and the gap of 10. The whole upper half of the
            // cell beside the thumbnail counts, not just the icons, and a product with both marks
            // gets the tip on availability.
            if (event->pos().x() > cell.left() + 40 && event->pos().x() < cell.right() &&
                event->pos().y() < cell.center().y()) {
                if (!product.isAvailable)
                    tip = QStringLiteral("Not available for sale");
                else if (stock::expiryMarkApplies(product, _table->now(), _table->expiryWarningDays()))
                    tip = QStringLiteral("Expiry date needs review");
            }
        }
        if (tip.isEmpty()) return QStyledItemDelegate::helpEvent(event, view, option, index);
        QToolTip::showText(event->globalPos(), tip, view);
        return true;
    }

private:
    // Not owned; the table is this delegate's QObject parent and so deletes it.
    StockTable* _table;
};

}  // namespace

// --- Table ---------------------------------------------------------------------------------------------------------

QString StockTable::viewButtonKeyFor(const std::string& id) { return QStringLiteral("stock-row-view-") + qs(id); }
// buttonRect() takes these keys apart again by their prefixes, so a prefix must be changed in both
// places.
QString StockTable::restockButtonKeyFor(const std::string& id) { return QStringLiteral("stock-row-restock-") + qs(id); }
QString StockTable::editButtonKeyFor(const std::string& id) { return QStringLiteral("stock-row-edit-") + qs(id); }

// Builds the list from the inside out: model, surface, header, view, empty state, and around them
// the area that scrolls sideways. The refresh() at the end uses nearly all of these, so it and the
// connection to the model's reset come last.
StockTable::StockTable(QString dataFolder, QWidget* parent)
    : QWidget(parent), _images(std::make_unique<ProductImageCache>(std::move(dataFolder))) {
    setObjectName(QStringLiteral("stock-table"));
    _model = new StockTableModel(this);
    _surface = new DesktopLedgerSurface(QStringLiteral("Stock items"));
    setCompact(false);
    _surface->setFallbackHeight(420);

    _header = new QWidget;
    _header->setObjectName(QStringLiteral("stock-table-header"));
    for (int i = 0; i < 7; ++i) {
        auto* heading = new QPushButton(_header);
        heading->setFlat(true);
        heading->setCursor(Qt::PointingHandCursor);
        heading->setFont(AppTypography::font(TextRole::labelSmall, 700));
        heading->setObjectName(QStringLiteral("stock-sort-%1").arg(i));
        heading->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0; border: none; }"));
        // The loop index becomes the sort column, which holds only while kHeadings follows the
        // order of the enum.
        connect(heading, &QPushButton::clicked, this, [this, i] { toggleSort(static_cast<StockSortColumn>(i)); });
        _headings.push_back(heading);
    }
    auto* actions = new QPushButton(QStringLiteral("ACTIONS"), _header);
    actions->setFlat(true);
    // A disabled button looks like the other headings but offers no sorting and takes no focus.
    actions->setEnabled(false);
    actions->setFocusPolicy(Qt::NoFocus);
    actions->setFont(AppTypography::font(TextRole::labelSmall, 700));
    actions->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
    actions->setObjectName(QStringLiteral("stock-actions-heading"));
    _header->setFixedHeight(32);
    _surface->setHeader(_header);

    _view = makeLedgerListView(_model, new StockRowDelegate(this),
                               {.objectName = QStringLiteral("stock-ledger-list"),
                                .accessibleName = QStringLiteral("Stock items"),
                                .accessibleDescription = QStringLiteral("Enter or Space opens the item details.")},
                               this);
    _surface->setBody(_view);
    // The header's own resize must reach eventFilter(), as the headings have no layout and are
    // placed by alignHeader().
    _header->installEventFilter(this);
    _empty = new EmptyStateView(AppIcon::inventory, QStringLiteral("No items match"),
                                QStringLiteral("Clear the search or choose another stock filter."), true);
    _empty->setObjectName(QStringLiteral("stock-table-empty"));
    _surface->setEmptyChild(_empty);

    _sideways = new QScrollArea;
    _sideways->setObjectName(QStringLiteral("stock-table-sideways"));
    _sideways->setFrameShape(QFrame::NoFrame);
    // The surface follows the width of the area until the minimum width set in resizeEvent() stops
    // it; from there on the area scrolls.
    _sideways->setWidgetResizable(true);
    _sideways->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _sideways->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _sideways->setWidget(_surface);
    _sideways->setFocusPolicy(Qt::NoFocus);
    _region = new DesktopHorizontalScrollRegion(
        _sideways, _sideways,
        QStringLiteral("Stock items columns. Use Left and Right arrows to scroll, Home for the first column, and End "
                       "for the last column."),
        280);
    _region->setObjectName(QStringLiteral("stock-table-columns"));
    _region->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_region);
    connect(_model, &QAbstractItemModel::modelReset, this, &StockTable::refresh);
    refreshHeadings();
    refresh();
}

StockTable::~StockTable() = default;

void StockTable::setCompact(bool compact) {
    _surface->setSubtitle(compact ? QString()
                                  : QStringLiteral("Open an item for details or use the row actions to update stock."));
}

// Stores what the delegate reads while painting and asks for a repaint. The model is not touched,
// so current row and scroll position stay. The marks for expiry go by the `now` given here and do
// not move on until the next call.
void StockTable::setState(bool canManageStock, bool busy, const std::optional<std::string>& selectedProductId,
                          const DateTime& now, int expiryWarningDays) {
    _canManage = canManageStock;
    _busy = busy;
    _selected = selectedProductId;
    _now = now;
    _expiryDays = expiryWarningDays;
    _view->viewport()->update();
}

void StockTable::toggleSort(StockSortColumn column) {
    // The same heading turns the direction round; another one starts ascending.
    const bool ascending = column == _model->sortColumn() ? !_model->isAscending() : true;
    // The id is read before sorting, because the reset drops the current index and the old row
    // number would afterwards mean another product.
    const QString current = _view->currentIndex().isValid()
                                ? _view->currentIndex().data(StockTableModel::ProductIdRole).toString()
                                : QString();
    _model->sortBy(column, ascending);
    if (!current.isEmpty()) {
        // refresh() has run during the reset and may have made the first row current; this puts
        // the earlier product back.
        if (const auto row = _model->rowOfProduct(current.toStdString())) _view->setCurrentIndex(_model->index(*row));
    }
    refreshHeadings();
}

void StockTable::refreshHeadings() {
    for (int i = 0; i < 7; ++i) {
        const bool active = static_cast<int>(_model->sortColumn()) == i;
        QString label = QString::fromLatin1(kHeadings[i]).toUpper();
        if (active) label += _model->isAscending() ? QStringLiteral(" \u2191") : QStringLiteral(" \u2193");
        _headings[static_cast<std::size_t>(i)]->setText(label);
        // The arrow in the heading is only a sign, so the accessible name gives the direction in
        // words.
        _headings[static_cast<std::size_t>(i)]->setAccessibleName(
            QStringLiteral("Sort by ") + QString::fromLatin1(kHeadings[i]) +
            (active ? (_model->isAscending() ? QStringLiteral(", ascending") : QStringLiteral(", descending"))
                    : QString()));
    }
}

void StockTable::refresh() {
    // "No items match" would send someone with an empty shop looking for a search or filter that is not there.
    if (_model->catalogueSize() == 0) {
        _empty->setContent(AppIcon::inventory, QStringLiteral("No items yet"),
                           QStringLiteral("Add an item with Add item, or import a stock CSV from Files."));
    } else {
        _empty->setContent(AppIcon::inventory, QStringLiteral("No items match"),
                           QStringLiteral("Clear the search or choose another stock filter."));
    }
    _surface->setRecordCount(_model->rowCount());
    _surface->setShowEmpty(_model->rowCount() == 0);
    // Gives the keyboard a row to start from after a reset; a current row that is still valid is
    // left alone.
    if (_model->rowCount() > 0 && !_view->currentIndex().isValid()) _view->setCurrentIndex(_model->index(0));
    _view->viewport()->update();
}

// While held, the delegate paints no rows; letting go brings them back. A call that changes
// nothing costs no repaint.
void StockTable::setRowsHeld(bool held) {
    if (held == _rowsHeld) return;
    _rowsHeld = held;
    // At once, in the caller's turn: an update would be painted with whatever comes next.
    _view->viewport()->repaint();
}

bool StockTable::scrollsSideways() const { return _sideways->horizontalScrollBar()->maximum() > 0; }

void StockTable::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool narrow = width() < kWideFrom;
    // Below kWideFrom the surface keeps that width and is scrolled instead of squeezed; at exactly
    // kWideFrom there is no need to scroll.
    _surface->setMinimumWidth(narrow ? kWideFrom : 0);
    _sideways->setHorizontalScrollBarPolicy(narrow ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // The region takes keyboard focus only while there are columns to scroll to, so on a wide
    // window it is no extra stop for the Tab key.
    _region->setFocusPolicy(narrow ? Qt::StrongFocus : Qt::NoFocus);
    alignHeader();
}

void StockTable::alignHeader() {
    // The header shares the rows' geometry; a vertical scroll bar narrows the rows. A list never shown (an empty
    // shop shows its empty state instead) keeps a stale viewport width: the header then spans its own width.
    const int rowWidth =
        _view->isVisible() && _view->viewport()->width() > 0 ? _view->viewport()->width() : _header->width();
    // Uses the rows' own column function from x = 0, so headings stand exactly over their columns.
    const std::vector<QRect> cols = columnRects(QRect(0, 0, rowWidth, _header->height()));
    for (int i = 0; i < 7; ++i) _headings[static_cast<std::size_t>(i)]->setGeometry(cols[static_cast<std::size_t>(i)]);
    if (auto* actions = _header->findChild<QPushButton*>(QStringLiteral("stock-actions-heading")))
        actions->setGeometry(cols[7]);
}

QRect StockTable::rowRect(const std::string& id) const {
    const auto row = _model->rowOfProduct(id);
    if (!row) return {};
    // The rectangle is in viewport coordinates and may lie outside the visible part when the row
    // is scrolled away; an id without a row gives an empty one.
    return _view->visualRect(_model->index(*row));
}

QRect StockTable::buttonRect(const QString& key) const {
    const auto find = [&](const QString& prefix) -> std::optional<std::string> {
        if (!key.startsWith(prefix)) return std::nullopt;
        return key.mid(prefix.size()).toStdString();
    };
    int which = -1;
    std::optional<std::string> id;
    // "stock-row-edit-42" yields button 2 and the id "42". The ids are cut off after the prefix,
    // so they may contain hyphens themselves.
    if ((id = find(QStringLiteral("stock-row-view-"))))
        which = 0;
    else if ((id = find(QStringLiteral("stock-row-restock-"))))
        which = 1;
    else if ((id = find(QStringLiteral("stock-row-edit-"))))
        which = 2;
    if (!id) return {};
    // Without the right to manage stock only the view button exists; the lock in the second place
    // has no key.
    if (!_canManage && which > 0) return {};
    const QRect row = rowRect(*id);
    if (row.isEmpty()) return {};
    return buttonIn(columnRects(row)[7], which, _canManage ? 3 : 2);
}

// Finds what lies under a point in viewport coordinates by the geometry used for painting. The
// gaps between buttons and the rest of the row give Part::none, which activate() treats as a
// request for the details.
StockTable::Part StockTable::partAt(int row, const QPoint& point) const {
    const QRect rect = _view->visualRect(_model->index(row));
    const QRect actions = columnRects(rect)[7];
    if (!actions.contains(point)) return Part::none;
    if (_canManage) {
        if (buttonIn(actions, 0, 3).contains(point)) return Part::view;
        if (buttonIn(actions, 1, 3).contains(point)) return Part::restock;
        if (buttonIn(actions, 2, 3).contains(point)) return Part::edit;
        return Part::none;
    }
    if (buttonIn(actions, 0, 2).contains(point)) return Part::view;
    if (buttonIn(actions, 1, 2).contains(point)) return Part::lock;
    return Part::none;
}

// Sends the product's id rather than its row, since rows change with every sort and filter.
// Restock and edit are dropped while the table is busy; viewing stays possible.
void StockTable::activate(int row, Part part) {
    const QString id = _model->index(row).data(StockTableModel::ProductIdRole).toString();
    switch (part) {
        case Part::restock:
            if (!_busy) emit restockRequested(id);
            return;
        case Part::edit:
            if (!_busy) emit editRequested(id);
            return;
        case Part::lock:
            return;
        // A click anywhere else on the row opens the details, just like the view button.
        case Part::none:
        case Part::view:
            emit viewRequested(id);
            return;
    }
}

bool StockTable::eventFilter(QObject* watched, QEvent* event) {
    // Acts on release, at the point where the button was let go. The position is relative to the
    // viewport, as indexAt() and partAt() expect.
    if (watched == _view->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = _view->indexAt(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && index.isValid()) {
            // The clicked row becomes current before the signal goes out, so the keyboard goes on
            // from there afterwards.
            _view->setCurrentIndex(index);
            activate(index.row(), partAt(index.row(), mouse->position().toPoint()));
            return true;
        }
    }
    // The event is not consumed: the widget still handles its own resize. The viewport is watched
    // too, because a scroll bar that appears narrows the rows but not the header.
    if ((watched == _view->viewport() || watched == _header) && event->type() == QEvent::Resize) alignHeader();
    if (watched == _view && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = _view->currentIndex();
        const bool opens = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
        // A key pressed with a modifier, or without a current row, goes on to the list itself.
        if (opens && current.isValid() && key->modifiers() == Qt::NoModifier) {
            activate(current.row(), Part::view);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace pos
