/*
 * Draws one basket line and turns clicks and keys on it into callbacks. The constructor builds the
 * whole row from the inputs, and the text methods derive its wording from the same inputs, so a
 * tile shows one fixed state and a changed line needs a new tile. It changes no basket data
 * itself: the stepper, the menu and the tile's own mouse and key handlers call the public
 * callbacks when these are set. Busy checkout, a blocked reason and the stock limit decide which
 * controls are enabled.
 */
#include "features/sell/basket/cart_line_tile.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "design_system/components/status_badge.h"
#include "design_system/foundation/accessibility.h"
#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/painting.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/product_images/product_image_cache.h"
#include "features/sell/sell_text.h"

namespace pos {
namespace {

// A service counts as untracked even when its stock flag is set. The stock limit, the unit wording
// and the increase tip all rest on this test.
bool stockTracked(const Product& product) {
    return product.isStockTracked && product.unitType != ProductUnitType::service;
}

// The tip doubles as the accessible name, because the button shows only an icon. A caller whose
// tip is not a fit name has to set the name afterwards.
QToolButton* smallButton(AppIcon icon, const QString& tip) {
    auto* b = new QToolButton;
    setThemedIcon(b, icon, 16, &AppSemanticColors::ink);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setAutoRaise(true);
    b->setFixedSize(24, 28);
    return b;
}

// The line's second row, "2 Unit • GHS 2.50 each": the unit price is drawn whole and the quantity part shows
// when it fits whole (the stepper beside shows the quantity anyway; a cut "2 U…" says nothing). Only when the
// price alone does not fit does it drop "each", and then it is cut.
class LineMeta : public QWidget {
public:
    // The labels are plain children without a layout; resizeEvent() places them and decides what
    // is shown.
    LineMeta(const QString& quantity, const QString& price, const QString& shortPrice, const QString& id)
        : _price(price), _shortPrice(shortPrice) {
        _quantity = new ElidedLabel(quantity, TextRole::bodySmall, this);
        _quantity->setObjectName("cart-line-meta-" + id);
        _priceLabel = new ElidedLabel(price, TextRole::bodySmall, this);
        _priceLabel->setObjectName("cart-line-unit-price-" + id);
        for (ElidedLabel* label : {_quantity, _priceLabel}) label->setColorToken(&AppSemanticColors::inkSoft);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        return {_quantity->sizeHint().width() + kGap + _priceLabel->sizeHint().width(), _quantity->sizeHint().height()};
    }
    // Leaves the quantity out, so a layout may squeeze the row down to the price's own minimum
    // width. The quantity is then hidden by resizeEvent().
    QSize minimumSizeHint() const override { return {_priceLabel->minimumSizeHint().width(), sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int h = height();
        // Puts the full price back before measuring. Otherwise a row that was once narrow would
        // keep the short price after it grows again.
        _priceLabel->setText(_price);
        if (_priceLabel->sizeHint().width() > width()) _priceLabel->setText(_shortPrice);
        const int priceWidth = std::min(_priceLabel->sizeHint().width(), width());
        const int quantityWidth = _quantity->sizeHint().width();
        // At a width of 120 with a price 80 wide, 36 is left after the gap: a quantity 36 wide is
        // shown, one 37 wide is hidden and the price moves to the left edge.
        const bool quantityShown = quantityWidth <= width() - priceWidth - kGap;
        _quantity->setVisible(quantityShown);
        _quantity->setGeometry(0, 0, quantityWidth, h);
        _priceLabel->setGeometry(quantityShown ? quantityWidth + kGap : 0, 0, priceWidth, h);
    }

private:
    static constexpr int kGap = 4;
    ElidedLabel* _quantity;
    ElidedLabel* _priceLabel;
    QString _price, _shortPrice;
};

// The square photo of a basket line: the product's own photo, a broken-image mark, or a placeholder box.
class Thumbnail : public QWidget {
public:
    // The photo is loaded once, here, and kept in _image, so painting does not go back to the
    // cache. A product without an image URL keeps the outcome none and gets the placeholder.
    Thumbnail(const Product& product, const QString& dataFolder, int size) {
        setFixedSize(size, size);
        if (product.imageUrl) {
            ProductImageCache cache(dataFolder);
            _outcome = cache.load(*product.imageUrl, QSize(size, size), &_image);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& colors = appColors(this);
        paintBox(p, rect(), color(colors.surfaceMuted), color(colors.stroke), 6);
        if (_outcome == ProductImageCache::Outcome::image) {
            // Centres the photo, which need not be square. In a 38 pixel box a 38 by 20 image has
            // its centre at (18, 9) against (18, 18), so it is moved down by 9.
            const QRect target(QPoint(0, 0), _image.size());
            p.drawImage(target.translated(rect().center() - target.center()), _image);
        } else {
            paintIcon(p, QRectF(rect()).adjusted(7, 7, -7, -7),
                      _outcome == ProductImageCache::Outcome::broken ? AppIcon::warning : AppIcon::inventory,
                      color(colors.inkMuted));
        }
    }

private:
    QImage _image;
    ProductImageCache::Outcome _outcome = ProductImageCache::Outcome::none;
};

}  // namespace

CartLineTile::CartLineTile(CartLineTileInputs inputs, QWidget* parent) : QWidget(parent), _inputs(std::move(inputs)) {
    const Product& product = _inputs.line.product;
    // A reason made of spaces counts as no reason, here as in hint().
    const bool blocked = !_inputs.blockedReason.trimmed().isEmpty();
    const int gap = _inputs.tight ? 4 : 5;
    setObjectName(qs("current-sale-line-" + product.id));
    setMinimumHeight(_inputs.tight ? 38 : (_inputs.dense ? 42 : 58));
    setFocusPolicy(_inputs.checkoutBusy ? Qt::NoFocus : Qt::StrongFocus);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, _inputs.tight ? 2 : 4, 6, _inputs.tight ? 2 : 4);
    row->setSpacing(gap);
    if (_inputs.showImage) row->addWidget(new Thumbnail(product, _inputs.dataFolder, _inputs.tight ? 34 : 38));

    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    auto* name =
        new ElidedLabel(qs(product.name), _inputs.dense || _inputs.tight ? TextRole::labelLarge : TextRole::titleSmall);
    names->addWidget(name);
    auto* metaRow = new QHBoxLayout;
    metaRow->setSpacing(4);
    auto* meta = new LineMeta(quantityText(), unitPriceText(), ghs(product.unitPrice), qs(product.id));
    meta->setAccessibleName(metaText());
    metaRow->addWidget(meta, 1);
    _max = new StatusBadge("Max", StatusTone::warning, AppIcon::lock);
    _max->setObjectName(qs("cart-line-stock-limit-" + product.id));
    _max->setToolTip("Stock limit reached");
    _max->setVisible(atStockLimit());
    metaRow->addWidget(_max);
    names->addLayout(metaRow);
    row->addLayout(names, 1);
    setToolTip(qs(product.name) + "\n" + hint());

