#include "features/reports/report_tabs.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core_domain/services/receipt_numbers.h"
#include "core_domain/text.h"
#include "design_system/components/operational_state_view.h"
#include "design_system/components/section_card.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/display_format.h"
#include "design_system/foundation/retire_widget.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/reporting/report_text.h"
#include "features/reports/payment_mix_card.h"
#include "features/reports/report_widgets.h"
#include "reports/sales_report_service.h"

namespace pos {

ReportPageData reportPageFigures(ReportPageRead read, const DateTime& now, int expiryWarningDays) {
    ReportPageData data;
    data.report = std::move(read.report);
    const SalesReportSummary& report = data.report;
    data.totals = SalesHistorySummary::fromSales(report.sales, report.saleLines);
    for (const auto& sale : report.sales) {
        if (!sale.syncedAt && read.failedSaleIds.contains(sale.id)) ++data.syncIssues;
    }
    // The page's stock figures and unsold few need no order and no more than the screens' entries hold.
    data.stock = report_figures::StockSummary::fromProducts(read.catalogue, now, expiryWarningDays);
    data.top = report_figures::topProducts(report);
    data.unsold = report_figures::unsoldProducts(report, read.catalogue);
    return data;
}

namespace report_tabs {
namespace {

QString money(double amount) { return toQString(money::formatGhs(amount)); }

SectionCard* card(const QString& title, const QString& subtitle, QWidget* child) {
    auto* section = new SectionCard(child);
    section->setObjectName(QStringLiteral("card_") + title);
    section->setTitle(title);
    section->setSubtitle(subtitle);
    section->setAccessibleName(title);
    return section;
}

// Puts `next` in the card in place of what it held: the old child out of the tree at once, so lookups miss it.
void replaceChild(SectionCard* section, QWidget* next) {
    for (QWidget* old : section->body()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) retireWidget(old);
    section->setChild(next);
}

struct RowText {
    QString title;
    QString subtitle;
    QString value;
    StatusTone tone = StatusTone::neutral;
};

struct EmptyText {
    AppIcon icon = AppIcon::none;
    QString title;
    QString message;
};

QWidget* receiptTrailing(const ReportPageData& data) {
    auto* trailing = new QWidget;
    auto* row = new QHBoxLayout(trailing);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new StatusBadge(QString(), StatusTone::success));
    auto* print = new QPushButton(appIcon(AppIcon::print, color(appColors(trailing).inkSoft), 16), QString());
    print->setToolTip(QStringLiteral("Reprint receipt"));
    print->setFixedSize(30, 28);
    const auto reprint = data.reprint;
    // The receipt is read at the click: a row set in place shows another receipt.
    QObject::connect(print, &QPushButton::clicked, print, [reprint, print] {
        if (reprint) reprint(print->property("saleId").toString().toStdString());
    });
    row->addWidget(print);
    return trailing;
}

void setReceiptRow(ReportRow* row, const ReportPageData& data, const Sale& sale, const Sale::LineTotals& lines) {
    const auto number = toQString(receiptNumberForSale(sale));
    const StatusTone tone = sale.totalAmount >= 0 ? StatusTone::success : StatusTone::warning;
    const auto customer = text::trim(sale.customerName.value_or(""));
    const QString subtitle = toQString(formatDateTime(sale.createdAt.toLocal())) + QStringLiteral(" • ") +
                             QString::number(lines.totalItems) + QStringLiteral(" item(s) • ") +
                             toQString(report_figures::paymentLabel(sale)) + QStringLiteral(" • ") +
                             (customer.empty() ? QStringLiteral("Walk-in customer") : toQString(customer));
    row->setContent(number, subtitle, {}, tone, QStringLiteral("Receipt ") + number);
    auto* badge = row->findChild<StatusBadge*>();
    badge->setLabel(money(sale.totalAmount));
    badge->setTone(tone);
    auto* print = row->findChild<QPushButton*>();
    print->setObjectName(QStringLiteral("reprint_") + toQString(sale.id));
    print->setProperty("saleId", toQString(sale.id));
    print->setAccessibleName(QStringLiteral("Reprint receipt ") + number);
    print->setEnabled(data.canReprint);
}

// Builds a tab's blocks, or, over a tab built before, sets the new figures on its blocks: a block whose shape
// changed (another count of rows, a list become empty) is made again alone. Each block is found by its name.
class Fill {
public:
    explicit Fill(QWidget* shown) : _shown(shown) {}
    bool building() const { return _shown == nullptr; }
    bool failed() const { return _failed; }

