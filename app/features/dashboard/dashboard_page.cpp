#include "features/dashboard/dashboard_page.h"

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

constexpr int kRecentSales = 5;
constexpr std::size_t kShownShortages = 5;

SurfaceBox* cardBox() {
    return new SurfaceBox([](const QWidget* self) {
        const auto& c = appColors(self);
        return BoxStyle{color(c.surfaceElevated), color(c.stroke), 10};
    });
}

QWidget* metricCard(const QString& label, const QString& value, AppIcon icon, StatusTone tone) {
    auto* card = cardBox();
    card->setObjectName(QStringLiteral("dashboardCard_") + label);
    card->setAccessibleName(label + QStringLiteral(": ") + value);
    card->setMinimumHeight(126);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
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
    QObject::connect(button, &QPushButton::clicked, box, [run] {
        if (run) run();
    });
    head->addWidget(button);
    column->addLayout(head);
    column->addWidget(new Divider(box));
    body->setMinimumHeight(210);
    column->addWidget(body, 1);
    return box;
}

QWidget* rows(const QList<QWidget*>& items) {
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

QWidget* recentSaleRow(const Sale& sale) {
    const bool negative = sale.totalAmount < 0;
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
    // The receipt number, as the receipts page and the print give it: the ids of one register share their start.
    const QString title = toQString(receiptLabelFor(sale));
    auto* titleLabel = new ElidedLabel(title, TextRole::titleSmall, row);
    titleLabel->setObjectName(QStringLiteral("title"));
    row->setToolTip(title);
    titleLabel->setRole(TextRole::titleSmall, 700);
    const auto customer = text::trim(sale.customerName.value_or(""));
    const QString subtitle = customer.empty() ? toQString(formatDateTime(sale.createdAt.toLocal())) : toQString(customer);
    auto* subtitleLabel = new ElidedLabel(subtitle, TextRole::bodySmall, row);
    subtitleLabel->setColorToken(&AppSemanticColors::inkMuted);
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    line->addLayout(texts, 1);
    auto* total = new ElidedLabel(toQString(money::formatGhs(sale.totalAmount)), TextRole::titleSmall, row);
    total->setObjectName(QStringLiteral("total"));
    total->setRole(TextRole::titleSmall, 800);
    if (negative) total->setColorToken(&AppSemanticColors::danger);
    line->addWidget(total);
    row->setAccessibleName(title + QStringLiteral(". ") + subtitle + QStringLiteral(". ") + total->text());
    return row;
}

QWidget* lowStockRow(const Product& product) {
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
    const QString subtitle = toQString(product.sku) + QStringLiteral(" • Reorder at ") + QString::number(product.reorderLevel);
    auto* sku = new ElidedLabel(subtitle, TextRole::bodySmall, row);
    sku->setColorToken(&AppSemanticColors::inkMuted);
    texts->addWidget(name);
    texts->addWidget(sku);
    line->addLayout(texts, 1);
    const QString state = out ? QStringLiteral("Out") : QString::number(product.stockOnHand) + QStringLiteral(" left");
    auto* badge = new StatusBadge(state, out ? StatusTone::danger : StatusTone::warning);
    badge->setObjectName(QStringLiteral("stockState"));
    line->addWidget(badge);
    row->setAccessibleName(toQString(product.name) + QStringLiteral(". ") + subtitle + QStringLiteral(". ") + state);
    return row;
}

}  // namespace

