/*
 * Builds the dashboard's widgets and keeps them current without rebuilding what has not moved.
 * refresh() reads the figures and describes each card, the actions row and each panel by a small
 * key; the show functions build a new widget when that key differs from the stored one. A
 * replacement takes the old widget's place in its layout, while a widget with no place yet clears
 * _arranged so that arrange() lays out both grids. _panelsDue splits the opening in two: the
 * constructor's refresh fills cards and actions, and the refresh after the first paint adds the
 * panels and the product count.
 */
#include "features/dashboard/dashboard_page.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core_domain/services/receipt_numbers.h"
#include "core_domain/text.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/display_format.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/foundation/one_shot_timer.h"
#include "design_system/foundation/retire_widget.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/reporting/report_range.h"
#include "features/reporting/report_text.h"
#include "providers/back_office/back_office.h"
#include "providers/demo_pos_controller.h"
#include "providers/hotel/hotel_workspace.h"
#include "reports/report_figures.h"

namespace pos {
namespace {

// The newest receipts are asked for by number alone, with no day given, so the panel can list
// older sales while today's figure is zero.
constexpr int kRecentSales = 5;
constexpr std::size_t kShownShortages = 5;

// The colours come from a callback that is handed the widget itself, so they are looked up in the
// theme around the box instead of being fixed here.
SurfaceBox* cardBox() {
    return new SurfaceBox([](const QWidget* self) {
        const auto& c = appColors(self);
        return BoxStyle{color(c.surfaceElevated), color(c.stroke), 10};
    });
}

// Returned without a parent; the grid that takes the card gives it one. The value is written into
// the label and the accessible name once, so a new figure needs a new card, which showCard()
// builds.
QWidget* metricCard(const QString& label, const QString& value, AppIcon icon, StatusTone tone) {
    auto* card = cardBox();
    card->setObjectName(QStringLiteral("dashboardCard_") + label);
    card->setAccessibleName(label + QStringLiteral(": ") + value);
    card->setMinimumHeight(126);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
    // The look callback outlives this call, so it holds the tone by value.
    column->addWidget(new IconTile(icon, 40, 10, 22,
                                   [tone](const QWidget* self) {
                                       const auto p = StatusPalette::fromTheme(self, tone);
                                       return IconTile::Look{color(p.background), Qt::transparent, color(p.foreground)};
                                   },
                                   card));
    auto* valueLabel = new ElidedLabel(value, TextRole::headlineSmall, card);
    valueLabel->setObjectName(QStringLiteral("value"));
    valueLabel->setRole(TextRole::headlineSmall, 800);
    auto* caption = new ElidedLabel(label, TextRole::labelMedium, card);
    caption->setRole(TextRole::labelMedium, 700);
    caption->setColorToken(&AppSemanticColors::inkMuted);
    column->addWidget(valueLabel);
    column->addWidget(caption);
    column->addStretch(1);
    return card;
}

// Stands in for the row list when a panel has nothing to show. The stretches above and below the
// glyph and text keep them centred in whatever height the panel gives.
QWidget* emptyState(AppIcon icon, const QString& text, StatusTone tone, const QString& name) {
    auto* box = new QWidget;
    box->setObjectName(name);
    box->setAccessibleName(text);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 24, 24, 24);
    column->addStretch(1);
    auto* glyph = new IconTile(icon, 34, 0, 34, [tone](const QWidget* self) {
        return IconTile::Look{Qt::transparent, Qt::transparent, color(StatusPalette::fromTheme(self, tone).foreground)};
    });
    column->addWidget(glyph, 0, Qt::AlignHCenter);
    auto* label = new ElidedLabel(text, TextRole::bodyMedium);
    label->setObjectName(QStringLiteral("emptyText"));
    label->setRole(TextRole::bodyMedium, 700);
    label->setAlignment(Qt::AlignCenter);
    label->setColorToken(&AppSemanticColors::inkMuted);
    column->addWidget(label);
    column->addStretch(1);
    return box;
}

// Adding the body to the column makes the box its parent, so the panel owns the rows or empty
// state passed in and they go when the panel is replaced.
QWidget* panel(const QString& title, const QString& action, const std::function<void()>& run, QWidget* body) {
    auto* box = cardBox();
    box->setObjectName(QStringLiteral("dashboardPanel_") + title);
    box->setAccessibleName(title);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(6);
    auto* head = new QHBoxLayout;
    auto* heading = new ElidedLabel(title, TextRole::titleMedium, box);
    heading->setRole(TextRole::titleMedium, 800);
    head->addWidget(heading, 1);
    auto* button = new QPushButton(action, box);
    button->setObjectName(QStringLiteral("panelAction_") + action);
    button->setAccessibleName(action);
    setButtonVariant(button, ButtonVariant::text);
    // The button keeps its own copy of the callback, and one that was left unset makes the click
    // do nothing.
    QObject::connect(button, &QPushButton::clicked, box, [run] {
        if (run) run();
    });
    head->addWidget(button);
    column->addLayout(head);
    column->addWidget(new Divider(box));
    // A floor for the body, so a panel with one row or the empty text does not shrink to that
    // little content.
    body->setMinimumHeight(210);
    column->addWidget(body, 1);
    return box;
}

// Dividers go between rows and not around them: five rows get four. The stretch at the end keeps a
// short list at the top of a tall panel.
QWidget* rowList(const QList<QWidget*>& items) {
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (int i = 0; i < items.size(); ++i) {
        if (i > 0) column->addWidget(new Divider(list));
        column->addWidget(items[i]);
    }
    column->addStretch(1);
    return list;
}

// The words of one sale row, worked out in one place for both the row and its key, so the key
// compares exactly what is on screen.
struct RecentSaleTexts {
    QString title;
    QString subtitle;
    QString total;
};

// The name is trimmed first, so a customer name of nothing but spaces counts as missing and the
// row shows the sale's local date and time instead.
RecentSaleTexts recentSaleTexts(const Sale& sale) {
    // The receipt number, as the receipts page and the print give it: the ids of one register share their start.
    const auto customer = text::trim(sale.customerName.value_or(""));
    return {.title = toQString(receiptLabelFor(sale)),
            .subtitle = customer.empty() ? toQString(formatDateTime(sale.createdAt.toLocal())) : toQString(customer),
            .total = toQString(money::formatGhs(sale.totalAmount))};
}

QWidget* recentSaleRow(const Sale& sale) {
    // A total below zero marks a refund receipt; a total of exactly zero keeps the ordinary look.
    // recentSaleKey() uses the same test for its look.
    const bool negative = sale.totalAmount < 0;
    const RecentSaleTexts shown = recentSaleTexts(sale);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("recentSale_") + toQString(sale.id));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 8);
    line->setSpacing(10);
    line->addWidget(new IconTile(negative ? AppIcon::refresh : AppIcon::receipt, 34, 17, 18,
                                 [negative](const QWidget* self) {
                                     const auto& c = appColors(self);
                                     return negative ? IconTile::Look{color(c.dangerSoft), Qt::transparent, color(c.danger)}
                                                     : IconTile::Look{color(c.primarySoft), Qt::transparent,
                                                                      color(c.primary)};
                                 },
                                 row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    const QString& title = shown.title;
    auto* titleLabel = new ElidedLabel(title, TextRole::titleSmall, row);
    titleLabel->setObjectName(QStringLiteral("title"));
    row->setToolTip(title);
    titleLabel->setRole(TextRole::titleSmall, 700);
    const QString& subtitle = shown.subtitle;
    auto* subtitleLabel = new ElidedLabel(subtitle, TextRole::bodySmall, row);
    subtitleLabel->setColorToken(&AppSemanticColors::inkMuted);
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    line->addLayout(texts, 1);
    auto* total = new ElidedLabel(shown.total, TextRole::titleSmall, row);
    total->setObjectName(QStringLiteral("total"));
    total->setRole(TextRole::titleSmall, 800);
    if (negative) total->setColorToken(&AppSemanticColors::danger);
    line->addWidget(total);
    // The row reads as one phrase, for example the receipt title, then "Esi Quartey", then "GHS
    // 10.00", each parted by a full stop.
    row->setAccessibleName(title + QStringLiteral(". ") + subtitle + QStringLiteral(". ") + total->text());
    return row;
}

QString lowStockSubtitle(const Product& product) {
    return toQString(product.sku) + QStringLiteral(" • Reorder at ") + QString::number(product.reorderLevel);
}

// Zero and negative stock both read "Out", so an oversold product does not show "-2 left"; a stock
// of 3 reads "3 left".
QString lowStockState(const Product& product) {
    return product.stockOnHand < 1 ? QStringLiteral("Out")
                                   : QString::number(product.stockOnHand) + QStringLiteral(" left");
}

QWidget* lowStockRow(const Product& product) {
    // This limit also stands in lowStockState() and lowStockKey(). The three have to change
    // together, or the icon, the words and the rebuild test disagree.
    const bool out = product.stockOnHand < 1;
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("lowStock_") + toQString(product.id));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 8);
    line->setSpacing(10);
    line->addWidget(new IconTile(out ? AppIcon::error : AppIcon::warning, 24, 0, 22, [out](const QWidget* self) {
        const auto& c = appColors(self);
        return IconTile::Look{Qt::transparent, Qt::transparent, color(out ? c.danger : c.warning)};
    }));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* name = new ElidedLabel(toQString(product.name), TextRole::titleSmall, row);
    name->setRole(TextRole::titleSmall, 700);
    const QString subtitle = lowStockSubtitle(product);
    auto* sku = new ElidedLabel(subtitle, TextRole::bodySmall, row);
    sku->setColorToken(&AppSemanticColors::inkMuted);
    texts->addWidget(name);
    texts->addWidget(sku);
    line->addLayout(texts, 1);
    const QString state = lowStockState(product);
    auto* badge = new StatusBadge(state, out ? StatusTone::danger : StatusTone::warning);
    badge->setObjectName(QStringLiteral("stockState"));
    line->addWidget(badge);
    row->setAccessibleName(toQString(product.name) + QStringLiteral(". ") + subtitle + QStringLiteral(". ") + state);
    return row;
}

