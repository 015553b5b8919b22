/*
 * Shows one product in a side panel: its photo, badges, facts, stock actions and recent movements,
 * or a placeholder when none is selected. Input arrives through setInput, which either leaves the
 * widgets alone, writes new texts into them with fill, or replaces them with rebuild. Both rebuild
 * and fill draw on the same helper lists, and match text to widget by position, so those lists
 * must keep a fixed length and order. The chosen movement type and the open state of the details
 * live in the panel, not in the widgets, and so outlast a rebuild.
 */
#include "features/stock/page/stock_detail_panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <map>
#include <set>
#include <tuple>

#include "core_domain/value_objects/money.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/adaptive_row_layout.h"
#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/foundation/painting.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/product_images/product_image_cache.h"
#include "features/stock/page/stock_rules.h"

namespace pos {

namespace {

// The fill is passed as a pointer to a member and read from the widget's colours inside the
// lambda, so no fixed colour is stored when the box is made. The box has no parent yet; the
// caller's layout gives it one.
SurfaceBox* box(QRgb AppSemanticColors::*fill, int radius = 10) {
    return new SurfaceBox([fill, radius](const QWidget* self) {
        const AppSemanticColors& c = appColors(self);
        return BoxStyle{.fill = color(c.*fill), .border = color(c.stroke), .radius = qreal(radius)};
    });
}

IconTile::LookSource mutedTile() {
    return [](const QWidget* self) {
        const AppSemanticColors& c = appColors(self);
        return IconTile::Look{color(c.surfaceMuted), color(c.stroke), color(c.inkSoft)};
    };
}

}  // namespace

// A photo tile of a product: the trusted photo, a broken-image mark, or the inventory icon.
class PhotoTile : public QWidget {
public:
    // The image is loaded here and nowhere else, so a tile cannot follow a changed image address;
    // the panel has to build a new one. Without an address the outcome stays none.
    PhotoTile(ProductImageCache& images, const Product& product, QWidget* parent = nullptr) : QWidget(parent) {
        setFixedSize(56, 56);
        if (product.imageUrl) _outcome = images.load(*product.imageUrl, QSize(54, 54), &_image);
    }
    ProductImageCache::Outcome outcome() const { return _outcome; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppSemanticColors& c = appColors(this);
        paintBox(p, QRectF(rect()), color(c.surfaceMuted), color(c.stroke), 10);
        if (_outcome == ProductImageCache::Outcome::image) {
            // Keeps the photo's proportions inside a 52 pixel square. A 54 by 27 image becomes 52
            // by 26 and is drawn from (1, 14), since the integer centre of the 56 pixel tile is
            // (27, 27).
            const QSize size = _image.size().scaled(QSize(52, 52), Qt::KeepAspectRatio);
            p.drawImage(QRect(rect().center() - QPoint(size.width() / 2, size.height() / 2), size), _image);
            return;
        }
        // Reached for the outcomes without a picture. Taking 16 pixels off each side of the 56
        // pixel tile leaves a 24 pixel icon in the middle.
        paintIcon(p, QRectF(rect()).adjusted(16, 16, -16, -16),
                  _outcome == ProductImageCache::Outcome::broken ? AppIcon::error : AppIcon::inventory,
                  color(c.inkSoft));
    }

private:
    QImage _image;
    ProductImageCache::Outcome _outcome = ProductImageCache::Outcome::none;
};

namespace {

// A weight of 0 keeps the weight the role comes with; another value sets the role again together
// with that weight.
ElidedLabel* label(const QString& text, TextRole role, int weight = 0, int lines = 1) {
    auto* l = new ElidedLabel(text, role);
    if (weight) l->setRole(role, weight);
    l->setMaxLines(lines);
    return l;
}

// The panel's badges in order: two of identity, five of state, three in the details' summary.
constexpr std::size_t kIdentityBadges = 2;
constexpr std::size_t kStateBadges = 5;

// Returns ten entries: rebuild puts 0 and 1 beside the name, 2 to 6 in the state row and 7 to 9 in
// the summary. An entry inserted early pushes the later ones into other groups unless the two
// counts above change with it. The product must be set, as it is dereferenced at once.
std::vector<std::pair<QString, StatusTone>> badgeValues(const StockDetailInput& input, bool hasPhoto) {
    const Product& product = *input.product;
    // A barcode of nothing but spaces counts as no barcode.
    const bool scannable = !qs(product.barcode.value_or("")).trimmed().isEmpty();
    const int changes = static_cast<int>(input.movements.size());
    // Empty stock is tested before low stock, so a stock of 0 or less is shown as danger whatever
    // isLowStock() answers.
    const StatusTone stockTone = product.stockOnHand <= 0 ? StatusTone::danger
                                 : product.isLowStock()   ? StatusTone::warning
                                                          : StatusTone::success;
    return {{scannable ? QStringLiteral("Scan ready") : QStringLiteral("No scan code"),
             scannable ? StatusTone::success : StatusTone::neutral},
            {QStringLiteral("%1 changes").arg(changes), changes > 0 ? StatusTone::info : StatusTone::neutral},
            {QStringLiteral("Stock %1").arg(product.stockOnHand), stockTone},
            {QStringLiteral("Reorder at %1").arg(product.reorderLevel), StatusTone::neutral},
            {product.isAvailable ? QStringLiteral("Selling") : QStringLiteral("Not selling"),
             product.isAvailable ? StatusTone::success : StatusTone::danger},
            {hasPhoto ? QStringLiteral("Photo ready") : QStringLiteral("Needs photo"),
             hasPhoto ? StatusTone::success : StatusTone::warning},
            {stock::expiryStatusLabel(product.expiryDate, input.now, input.expiryWarningDays),
             stock::expiryStatusTone(product.expiryDate, input.now, input.expiryWarningDays)},
            {qs(money::formatGhs(product.unitPrice)), StatusTone::info},
            {stock::marginText(product), StatusTone::neutral},
            {product.updatedAt ? stock::stockDateText(product.updatedAt->toLocal()) : QStringLiteral("Updated later"),
             StatusTone::neutral}};
}

// The labels must not depend on the product: fill updates the value text of a tile but not its
// visible label, so a label that varied would go stale there.
std::vector<std::pair<QString, QString>> factValues(const Product& product) {
    return {{QStringLiteral("Price"), qs(money::formatGhs(product.unitPrice))},
            {QStringLiteral("Cost"), qs(money::formatGhs(product.costPrice))},
            {QStringLiteral("Profit"), stock::profitText(product)},
            {QStringLiteral("Expiry date"), product.expiryDate ? stock::stockDateText(product.expiryDate->toLocal())
                                                               : QStringLiteral("No expiry date set")},
            {QStringLiteral("Updated"), product.updatedAt ? stock::stockDateText(product.updatedAt->toLocal())
                                                          : QStringLiteral("Not recorded yet")}};
}

QString identityLine(const StockDetailInput& input) {
    return input.categoryLabel + QStringLiteral(" - ") + qs(input.product->sku);
}

// Reduces the movements to their distinct types, without order or number: ten sales and one
// restock give two types. That is what decides which options the activity filter needs.
std::set<StockMovementType> typesOf(const std::vector<StockMovement>& movements) {
    std::set<StockMovementType> types;
    for (const StockMovement& movement : movements) types.insert(movement.type);
    return types;
}

}  // namespace

// The stack and the placeholder page must exist before the call to rebuild at the end. With the
// input still empty, that call stops at the placeholder, which then stays in the stack for later
// use.
StockDetailPanel::StockDetailPanel(ProductImageCache& images, QWidget* parent) : QWidget(parent), _images(images) {
    setObjectName(QStringLiteral("stock-detail-panel"));
    setAccessibleName(QStringLiteral("Item details"));
    auto* frame = box(&AppSemanticColors::surfaceCard, 12);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    _stack = new QStackedLayout(frame);
    _none = new QWidget;
    _none->setObjectName(QStringLiteral("stock-detail-none"));
    auto* none = new QVBoxLayout(_none);
    none->addStretch(1);
    auto* tile = new IconTile(AppIcon::info, 48, 12, 24, mutedTile());
    none->addWidget(tile, 0, Qt::AlignHCenter);
    auto* title = label(QStringLiteral("Select a product row"), TextRole::titleSmall, 700);
    title->setAlignment(Qt::AlignCenter);
    none->addWidget(title);
    auto* hint = label(QStringLiteral("Item details will show here."), TextRole::bodySmall);
    hint->setAlignment(Qt::AlignCenter);
    hint->setColorToken(&AppSemanticColors::inkSoft);
    none->addWidget(hint);
    none->addStretch(1);
    _stack->addWidget(_none);
    rebuild();
}

namespace {

// Whether a panel built from `a` shows what one built from `b` would: the time counts only by its calendar day.
bool showsTheSame(const StockDetailInput& a, const StockDetailInput& b) {
    // In this panel the current time feeds just the expiry badge. Two inputs from 09:00 and 17:00
    // of one date therefore count as equal, while the next date does not.
    const auto day = [](const DateTime& time) {
        const DateTime::Fields f = time.fields();
        return std::tuple(f.year, f.month, f.day);
    };
    // Whatever the panel draws from has to be compared here; a value left out could change alone
    // and the old text would stay on show.
    return a.product == b.product && a.categoryLabel == b.categoryLabel && a.movements == b.movements &&
           a.receiptLabels == b.receiptLabels && a.canManageStock == b.canManageStock &&
           a.expiryWarningDays == b.expiryWarningDays && day(a.now) == day(b.now);
}

}  // namespace

// Picks the cheapest update that gives the right picture. The comparisons with the old input have
// to come before it is overwritten.
void StockDetailPanel::setInput(StockDetailInput input) {
    // A notification that changed none of it (a scan, a sync pass that wrote nothing) keeps the panel as built:
    // building it again was most of the page's redraw.
    if (showsTheSame(_input, input)) {
        // Stored although nothing is redrawn, so _input carries the latest time.
        _input = std::move(input);
        return;
    }
    // No selection gives an empty id, which differs from a product's id. Going from a product to
    // none and back to it therefore clears the filter too.
    const std::optional<std::string> id = input.product ? std::optional(input.product->id) : std::nullopt;
    // Another product starts its activity at All: its entries may lack the chosen type.
    if (id != _shownId) _typeFilter.reset();
    _shownId = id;
    // The same product with new figures (a sale's stock, a new movement) has its texts set in the parts built:
    // building them again and drawing them all was most of a notification's step.
    const bool keepParts = keepsItsParts(input);
    // Must be worked out before the move below, after which _input holds the new values and there
    // is nothing left to compare.
    const bool sameActivity = _input.movements == input.movements && _input.receiptLabels == input.receiptLabels;
    _input = std::move(input);
    if (!keepParts) {
        // This fills the activity list as well, so the steps below are not needed after it.
        rebuild();
        return;
    }
    fill();
    // The entries depend on the movements, the receipt labels and the filter alone. A new price or
    // name thus leaves their widgets untouched.
    if (!sameActivity) refillActivity();
}

// Each condition guards something fixed when the parts are built: the id held by the button
// handlers, the image loaded by the photo tile, the presence of the buttons and the options of the
// filter. Another sale for a product that has sales keeps the parts; its first movement of a new
// type does not.
bool StockDetailPanel::keepsItsParts(const StockDetailInput& next) const {
    return _detail && _input.product && next.product && _input.product->id == next.product->id &&
           _input.product->imageUrl == next.product->imageUrl && _input.canManageStock == next.canManageStock &&
           typesOf(_input.movements) == typesOf(next.movements);
}

// Needs the parts of a built product page, which keepsItsParts has checked, and the new input
// already in _input.
void StockDetailPanel::fill() {
    // The existing tile's outcome still holds, because parts are kept only while the image address
    // is the same.
    const auto badges = badgeValues(_input, _photo->outcome() != ProductImageCache::Outcome::none);
    for (std::size_t i = 0; i < badges.size(); ++i) {
        _badges[i]->setLabel(badges[i].first);
        _badges[i]->setTone(badges[i].second);
    }
    const auto facts = factValues(*_input.product);
    for (std::size_t i = 0; i < facts.size(); ++i) {
        // The accessible name repeats label and value in one string, and factTexts reads it back,
        // so it has to change together with the visible value.
        _facts[i]->setAccessibleName(facts[i].first + QStringLiteral(": ") + facts[i].second);
        _factValues[i]->setText(facts[i].second);
    }
    _name->setText(qs(_input.product->name));
    _line->setText(identityLine(_input));
}

bool StockDetailPanel::showsNoSelection() const { return _stack->currentWidget() == _none; }

// Without a product there is no grid or button, and just the flag changes; rebuild applies it to
// the next product shown.
void StockDetailPanel::setDetailsOpen(bool open) {
    _detailsOpen = open;
    if (_grid) _grid->setVisible(open);
    if (_toggle) setThemedIcon(_toggle, open ? AppIcon::chevronLeft : AppIcon::chevronRight, 16, &AppSemanticColors::inkSoft);
}

QStringList StockDetailPanel::badgeTexts() const {
    QStringList texts;
    for (const StatusBadge* badge : _badges) texts << badge->label();
    return texts;
}

QStringList StockDetailPanel::factTexts() const {
    QStringList texts;
    for (const QWidget* fact : _facts) texts << fact->accessibleName();
    return texts;
}

// Gives the entries that passed the filter, in the order shown. The line for an empty list is not
// an entry, so the result is then empty.
QStringList StockDetailPanel::activityTitles() const {
    QStringList titles;
    for (const auto& [title, line] : _entries) titles << title;
    return titles;
}

QStringList StockDetailPanel::activityLines() const {
    QStringList lines;
    for (const auto& [title, line] : _entries) lines << line;
    return lines;
}

// Drops the old product page and, if a product is set, builds a new one from _input. Members for
// optional parts stay null when the part is not built: the buttons without stock rights, the
// filter without movements.
void StockDetailPanel::rebuild() {
    if (_detail) {
        _stack->removeWidget(_detail);
        // Deletion waits for the event loop, so if a click on one of the page's buttons leads
        // here, that button still exists while its handler finishes.
        _detail->deleteLater();
        _detail = nullptr;
    }
    // The widget pointers from here on lead into the page being deleted and must not outlive it.
    // The badge list also has to be empty because its size serves as the index of the next badge.
    _badges.clear();
    _facts.clear();
    _factValues.clear();
    _entries.clear();
    _photo = nullptr;
    _name = _line = nullptr;
    _filter = nullptr;
    _restock = _edit = _toggle = nullptr;
    _grid = nullptr;
    _activity = nullptr;
    _activityList = nullptr;
    if (!_input.product) {
        _stack->setCurrentWidget(_none);
        return;
    }
    const Product& product = *_input.product;
    // Made in their place, so they are styled once.
    auto* scroll = new QScrollArea(_stack->parentWidget());
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The content is resized to the viewport, so the badge and fact rows are meant to fit its
    // width and scrolling is vertical.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll->viewport());
    content->setObjectName(QStringLiteral("stock-detail-content"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    scroll->setWidget(content);
    _detail = scroll;

    // Identity.
    auto* identity = box(&AppSemanticColors::surfaceMuted);
    auto* identityRow = new QHBoxLayout(identity);
    identityRow->setContentsMargins(10, 10, 10, 10);
    identityRow->setSpacing(10);
    // Made before the badge texts, since one of them depends on whether a photo was found.
    _photo = new PhotoTile(_images, product);
    identityRow->addWidget(_photo, 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(4);
    _name = label(qs(product.name), TextRole::titleSmall, 700, 2);
    _name->setObjectName(QStringLiteral("stock-detail-name"));
    words->addWidget(_name);
    _line = label(identityLine(_input), TextRole::bodySmall);
    _line->setColorToken(&AppSemanticColors::inkSoft);
    words->addWidget(_line);
    auto* identityBadges = new QWidget;
    auto* identityFlow = new EndFlowLayout(6, identityBadges);
    identityFlow->setStartAligned(true);
    identityFlow->setContentsMargins(0, 0, 0, 0);
    const auto badges = badgeValues(_input, _photo->outcome() != ProductImageCache::Outcome::none);
    // Continues through the list where the last call stopped, using the number of badges made so
    // far as the index. The count is unsigned, but it is tested before it is lowered, so 0 ends
    // the loop.
    const auto addBadges = [&](EndFlowLayout* flow, std::size_t count) {
        while (count-- > 0) {
            const auto& [text, tone] = badges[_badges.size()];
            auto* badge = new StatusBadge(text, tone);
            flow->addWidget(badge);
            _badges.push_back(badge);
        }
    };
    addBadges(identityFlow, kIdentityBadges);
    words->addWidget(identityBadges);
    identityRow->addLayout(words, 1);
    layout->addWidget(identity);

    // State badges.
    auto* states = new QWidget;
    auto* stateFlow = new EndFlowLayout(6, states);
    stateFlow->setStartAligned(true);
    stateFlow->setContentsMargins(0, 0, 0, 0);
    addBadges(stateFlow, kStateBadges);
    layout->addWidget(states);

    // Item details, collapsed at first.
    auto* details = box(&AppSemanticColors::surfaceMuted);
    auto* detailsColumn = new QVBoxLayout(details);
    detailsColumn->setContentsMargins(10, 8, 10, 8);
    detailsColumn->setSpacing(6);
    _toggle = new QPushButton(QStringLiteral("Item details"));
    _toggle->setObjectName(QStringLiteral("stock-detail-toggle"));
    _toggle->setAccessibleName(QStringLiteral("Item details"));
    _toggle->setCheckable(true);
    _toggle->setFlat(true);
    _toggle->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; font-weight: 700; }"));
    detailsColumn->addWidget(_toggle);
    auto* summary = new QWidget;
    auto* summaryFlow = new EndFlowLayout(6, summary);
    summaryFlow->setStartAligned(true);
    summaryFlow->setContentsMargins(0, 0, 0, 0);
    // Takes whatever is left: with seven of ten badges placed, this asks for three.
    addBadges(summaryFlow, badges.size() - _badges.size());
    detailsColumn->addWidget(summary);
    _grid = new QWidget;
    _grid->setObjectName(QStringLiteral("stock-detail-facts"));
    auto* gridFlow = new EndFlowLayout(6, _grid);
    gridFlow->setStartAligned(true);
    gridFlow->setContentsMargins(0, 0, 0, 0);
    for (const auto& [factLabel, value] : factValues(product)) {
        auto* tile = box(&AppSemanticColors::surfaceCard, 8);
        // Tiles line up at their least width; a longer figure (a profit with its margin) widens its own tile.
        tile->setMinimumWidth(142);
        tile->setAccessibleName(factLabel + QStringLiteral(": ") + value);
        auto* column = new QVBoxLayout(tile);
        column->setContentsMargins(8, 6, 8, 6);
        column->setSpacing(2);
        auto* small = label(factLabel, TextRole::labelSmall);
        small->setColorToken(&AppSemanticColors::inkSoft);
        column->addWidget(small);
        auto* shown = label(value, TextRole::bodySmall, 700);
        column->addWidget(shown);
        gridFlow->addWidget(tile);
        // Tile and value label are added in the same turn, so one index finds both in fill.
        _facts.push_back(tile);
        _factValues.push_back(shown);
    }
    detailsColumn->addWidget(_grid);
    // Set before the signal is connected, so restoring the state does not call the handler. A new
    // button is unchecked, and setting it to false would emit nothing anyway; hence the direct
    // call below, which sets the grid and the arrow in both cases.
    _toggle->setChecked(_detailsOpen);
    connect(_toggle, &QPushButton::toggled, this, &StockDetailPanel::setDetailsOpen);
    setDetailsOpen(_detailsOpen);
    layout->addWidget(details);

    // The stock actions.
    if (_input.canManageStock) {
        auto* actions = new QHBoxLayout;
        actions->setSpacing(8);
        _restock = new QPushButton(QStringLiteral("Update stock"));
        _restock->setObjectName(QStringLiteral("stock-detail-restock"));
        setButtonVariant(_restock, ButtonVariant::outlined);
        setThemedIcon(_restock, AppIcon::tune, 18, &AppSemanticColors::primary);
        _edit = new QPushButton(QStringLiteral("Edit item"));
        _edit->setObjectName(QStringLiteral("stock-detail-edit"));
        setButtonVariant(_edit, ButtonVariant::filled);
        setThemedIcon(_edit, AppIcon::edit, 18, onPrimary);
        for (QPushButton* button : {_restock, _edit}) button->setMinimumHeight(38);
        actions->addWidget(_restock, 1);
        actions->addWidget(_edit, 1);
        // The handlers hold their own copy of the id, as `product` refers into _input, which later
        // inputs overwrite. The copy stays right because a different id forces a rebuild.
        const QString id = qs(product.id);
        connect(_restock, &QPushButton::clicked, this, [this, id] { emit restockRequested(id); });
        connect(_edit, &QPushButton::clicked, this, [this, id] { emit editRequested(id); });
        layout->addLayout(actions);
    }

    // Item activity.
    auto* heading = new QHBoxLayout;
    auto* headingTile = new IconTile(AppIcon::chart, 28, 8, 16, mutedTile());
    heading->addWidget(headingTile);
    heading->addWidget(label(QStringLiteral("Item activity"), TextRole::titleSmall, 700), 1);
    if (!_input.movements.empty()) {
        _filter = new QComboBox;
        _filter->setObjectName(QStringLiteral("stock-activity-filter"));
        _filter->setAccessibleName(QStringLiteral("Show"));
        _filter->setToolTip(QStringLiteral("Show"));
        _filter->setFixedSize(150, 32);
        // The value -1 marks the choice without a filter. The handler below takes a negative
        // number as that choice, so no movement type may have a negative value.
        _filter->addItem(QStringLiteral("All"), -1);
        // The map removes repeats and sorts by label: five movements of two types give two
        // options, in the order of their labels.
        std::map<QString, int> types;
        for (const StockMovement& movement : _input.movements)
            types.emplace(stock::movementTypeLabel(movement.type), static_cast<int>(movement.type));
        for (const auto& [typeLabel, type] : types) _filter->addItem(typeLabel, type);
        // Brings back the choice made before the rebuild. If the product no longer has a movement
        // of that type, findData gives -1 and the list falls back to All.
        if (_typeFilter) {
            const int at = _filter->findData(static_cast<int>(*_typeFilter));
            if (at >= 0) _filter->setCurrentIndex(at); else _typeFilter.reset();
        }
        // Connected after the choice is restored: a change signalled earlier would run
        // refillActivity while _activity is still null.
        connect(_filter, &QComboBox::currentIndexChanged, this, [this](int index) {
            const int type = _filter->itemData(index).toInt();
            _typeFilter = type < 0 ? std::nullopt : std::optional(static_cast<StockMovementType>(type));
            // Replaces just the entries, not the page, so the combo box that sent the signal stays
            // in place.
            refillActivity();
        });
        heading->addWidget(_filter);
    }
    layout->addLayout(heading);
    _activityList = new QWidget;
    _activityList->setObjectName(QStringLiteral("stock-activity-list"));
    _activity = new QVBoxLayout(_activityList);
    _activity->setContentsMargins(0, 0, 0, 0);
    _activity->setSpacing(6);
    layout->addWidget(_activityList);
    layout->addStretch(1);
    // Needs the list's layout from above and the filter already settled.
    refillActivity();
    _stack->addWidget(_detail);
    // Adding a page does not switch to it, as the placeholder is already in the stack.
    _stack->setCurrentWidget(_detail);
}

// Makes the entries anew from _input and the filter, in the order of the movements. It needs
// _activity, so it may run only while a product page is built.
void StockDetailPanel::refillActivity() {
    _entries.clear();
    // A layout item does not own its widget, so the two are disposed of separately. takeAt gives
    // null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = _activity->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    for (const StockMovement& movement : _input.movements) {
        if (_typeFilter && movement.type != *_typeFilter) continue;
        const QString title = stock::movementTitle(movement);
        // Stays empty when the movement belongs to no sale or the sale has no label in the input;
        // the source label is then made without a receipt.
        std::optional<QString> receipt;
        if (movement.saleId) {
            if (const auto it = _input.receiptLabels.find(*movement.saleId); it != _input.receiptLabels.end()) {
                receipt = it->second;
            }
        }
        const QString second = stock::movementSourceLabel(movement, receipt) + QStringLiteral(" - ") +
                               stock::movementTimeText(movement.occurredAt.toLocal());
        auto* entry = box(&AppSemanticColors::surfaceCard, 8);
        entry->setAccessibleName(title + QStringLiteral(", ") + second);
        auto* row = new QHBoxLayout(entry);
        row->setContentsMargins(8, 6, 8, 6);
        // A change of -3 gets the remove icon in the warning tone; +12 gets the add icon in the
        // success tone, and so does 0.
        const bool out = movement.quantityDelta < 0;
        auto* icon = new IconTile(out ? AppIcon::removeCircle : AppIcon::addCircle, 24, 12, 18,
                                  [out](const QWidget* self) {
                                      const StatusPalette palette =
                                          StatusPalette::fromTheme(self, out ? StatusTone::warning : StatusTone::success);
                                      return IconTile::Look{Qt::transparent, Qt::transparent, color(palette.foreground)};
                                  });
        row->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(label(title, TextRole::bodyMedium, 700));
        auto* small = label(second, TextRole::bodySmall);
        small->setColorToken(&AppSemanticColors::inkSoft);
        texts->addWidget(small);
        row->addLayout(texts, 1);
        _activity->addWidget(entry);
        // Keeps the very strings shown, so activityTitles and activityLines need not read the
        // widgets.
        _entries.emplace_back(title, second);
    }
    // The filter offers only types found among the movements, so this line appears for a product
    // that has no movements at all.
    if (_entries.empty()) {
        auto* empty = label(QStringLiteral("No item activity yet."), TextRole::bodySmall);
        empty->setObjectName(QStringLiteral("stock-activity-empty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setColorToken(&AppSemanticColors::inkSoft);
        _activity->addWidget(empty);
    }
}

}  // namespace pos