    QWidget* metrics(const QString& name, const std::vector<MetricData>& metrics) {
        if (building()) {
            auto* wrap = new MetricWrap(metrics);
            wrap->setObjectName(name);
            return wrap;
        }
        auto* wrap = find<MetricWrap>(name);
        if (wrap && !wrap->setMetrics(metrics)) _failed = true;
        return wrap;
    }

    // A card over `child`; when setting, its subtitle only (the child is set by its own call).
    SectionCard* card(const QString& title, const QString& subtitle, QWidget* child) {
        if (building()) return report_tabs::card(title, subtitle, child);
        auto* section = find<SectionCard>(QStringLiteral("card_") + title);
        if (section) section->setSubtitle(subtitle);
        return section;
    }

    QWidget* rows(const QString& title, const QString& subtitle, const std::vector<RowText>& rows,
                  const EmptyText& empty) {
        const auto make = [&]() -> QWidget* {
            if (rows.empty()) return new EmptyStateView(empty.icon, empty.title, empty.message, true);
            QList<QWidget*> made;
            for (const auto& row : rows) made.append(new ReportRow(row.title, row.subtitle, row.value, row.tone));
            return named(dividedList(made));
        };
        if (building()) return card(title, subtitle, make());
        auto* section = card(title, subtitle, nullptr);
        if (!section) return nullptr;
        const auto shown = shownRows<ReportRow>(section);
        if (!sameShape(section, shown.size(), rows.size())) {
            replaceChild(section, make());
            return section;
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            shown[i]->setContent(rows[i].title, rows[i].subtitle, rows[i].value, rows[i].tone);
        }
        return section;
    }

    QWidget* receipts(const QString& subtitle, const ReportPageData& data) {
        const auto& r = data.report;
        const std::size_t count = std::min<std::size_t>(r.sales.size(), 8);
        const auto make = [&]() -> QWidget* {
            if (count == 0) {
                return new EmptyStateView(AppIcon::receipt, QStringLiteral("No sales in this range"),
                                          QStringLiteral("Change dates or complete a sale."), true);
            }
            QList<QWidget*> made;
            for (std::size_t i = 0; i < count; ++i) {
                auto* row = new ReportRow({}, {}, {}, StatusTone::success, {}, receiptTrailing(data));
                setReceiptRow(row, data, r.sales[i], r.saleLines.at(i));
                made.append(row);
            }
            return named(dividedList(made));
        };
        const QString title = QStringLiteral("Receipts");
        if (building()) return card(title, subtitle, make());
        auto* section = card(title, subtitle, nullptr);
        if (!section) return nullptr;
        const auto shown = shownRows<ReportRow>(section);
        if (!sameShape(section, shown.size(), count)) {
            replaceChild(section, make());
            return section;
        }
        for (std::size_t i = 0; i < count; ++i) setReceiptRow(shown[i], data, r.sales[i], r.saleLines.at(i));
        return section;
    }

    QWidget* mix(const std::vector<TrendDatum>& data) {
        if (building()) return new PaymentMixCard(data);
        auto* mixCard = _shown->findChild<PaymentMixCard*>();
        if (mixCard) mixCard->setData(data);
        _failed = _failed || !mixCard;
        return mixCard;
    }

    QWidget* shiftTile(const ReportPageData& data) {
        const bool open = data.currentShift.has_value();
        const QString title = open ? QStringLiteral("Current shift") : QStringLiteral("No shift open");
        const QString subtitle =
            open ? QStringLiteral("Opened ") + toQString(formatDateTime(data.currentShift->openedAt.toLocal()))
                 : QStringLiteral("Open a shift before taking payments.");
        const QString status = open ? QStringLiteral("Open") : QStringLiteral("Closed");
        const StatusTone tone = open ? StatusTone::success : StatusTone::neutral;
        const AppIcon icon = open ? AppIcon::lockOpen : AppIcon::lock;
        if (building()) return new ManagerActionTile(title, subtitle, status, tone, icon);
        auto* tile = find<ManagerActionTile>(QStringLiteral("shiftStatusTile"));
        if (tile) tile->setContent(title, subtitle, status, tone, icon);
        return tile;
    }