// What each row shows, in the words it shows them.
DashboardPage::RowKey recentSaleKey(const Sale& sale) {
    // The key has to cover everything the row displays: a text shown but left out here would stay
    // stale on an open page. The line breaks keep neighbouring texts from running together, so
    // "ab" with "c" differs from "a" with "bc".
    const RecentSaleTexts texts = recentSaleTexts(sale);
    return {.id = sale.id,
            .texts = texts.title + QChar('\n') + texts.subtitle + QChar('\n') + texts.total,
            .look = sale.totalAmount < 0};
}

// Stock falling from 3 to 2 changes "3 left" to "2 left" and so the key. Falling from 0 to -1
// leaves "Out" and the look as they were, and the panel is kept.
DashboardPage::RowKey lowStockKey(const Product& product) {
    return {.id = product.id,
            .texts = toQString(product.name) + QChar('\n') + lowStockSubtitle(product) + QChar('\n') +
                     lowStockState(product),
            .look = product.stockOnHand < 1};
}

// Puts `fresh` where `old` stands in `layout`; `old` is retired (a click on it may be what notified).
void replaceShown(QLayout* layout, QWidget* old, QWidget* fresh) {
    // With no old widget nothing is placed, and the fresh one is still the caller's to put into a
    // layout.
    if (!old) return;
    // replaceWidget() hands back the old layout item, which now belongs to the caller. Deleting it
    // frees the item but not the widget, which is retired separately.
    if (QLayoutItem* item = layout->replaceWidget(old, fresh)) delete item;
    retireWidget(old);
}

}  // namespace

