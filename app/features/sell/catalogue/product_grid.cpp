/*
 * Draws the filtered products as cards and turns clicks and keys on them into add and category
 * requests. On new content, ProductGrid first brings its per-position sellable flags up to date,
 * then hands the snapshot, positions and inputs to the model, and last refreshes the header, which
 * relies on both being current. The delegate reads rows and inputs back from the model and uses
 * shared rectangle helpers for painting and hit tests. The view reports only row numbers, and
 * ProductGrid checks the row again before it calls a callback.
 */
#include "features/sell/catalogue/product_grid.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "design_system/components/operational_state_view.h"
#include "design_system/components/status_badge.h"
#include "design_system/components/tone_chip.h"
#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/painting.h"
#include "design_system/foundation/status_palette.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "design_system/tokens/app_typography.h"
#include "features/sell/catalogue/product_card_state.h"
#include "features/sell/sell_text.h"
#include "providers/drop_later.h"

namespace pos {
namespace {

constexpr int kPhotoHeight = 112;
constexpr int kAddButton = 30;

// Works the state out afresh from the inputs on every call, so painting, hover texts and the add
// check agree. A blockedReason made only of spaces counts as no reason.
ProductCardState stateFor(const ProductGridInputs& inputs, const Product& product) {
    const bool addPresent = !inputs.disabled && inputs.blockedReason.trimmed().isEmpty();
    return productCardState(product, inputs.now, inputs.expiryWarningDays, inputs.blockedReason, addPresent);
}

QColor blend(const QColor& over, const QColor& under, double amount) {
    return QColor::fromRgbF(under.redF() + (over.redF() - under.redF()) * amount,
                            under.greenF() + (over.greenF() - under.greenF()) * amount,
                            under.blueF() + (over.blueF() - under.blueF()) * amount);
}

// A chip drawn on the card: tone colours, one line cut with an ellipsis, at most `maxWidth` wide.
QRect paintChip(QPainter& p, QPoint at, bool alignRight, int maxWidth, const QString& text, const StatusPalette& tone,
                const QFont& font) {
    const QFontMetrics metrics(font);
    // The 18 extra pixels make room for the insets at both ends. A 60-pixel text gives a 78-pixel
    // chip; with maxWidth 100, a 120-pixel text gives a 100-pixel chip and is cut to 88.
    const int width = std::min(maxWidth, metrics.horizontalAdvance(text) + 18);
    // `at` is the top left corner, or with alignRight the x just past the right edge, so the chip
    // then grows to the left.
    const QRect rect(alignRight ? at.x() - width : at.x(), at.y(), width, 20);
    QColor fill = color(tone.background);
    fill.setAlphaF(0.94);
    paintBox(p, rect, fill, color(tone.border), 10);
    p.setPen(color(tone.foreground));
    p.setFont(font);
    p.drawText(rect.adjusted(7, 0, -7, 0), Qt::AlignVCenter | Qt::AlignLeft,
               metrics.elidedText(text, Qt::ElideRight, rect.width() - 12));
    return rect;
}

QRect stockChipRect(const QRect& card) { return QRect(card.left() + 8, card.top() + 8, 104, 20); }
// The click area keeps its full 100 pixels even where paintChip draws a narrower chip for a short
// label.
QRect categoryChipRect(const QRect& card) { return QRect(card.right() - 8 - 100, card.top() + 8, 100, 20); }
// Centres the button vertically in the price row. On a card 176 high, rowHeight is 175 - 112 = 63
// and the button starts (63 - 30) / 2 = 16 pixels below the photo.
QRect addButtonRect(const QRect& card) {
    const int priceTop = card.top() + kPhotoHeight;
    const int rowHeight = card.bottom() - priceTop;
    return QRect(card.right() - 8 - kAddButton, priceTop + (rowHeight - kAddButton) / 2, kAddButton, kAddButton);
}

}  // namespace

// --- Model ------------------------------------------------------------------------------------------------------

// 200,000 entries take longer to free than a frame; the search's holder lets them go the same way.
ProductGridModel::~ProductGridModel() { dropLater(std::move(_snapshot)); }

// Positions are indices into this very snapshot, so both are swapped inside one reset and views
// never see a mixed pair. The id lookup describes the old rows, so it is emptied and rowOf builds
// it again when asked.
void ProductGridModel::setProducts(std::shared_ptr<const std::vector<CatalogueEntry>> snapshot,
                                   std::vector<int> positions) {
    beginResetModel();
    dropLater(std::exchange(_snapshot, std::move(snapshot)));
    _positions = std::move(positions);
    _rowById.clear();
    endResetModel();
}

// Any input can change any card, so the whole range is reported as changed. With no rows there is
// no valid last index to report, hence the check.
void ProductGridModel::setInputs(ProductGridInputs inputs) {
    _inputs = std::move(inputs);
    if (!_positions.empty()) emit dataChanged(index(0), index(rowCount() - 1));
}

// Does no range check: `row` must be from 0 to rowCount() - 1. The reference points into the
// snapshot, not to a copy.
const CatalogueEntry& ProductGridModel::entryAt(int row) const {
    return (*_snapshot)[static_cast<std::size_t>(_positions[static_cast<std::size_t>(row)])];
}

// The first lookup after a reset walks all rows; later ones use the map. If an id occurs twice,
// emplace keeps the first row.
std::optional<int> ProductGridModel::rowOf(const std::string& productId) const {
    if (_rowById.empty()) {
        for (int row = 0; row < rowCount(); ++row) _rowById.emplace(entryAt(row).id, row);
    }
    const auto found = _rowById.find(productId);
    if (found == _rowById.end()) return std::nullopt;
    return found->second;
}

// Rows need not be in position order, so each row's position is looked up in `positions` by binary
// search, which works only if `positions` is sorted ascending. Rows [7, 2, 5] asked for [2, 7]
// give [0, 1].
std::vector<int> ProductGridModel::rowsAt(const std::vector<int>& positions) const {
    std::vector<int> rows;
    if (positions.empty()) return rows;
    for (int row = 0; row < rowCount(); ++row) {
        if (std::binary_search(positions.begin(), positions.end(), _positions[static_cast<std::size_t>(row)]))
            rows.push_back(row);
    }
    return rows;
}

// Falls back to the category id when the label is missing or empty.
QString ProductGridModel::categoryLabel(const Product& product) const {
    const auto found = _inputs.labels.find(product.categoryId);
    return qs(found != _inputs.labels.end() && !found->second.empty() ? found->second : product.categoryId);
}

// A flat list has no children, so a valid parent gives 0. Giving 0 before the first snapshot
// arrives also keeps data() from reaching entryAt with a null pointer.
int ProductGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !_snapshot ? 0 : static_cast<int>(_positions.size());
}