    QWidget* shifts(const ReportPageData& data) {
        const auto& lines = data.report.shiftTotals;
        const std::size_t count = std::min<std::size_t>(lines.size(), 10);
        const auto label = [&](const ShiftReportTotal& line) {
            return toQString(data.staffName ? data.staffName(line.operatorId) : line.operatorId);
        };
        const auto make = [&]() -> QWidget* {
            if (count == 0) {
                return new EmptyStateView(AppIcon::store, QStringLiteral("No shift totals yet"),
                                          QStringLiteral("Open a shift and complete sales."), true);
            }
            QList<QWidget*> rows;
            for (std::size_t i = 0; i < count; ++i) rows.append(shiftTableRow(lines[i], label(lines[i])));
            auto* table = new QWidget;
            auto* column = new QVBoxLayout(table);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            column->addWidget(shiftTableHeader());
            column->addWidget(named(dividedList(rows)));
            return table;
        };
        const QString title = QStringLiteral("Shifts");
        const QString subtitle = QStringLiteral("Cash and sales.");
        if (building()) return card(title, subtitle, make());
        auto* section = card(title, subtitle, nullptr);
        if (!section) return nullptr;
        auto* list = section->findChild<QWidget*>(kRows);
        const auto shown = list ? list->findChildren<QWidget*>(Qt::FindDirectChildrenOnly) : QList<QWidget*>();
        QList<QWidget*> rows;
        for (QWidget* row : shown) {
            if (row->objectName().startsWith(QStringLiteral("shiftRow_"))) rows.append(row);
        }
        if (!sameShape(section, static_cast<std::size_t>(rows.size()), count)) {
            replaceChild(section, make());
            return section;
        }
        for (std::size_t i = 0; i < count; ++i) setShiftTableRow(rows[static_cast<int>(i)], lines[i], label(lines[i]));
        return section;
    }

private:
    static inline const QString kRows = QStringLiteral("reportRows");

    static QWidget* named(QWidget* list) {
        list->setObjectName(kRows);
        return list;
    }

    template <class W>
    W* find(const QString& name) {
        auto* widget = _shown->findChild<W*>(name);
        _failed = _failed || !widget;
        return widget;
    }

    // The card's rows, in order; none while it shows its empty state.
    template <class Row>
    static QList<Row*> shownRows(SectionCard* section) {
        auto* list = section->findChild<QWidget*>(kRows);
        return list ? list->findChildren<Row*>(Qt::FindDirectChildrenOnly) : QList<Row*>();
    }

    // As many rows shown as wanted, or an empty card staying empty.
    static bool sameShape(SectionCard* section, std::size_t shown, std::size_t wanted) {
        if (wanted == 0) return shown == 0 && section->findChild<QWidget*>(kRows) == nullptr;
        return shown == wanted;
    }