DashboardPage::DashboardPage(DemoPosController& controller, DashboardCallbacks callbacks, QWidget* parent)
    : QWidget(parent), _controller(controller), _source(controller), _callbacks(std::move(callbacks)) {
    setObjectName(QStringLiteral("dashboard_page"));
    setAccessibleName(QStringLiteral("Dashboard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(_scroll);
    connect(&controller, &DemoPosController::changed, this, &DashboardPage::rebuild);
    rebuild();
}

int DashboardPage::cardsPerRow(int contentWidth) { return contentWidth >= 1120 ? 4 : (contentWidth >= 660 ? 2 : 1); }

int DashboardPage::contentWidth() const { return std::max(0, width() - 32); }

void DashboardPage::rebuild() {
    // Only today's receipts and the few newest are read: the page is rebuilt on every change of the controller.
    const DateTime now = _source.clock().now();
    const ReportBounds day = report_range::bounds(ReportsDateRange::today, now, std::nullopt);
    const auto newest = _source.newestReceipts(kRecentSales);
    // Counts and the few shortest products only: a large catalogue is not read on every change.
    const std::int64_t products = _source.productCount();
    // The lists the sign-in alert names, each product once; the panel below lists only the shortages.
    const StockAlertCounts stock = _source.stockAlertCounts();
    const auto alerts = _source.shortestStockAlerts(kShownShortages);
    const bool open = _source.currentSession().has_value();
    const Takings today = report_figures::takingsOnDay(_source.salesHistoryLedger(day.start, day.end), now);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    QWidget* sales = metricCard(QStringLiteral("Today's sales"), toQString(money::formatGhs(today.sold())),
                                AppIcon::chart, StatusTone::success);
    // Sales on account are sold but not yet paid: the drawer and the shift report count only what was taken.
    sales->setToolTip(QStringLiteral("Taken ") + toQString(money::formatGhs(today.taken())) +
                      QStringLiteral(" • On account ") + toQString(money::formatGhs(today.onAccount)));
    _cards = {
        sales,
        metricCard(QStringLiteral("Total products"), QString::number(products), AppIcon::inventory, StatusTone::info),
        metricCard(QStringLiteral("Stock alerts"), QString::number(stock.products), AppIcon::warning,
                   stock.products == 0 ? StatusTone::success : StatusTone::warning),
        metricCard(QStringLiteral("Active shift"), open ? QStringLiteral("Open") : QStringLiteral("Closed"),
                   open ? AppIcon::lockOpen : AppIcon::lock, open ? StatusTone::success : StatusTone::warning)};
    _cards[2]->setToolTip(toQString(stock.summary()));
    _cardGrid = new QGridLayout;
    _cardGrid->setSpacing(12);
    column->addLayout(_cardGrid);

    auto* heading = new ElidedLabel(QStringLiteral("Quick actions"), TextRole::titleMedium, content);
    heading->setRole(TextRole::titleMedium, 800);
    column->addWidget(heading);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    const auto action = [&](const QString& text, AppIcon icon, ButtonVariant variant, const std::function<void()>& run) {
        auto* button = new QPushButton(text, content);
        // The glyph takes the label's own colour, from the theme the button ends up in (the page is built before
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
    action(QStringLiteral("New sale"), AppIcon::cart, ButtonVariant::filled, _callbacks.newSale);
    action(QStringLiteral("Catalog"), AppIcon::catalog, ButtonVariant::outlined, _callbacks.catalog);
    action(open ? QStringLiteral("View shift") : QStringLiteral("Open shift"), open ? AppIcon::store : AppIcon::lockOpen,
           ButtonVariant::outlined, _callbacks.shift);
    action(QStringLiteral("Stock"), AppIcon::inventory, ButtonVariant::outlined, _callbacks.stock);
    // Only where the Hotel page would open: a shop without the hotel module, or an operator without the right,
    // has nowhere for it to lead.
    if (_callbacks.hotel && _controller.hotel().canOpenHotelWorkspace())
        action(QStringLiteral("Hotel"), AppIcon::hotel, ButtonVariant::outlined, _callbacks.hotel);
    actions->addStretch(1);
    column->addLayout(actions);

    QList<QWidget*> recent;
    for (const Sale& sale : newest) recent.append(recentSaleRow(sale));
    QList<QWidget*> low;
    for (const Product& product : alerts) low.append(lowStockRow(product));
    _panels = {panel(QStringLiteral("Recent sales"), QStringLiteral("View receipts"), _callbacks.receipts,
                     recent.isEmpty() ? emptyState(AppIcon::receipt, QStringLiteral("No completed sales yet"),
                                                   StatusTone::neutral, QStringLiteral("noRecentSales"))
                                      : rows(recent)),
               panel(QStringLiteral("Low stock products"), QStringLiteral("Open stock"), _callbacks.stock,
                     low.isEmpty() ? emptyState(AppIcon::checkCircle, QStringLiteral("All tracked products are well stocked"),
                                                StatusTone::success, QStringLiteral("noStockAlerts"))
                                   : rows(low))};
    _panelGrid = new QGridLayout;
    _panelGrid->setSpacing(12);
    column->addLayout(_panelGrid);
    column->addStretch(1);

    _content = content;
    _cardsPerRow = 0;
    arrange();
    if (QWidget* old = _scroll->takeWidget()) old->deleteLater();
    _scroll->setWidget(content);
}

void DashboardPage::arrange() {
    if (!_cardGrid) return;
    const int width = contentWidth();
    const int perRow = cardsPerRow(width);
    const bool side = width >= kPanelsSideBySideFrom;
    if (perRow == _cardsPerRow && side == _sideBySide && _cardGrid->count() > 0) return;
    _cardsPerRow = perRow;
    _sideBySide = side;
    for (auto* card : _cards) _cardGrid->removeWidget(card);
    for (int c = 0; c < 4; ++c) _cardGrid->setColumnStretch(c, 0);
    for (int i = 0; i < _cards.size(); ++i) _cardGrid->addWidget(_cards[i], i / perRow, i % perRow);
    for (int c = 0; c < perRow; ++c) _cardGrid->setColumnStretch(c, 1);
    for (auto* p : _panels) _panelGrid->removeWidget(p);
    _panelGrid->setColumnStretch(1, 0);
    for (int i = 0; i < _panels.size(); ++i) {
        _panelGrid->addWidget(_panels[i], side ? 0 : i, side ? i : 0);
    }
    _panelGrid->setColumnStretch(0, 1);
    if (side) _panelGrid->setColumnStretch(1, 1);
}

void DashboardPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

}  // namespace pos