QVariant ProductGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const CatalogueEntry& entry = entryAt(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return qs(entry.name);
        case Qt::AccessibleTextRole: {
            const Product product = entry.product();
            return stateFor(_inputs, product).accessibleName(product);
        }
        case Qt::ToolTipRole: {
            const auto state = stateFor(_inputs, entry.product());
            return state.canAdd ? state.info : state.refusal;
        }
        case ProductIdRole:
            return qs(entry.id);
        case CanAddRole:
            // ProductGrid asks for this role before it adds, so a request from an outdated or
            // locked card goes no further.
            return stateFor(_inputs, entry.product()).canAdd;
        case CategoryIdRole:
            return qs(entry.categoryId);
        default:
            return {};
    }
}

// --- Delegate ---------------------------------------------------------------------------------------------------

ProductCardDelegate::ProductCardDelegate(ProductImageCache* images, QObject* parent)
    : QStyledItemDelegate(parent), _images(images) {}

// Each side gives up half the gap, so neighbouring cards stand a full gap apart: a 172 by 188 cell
// holds a 160 by 176 card.
QRect ProductCardDelegate::cardRect(const QRect& cell) {
    const int half = ProductGridView::kGap / 2;
    return cell.adjusted(half, half, -half, -half);
}

// The right inset of 30 + 16 = 46 pixels keeps the text clear of the add button. A 160-pixel card
// leaves 160 - 10 - 46 = 104 pixels for the name and the price.
QRect ProductCardDelegate::textRect(const QRect& cell) {
    const QRect card = cardRect(cell);
    const int top = card.top() + kPhotoHeight;
    const QRect price(card.left(), top, card.width(), card.bottom() - top + 1);
    return price.adjusted(10, 6, -(kAddButton + 16), -6);
}