    QWidget* _shown;
    bool _failed = false;
};

// Credit is sold but not taken: it shows on a row of its own, never inside a method. The methods are named as the
// receipts and the report files name them; "Other" gathers bank transfers and other tenders.
std::vector<TrendDatum> mix(const Takings& takings) {
    const auto named = [](PaymentMethod method) { return toQString(std::string(label(method))); };
    return {{named(PaymentMethod::cash), takings.cash, StatusTone::success},
            {named(PaymentMethod::mobileMoney), takings.mobileMoney, StatusTone::info},
            {named(PaymentMethod::card), takings.card, StatusTone::warning},
            {"Other", takings.other, StatusTone::neutral},
            {"On account", takings.onAccount, StatusTone::neutral}};
}

StatusTone netTone(double net) { return net >= -0.009 ? StatusTone::success : StatusTone::warning; }

QWidget* stack(const QList<QWidget*>& blocks) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setSpacing(12);
    for (QWidget* block : blocks) column->addWidget(block);
    return body;
}

QWidget* topProducts(Fill& fill, const ReportPageData& data, const QString& title, const QString& subtitle,
                     std::size_t limit) {
    std::vector<RowText> rows;
    for (std::size_t i = 0; i < data.top.size() && i < limit; ++i) {
        const auto& line = data.top[i];
        rows.push_back({toQString(line.productName),
                        QString::number(line.quantity) + QStringLiteral(" sold • ") + money(line.revenue),
                        QString::number(line.quantity), StatusTone::success});
    }
    return fill.rows(
        title, subtitle, rows,
        {AppIcon::chart, QStringLiteral("No item sales yet"), QStringLiteral("Items appear after checkout.")});
}

QWidget* overview(Fill& fill, const ReportPageData& data) {
    const auto& r = data.report;
    auto* metrics =
        fill.metrics(QStringLiteral("overviewMetrics"),
                     {
                         {"Net sales", money(r.netSales), AppIcon::chart, netTone(r.netSales)},
                         {"Gross sales", money(r.grossSales), AppIcon::cart, StatusTone::info},
                         {"Receipts", QString::number(r.sales.size()), AppIcon::receipt, StatusTone::neutral},
                         {"Refunds", money(r.refunds), AppIcon::refresh,
                          std::fabs(r.refunds) >= 0.01 ? StatusTone::warning : StatusTone::neutral},
                     });
    auto* top = topProducts(fill, data, QStringLiteral("Top products"),
                            QStringLiteral("Best sellers in ") + data.rangeLabel + QStringLiteral("."), 5);
    auto* payments = fill.mix(mix(data.totals.takings));
    auto* shift = fill.card(QStringLiteral("Shift status"), QStringLiteral("Current drawer and staff access."),
                            fill.shiftTile(data));
    if (!fill.building()) return nullptr;
    return stack({metrics, new TwoPaneSection(top, payments), shift});
}

QWidget* salesTab(Fill& fill, const ReportPageData& data) {
    const auto& r = data.report;
    auto* metrics = fill.metrics(QStringLiteral("salesMetrics"),
                                 {
                                     {"Subtotal", money(r.subtotalSales), AppIcon::list, StatusTone::info},
                                     {"Gross sales", money(r.grossSales), AppIcon::cart, StatusTone::info},
                                     {"Net sales", money(r.netSales), AppIcon::chart, netTone(r.netSales)},
                                     {"Discount", money(r.discounts), AppIcon::edit, StatusTone::neutral},
                                     {"Tax", money(r.tax), AppIcon::receipt, StatusTone::neutral},
                                     {"Refunds", money(r.refunds), AppIcon::refresh, StatusTone::warning},
                                     {"Items", QString::number(r.itemCount), AppIcon::inventory, StatusTone::info},
                                     {"Local receipts", QString::number(data.totals.localReceiptCount), AppIcon::cloud,
                                      data.totals.localReceiptCount > 0 ? StatusTone::warning : StatusTone::success},
                                     {"Sync issues", QString::number(data.syncIssues), AppIcon::sync,
                                      data.syncIssues > 0 ? StatusTone::danger : StatusTone::success},
                                 });
    auto* receipts = fill.receipts(QStringLiteral("Latest in ") + data.rangeLabel + QStringLiteral("."), data);
    std::vector<RowText> taxes;
    for (const auto& line : r.taxBreakdown) {
        taxes.push_back({toQString(SalesReportService::taxComponentLabel(line.label, line.ratePercent)),
                         QStringLiteral("Sales ") + money(line.taxableSales) + QStringLiteral(" • ") +
                             QString::number(line.transactionCount()) + QStringLiteral(" receipts"),
                         money(line.taxAmount), StatusTone::neutral});
    }
    auto* tax =
        fill.rows(QStringLiteral("Tax"), QStringLiteral("Collected in ") + data.rangeLabel + QStringLiteral("."), taxes,
                  {AppIcon::receipt, QStringLiteral("No tax yet"), QStringLiteral("Tax appears after taxable sales.")});
    if (!fill.building()) return nullptr;
    return stack({metrics, receipts, tax});
}

QWidget* itemsTab(Fill& fill, const ReportPageData& data) {
    auto* best = topProducts(fill, data, QStringLiteral("Best sellers"), QStringLiteral("By value."), 8);
    std::vector<RowText> rows;
    for (const auto& product : data.unsold) {
        rows.push_back({toQString(product.name),
                        toQString(product.sku) + QStringLiteral(" • Stock ") + QString::number(product.stockOnHand) +
                            QStringLiteral(" • ") + money(product.unitPrice),
                        QStringLiteral("No sale"), StatusTone::warning});
    }
    auto* unsold = fill.rows(
        QStringLiteral("Not sold"), QStringLiteral("No sale in this period."), rows,
        {AppIcon::checkCircle, QStringLiteral("All items moved"), QStringLiteral("All listed items sold here.")});
    if (!fill.building()) return nullptr;
    return stack({best, unsold});
}

QWidget* customersTab(Fill& fill, const ReportPageData& data) {
    std::vector<RowText> rows;
    const auto& lines = data.report.customerTotals;
    for (std::size_t i = 0; i < lines.size() && i < 10; ++i) {
        rows.push_back({toQString(lines[i].customerName),
                        QString::number(lines[i].transactionCount()) + QStringLiteral(" receipt(s)"),
                        money(lines[i].netSales),
                        lines[i].netSales >= -0.009 ? StatusTone::info : StatusTone::warning});
    }
    return fill.rows(QStringLiteral("Customers"), QStringLiteral("By customer."), rows,
                     {AppIcon::people, QStringLiteral("No customer sales yet"),
                      QStringLiteral("Attach customers during checkout.")});
}

QWidget* stockTab(Fill& fill, const ReportPageData& data) {
    const auto& s = data.stock;
    const auto positive = [](std::int64_t n, StatusTone tone) { return n > 0 ? tone : StatusTone::success; };
    auto* metrics = fill.metrics(
        QStringLiteral("stockMetrics"),
        {
            {"Low stock", QString::number(s.lowStockCount), AppIcon::warning,
             positive(s.lowStockCount, StatusTone::warning)},
            {"Out", QString::number(s.outOfStockCount), AppIcon::cart, positive(s.outOfStockCount, StatusTone::danger)},
            {"Expiring", QString::number(s.expiringCount), AppIcon::info,
             positive(s.expiringCount, StatusTone::warning)},
            {"Expired", QString::number(s.expiredCount), AppIcon::error, positive(s.expiredCount, StatusTone::danger)},
        });
    auto* watch = fill.rows(
        QStringLiteral("Stock watch"), QStringLiteral("Items needing attention."),
        {{QStringLiteral("Missing photo"), QStringLiteral("No product photo"), QString::number(s.missingPhotoCount),
          positive(s.missingPhotoCount, StatusTone::warning)},
         {QStringLiteral("Off sale"), QStringLiteral("Hidden from checkout"), QString::number(s.offSaleCount),
          positive(s.offSaleCount, StatusTone::warning)},
         {QStringLiteral("Shelf value"), QStringLiteral("Current shelf price"), money(s.shelfValue), StatusTone::info}},
        {});
    if (!fill.building()) return nullptr;
    return stack({metrics, watch});
}

QWidget* content(Fill& fill, int tab, const ReportPageData& data) {
    switch (tab) {
        case 0:
            return overview(fill, data);
        case 1:
            return salesTab(fill, data);
        case 2:
            return fill.card(QStringLiteral("Payments"),
                             QStringLiteral("Split for ") + data.rangeLabel + QStringLiteral("."),
                             fill.mix(mix(data.totals.takings)));
        case 3:
            return itemsTab(fill, data);
        case 4:
            return customersTab(fill, data);
        case 5:
            return fill.shifts(data);
        default:
            return stockTab(fill, data);
    }
}

QString bodyName(int tab) { return QStringLiteral("reportTab_") + kTitles.value(tab); }

}  // namespace

QWidget* build(int tab, const ReportPageData& data, QWidget* parent) {
    Fill fill(nullptr);
    // The scroll area and its holder made where they are shown: the blocks are styled once more as they move in,
    // not again with each of them.
    auto* scroll = new QScrollArea(parent);
    auto* holder = new QWidget(scroll->viewport());
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 6, 0, 12);
    column->addWidget(content(fill, tab, data));
    column->addStretch(1);
    scroll->setObjectName(bodyName(tab));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(holder);
    return scroll;
}

bool update(QWidget* body, int tab, const ReportPageData& data) {
    if (!body || body->objectName() != bodyName(tab)) return false;
    Fill fill(body);
    content(fill, tab, data);
    return !fill.failed();
}

}  // namespace report_tabs
}  // namespace pos