    auto* stepper = new QWidget;
    stepper->setObjectName(qs("cart-line-quantity-stepper-" + product.id));
    auto* steps = new QHBoxLayout(stepper);
    steps->setContentsMargins(0, 0, 0, 0);
    steps->setSpacing(0);
    _decrease = smallButton(AppIcon::remove, "Decrease quantity");
    // Neither a blocked reason nor the stock limit disables this button, since lowering the
    // quantity stays allowed in both cases.
    _decrease->setEnabled(!_inputs.checkoutBusy);
    QString increaseTip = stockTracked(product) ? "Increase quantity" : "Increase service quantity";
    // The blocked reason wins over the stock limit when both apply. Otherwise a line of 5 with 5
    // on hand says "Only 5 in stock".
    if (blocked)
        increaseTip = _inputs.blockedReason.trimmed();
    else if (atStockLimit())
        increaseTip = "Only " + QString::number(product.stockOnHand) + " in stock";
    _increase = smallButton(AppIcon::add, increaseTip);
    // smallButton() used the tip as the name, and the tip may now be a reason for refusal. A
    // screen reader should still hear what the button does.
    _increase->setAccessibleName("Increase quantity");
    _increase->setEnabled(!_inputs.checkoutBusy && !atStockLimit() && !blocked);
    auto* quantity = new QLabel(QString::number(_inputs.line.quantity));
    quantity->setObjectName(qs("cart-line-quantity-value-" + product.id));
    quantity->setAlignment(Qt::AlignCenter);
    quantity->setMinimumWidth(26);
    quantity->setAccessibleName("Quantity " + QString::number(_inputs.line.quantity));
    steps->addWidget(_decrease);
    steps->addWidget(quantity);
    steps->addWidget(_increase);
    row->addWidget(stepper);

