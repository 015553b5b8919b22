#include "features/reports/report_tabs.h"

#include <cmath>

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core_domain/services/receipt_numbers.h"
#include "core_domain/text.h"
#include "design_system/components/operational_state_view.h"
#include "design_system/components/section_card.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/display_format.h"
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

QWidget* listOrEmpty(const QList<QWidget*>& rows, AppIcon icon, const QString& title, const QString& message) {
    if (rows.isEmpty()) return new EmptyStateView(icon, title, message, true);
    return dividedList(rows);
}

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

QWidget* topProductsCard(const ReportPageData& data, const QString& title, const QString& subtitle, std::size_t limit) {
    QList<QWidget*> rows;
    for (std::size_t i = 0; i < data.top.size() && i < limit; ++i) {
        const auto& line = data.top[i];
        rows.append(new ReportRow(toQString(line.productName),
                                  QString::number(line.quantity) + QStringLiteral(" sold • ") + money(line.revenue),
                                  QString::number(line.quantity), StatusTone::success));
    }
    return card(title, subtitle,
                listOrEmpty(rows, AppIcon::chart, QStringLiteral("No item sales yet"),
                            QStringLiteral("Items appear after checkout.")));
}

QWidget* overview(const ReportPageData& data) {
    const auto& r = data.report;
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setSpacing(12);
    column->addWidget(new MetricWrap({
        {"Net sales", money(r.netSales), AppIcon::chart, netTone(r.netSales)},
        {"Gross sales", money(r.grossSales), AppIcon::cart, StatusTone::info},
        {"Receipts", QString::number(r.sales.size()), AppIcon::receipt, StatusTone::neutral},
        {"Refunds", money(r.refunds), AppIcon::refresh,
         std::fabs(r.refunds) >= 0.01 ? StatusTone::warning : StatusTone::neutral},
    }));
    column->addWidget(new TwoPaneSection(
        topProductsCard(data, QStringLiteral("Top products"),
                        QStringLiteral("Best sellers in ") + data.rangeLabel + QStringLiteral("."), 5),
        new PaymentMixCard(mix(data.totals.takings))));
    QWidget* tile = data.currentShift
                        ? new ManagerActionTile(QStringLiteral("Current shift"),
                                                QStringLiteral("Opened ") +
                                                    toQString(formatDateTime(data.currentShift->openedAt.toLocal())),
                                                QStringLiteral("Open"), StatusTone::success, AppIcon::lockOpen)
                        : new ManagerActionTile(QStringLiteral("No shift open"),
                                                QStringLiteral("Open a shift before taking payments."),
                                                QStringLiteral("Closed"), StatusTone::neutral, AppIcon::lock);
    column->addWidget(card(QStringLiteral("Shift status"), QStringLiteral("Current drawer and staff access."), tile));
    return body;
}

QWidget* receiptRow(const ReportPageData& data, const Sale& sale, const Sale::LineTotals& lines) {
    const auto number = toQString(receiptNumberForSale(sale));
    const StatusTone tone = sale.totalAmount >= 0 ? StatusTone::success : StatusTone::warning;
    const auto customer = text::trim(sale.customerName.value_or(""));
    auto* trailing = new QWidget;
    auto* row = new QHBoxLayout(trailing);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new StatusBadge(money(sale.totalAmount), tone));
    auto* print = new QPushButton(appIcon(AppIcon::print, color(appColors(trailing).inkSoft), 16), QString());
    print->setObjectName(QStringLiteral("reprint_") + toQString(sale.id));
    print->setToolTip(QStringLiteral("Reprint receipt"));
    print->setAccessibleName(QStringLiteral("Reprint receipt ") + number);
    print->setFixedSize(30, 28);
    print->setEnabled(data.canReprint);
    const auto reprint = data.reprint;
    QObject::connect(print, &QPushButton::clicked, print, [reprint, id = sale.id] {
        if (reprint) reprint(id);
    });
    row->addWidget(print);
    const QString subtitle = toQString(formatDateTime(sale.createdAt.toLocal())) + QStringLiteral(" • ") +
                             QString::number(lines.totalItems) + QStringLiteral(" item(s) • ") +
                             toQString(report_figures::paymentLabel(sale)) + QStringLiteral(" • ") +
                             (customer.empty() ? QStringLiteral("Walk-in customer") : toQString(customer));
    return new ReportRow(number, subtitle, {}, tone, QStringLiteral("Receipt ") + number, trailing);
}

QWidget* salesTab(const ReportPageData& data) {
    const auto& r = data.report;
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setSpacing(12);
    column->addWidget(new MetricWrap({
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
    }));
    QList<QWidget*> receipts;
    for (std::size_t i = 0; i < r.sales.size() && i < 8; ++i) {
        receipts.append(receiptRow(data, r.sales[i], r.saleLines.at(i)));
    }
    column->addWidget(card(QStringLiteral("Receipts"), QStringLiteral("Latest in ") + data.rangeLabel + QStringLiteral("."),
                           listOrEmpty(receipts, AppIcon::receipt, QStringLiteral("No sales in this range"),
                                       QStringLiteral("Change dates or complete a sale."))));
    QList<QWidget*> taxes;
    for (const auto& line : r.taxBreakdown) {
        taxes.append(new ReportRow(toQString(SalesReportService::taxComponentLabel(line.label, line.ratePercent)),
                                   QStringLiteral("Sales ") + money(line.taxableSales) + QStringLiteral(" • ") +
                                       QString::number(line.transactionCount()) + QStringLiteral(" receipts"),
                                   money(line.taxAmount), StatusTone::neutral));
    }
    column->addWidget(card(QStringLiteral("Tax"), QStringLiteral("Collected in ") + data.rangeLabel + QStringLiteral("."),
                           listOrEmpty(taxes, AppIcon::receipt, QStringLiteral("No tax yet"),
                                       QStringLiteral("Tax appears after taxable sales."))));
    return body;
}