QFont ProductCardDelegate::priceFont(const QString& price, int width) {
    return fontToFit(AppTypography::font(TextRole::bodyMedium, 600), price, width);
}

// The chip and the button lie inside the card, so they must be tested before the card itself is
// the answer. A point in the gap between cards belongs to no part.
ProductCardDelegate::Part ProductCardDelegate::partAt(const QRect& cell, const QPoint& point) {
    const QRect card = cardRect(cell);
    if (!card.contains(point)) return Part::none;
    if (categoryChipRect(card).contains(point)) return Part::categoryChip;
    if (addButtonRect(card).contains(point)) return Part::addButton;
    return Part::card;
}

QSize ProductCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The card fills its grid cell, so the columns share the whole width.
    if (const auto* view = qobject_cast<const QListView*>(option.widget); view && view->gridSize().isValid())
        return view->gridSize();
    // Used while no grid size is set: 172 wide and 176 + 12 = 188 high, the gap being part of the
    // cell.
    return {ProductGridView::kCellWidth, ProductGridView::kRowHeight + ProductGridView::kGap};
}

void ProductCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const ProductGridModel*>(index.model());
    if (!model) return;
    const Product product = model->productAt(index.row());
    const auto state = stateFor(model->inputs(), product);
    const auto& colors = appColors(option.widget);
    const QRect card = cardRect(option.rect);
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    // The photo and price fills are plain rectangles; this path, with the card's own corner radius
    // of 12, cuts their corners round.
    QPainterPath clip;
    clip.addRoundedRect(QRectF(card), 12, 12);
    const bool focused = option.state.testFlag(QStyle::State_HasFocus);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    paintBox(p, card, color(colors.surfaceCard), color(focused ? colors.primary : colors.stroke), 12,
             focused ? 2.0 : 1.0);
    p.setClipPath(clip);

    // Photo area
    const QColor accent = productAccent(product);
    const QRect photo(card.left(), card.top(), card.width(), kPhotoHeight);
    p.fillRect(photo, blend(accent, color(colors.surfaceMuted), 0.08));
    QImage image;
    // Asking for 16 pixels less each way leaves a margin of at least 8 around the picture. A
    // product without an image URL never reaches the cache.
    const auto outcome = product.imageUrl ? _images->load(*product.imageUrl, photo.size() - QSize(16, 16), &image)
                                          : ProductImageCache::Outcome::none;
    if (outcome == ProductImageCache::Outcome::image) {
        // The picture keeps its proportions and may be smaller than the photo area, so it is moved
        // until both centres meet.
        const QRect target(QPoint(0, 0), image.size());
        p.drawImage(target.translated(photo.center() - target.center()), image);
    } else {
        // The edit icon stands only for a service or untracked product that has no picture. A
        // picture that cannot be read shows the inventory icon in muted ink, whatever the product
        // is.
        const bool serviceLike = !product.isStockTracked || product.unitType == ProductUnitType::service;
        QColor glyph = accent;
        glyph.setAlphaF(0.72);
        if (outcome == ProductImageCache::Outcome::broken) glyph = color(colors.inkMuted);
        const AppIcon icon =
            outcome == ProductImageCache::Outcome::none && serviceLike ? AppIcon::edit : AppIcon::inventory;
        paintIcon(p, QRectF(photo.center().x() - 20, photo.center().y() - 16, 40, 40), icon, glyph);
    }

    const QFont chipFont = AppTypography::font(TextRole::labelSmall, 700);
    paintChip(p, stockChipRect(card).topLeft(), false, 104, state.statusLabel,
              StatusPalette::fromTheme(option.widget, state.statusTone), chipFont);
    // QRect::right() is the last pixel inside, while a right-aligned chip wants the x just past
    // it, hence the added 1. The chip then ends exactly where its click area ends.
    paintChip(p, categoryChipRect(card).topRight() + QPoint(1, 0), true, 100, model->categoryLabel(product),
              StatusPalette::fromTheme(option.widget, StatusTone::neutral), chipFont);

    // SKU tag
    const QFont skuFont = AppTypography::font(TextRole::labelSmall, 500);
    const QFontMetrics skuMetrics(skuFont);
    // The text is cut to 116 pixels and the tag adds 10, so the tag never passes 126; a shorter
    // SKU gets a narrower tag.
    const QString sku = skuMetrics.elidedText(qs(product.sku), Qt::ElideRight, 126 - 10);
    const QRect skuRect(card.left() + 8, photo.bottom() - 24, std::min(126, skuMetrics.horizontalAdvance(sku) + 10),
                        18);
    QColor tag = color(colors.surfaceElevated);
    tag.setAlphaF(0.9);
    paintBox(p, skuRect, tag, Qt::transparent, 6);
    p.setFont(skuFont);
    p.setPen(color(colors.inkSoft));
    p.drawText(skuRect, Qt::AlignCenter, sku);

    // Price row
    const QRect price(card.left(), photo.bottom() + 1, card.width(), card.bottom() - photo.bottom());
    QColor action = color(state.canAdd ? colors.info : colors.inkMuted);
    // Only a card that can be added reacts to the pointer.
    if (hovered && state.canAdd) action = action.darker(110);
    p.fillRect(price, action);
    // Chosen after the hover darkening, so the text colour is matched to the fill really painted.
    const QColor onAction = readableTextOn(action, colors);
    const QRect button = addButtonRect(card);
    const QRect text = textRect(option.rect);
    p.setPen(onAction);
    const QFont nameFont = AppTypography::font(TextRole::labelLarge, 700);
    p.setFont(nameFont);
    // The name takes the upper half of the text area and is cut if too long; the price takes the
    // lower half and gets a smaller font instead.
    p.drawText(QRect(text.left(), text.top(), text.width(), text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(nameFont).elidedText(qs(product.name), Qt::ElideRight, text.width()));
    const QString priceText = ghs(product.unitPrice);
    p.setFont(priceFont(priceText, text.width()));
    p.drawText(QRect(text.left(), text.center().y(), text.width(), text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
               priceText);
    QColor buttonFill = onAction;
    buttonFill.setAlphaF(0.18);
    paintBox(p, button, buttonFill, Qt::transparent, 8);
    paintIcon(p, QRectF(button).adjusted(5, 5, -5, -5), state.canAdd ? AppIcon::add : AppIcon::lock, onAction);
    // Drops the clip and the pen, font and hints, which would otherwise carry over to whatever the
    // view paints next.
    p.restore();
}

bool ProductCardDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    const auto* model = qobject_cast<const ProductGridModel*>(index.model());
    // Other help events and foreign models keep Qt's own handling; only tooltips differ by the
    // part under the pointer.
    if (!model || event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const Product product = model->productAt(index.row());
    const auto state = stateFor(model->inputs(), product);
    QString tip;
    switch (partAt(option.rect, event->pos())) {
        case Part::categoryChip:
            tip = "Filter by " + model->categoryLabel(product);
            break;
        case Part::addButton:
            tip = state.canAdd ? "Add to sale" : state.refusal;
            break;
        case Part::card:
            tip = state.canAdd ? state.info : state.refusal;
            break;
        case Part::none:
            break;
    }
    // Empty over the gap, or when the state has no text to give. Hiding removes a tip still
    // showing from another part.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    // Reports the event as handled, so the view does no further tooltip handling.
    return true;
}

// --- View -------------------------------------------------------------------------------------------------------

int ProductGridView::columnsFor(int width) { return std::clamp(width / kCellWidth, 1, 6); }

ProductGridView::ProductGridView(QWidget* parent) : QListView(parent) {
    // Left-to-right flow with wrapping turns the list into rows of cards. Uniform sizes let the
    // view measure one item for all, which holds because sizeHint does not depend on the index.
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    // Lays out 2000 items at a time and returns to the event loop in between, so a very long list
    // does not block the window.
    setLayoutMode(QListView::Batched);
    setBatchSize(2000);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // A bar that came and went would change the viewport width, and with it the columns and cell
    // width worked out in relayoutCells.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalScrollBar()->setSingleStep(24);
    viewport()->setAutoFillBackground(false);
}

// Splits the viewport width evenly among the columns. At 900 pixels, 900 / 172 gives 5 columns of
// 899 / 5 = 179 pixels, 895 in all.
void ProductGridView::relayoutCells() {
    const int width = viewport()->width();
    _columns = columnsFor(width);
    // The pixel held back keeps a full row narrower than the viewport, so the last card does not
    // wrap. The lower bound of 1 covers a viewport of zero width.
    const int cell = std::max(1, (width - 1) / _columns);
    const QSize grid(cell, kRowHeight + kGap);
    // Setting the grid size lays the list out again, so an unchanged size is skipped.
    if (gridSize() != grid) setGridSize(grid);
}

void ProductGridView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    relayoutCells();
}