    auto* total = new QLabel(totalText());
    total->setObjectName(qs("cart-line-total-" + product.id));
    total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    total->setToolTip("Line total");
    QFont totalFont = total->font();
    totalFont.setBold(true);
    total->setFont(totalFont);
    // Whole, like the unit price: the line's name and quantity give way instead.
    total->setMinimumWidth(std::max(72, total->sizeHint().width()));
    row->addWidget(total);

    _menu = smallButton(AppIcon::menu, "Line actions");
    _menu->setObjectName(qs("cart-line-actions-" + product.id));
    _menu->setPopupMode(QToolButton::InstantPopup);
    _menu->setEnabled(!_inputs.checkoutBusy);
    // setMenu() does not take ownership, so the button is made the menu's parent and the two are
    // destroyed together.
    auto* menu = new QMenu(_menu);
    // The callbacks are looked up at the moment of the click, here and in the stepper, so they can
    // be assigned after construction and may stay unset.
    menu->addAction(blocked ? "Edit quantity (reduce only)" : "Edit quantity", this, [this] {
        if (onEditQuantity) onEditQuantity();
    });
    menu->addAction("Remove item", this, [this] {
        if (onRemove) onRemove();
    });
    _menu->setMenu(menu);
    row->addWidget(_menu);

    connect(_decrease, &QToolButton::clicked, this, [this] {
        if (onDecrease) onDecrease();
    });
    connect(_increase, &QToolButton::clicked, this, [this] {
        if (onIncrease) onIncrease();
    });
    setAccessibleName("Basket line: " + qs(product.name) + ", quantity " + QString::number(_inputs.line.quantity) +
                      ", total " + totalText());
    // The role is given only while the tile reacts to activation, in step with the focus policy
    // above.
    if (!_inputs.checkoutBusy) a11y::setRole(this, QAccessible::Button);
}

bool CartLineTile::atStockLimit() const {
    const Product& product = _inputs.line.product;
    // Uses >= because the stock may be lower than what the basket already holds: a line of 5 with
    // 3 on hand is at its limit too.
    return stockTracked(product) && _inputs.line.quantity >= product.stockOnHand;
}

QString CartLineTile::metaText() const { return quantityText() + " " + unitPriceText(); }

QString CartLineTile::quantityText() const {
    const Product& product = _inputs.line.product;
    const QString unitText = stockTracked(product) ? qs(product.unitLabel()) : QString("service");
    // The bullet belongs to the quantity part, so it disappears together with the quantity when
    // LineMeta hides that label.
    return QString::number(_inputs.line.quantity) + " " + unitText + QString::fromUtf8(" •");
}

QString CartLineTile::unitPriceText() const { return ghs(_inputs.line.product.unitPrice) + " each"; }

// Plain unit price times quantity, 3 at 2.50 making 7.50. No sale discount or tax enters here.
QString CartLineTile::totalText() const {
    return ghs(_inputs.line.product.unitPrice * static_cast<double>(_inputs.line.quantity));
}

// The order matters: a running checkout stops editing altogether, so its text comes before the
// blocked one, under which the quantity can still be reduced.
QString CartLineTile::hint() const {
    if (_inputs.checkoutBusy) return "Payment is finishing";
    if (!_inputs.blockedReason.trimmed().isEmpty())
        return "Selling is paused. You can keep or reduce this quantity; increases remain blocked.";
    return "Tap to edit quantity";
}

// Releases over child widgets that ignore the mouse, such as the total's label, travel up to the
// tile, so a click there opens the quantity question as well.
void CartLineTile::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (!_inputs.checkoutBusy && onEditQuantity) onEditQuantity();
}

void CartLineTile::keyPressEvent(QKeyEvent* event) {
    // A handled key stops here. While checkout is busy or no callback is set, the key goes to the
    // base class, which ignores it and so lets the parent widget have it.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        !_inputs.checkoutBusy && onEditQuantity) {
        onEditQuantity();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CartLineTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& colors = appColors(this);
    // The border colour is the tile's only sign of keyboard focus. Qt's default focus handlers
    // request a repaint, so it follows the focus without further code.
    paintBox(p, rect(), color(colors.surfaceCard), color(hasFocus() ? colors.primary : colors.stroke), 8);
}

}  // namespace pos