QWidget* itemsTab(const ReportPageData& data) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setSpacing(12);
    column->addWidget(topProductsCard(data, QStringLiteral("Best sellers"), QStringLiteral("By value."), 8));
    QList<QWidget*> rows;
    for (const auto& product : data.unsold) {
        rows.append(new ReportRow(toQString(product.name),
                                  toQString(product.sku) + QStringLiteral(" • Stock ") + QString::number(product.stockOnHand) +
                                      QStringLiteral(" • ") + money(product.unitPrice),
                                  QStringLiteral("No sale"), StatusTone::warning));
    }
    column->addWidget(card(QStringLiteral("Not sold"), QStringLiteral("No sale in this period."),
                           listOrEmpty(rows, AppIcon::checkCircle, QStringLiteral("All items moved"),
                                       QStringLiteral("All listed items sold here."))));
    return body;
}

QWidget* customersTab(const ReportPageData& data) {
    QList<QWidget*> rows;
    const auto& lines = data.report.customerTotals;
    for (std::size_t i = 0; i < lines.size() && i < 10; ++i) {
        rows.append(new ReportRow(toQString(lines[i].customerName),
                                  QString::number(lines[i].transactionCount()) + QStringLiteral(" receipt(s)"),
                                  money(lines[i].netSales),
                                  lines[i].netSales >= -0.009 ? StatusTone::info : StatusTone::warning));
    }
    return card(QStringLiteral("Customers"), QStringLiteral("By customer."),
                listOrEmpty(rows, AppIcon::people, QStringLiteral("No customer sales yet"),
                            QStringLiteral("Attach customers during checkout.")));
}

QWidget* shiftsTab(const ReportPageData& data) {
    const auto& lines = data.report.shiftTotals;
    if (lines.empty()) {
        return card(QStringLiteral("Shifts"), QStringLiteral("Cash and sales."),
                    new EmptyStateView(AppIcon::store, QStringLiteral("No shift totals yet"),
                                       QStringLiteral("Open a shift and complete sales."), true));
    }
    QList<QWidget*> rows;
    for (std::size_t i = 0; i < lines.size() && i < 10; ++i) {
        rows.append(shiftTableRow(lines[i], toQString(data.staffName ? data.staffName(lines[i].operatorId) : lines[i].operatorId)));
    }
    auto* table = new QWidget;
    auto* column = new QVBoxLayout(table);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(shiftTableHeader());
    column->addWidget(dividedList(rows));
    return card(QStringLiteral("Shifts"), QStringLiteral("Cash and sales."), table);
}

QWidget* stockTab(const ReportPageData& data) {
    const auto& s = data.stock;
    const auto positive = [](std::int64_t n, StatusTone tone) { return n > 0 ? tone : StatusTone::success; };
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setSpacing(12);
    column->addWidget(new MetricWrap({
        {"Low stock", QString::number(s.lowStockCount), AppIcon::warning, positive(s.lowStockCount, StatusTone::warning)},
        {"Out", QString::number(s.outOfStockCount), AppIcon::cart, positive(s.outOfStockCount, StatusTone::danger)},
        {"Expiring", QString::number(s.expiringCount), AppIcon::info, positive(s.expiringCount, StatusTone::warning)},
        {"Expired", QString::number(s.expiredCount), AppIcon::error, positive(s.expiredCount, StatusTone::danger)},
    }));
    column->addWidget(card(
        QStringLiteral("Stock watch"), QStringLiteral("Items needing attention."),
        dividedList({new ReportRow(QStringLiteral("Missing photo"), QStringLiteral("No product photo"),
                                   QString::number(s.missingPhotoCount), positive(s.missingPhotoCount, StatusTone::warning)),
                     new ReportRow(QStringLiteral("Off sale"), QStringLiteral("Hidden from checkout"),
                                   QString::number(s.offSaleCount), positive(s.offSaleCount, StatusTone::warning)),
                     new ReportRow(QStringLiteral("Shelf value"), QStringLiteral("Current shelf price"),
                                   money(s.shelfValue), StatusTone::info)})));
    return body;
}

}  // namespace

QWidget* build(int tab, const ReportPageData& data) {
    QWidget* content = nullptr;
    switch (tab) {
        case 0:
            content = overview(data);
            break;
        case 1:
            content = salesTab(data);
            break;
        case 2:
            content = card(QStringLiteral("Payments"), QStringLiteral("Split for ") + data.rangeLabel + QStringLiteral("."),
                           new PaymentMixCard(mix(data.totals.takings)));
            break;
        case 3:
            content = itemsTab(data);
            break;
        case 4:
            content = customersTab(data);
            break;
        case 5:
            content = shiftsTab(data);
            break;
        default:
            content = stockTab(data);
    }
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 6, 0, 12);
    column->addWidget(content);
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("reportTab_") + kTitles.value(tab));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(holder);
    return scroll;
}

}  // namespace report_tabs
}  // namespace pos
