/*
 * Turns typing and menu picks into signals, and alert counts into three painted cards. The toolbar
 * keeps no query or filter of its own: its owner listens to the signals and pushes the result back
 * through setFilterKey and setShownCount. The strip works out value, caption and tone for each
 * card, and a card repaints only when one of them changes. Two things set the strip's shape: its
 * own width picks row or stack, and the owner's setCompact picks the cards' height.
 */
#include "features/stock/page/stock_filter_bar.h"

#include <QBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <algorithm>

#include "design_system/components/desktop_toolbar.h"
#include "design_system/components/desktop_toolbar_count.h"
#include "design_system/components/search_input.h"
#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/painting.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/app_theme.h"
#include "design_system/theme/theme_scope.h"
#include "design_system/tokens/app_typography.h"
#include "features/stock/page/stock_rules.h"

namespace pos {

namespace {

// Matched by position with stock::kStockFilterOptions: the constructor walks the options with a
// running index into this array. Keep both in the same order, and add an icon here for each option
// added there.
constexpr AppIcon kFilterIcons[] = {AppIcon::inventory,   AppIcon::warning,       AppIcon::cart,
                                    AppIcon::checkCircle, AppIcon::visibilityOff, AppIcon::settings,
                                    AppIcon::hourglass,   AppIcon::error,         AppIcon::fileOpen};

}  // namespace

StockFilterBar::StockFilterBar(QWidget* parent) : QWidget(parent) {
    _search = new SearchInput(QStringLiteral("Name, SKU, barcode, or category"), QStringLiteral("Search inventory"));
    _search->setObjectName(QStringLiteral("stock-search"));
    _search->setFixedHeight(38);
    _filter = new QToolButton;
    _filter->setObjectName(QStringLiteral("stock-filter"));
    _filter->setToolTip(QStringLiteral("Filter inventory"));
    _filter->setFixedSize(180, 38);
    _filter->setPopupMode(QToolButton::InstantPopup);
    placeMenuArrowRight(_filter);
    _filter->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _menu = new QMenu(_filter);
    _menu->setAccessibleName(QStringLiteral("Inventory filter"));
    int i = 0;
    for (const stock::StockFilterOption& option : stock::kStockFilterOptions) {
        QAction* action = _menu->addAction(QString::fromLatin1(option.label));
        action->setData(QString::fromLatin1(option.key));
        action->setCheckable(true);
        // The icon's number stays on the action, because setFilterKey makes the icon again in
        // another colour whenever the choice changes.
        action->setProperty("stockIcon", static_cast<int>(kFilterIcons[i++]));
        // triggered comes from a pick in the menu and not from setChecked, so setFilterKey can
        // tick entries without sending filterChanged back to the owner.
        connect(action, &QAction::triggered, this,
                [this, key = QString::fromLatin1(option.key)] { emit filterChanged(key); });
    }
    _filter->setMenu(_menu);
    _count = new DesktopToolbarCount(QStringLiteral("0 shown"), StatusTone::neutral,
                                     {.semanticLabel = shownAnnouncement(0), .icon = AppIcon::inventory});
    _count->setObjectName(QStringLiteral("stock-shown-count"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new DesktopToolbarSurface(new DesktopToolbarLayout(_search, {_filter, _count}, 700),
                                                QStringLiteral("Inventory search and filters")));
    // textEdited comes from the user's typing and not from setText, so text put in by code does
    // not report a search.
    connect(_search, &QLineEdit::textEdited, this, &StockFilterBar::searchChanged);
    connect(_search, &SearchInput::cleared, this, &StockFilterBar::searchCleared);
    // Needs the menu, its actions and the button in place. It also gives the actions their first
    // icons.
    setFilterKey("all");
}

QString StockFilterBar::shownAnnouncement(int count) {
    return QStringLiteral("%1 inventory item%2 shown.").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

// The visible text and the spoken sentence change together: 12 gives "12 shown" and "12 inventory
// items shown."
void StockFilterBar::setShownCount(int count) {
    _count->setLabel(QStringLiteral("%1 shown").arg(count));
    _count->setSemanticLabel(shownAnnouncement(count));
}

// Shows a filter as chosen without emitting anything, so the page can call it on each refresh. The
// entry is found by its label, not its key, so two options must not share a label. When no entry
// has the label, none is ticked and the button keeps the inventory icon.
void StockFilterBar::setFilterKey(const std::string& key) {
    const QString label = stock::stockFilterLabel(key);
    const AppSemanticColors& c = appColors(this);
    AppIcon current = AppIcon::inventory;
    for (QAction* action : _menu->actions()) {
        const bool chosen = action->text() == label;
        action->setChecked(chosen);
        const auto icon = static_cast<AppIcon>(action->property("stockIcon").toInt());
        action->setIcon(appIcon(icon, color(chosen ? c.primary : c.inkSoft), 18));
        if (chosen) current = icon;
    }
    _filter->setText(label);
    _filter->setIcon(appIcon(current, color(c.inkSoft), 18));
    _filter->setAccessibleName(QStringLiteral("Inventory filter: ") + label);
}

// --- Summary strip ---------------------------------------------------------------------------------------------------

namespace {

constexpr int kCardHeight = 72;
constexpr int kCompactCardHeight = 44;

}  // namespace

InventoryMetricCard::InventoryMetricCard(const QString& label, QWidget* parent) : QWidget(parent), _label(label) {
    setMinimumHeight(kCardHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Both size hints and the painting depend on the flag, so a change needs updateGeometry for the
// layout and update for the picture.
void InventoryMetricCard::setCompact(bool compact) {
    if (compact == _compact) return;
    _compact = compact;
    setMinimumHeight(compact ? kCompactCardHeight : kCardHeight);
    updateGeometry();
    update();
}

// The icon is an AppIcon passed as its number, which paintEvent casts back. The spoken name joins
// all three texts, as in "Low stock: 3, Needs attention".
void InventoryMetricCard::setFigure(const QString& value, const QString& caption, StatusTone tone, int icon) {
    // Every notification sets the figures; most change none of them.
    if (value == _value && caption == _caption && tone == _tone && icon == _icon) return;
    _value = value;
    _caption = caption;
    _tone = tone;
    _icon = icon;
    setAccessibleName(_label + QStringLiteral(": ") + value + QStringLiteral(", ") + caption);
    update();
}

// The vertical policy is Fixed, so this height is the height the card gets in a layout; the width
// is only a wish that Expanding may stretch.
QSize InventoryMetricCard::sizeHint() const { return {220, _compact ? kCompactCardHeight : kCardHeight}; }
QSize InventoryMetricCard::minimumSizeHint() const { return {160, _compact ? kCompactCardHeight : kCardHeight}; }

void InventoryMetricCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The tone's own colours, the same in every theme.
    static const AppSemanticColors fixed = AppTheme::light().colors();
    const StatusPalette palette = StatusPalette::fromColors(fixed, _tone);
    // On a white base, so the tone reads the same over a dark page as over a light one.
    paintBox(p, QRectF(rect()), Qt::white, Qt::transparent, 12);
    paintBox(p, QRectF(rect()), withOpacity(palette.background, 0.56), withOpacity(palette.border, 0.70), 12);
    const int tileSize = _compact ? 28 : 38;
    // Centred vertically: a 38 px tile in a 72 px card starts at 17, a 28 px tile in a 44 px card
    // at 8.
    const QRect tile(_compact ? 10 : 14, (height() - tileSize) / 2, tileSize, tileSize);
    paintBox(p, QRectF(tile), color(palette.background), Qt::transparent, _compact ? 8 : 10);
    // Leaves a 20 px icon in the large tile (38 - 2 * 9) and a 16 px one in the small tile (28 - 2
    // * 6).
    const int inset = _compact ? 6 : 9;
    paintIcon(p, QRectF(tile).adjusted(inset, inset, -inset, -inset), static_cast<AppIcon>(_icon),
              color(palette.foreground));
    // QRect::right() is the last pixel inside the tile, so the large tile ends at 51 and the text
    // starts at 63.
    int left = tile.right() + (_compact ? 10 : 12);
    const int right = this->width() - 12;
    const QFont labelFont = AppTypography::font(TextRole::labelMedium, 700);
    const QFont valueFont = AppTypography::font(_compact ? TextRole::titleMedium : TextRole::headlineSmall, 800);
    const QFont captionFont = AppTypography::font(TextRole::bodySmall);
    const QFontMetrics lm(labelFont), vm(valueFont), cm(captionFont);
    p.setPen(color(palette.foreground));
    QRect valueRect;
    // The figure's width is set aside before the label gets any. In a compact card 160 px wide the
    // text runs from 47 to 148; a figure of 30 px and the 8 px gap leave at most 63 px for the
    // label. The lower bound of 0 covers a card too narrow for both.
    if (_compact) {
        // Label, figure and caption on one line; the label gives way first.
        const int valueWidth = vm.horizontalAdvance(_value);
        // A few pixels past the measured width: the elision measures the laid-out text, which can come out wider.
        const int labelWidth = std::min(lm.horizontalAdvance(_label) + 4, std::max(0, right - left - valueWidth - 8));
        p.setFont(labelFont);
        p.drawText(QRect(left, 0, labelWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   lm.elidedText(_label, Qt::ElideRight, labelWidth));
        left += labelWidth + 8;
        valueRect = QRect(left, 0, std::max(0, right - left), height());
    } else {
        const int top = (height() - lm.height() - vm.height() - 2) / 2;
        p.setFont(labelFont);
        p.drawText(QRect(left, top, right - left, lm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   lm.elidedText(_label, Qt::ElideRight, right - left));
        valueRect = QRect(left, top + lm.height() + 2, right - left, vm.height());
    }
    const int width = right - left;
    p.setFont(valueFont);
    p.drawText(valueRect, Qt::AlignLeft | Qt::AlignVCenter, _value);
    // The caption follows the figure on the same line in both layouts and takes what is left up to
    // the right edge, which may be nothing.
    const int captionLeft = left + vm.horizontalAdvance(_value) + 8;
    p.setFont(captionFont);
    p.drawText(QRect(captionLeft, valueRect.top(), std::max(0, left + width - captionLeft), valueRect.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               cm.elidedText(_caption, Qt::ElideRight, std::max(0, left + width - captionLeft)));
}

// The order of the labels is fixed: setCounts addresses the cards by index, 0 for low stock, 1 for
// out of stock and 2 for all items.
StockSummaryStrip::StockSummaryStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("stock-summary-strip"));
    _layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(8);
    for (const char* label : {"Low stock", "Out of stock", "All items"}) {
        auto* card = new InventoryMetricCard(QString::fromLatin1(label));
        _cards.push_back(card);
        _layout->addWidget(card, 1);
    }
    // Gives the cards zeros and captions before the first real counts. The default for recent
    // changes is 0 and not empty, so the third card says "0 recent changes".
    setCounts({});
}

void StockSummaryStrip::setCounts(const Counts& counts) {
    const bool low = counts.lowStock > 0;
    _cards[0]->setFigure(QString::number(counts.lowStock),
                         low ? QStringLiteral("Needs attention") : QStringLiteral("No reorder alerts"),
                         low ? StatusTone::warning : StatusTone::success, static_cast<int>(AppIcon::warning));
    const bool out = counts.outOfStock > 0;
    _cards[1]->setFigure(QString::number(counts.outOfStock),
                         out ? QStringLiteral("Unavailable now") : QStringLiteral("All stocked"),
                         out ? StatusTone::danger : StatusTone::success, static_cast<int>(AppIcon::cart));
    // Expiry alerts take the caption before recent changes: 2 expiring and 1 expired give "3
    // expiry alerts" in the warning tone. Without alerts the test is whether a number of changes
    // is known, so a known 0 is shown as such and only an empty value reads as still counting.
    const int alerts = counts.expiring + counts.expired;
    _cards[2]->setFigure(QString::number(counts.totalItems),
                         alerts > 0             ? QStringLiteral("%1 expiry alerts").arg(alerts)
                         : counts.recentChanges ? QStringLiteral("%1 recent changes").arg(*counts.recentChanges)
                                                : QStringLiteral("Counting recent changes"),
                         alerts > 0 ? StatusTone::warning : StatusTone::info, static_cast<int>(AppIcon::inventory));
}

bool StockSummaryStrip::isRow() const { return _layout->direction() == QBoxLayout::LeftToRight; }

// Changes the cards' height only; row or stack depends on the strip's width.
void StockSummaryStrip::setCompact(bool compact) {
    for (InventoryMetricCard* card : _cards) card->setCompact(compact);
}

// Exactly 720 px still gives a row. Stacked, three full cards with two 4 px gaps need 224 px of
// height instead of 72.
void StockSummaryStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool row = width() >= kRowFrom;
    _layout->setDirection(row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    _layout->setSpacing(row ? 8 : 4);
}

}  // namespace pos
