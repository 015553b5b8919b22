/*
 * Shows the basket as a header, tool row, scrolling line list, discount line, status, totals and
 * payment bar, and reports the cashier's clicks through callbacks held in its inputs. Data goes
 * one way: setInputs() stores a full set of inputs and refresh() derives every label, enabled
 * state and visibility from it, so nothing is carried over from the previous inputs except line
 * tiles that are still identical. CurrentSaleLayout turns height, text scale and line count into
 * density flags, and CheckoutStatus turns the checkout state into one label, tone and amount. A
 * resize goes through the same refresh() when those flags change. Inside refresh() the layout
 * comes first, because the placing of the tools, the pill and the tiles depends on it.
 */
#include "features/sell/basket/current_sale_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "design_system/components/operational_state_view.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "design_system/tokens/app_typography.h"
#include "features/sell/sell_text.h"

namespace pos {
namespace {

// A reason that is absent or only spaces counts as no reason, so a blank text neither disables a
// button nor ends up as its tooltip.
bool nonBlank(const std::optional<QString>& text) { return text && !text->trimmed().isEmpty(); }

// The key becomes the object name, which is how toolButton() finds the button later. Auto-default
// is off so that Enter in a surrounding dialog does not press a basket tool.
QPushButton* toolButtonFor(const QString& key, AppIcon icon, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(key);
    setThemedIcon(b, icon, 16);
    b->setAutoDefault(false);
    setButtonVariant(b, ButtonVariant::outlined);
    return b;
}

// refresh() sets this as both the minimum and the maximum width, so in the compact header each
// tool is a fixed 30 pixels wide whatever its size hint says.
constexpr int kCompactToolWidth = 30;

// The compact header's pill: a status badge with less padding, so the total keeps its room.
ToneChip::Look compactStatusLook() {
    ToneChip::Look look = StatusBadge::look();
    look.padding = QMargins(7, 4, 7, 4);
    return look;
}

// Warning and danger share one icon, so a busy checkout and a blocked one differ by tone and
// words, not by icon.
AppIcon statusIcon(StatusTone tone) {
    if (tone == StatusTone::success) return AppIcon::checkCircle;
    return tone == StatusTone::neutral ? AppIcon::lock : AppIcon::warning;
}

}  // namespace

// A height of 0 or less means the height is not known: no compact flag is set and the capacity
// equals the line count, so nothing is squeezed or forced to scroll. Text scaled above 1.25 also
// rules out every compact form, whatever the height.
CurrentSaleLayout CurrentSaleLayout::forHeight(int height, double textScale, int lineCount) {
    CurrentSaleLayout l;
    const double scale = std::clamp(textScale, 1.0, 2.5);
    const bool bounded = height > 0;
    l.largeText = scale > 1.25;
    l.compact = !l.largeText && bounded && height < 760;
    l.veryCompact = !l.largeText && bounded && height < 690;
    l.shortHeight = !l.largeText && bounded && height < 800;
    // Each row grows with the text: at scale 1.5 a 58 pixel row is counted as 58 + 16 = 74. The 84
    // pixels taken off the height are clamped at 0, so a very low panel fits no rows rather than a
    // negative number.
    const double extra = (scale - 1) * 32;
    const double available = bounded ? std::clamp(height - 84.0, 0.0, double(height)) : 0;
    auto fits = [&](int h) { return bounded ? int(std::floor(available / (h + extra))) : lineCount; };
    // Rows shrink only when the roomier size would not hold all lines. At height 600 and scale 1,
    // 516 pixels are available: 8 rows of 58, 12 of 42 or 13 of 38. Twelve lines give dense but
    // not tight, with capacity 12; fifteen lines give tight, with capacity 13. At height 700 the
    // panel is compact but not very compact, so it can become dense but never tight.
    l.tight = l.veryCompact && fits(42) < lineCount;
    l.dense = l.tight || (l.compact && fits(58) < lineCount);
    l.capacity = l.tight ? fits(38) : (l.dense ? fits(42) : fits(58));
    return l;
}

// The order of the checks is the order of precedence: an empty basket hides any other state, and a
// running checkout hides a blocked reason. Only the empty basket leaves the amount empty, and
// fitCompactStatus() relies on that to skip the forms that show an amount.
CheckoutStatus CheckoutStatus::of(int lineCount, bool checkoutBusy, const QString& blockedReason, double totalDue) {
    if (lineCount == 0) {
        return {"Add an item before taking payment.", StatusTone::neutral, "Add an item before taking payment.", {}};
    }
    const QString due = ghs(totalDue);
    if (checkoutBusy) {
        return {QString::fromUtf8("Processing • ") + due, StatusTone::warning,
                "Payment is processing. The basket stays open until the current checkout action finishes.", due};
    }
    if (!blockedReason.trimmed().isEmpty()) {
        return {QString::fromUtf8("Payment paused • ") + due, StatusTone::danger, blockedReason.trimmed(), due};
    }
    return {QString::fromUtf8("Ready • ") + due, StatusTone::success, "Ready to take payment for " + due + ".", due};
}

// Builds every widget once; later changes only alter, move, show or hide them, apart from the line
// tiles and the breakdown rows.
CurrentSalePanel::CurrentSalePanel(QWidget* parent) : QWidget(parent) {
    setObjectName("current-sale-panel");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(8);

    _header = new QWidget(this);
    _header->setObjectName("current-sale-checkout-header");
    auto* header = new QHBoxLayout(_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    _title = new ElidedLabel(TextRole::titleMedium, _header);
    _lineCount = new ElidedLabel(TextRole::bodySmall, _header);
    _lineCount->setColorToken(&AppSemanticColors::inkSoft);
    _compactStatus = new ToneChip({}, StatusTone::neutral, AppIcon::none, compactStatusLook(), _header);
    // The look is worked out from _inputs when the tile asks for it, not fixed here, so refresh()
    // follows a change of lines with update() on the tile.
    _openBasket = new IconTile(
        AppIcon::cart, 30, 8, 18,
        [this](const QWidget* self) {
            const auto& c = appColors(self);
            int items = 0;
            for (const auto& line : _inputs.lines) items += int(line.quantity);
            if (items < 1) return IconTile::Look{color(c.surfaceMuted), color(c.stroke), color(c.inkMuted)};
            return IconTile::Look{color(c.accentSoft), color(c.accent), color(c.accentStrong)};
        },
        _header);
    _openBasket->setObjectName("current-sale-open-basket-badge");
    header->addWidget(_title);
    header->addWidget(_lineCount, 1);
    header->addWidget(_compactStatus);
    header->addWidget(_openBasket);
    column->addWidget(_header);

    _tools = new QWidget(this);
    _tools->setObjectName("current-sale-basket-action-row");
    auto* tools = new QHBoxLayout(_tools);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(6);
    _custom = toolButtonFor("current-sale-quick-sale-button", AppIcon::add, "Custom item", _tools);
    _custom->setAccessibleName("Custom item");
    _hold = toolButtonFor("current-sale-hold-sale-button", AppIcon::lock, {}, _tools);
    _hold->setAccessibleName("Hold sale");
    _held = toolButtonFor("current-sale-held-sales-button", AppIcon::list, {}, _tools);
    _held->setAccessibleName("Held sales");
    // The badge is a child of the button but sits in no layout, so refresh() has to size and place
    // it by hand whenever the count changes.
    _heldBadge = new QLabel(_held);
    _heldBadge->setAlignment(Qt::AlignCenter);
    _discount = toolButtonFor("current-sale-discount-button", AppIcon::chart, {}, _tools);
    _discount->setAccessibleName("Sale discount");
    _clear = toolButtonFor("current-sale-clear-cart-button", AppIcon::deleteOutline, {}, _tools);
    _clear->setAccessibleName("Clear cart");
    setButtonVariant(_clear, ButtonVariant::danger);
    // Replaces the icon that toolButtonFor() has just set, because the danger variant needs the
    // icon in its own colour.
    setThemedIcon(_clear, AppIcon::deleteOutline, 16, onDanger);
    tools->addWidget(_custom, 1);
    for (auto* b : {_hold, _held, _discount, _clear}) tools->addWidget(b);
    // The handlers look up the callback at the moment of the click, so setInputs() can swap
    // callbacks without reconnecting anything. The check matters because calling an empty
    // std::function throws.
    connect(_custom, &QPushButton::clicked, this, [this] {
        if (_inputs.onCustomItem) _inputs.onCustomItem();
    });
    connect(_hold, &QPushButton::clicked, this, [this] {
        if (_inputs.onHold) _inputs.onHold();
    });
    connect(_held, &QPushButton::clicked, this, [this] {
        if (_inputs.onOpenHeldSales) _inputs.onOpenHeldSales();
    });
    connect(_discount, &QPushButton::clicked, this, [this] {
        if (_inputs.onDiscount) _inputs.onDiscount();
    });
    connect(_clear, &QPushButton::clicked, this, [this] {
        if (_inputs.onClearCart) _inputs.onClearCart();
    });

    // This layout joins the column only at the end of the constructor. The tools go in first, and
    // refresh() counts on index 0 being their place when it brings them back from the header.
    _body = new QVBoxLayout;
    _body->setSpacing(8);
    _body->addWidget(_tools);
    _list = new QScrollArea(this);
    _list->setObjectName("current-sale-cart-list");
    _list->setAccessibleName("Basket lines");
    _list->setWidgetResizable(true);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* host = new QWidget(_list->viewport());
    host->setObjectName("current-sale-cart-viewport-repaint-boundary");
    _linesLayout = new QVBoxLayout(host);
    _linesLayout->setContentsMargins(0, 0, 4, 0);
    _linesLayout->setSpacing(4);
    // The stretch must stay the last item: it pushes a short list to the top. refreshLines() keeps
    // it there by inserting tiles at positions counted from 0.
    _linesLayout->addStretch(1);
    _list->setWidget(host);
    _body->addWidget(_list, 1);
    _empty = new EmptyStateView(AppIcon::cart, "Cart is waiting for the first item",
                                "Scan or search to add the first item.", true, this);
    _empty->setObjectName("current-sale-empty-state");
    _body->addWidget(_empty, 1);
    // Every discount that applies shows with its name and amount before payment, in every layout.
    _discountLine = new QWidget(this);
    _discountLine->setObjectName("current-sale-discount-line");
    auto* discountRow = new QHBoxLayout(_discountLine);
    discountRow->setContentsMargins(0, 0, 0, 0);
    discountRow->setSpacing(8);
    _discountName = new ElidedLabel(TextRole::bodyMedium, _discountLine);
    _discountName->setColorToken(&AppSemanticColors::inkSoft);
    _discountAmount = new QLabel(_discountLine);
    _discountAmount->setFont(AppTypography::font(TextRole::bodyMedium, 700));
    _discountAmount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    discountRow->addWidget(_discountName, 1);
    discountRow->addWidget(_discountAmount);
    _body->addWidget(_discountLine);
    _statusChip = new StatusBadge({}, StatusTone::neutral, AppIcon::none, this);
    _statusChip->setObjectName("current-sale-status-chip");
    // As wide as the totals under it; the label stays centred.
    _statusChip->setMaximumWidth(QWIDGETSIZE_MAX);
    _statusChip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _body->addWidget(_statusChip);

    _totals = new QWidget(this);
    auto* totals = new QHBoxLayout(_totals);
    totals->setContentsMargins(0, 0, 0, 0);
    _breakdown = new QToolButton(_totals);
    _breakdown->setObjectName("current-sale-totals-breakdown-menu");
    _breakdown->setToolTip("Show sale breakdown");
    _breakdown->setPopupMode(QToolButton::InstantPopup);
    // The button does not take ownership of a menu passed to setMenu(), so the menu is given the
    // button as its parent.
    _breakdown->setMenu(new QMenu(_breakdown));
    auto* totalColumn = new QVBoxLayout;
    totalColumn->setSpacing(0);
    auto* totalCaption = new QLabel("Total", _totals);
    totalCaption->setAlignment(Qt::AlignRight);
    _total = new QLabel(_totals);
    _total->setAlignment(Qt::AlignRight);
    _total->setFont(AppTypography::font(TextRole::headlineSmall, 800));
    _total->setAccessibleName("Total due");
    totalColumn->addWidget(totalCaption);
    totalColumn->addWidget(_total);
    totals->addWidget(_breakdown);
    totals->addStretch(1);
    totals->addLayout(totalColumn);
    _body->addWidget(_totals);

    // The bar names itself after its own state, so the panel names the footer that holds it.
    _footer = new QWidget(this);
    _footer->setObjectName("current-sale-payment-footer");
    auto* footer = new QVBoxLayout(_footer);
    footer->setContentsMargins(0, 0, 0, 0);
    _payment = new PaymentActionBar(_footer);
    footer->addWidget(_payment);
    _body->addWidget(_footer);
    column->addLayout(_body, 1);
    // Must come last, since refresh() touches every widget built above. With the default inputs it
    // shows the empty basket state.
    refresh();
}

// Replaces the whole set; a field the caller leaves out falls back to its default rather than
// keeping the earlier value.
void CurrentSalePanel::setInputs(CurrentSaleInputs inputs) {
    _inputs = std::move(inputs);
    refresh();
}

void CurrentSalePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A full refresh is done only when a compared flag flips, for example compact when the height
    // drops from 770 to 750. A change of width alone cannot alter these flags, but it does change
    // the room for the pill, so only that is fitted again; refresh() already includes that step.
    const auto next = CurrentSaleLayout::forHeight(height(), textScale, int(_inputs.lines.size()));
    if (next.compact != _layout.compact || next.dense != _layout.dense || next.tight != _layout.tight ||
        next.shortHeight != _layout.shortHeight)
        refresh();
    else if (event->size().width() != event->oldSize().width())
        fitCompactStatus();
}

QString CurrentSalePanel::headerTitle() const { return _title->text(); }
// isVisibleTo() asks whether the label would show if the panel did, so this and the similar
// accessors below give the right answer before the panel itself is on screen.
QString CurrentSalePanel::headerLines() const { return _lineCount->isVisibleTo(this) ? _lineCount->text() : QString(); }
// Worked out afresh from _inputs on each call, so the pill, the status chip and the spoken header
// name agree.
CheckoutStatus CurrentSalePanel::status() const {
    return CheckoutStatus::of(int(_inputs.lines.size()), _inputs.checkoutBusy, _inputs.sellBlockedReason,
                              _inputs.totalDue);
}
// Returns null when no tile exists for the product. Tiles are keyed by product id, so the lines
// are expected to carry distinct ids.
CartLineTile* CurrentSalePanel::tileFor(const std::string& productId) const {
    const auto found = _tiles.find(productId);
    return found == _tiles.end() ? nullptr : found->second;
}
bool CurrentSalePanel::isShowingEmptyState() const { return _empty->isVisibleTo(this); }
// The search covers all descendants, so it finds a tool both in the body and after it has moved
// into the header.
QPushButton* CurrentSalePanel::toolButton(const QString& key) const { return findChild<QPushButton*>(key); }
QString CurrentSalePanel::heldBadgeText() const {
    return _heldBadge->isVisibleTo(this) ? _heldBadge->text() : QString();
}
QString CurrentSalePanel::breakdownButtonText() const { return _breakdown->text(); }
QStringList CurrentSalePanel::breakdownRows() const {
    QStringList rows;
    for (auto* action : _breakdown->menu()->actions()) rows << action->text();
    return rows;
}
QString CurrentSalePanel::totalText() const { return _total->text(); }
QString CurrentSalePanel::discountLineText() const {
    return _discountLine->isVisibleTo(this) ? _discountName->text() + ": " + _discountAmount->text() : QString();
}

void CurrentSalePanel::refresh() {
    // Until its layout places it the panel has a stand-in height; its own height is known from then on.
    const int placedHeight = testAttribute(Qt::WA_Resized) ? height() : 0;
    _layout = CurrentSaleLayout::forHeight(placedHeight, textScale, int(_inputs.lines.size()));
    const int lines = int(_inputs.lines.size());
    long long items = 0;
    // The title counts units and the label beside it counts rows: lines with quantities 3 and 1
    // give "Cart (4)" and a line count of 2.
    for (const auto& line : _inputs.lines) items += line.quantity;
    const bool compact = _layout.compact;
    const auto checkout = status();

    _title->setText("Cart (" + QString::number(items) + ")");
    // The title is a label that can elide. Holding its minimum at the full text width, measured
    // after the new text is set, keeps the count from being cut when the row is narrow.
    _title->setMinimumWidth(_title->sizeHint().width());
    _lineCount->setText(QString::fromUtf8("• ") + counted(lines, "line"));
    _lineCount->setVisible(!compact && lines > 0);
    _compactStatus->setVisible(compact);
    // fitCompactStatus() may shorten the visible text down to nothing, so the full label is kept
    // as the spoken one.
    _compactStatus->setSemanticLabel(checkout.label);
    _compactStatus->setTone(checkout.tone);
    _openBasket->setVisible(!compact);
    _openBasket->update();
    _header->setFixedHeight(_layout.veryCompact ? 30 : (compact ? 32 : 42));
    QString spoken = "Cart: " + counted(items, "item") + ", " + counted(lines, "line");
    if (compact) spoken += ", " + checkout.label;
    _header->setAccessibleName(spoken);

    // Tools: in the header when compact, above the list otherwise.
    auto* headerLayout = static_cast<QHBoxLayout*>(_header->layout());
    // Index 3 is right after the title, line count and pill, and before the open basket tile,
    // which is hidden when compact. Inserting into the other layout also moves the tools to the
    // new parent, and the parent check makes repeated refreshes leave them alone.
    if (compact && _tools->parentWidget() != _header) headerLayout->insertWidget(3, _tools);
    if (!compact && _tools->parentWidget() == _header) _body->insertWidget(0, _tools);
    _tools->setFixedHeight(compact ? 30 : 34);
    // The theme's button padding is taller than the row; without this the buttons are cut off at the bottom.
    // In the compact header the tools give way to the total beside them.
    // Set on a change of layout only: setting a style sheet styles the row's buttons again, even the same sheet.
    const QString toolSheet = QStringLiteral("QPushButton { min-height: 16px; padding: %1px %2px; }")
                                  .arg(compact ? 5 : 7)
                                  .arg(compact ? 5 : 10);
    if (_tools->styleSheet() != toolSheet) _tools->setStyleSheet(toolSheet);
    _tools->layout()->setSpacing(compact ? 4 : 6);
    for (QPushButton* b : {_custom, _hold, _held, _discount, _clear}) {
        b->setMinimumWidth(compact ? kCompactToolWidth : 0);
        // Outside the compact form the limits are reset explicitly; otherwise the fixed width from
        // an earlier compact layout would stay.
        b->setMaximumWidth(compact ? kCompactToolWidth : QWIDGETSIZE_MAX);
    }
    _header->layout()->setSpacing(compact ? 6 : 8);
    const bool busy = _inputs.checkoutBusy;
    // A blocked sale stops custom items and payment only. Holding, held sales, discount and clear
    // do not test it, so the cashier can still park or empty the basket while payment is paused.
    const bool blocked = !_inputs.sellBlockedReason.trimmed().isEmpty();
    const bool loadError = nonBlank(_inputs.heldSaleLoadError);
    _custom->setText(compact ? QString() : "Custom item");
    const QString customReason = _inputs.customItemBlockedReason.value_or(QString()).trimmed();
    _custom->setEnabled(bool(_inputs.onCustomItem) && !busy && !blocked && customReason.isEmpty());
    // The sale-wide reason wins over the one specific to custom items, and the plain hint shows
    // only when neither is present.
    _custom->setToolTip(blocked ? _inputs.sellBlockedReason.trimmed()
                                : (customReason.isEmpty() ? "Add a custom item" : customReason));
    _hold->setEnabled(!busy && lines > 0 && bool(_inputs.onHold) && !loadError);
    _hold->setToolTip(loadError ? _inputs.heldSaleLoadError->trimmed()
                                : (_hold->isEnabled() ? "Hold this cart without taking payment or reserving stock"
                                                      : "Add an item before holding this sale"));
    _held->setEnabled(!busy && bool(_inputs.onOpenHeldSales) && !loadError);
    _held->setToolTip(loadError ? _inputs.heldSaleLoadError->trimmed()
                                : "Open held sales (" + QString::number(_inputs.heldSaleCount) + ")");
    // 99 is shown as it is; from 100 on the text is "99+", which keeps the badge small enough for
    // the button.
    _heldBadge->setText(_inputs.heldSaleCount >= 100 ? "99+" : QString::number(_inputs.heldSaleCount));
    _heldBadge->setVisible(_inputs.heldSaleCount > 0);
    // Has to follow setText(), as no layout resizes the badge to its new text.
    _heldBadge->adjustSize();
    _heldBadge->move(2, 0);
    const bool discountUnavailable = nonBlank(_inputs.discountUnavailableText);
    _discount->setEnabled(!busy && lines > 0 && bool(_inputs.onDiscount) && !discountUnavailable);
    _discount->setToolTip(discountUnavailable
                              ? _inputs.discountUnavailableText->trimmed()
                              : (_discount->isEnabled() ? "Discount: " + _inputs.discountLabel
                                                        : "Add an item before choosing a sale discount"));
    _clear->setEnabled(!busy && lines > 0 && bool(_inputs.onClearCart));
    _clear->setToolTip(_clear->isEnabled() ? "Clear cart" : "Cart is empty");
    // Called here because it measures the title and the tools: their texts, widths and spacing
    // must already be set for this layout.
    fitCompactStatus();

    refreshLines();
    // The list and the empty state take the same stretch in the body, and exactly one of them is
    // shown, so the space never splits between them.
    _list->setVisible(lines > 0);
    _empty->setVisible(lines == 0);

    _statusChip->setVisible(!compact);
    _statusChip->setLabel(checkout.label);
    _statusChip->setTone(checkout.tone);
    _statusChip->setIcon(statusIcon(checkout.tone));
    _statusChip->setToolTip(checkout.detail);
    // In the compact form the header pill carries the amount due in place of this row. The
    // discount line below does not depend on compact.
    _totals->setVisible(!compact);
    const bool adjusted = _inputs.discount > 0 || _inputs.tax > 0;
    _breakdown->setText(adjusted ? "View breakdown" : "Subtotal");
    _breakdown->setAccessibleName(_breakdown->text());
    auto* menu = _breakdown->menu();
    // Clearing also deletes the old rows, which the menu owns. The new ones are disabled so that
    // they read as information and cannot be chosen; breakdownRows() still reads their text.
    menu->clear();
    menu->addAction("Subtotal    " + ghs(_inputs.subtotal))->setEnabled(false);
    menu->addAction("Discount    -" + ghs(_inputs.discount))->setEnabled(false);
    menu->addAction("Tax    " + ghs(_inputs.tax))->setEnabled(false);
    _total->setText(ghs(_inputs.totalDue));
    // Half a hundredth is the threshold, so a leftover from floating-point arithmetic such as
    // 0.004 does not bring up a discount line, while 0.005 does.
    const bool discounted = _inputs.discount >= 0.005;
    _discountLine->setVisible(discounted && lines > 0);
    _discountName->setText("Discount " + QString::fromUtf8("· ") + _inputs.discountLabel);
    _discountAmount->setText("-" + ghs(_inputs.discount));
    _discountLine->setAccessibleName(_discountName->text() + ": " + _discountAmount->text());

    // Works on a copy. The fields assigned below follow the panel's own state and override
    // whatever the caller put in them; the rest passes through as supplied.
    PaymentActionInputs payment = _inputs.payment;
    payment.canCheckout = !busy && lines > 0 && !blocked;
    payment.isProcessing = busy;
    payment.compact = compact;
    payment.minimal = _layout.shortHeight;
    payment.sellActionBlockedReason = blocked ? std::optional<QString>(_inputs.sellBlockedReason) : std::nullopt;
    // The footer's name changes with the layout, so a lookup by name has to use the one for the
    // current form.
    _footer->setObjectName(compact ? "current-sale-compact-payment-footer" : "current-sale-payment-footer");
    _payment->setInputs(std::move(payment));
}

// The compact header has one row for the title, this pill and the tools. The total due must never be cut, so
// when the whole label does not fit, the pill keeps the amount and lets its tone and icon tell the state (the
// words stay in its hover text and spoken name); failing that, the amount alone; failing that, the icon.
void CurrentSalePanel::fitCompactStatus() {
    if (!_layout.compact) return;
    const auto checkout = status();
    const auto* row = static_cast<QHBoxLayout*>(_header->layout());
    const QMargins margins = layout()->contentsMargins();
    const int rowWidth = width() - margins.left() - margins.right();
    // The room is what the title and tools leave over, less the two gaps around the pill. At a
    // panel width of 400 with a title 70 wide: 400 - 24 for margins = 376, the tools take 5 x 30 +
    // 4 x 4 = 166, the gaps 2 x 6 = 12, which leaves 128.
    const int room = rowWidth - _title->sizeHint().width() - _tools->sizeHint().width() - 2 * row->spacing();
    const AppIcon icon = statusIcon(checkout.tone);
    struct Form {
        QString label;
        AppIcon icon;
    };
    // Ordered from most to least informative, and the first that fits is kept. An empty basket has
    // no amount, so it goes straight from the full label to the icon.
    std::vector<Form> forms{{checkout.label, icon}};
    if (!checkout.amount.isEmpty()) {
        forms.push_back({checkout.amount, icon});
        forms.push_back({checkout.amount, AppIcon::none});
    }
    forms.push_back({QString(), icon});
    for (const Form& form : forms) {
        _compactStatus->setLabel(form.label);
        _compactStatus->setIcon(form.icon);
        // Each form is applied to the pill first and then measured. Comparing the visible label as
        // well rejects a form that meets the width only because its text was shortened, which
        // could cut the amount.
        if (_compactStatus->sizeHint().width() <= room && _compactStatus->visibleLabel() == form.label) break;
    }
    // If no form fitted, the pill still holds the last one, the bare icon; when even that is too
    // wide, the pill is hidden rather than squeezing the tools.
    _compactStatus->setVisible(_compactStatus->sizeHint().width() <= room);
    _compactStatus->setToolTip(checkout.detail.isEmpty() ? checkout.label : checkout.detail);
}

// Brings the tiles in line with the basket while reusing those whose inputs are unchanged. Until
// the swap near the end, _tiles still describes the previous basket, and tileFor() is used to look
// there for a tile to reuse.
void CurrentSalePanel::refreshLines() {
    const QString blocked = _inputs.sellBlockedReason.trimmed();
    std::map<std::string, CartLineTile*> kept;
    int position = 0;
    for (const auto& line : _inputs.lines) {
        CartLineTileInputs tileInputs{line,          _inputs.checkoutBusy, blocked,           _inputs.showItemImages,
                                      _layout.dense, _layout.tight,        _inputs.dataFolder};
        CartLineTile* tile = tileFor(line.product.id);
        // Even a reused tile is taken out and inserted again at its new position, so the tiles
        // follow the order of the lines.
        if (tile) _linesLayout->removeWidget(tile);
        // Any difference, whether in quantity, busy state, blocked reason or density, replaces the
        // tile as a whole. The old one goes through deleteLater() because the change may have
        // started in a click on that very tile, whose handler could still be running.
        if (!tile || !(tile->inputs() == tileInputs)) {
            if (tile) tile->deleteLater();
            tile = new CartLineTile(tileInputs, _linesLayout->parentWidget());
        }
        // The handlers capture this copy of the id and not the line, since the line belongs to
        // _inputs and is gone once new inputs arrive.
        const std::string id = line.product.id;
        // The tile calls whatever the panel holds at the moment, so new actions alone never rebuild it.
        auto find = [this, id]() -> std::optional<CartLine> {
            for (const auto& l : _inputs.lines) {
                if (l.product.id == id) return l;
            }
            return std::nullopt;
        };
        tile->onEditQuantity = [this, find] {
            if (auto l = find(); l && _inputs.onEditQuantity) _inputs.onEditQuantity(*l);
        };
        tile->onDecrease = [this, find] {
            if (auto l = find(); l && _inputs.onDecrement) _inputs.onDecrement(*l);
        };
        tile->onIncrease = [this, find] {
            if (auto l = find(); l && _inputs.onIncrement) _inputs.onIncrement(*l);
        };
        tile->onRemove = [this, find] {
            if (auto l = find(); l && _inputs.onRemove) _inputs.onRemove(*l);
        };
        _linesLayout->insertWidget(position++, tile);
        kept[id] = tile;
    }
    // Only tiles whose product is gone are removed here. A replaced tile was already scheduled for
    // deletion above, and its id is in kept, so it is skipped; the swap then drops the old
    // pointer.
    for (auto& [id, tile] : _tiles) {
        if (kept.count(id)) continue;
        _linesLayout->removeWidget(tile);
        tile->deleteLater();
    }
    _tiles = std::move(kept);
    _linesLayout->setSpacing(_layout.compact ? 0 : 4);
    // The bar narrows with the rows: with the 4 pixels added it is 7 wide when tight, 8 when
    // compact and 10 otherwise.
    const int thickness = _layout.tight ? 3 : (_layout.compact ? 4 : 6);
    _list->verticalScrollBar()->setFixedWidth(thickness + 4);
    // The bar stays on when the estimated capacity is below the line count, such as 15 lines
    // against a capacity of 13 at height 600, so the cashier can see that more lines follow.
    // Otherwise Qt decides from the real content height.
    _list->setVerticalScrollBarPolicy(
        _layout.capacity < int(_inputs.lines.size()) && height() > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
}

}  // namespace pos