void ProductGridView::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    QListView::mouseReleaseEvent(event);
    if (!index.isValid() || event->button() != Qt::LeftButton) return;
    // The release point alone picks the part. Whether the product can be added is not checked
    // here; the receiver of addRequested does that.
    switch (ProductCardDelegate::partAt(visualRect(index), event->position().toPoint())) {
        case ProductCardDelegate::Part::categoryChip:
            emit categoryRequested(index.row());
            break;
        case ProductCardDelegate::Part::card:
        case ProductCardDelegate::Part::addButton:
            emit addRequested(index.row());
            break;
        case ProductCardDelegate::Part::none:
            break;
    }
}

void ProductGridView::keyPressEvent(QKeyEvent* event) {
    const bool press = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    // Without a current card, or with a modifier held, the key goes to QListView like any other. A
    // handled key stops here, so the list does not act on it as well.
    if (press && event->modifiers() == Qt::NoModifier && currentIndex().isValid()) {
        emit addRequested(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(event);
}

// --- Grid -------------------------------------------------------------------------------------------------------

ProductGrid::ProductGrid(const QString& dataFolder, QWidget* parent) : QWidget(parent), _images(dataFolder) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* title = new ElidedLabel("Products", TextRole::titleMedium, this);
    _count = new StatusBadge("0 items", StatusTone::neutral, AppIcon::none, this);
    _filter = new StatusBadge({}, StatusTone::info, AppIcon::none, this);
    _ready = new StatusBadge({}, StatusTone::success, AppIcon::none, this);
    _unavailable = new StatusBadge({}, StatusTone::danger, AppIcon::none, this);
    header->addWidget(title);
    header->addWidget(_count);
    header->addWidget(_filter);
    header->addStretch(1);
    header->addWidget(_ready);
    header->addWidget(_unavailable);
    column->addLayout(header);

    _model = new ProductGridModel(this);
    _body = new QStackedWidget(this);
    _view = new ProductGridView(_body);
    _view->setObjectName("sell-product-grid");
    _view->setModel(_model);
    // The delegate only borrows the image cache, which this grid owns; the view is the delegate's
    // parent.
    _view->setItemDelegate(new ProductCardDelegate(&_images, _view));
    _view->setAccessibleName("Products");
    _empty = new EmptyStateView(AppIcon::search, "No products found", "Search again or choose another category.", false,
                                _body);
    _body->addWidget(_view);
    _body->addWidget(_empty);
    column->addWidget(_body, 1);

    // Mouse and keyboard both end here. The row is checked against the present model and inputs,
    // because the view sends it for locked cards too.
    connect(_view, &ProductGridView::addRequested, this, [this](int row) {
        if (row < 0 || row >= _model->rowCount() ||
            !_model->data(_model->index(row), ProductGridModel::CanAddRole).toBool())
            return;
        // Hands over a Product built for this call, and does nothing if no callback was set.
        if (onAdd) onAdd(_model->productAt(row));
    });
    // Needs no CanAddRole check: filtering by category also works from a card that cannot be
    // added.
    connect(_view, &ProductGridView::categoryRequested, this, [this](int row) {
        if (row >= 0 && row < _model->rowCount() && onCategorySelected)
            onCategorySelected(_model->entryAt(row).categoryId);
    });
    // Brings the header and body in line with the empty model: no filter badge, no unavailable
    // badge, and the empty view in front.
    refreshHeader();
}

bool ProductGrid::updateSellable(const std::vector<CatalogueEntry>& snapshot, bool sameSnapshot, const DateTime& now,
                                 const std::optional<std::vector<int>>& changedInPlace) {
    // Expiry goes by calendar day: products sell alike all day.
    const std::int64_t day = product_rules::calendarDayNumber(now);
    // The short way needs all three: the same snapshot, a known list of changes and the same day.
    // Before the first call _sellableDay is empty and equals no day, so everything is counted.
    if (sameSnapshot && changedInPlace && _sellableDay == day) {
        for (const int position : *changedInPlace) {
            const auto at = static_cast<std::size_t>(position);
            const bool sellable = isSellableNow(snapshot[at], now);
            // The total moves only when a flag flips. Stock falling from 3 to 2 changes nothing;
            // falling to 0 on a tracked product takes 1 off.
            if (bool(_sellableAt[at]) == sellable) continue;
            _sellableAt[at] = sellable;
            _sellableInSnapshot += sellable ? 1 : -1;
        }
        return false;
    }
    // assign also resizes the flags to the snapshot, so every valid position has one.
    _sellableAt.assign(snapshot.size(), 0);
    _sellableInSnapshot = 0;
    for (std::size_t at = 0; at < snapshot.size(); ++at) {
        if (!isSellableNow(snapshot[at], now)) continue;
        _sellableAt[at] = 1;
        ++_sellableInSnapshot;
    }
    _sellableDay = day;
    return true;
}

int ProductGrid::sellableAmong(const std::vector<int>& positions) const {
    // Every product (the positions are distinct): the snapshot's count is the count.
    if (positions.size() == _sellableAt.size()) return _sellableInSnapshot;
    int count = 0;
    // Flags are 0 or 1, so their sum is the count.
    for (const int position : positions) count += _sellableAt[static_cast<std::size_t>(position)];
    return count;
}

void ProductGrid::setContent(std::shared_ptr<const std::vector<CatalogueEntry>> snapshot, std::vector<int> positions,
                             ProductGridInputs inputs, bool resetScroll,
                             const std::optional<std::vector<int>>& changedInPlace) {
    // Read before the model reset, which can move the scroll bar.
    const int scroll = _view->verticalScrollBar()->value();
    // Must come before the moves below: it compares with the snapshot the model still holds and
    // reads inputs.now. The flags must also be current before sellableAmong adds them up.
    updateSellable(*snapshot, snapshot == _model->snapshot(), inputs.now, changedInPlace);
    _sellable = sellableAmong(positions);
    _model->setInputs(std::move(inputs));
    _model->setProducts(std::move(snapshot), std::move(positions));
    if (resetScroll)
        _view->scrollToTop();
    else
        _view->verticalScrollBar()->setValue(scroll);
    refreshHeader();
}

void ProductGrid::setInputs(ProductGridInputs inputs) {
    _model->setInputs(std::move(inputs));
    refreshHeader();
}

// `positions` may include products that the filter hides. Those still update the flags and the
// snapshot's total, but only the shown ones may change _sellable.
void ProductGrid::updateProducts(const std::vector<int>& positions, ProductGridInputs inputs) {
    _model->setInputs(std::move(inputs));
    std::vector<int> shown;
    for (const int row : _model->rowsAt(positions)) shown.push_back(_model->positions()[static_cast<std::size_t>(row)]);
    // Taken from the old flags, before updateSellable overwrites them. If 3 shown products had 2
    // sellable and now have 1, _sellable changes by 1 - 2 = -1.
    const int before = sellableAmong(shown);
    if (updateSellable(*_model->snapshot(), true, _model->inputs().now, positions))
        _sellable = sellableAmong(_model->positions());  // a new day: every product counted again
    else
        _sellable += sellableAmong(shown) - before;
    refreshHeader();
}

// Swaps the text of the empty view; refreshHeader then reads _loading for the count badge and the
// accessible name.
void ProductGrid::setLoading(bool loading) {
    if (_loading == loading) return;
    _loading = loading;
    if (loading) {
        _empty->setContent(AppIcon::search, "Loading products", "Search results show once every product is read.");
    } else {
        _empty->setContent(AppIcon::search, "No products found", "Search again or choose another category.");
    }
    _empty->setBusy(loading);
    refreshHeader();
}

QString ProductGrid::headerCountText() const { return _count->label(); }

QStringList ProductGrid::statChipTexts() const {
    QStringList texts{_ready->label()};
    // isVisibleTo asks whether the badge would show if the grid did, so the answer is right even
    // while the grid itself is hidden.
    if (_unavailable->isVisibleTo(this)) texts << _unavailable->label();
    return texts;
}

bool ProductGrid::isShowingEmptyState() const { return _body->currentWidget() == _empty; }

// Counts no products itself, so the model and _sellable must be current before the call. With 40
// rows and 34 sellable it shows "34 ready" and "6 unavailable".
void ProductGrid::refreshHeader() {
    const int total = _model->rowCount();
    const int unavailable = total - _sellable;
    _count->setLabel(_loading ? QString("Loading products") : counted(total, "item"));
    const auto& inputs = _model->inputs();
    const QString filter = inputs.selectedCategoryLabel.value_or(QString()).trimmed();
    _filter->setLabel(filter);
    _filter->setVisible(!filter.isEmpty());
    // A blocking reason replaces the ready count on the badge, while the unavailable count and the
    // accessible name keep their numbers.
    if (!inputs.blockedReason.trimmed().isEmpty()) {
        _ready->setLabel("Selling paused");
        _ready->setTone(StatusTone::danger);
    } else {
        _ready->setLabel(QString::number(_sellable) + " ready");
        _ready->setTone(StatusTone::success);
    }
    _unavailable->setLabel(QString::number(unavailable) + " unavailable");
    _unavailable->setVisible(unavailable > 0);
    // The cast gives both branches a common type, as the two view classes do not convert to each
    // other.
    _body->setCurrentWidget(total == 0 ? static_cast<QWidget*>(_empty) : _view);
    setAccessibleName("Products. " + QString::number(_sellable) + " ready. " + QString::number(unavailable) +
                      " unavailable. " + QString::number(total) + (_loading ? " shown, more loading." : " total."));
}

}  // namespace pos