// The controller is held by reference and must outlive the page. The layouts and the actions
// placeholder have to exist before the first refresh(), which fills them.
DashboardPage::DashboardPage(DemoPosController& controller, DashboardCallbacks callbacks, QWidget* parent)
    : QWidget(parent), _controller(controller), _source(controller), _callbacks(std::move(callbacks)) {
    setObjectName(QStringLiteral("dashboard_page"));
    setAccessibleName(QStringLiteral("Dashboard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width and there is no sideways scroll bar, so arrange()
    // has to choose columns that fit.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(_scroll);

    _content = new QWidget;
    auto* page = new QVBoxLayout(_content);
    page->setContentsMargins(16, 16, 16, 16);
    page->setSpacing(12);
    _cardGrid = new QGridLayout;
    _cardGrid->setSpacing(12);
    page->addLayout(_cardGrid);
    auto* heading = new ElidedLabel(QStringLiteral("Quick actions"), TextRole::titleMedium, _content);
    heading->setRole(TextRole::titleMedium, 800);
    page->addWidget(heading);
    // An empty placeholder that holds the row's position between the heading and the panels; the
    // first showActions() swaps it for the real buttons.
    _actions = new QWidget(_content);
    page->addWidget(_actions);
    _panelGrid = new QGridLayout;
    _panelGrid->setSpacing(12);
    page->addLayout(_panelGrid);
    page->addStretch(1);
    _scroll->setWidget(_content);

    connect(&controller, &DemoPosController::changed, this, &DashboardPage::refresh);
    // _panelsDue is still false here, so this builds the cards and actions and leaves both panels
    // null.
    refresh();
    // The first paint shows the figures and the actions; the panels, most of the widgets, and the count of the
    // catalogue follow on the turn after it (a queued call would run with the events the show posts, before it).
    _panelsTurn = new OneShotTimer(this);
    // Installed after the timer is made, because eventFilter() uses _panelsTurn.
    _content->installEventFilter(this);
}

// Four cards fill rows of 4, 2 or 1 without a gap. Both limits are inclusive: 1120 gives 4, 1119
// gives 2, 659 gives 1. The result is never zero, which arrange() relies on when it divides by it.
int DashboardPage::cardsPerRow(int contentWidth) { return contentWidth >= 1120 ? 4 : (contentWidth >= 660 ? 2 : 1); }

// The 32 is the 16 px margin on each side of the page layout, and the two must change together. A
// page 1366 wide has 1334 for content; one narrower than 32 gives 0.
int DashboardPage::contentWidth() const { return std::max(0, width() - 32); }

void DashboardPage::readFigures() {
    // Only today's receipts, the few newest and a count: read again only after a write, on a new day or in another
    // scope (inside a transaction, every time).
    const DateTime now = _source.clock().now();
    const ReportBounds day = report_range::bounds(ReportsDateRange::today, now, std::nullopt);
    // Taken before the reads below. A write that lands between the two then leaves an older stamp
    // in the key, and the next refresh reads again instead of missing it.
    const std::optional<StoreChangeStamp> stamp = _source.changeStamp();
    std::optional<ReadKey> key;
    if (stamp) key = ReadKey{.stamp = *stamp, .dayStart = day.start, .scope = _controller.syncContext()};
    // An empty _readKey equals no real key, so the first call reads. A call without a stamp reads
    // too and stores the empty key, which makes the following call read again.
    if (!key || key != _readKey) {
        _newest = _source.newestReceipts(kRecentSales);
        _today = report_figures::takingsOnDay(_source.salesHistoryLedger(day.start, day.end), now);
        _readKey = key;
    }
    // On opening, the count waits for the turn after the first paint. A large catalogue's is counted beside the
    // screens, which are told when it arrives: asked again until then, the last count shown meanwhile.
    if (_panelsDue && (!key || key != _countKey || !_countArrived)) {
        const std::optional<std::int64_t> count = _source.shownProductCount();
        // No answer leaves the last count standing, so the card does not fall back to "Counting…"
        // once it has shown a number.
        if (count) _products = count;
        // While a new count is under way the answer may be the old number. The flag then stays
        // false, so a later refresh asks again even though the key is unchanged.
        _countArrived = count.has_value() && !_source.isCountingProducts();
        _countKey = key;
    }
}

void DashboardPage::refresh() {
    // Comes first, since the cards and panels below are drawn from the _today, _products and
    // _newest it fills.
    readFigures();
    // The tally is kept up to the store beside the screens; these are a lookup and a few products by id.
    const StockAlertCounts stock = _source.stockAlertCounts();
    // Before the panels are due the shortages are not read. The empty list is not shown as "well
    // stocked", because showPanels() is skipped under the same flag.
    const std::vector<Product> alerts =
        _panelsDue ? _source.shortestStockAlerts(kShownShortages) : std::vector<Product>{};
    const bool open = _source.currentSession().has_value();

    // Sales on account are sold but not yet paid: the drawer and the shift report count only what was taken.
    showCard(0, QStringLiteral("Today's sales"),
             {.value = toQString(money::formatGhs(_today.sold())),
              .toolTip = QStringLiteral("Taken ") + toQString(money::formatGhs(_today.taken())) +
                         QStringLiteral(" • On account ") + toQString(money::formatGhs(_today.onAccount))},
             AppIcon::chart, StatusTone::success);
    // _products is also empty until the panels are due, so a small catalogue shows "Counting…" at
    // the first paint too.
    showCard(1, QStringLiteral("Total products"),
             {.value = _products ? QString::number(*_products) : QStringLiteral("Counting…")}, AppIcon::inventory,
             StatusTone::info);
    // The figure counts products, the tooltip reasons: 2 low, 1 out and 2 expiring make 4 products
    // when one of them is both low and expiring. The look records the switch between the calm and
    // the warning tone.
    showCard(
        2, QStringLiteral("Stock alerts"),
        {.value = QString::number(stock.products), .toolTip = toQString(stock.summary()), .look = stock.products == 0},
        AppIcon::warning, stock.products == 0 ? StatusTone::success : StatusTone::warning);
    // The words "Open" and "Closed" decide icon and tone by themselves, so this key needs no look.
    showCard(3, QStringLiteral("Active shift"), {.value = open ? QStringLiteral("Open") : QStringLiteral("Closed")},
             open ? AppIcon::lockOpen : AppIcon::lock, open ? StatusTone::success : StatusTone::warning);

    // Both the callback and the operator's access are needed. Signing in as someone else can
    // change the second, and the key then rebuilds the row on the next refresh.
    showActions({.shiftOpen = open, .hotel = _callbacks.hotel && _controller.hotel().canOpenHotelWorkspace()});

    if (_panelsDue) showPanels(alerts);
    if (!_arranged) {
        // Zero matches no result of cardsPerRow(), so arrange() cannot take its early return and
        // places the new widgets.
        _cardsPerRow = 0;
        arrange();
    }
}

void DashboardPage::showPanels(const std::vector<Product>& alerts) {
    std::vector<RowKey> recent;
    for (const Sale& sale : _newest) recent.push_back(recentSaleKey(sale));
    // The builder runs inside showPanel() and only when the key differs, so unchanged sales cost
    // the texts of their keys but no widgets.
    showPanel(0, std::move(recent), [this] {
        QList<QWidget*> rows;
        for (const Sale& sale : _newest) rows.append(recentSaleRow(sale));
        return panel(QStringLiteral("Recent sales"), QStringLiteral("View receipts"), _callbacks.receipts,
                     rows.isEmpty() ? emptyState(AppIcon::receipt, QStringLiteral("No completed sales yet"),
                                                 StatusTone::neutral, QStringLiteral("noRecentSales"))
                                    : rowList(rows));
    });
    std::vector<RowKey> low;
    for (const Product& product : alerts) low.push_back(lowStockKey(product));
    // The builder holds alerts by reference, which is sound because showPanel() calls it before
    // returning and does not keep it.
    showPanel(1, std::move(low), [this, &alerts] {
        QList<QWidget*> rows;
        for (const Product& product : alerts) rows.append(lowStockRow(product));
        return panel(QStringLiteral("Low stock products"), QStringLiteral("Open stock"), _callbacks.stock,
                     rows.isEmpty()
                         ? emptyState(AppIcon::checkCircle, QStringLiteral("All tracked products are well stocked"),
                                      StatusTone::success, QStringLiteral("noStockAlerts"))
                         : rowList(rows));
    });
}

void DashboardPage::showCard(int index, const QString& label, const CardKey& key, AppIcon icon, StatusTone tone) {
    // Icon and tone are not compared. A card whose icon or tone can change must show that in its
    // value, tooltip or look, or the old one stays on screen.
    if (_cardKeys[index] == key) return;
    _cardKeys[index] = key;
    QWidget* card = metricCard(label, key.value, icon, tone);
    if (!key.toolTip.isEmpty()) card->setToolTip(key.toolTip);
    // A card already in the grid is swapped within its own cell and the layout stands. A first
    // card has no cell yet, so clearing _arranged makes refresh() call arrange().
    if (_cards[index] && _cardGrid->indexOf(_cards[index]) >= 0) {
        replaceShown(_cardGrid, _cards[index], card);
    } else {
        _arranged = false;
    }
    // Set last, because the swap above still needs the pointer to the old card.
    _cards[index] = card;
}

void DashboardPage::showPanel(int index, std::vector<RowKey> key, const std::function<QWidget*()>& build) {
    // A panel not yet built has no key at all, which differs from an empty list of rows. That is
    // why the empty state gets built the first time.
    if (_panelKeys[index] == key) return;
    _panelKeys[index] = std::move(key);
    QWidget* fresh = build();
    if (_panels[index] && _panelGrid->indexOf(_panels[index]) >= 0) {
        replaceShown(_panelGrid, _panels[index], fresh);
    } else {
        _arranged = false;
    }
    _panels[index] = fresh;
}

// The key holds the two things that alter the row, the shift's state and the Hotel button.
// Anything else that comes to change a button has to join it.
void DashboardPage::showActions(const ActionsKey& key) {
    if (_actionsKey == key) return;
    _actionsKey = key;
    auto* row = new QWidget;
    auto* actions = new QHBoxLayout(row);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(10);
    const auto action = [&](const QString& text, AppIcon icon, ButtonVariant variant,
                            const std::function<void()>& run) {
        auto* button = new QPushButton(text, row);
        // The glyph takes the label's own colour, from the theme the button ends up in (the row is built before
        // it has a parent, so its own colours would be the wrong theme's).
        if (variant == ButtonVariant::filled) {
            setThemedIcon(button, icon, 18, onPrimary);
        } else {
            setThemedIcon(button, icon, 18, &AppSemanticColors::ink);
        }
        button->setObjectName(QStringLiteral("quick_") + text);
        button->setAccessibleName(text);
        button->setMinimumHeight(36);
        setButtonVariant(button, variant);
        connect(button, &QPushButton::clicked, this, [run] {
            if (run) run();
        });
        actions->addWidget(button);
    };
    const bool open = key.shiftOpen;
    action(QStringLiteral("New sale"), AppIcon::cart, ButtonVariant::filled, _callbacks.newSale);
    action(QStringLiteral("Catalog"), AppIcon::catalog, ButtonVariant::outlined, _callbacks.catalog);
    // Both labels lead to the same callback. The label also forms the object name, so the button
    // is "quick_Open shift" or "quick_View shift" depending on the shift.
    action(open ? QStringLiteral("View shift") : QStringLiteral("Open shift"), open ? AppIcon::store : AppIcon::lockOpen,
           ButtonVariant::outlined, _callbacks.shift);
    action(QStringLiteral("Stock"), AppIcon::inventory, ButtonVariant::outlined, _callbacks.stock);
    // Only where the Hotel page would open: a shop without the hotel module, or an operator without the right,
    // has nowhere for it to lead.
    if (key.hotel) action(QStringLiteral("Hotel"), AppIcon::hotel, ButtonVariant::outlined, _callbacks.hotel);
    actions->addStretch(1);
    replaceShown(_content->layout(), _actions, row);
    _actions = row;
}

void DashboardPage::arrange() {
    // A resize can arrive before the cards exist, and there is nothing to place until all four do.
    if (!_cardGrid || _cards.contains(nullptr)) return;
    const int width = contentWidth();
    const int perRow = cardsPerRow(width);
    // Measured on the content width: a page 932 wide has exactly 900 and puts the panels side by
    // side, one of 931 stacks them.
    const bool side = width >= kPanelsSideBySideFrom;
    // Most steps of a window drag cross no limit and end here without touching the grids.
    if (perRow == _cardsPerRow && side == _sideBySide && _cardGrid->count() > 0 && _arranged) return;
    _cardsPerRow = perRow;
    _sideBySide = side;
    // removeWidget() takes the card out of the grid but neither deletes nor hides it, so it can be
    // added again at its new cell.
    for (auto* card : _cards) _cardGrid->removeWidget(card);
    // Stretch stays with a column after its cards leave. Going from four columns to two without
    // this reset, the empty third and fourth would still take their share of the width.
    for (int c = 0; c < 4; ++c) _cardGrid->setColumnStretch(c, 0);
    // Cards fill row by row: with two per row, card 3 goes to row 1, column 1, and with four per
    // row to row 0, column 3.
    for (int i = 0; i < _cards.size(); ++i) _cardGrid->addWidget(_cards[i], i / perRow, i % perRow);
    for (int c = 0; c < perRow; ++c) _cardGrid->setColumnStretch(c, 1);
    for (auto* p : _panels) {
        if (p) _panelGrid->removeWidget(p);
    }
    _panelGrid->setColumnStretch(1, 0);
    for (int i = 0; i < _panels.size(); ++i) {
        // Side by side, panel 1 sits at row 0, column 1; stacked, at row 1, column 0.
        if (_panels[i]) _panelGrid->addWidget(_panels[i], side ? 0 : i, side ? i : 0);
    }
    _panelGrid->setColumnStretch(0, 1);
    if (side) _panelGrid->setColumnStretch(1, 1);
    // Stays false while a panel is missing, so until then each refresh lays the grids out again.
    _arranged = !_panels.contains(nullptr);
}

bool DashboardPage::eventFilter(QObject* watched, QEvent* event) {
    // Several paints can come before the timer fires; the pending check keeps them from starting
    // it again, and _panelsDue ends the matter afterwards.
    if (watched == _content && event->type() == QEvent::Paint && !_panelsDue && !_panelsTurn->isPending()) {
        _panelsTurn->start(0, [this] {
            // Set before refresh(), which tests it to read the count and the shortages and to
            // build the panels.
            _panelsDue = true;
            refresh();
        });
    }
    // The paint is only observed here and goes on to the content as usual.
    return QWidget::eventFilter(watched, event);
}

void DashboardPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The widget already has its new size when this event arrives, so contentWidth() gives the
    // width to lay out for.
    arrange();
}

}  // namespace pos
