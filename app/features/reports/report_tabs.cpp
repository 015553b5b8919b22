/*
 * Works out the figures of the reports page and shows them as tabs of cards, either built new or
 * set in place over a tab built before. reportPageFigures() turns one read into page data; build()
 * and update() both pass that data through content() and the same tab functions. A Fill decides at
 * each block whether to make a widget or to find the existing one, mostly by object name, and set
 * it. Names and card titles therefore have to stay the same between the two passes. One failed
 * lookup marks the whole update as failed, though the other blocks are still set.
 */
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
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/display_format.h"
#include "design_system/foundation/retire_widget.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/reporting/report_text.h"
#include "features/reports/payment_mix_card.h"
#include "features/reports/report_widgets.h"
#include "reports/sales_report_service.h"

namespace pos {

// Takes the read by value so that the report can be moved out of it. After that move only the
// other parts of `read` are used, and the report is reached through `data.report`. The shift, the
// range label and the callbacks are not set here.
ReportPageData reportPageFigures(ReportPageRead read, const DateTime& now, int expiryWarningDays) {
    ReportPageData data;
    data.report = std::move(read.report);
    const SalesReportSummary& report = data.report;
    data.totals = SalesHistorySummary::fromSales(report.sales, report.saleLines);
    for (const auto& sale : report.sales) {
        // Both conditions are needed: a sale that has a sync time is not counted, even if its id
        // is still among the failed ones.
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

// A titled card made under `parent`; its child is made under its body after, so nothing is moved in.
SectionCard* card(const QString& title, const QString& subtitle, QWidget* parent) {
    auto* section = new SectionCard(nullptr, parent);
    // Fill::card() looks the card up by this name, "card_Tax" for the title "Tax". A title must be
    // unique within its tab, and one that changed between build and update would make the lookup
    // fail.
    section->setObjectName(QStringLiteral("card_") + title);
    section->setTitle(title);
    section->setSubtitle(subtitle);
    section->setAccessibleName(title);
    return section;
}

// Makes the card's child under its body with `make`, in place of what it held: the old child out of the tree
// first, so lookups miss it.
template <class Make>
void replaceChild(SectionCard* section, Make make) {
    // Direct children are enough, since whatever they hold goes with them.
    for (QWidget* old : section->body()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) retireWidget(old);
    section->setChild(make(section->body()));
}

// The text of one list row, worked out before it is known whether a row will be made or an
// existing one set, so both passes show the same words.
struct RowText {
    QString title;
    QString subtitle;
    QString value;
    StatusTone tone = StatusTone::neutral;
};

// What a card shows in place of its rows when there are none. The defaults serve a list that
// always has rows, such as the stock watch.
struct EmptyText {
    AppIcon icon = AppIcon::none;
    QString title;
    QString message;
};

// Makes the badge and the print button without any content; setReceiptRow() then fills in amount,
// sale id and enabled state. It finds both by type, so a second badge or button in here could be
// picked up instead.
QWidget* receiptTrailing(const ReportPageData& data, QWidget* parent) {
    auto* trailing = new QWidget(parent);
    auto* row = new QHBoxLayout(trailing);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new StatusBadge(QString(), StatusTone::success, AppIcon::none, trailing));
    auto* print = new QPushButton(appIcon(AppIcon::print, color(appColors(trailing).inkSoft), 16), QString(), trailing);
    print->setToolTip(QStringLiteral("Reprint receipt"));
    print->setFixedSize(kPushButtonLeastHeight, kPushButtonLeastHeight);
    // Copied because the click comes long after `data`, a reference, may be gone. A row that is
    // set in place keeps the callback it was made with.
    const auto reprint = data.reprint;
    // The receipt is read at the click: a row set in place shows another receipt.
    QObject::connect(print, &QPushButton::clicked, print, [reprint, print] {
        // With no callback the click does nothing. The button is both sender and context of the
        // connection, so the captured pointer is not used after the button is destroyed.
        if (reprint) reprint(print->property("saleId").toString().toStdString());
    });
    row->addWidget(print);
    return trailing;
}

// Serves new rows and rows set in place alike. `lines` must belong to `sale`, and the row must
// have been made with receiptTrailing(), because the badge and the button are used without a null
// check.
void setReceiptRow(ReportRow* row, const ReportPageData& data, const Sale& sale, const Sale::LineTotals& lines) {
    const auto number = toQString(receiptNumberForSale(sale));
    // A total below zero gets the warning tone; a total of exactly 0 still counts as success.
    const StatusTone tone = sale.totalAmount >= 0 ? StatusTone::success : StatusTone::warning;
    const auto customer = text::trim(sale.customerName.value_or(""));
    const QString subtitle = toQString(formatDateTime(sale.createdAt.toLocal())) + QStringLiteral(" • ") +
                             QString::number(lines.totalItems) + QStringLiteral(" item(s) • ") +
                             toQString(report_figures::paymentLabel(sale)) + QStringLiteral(" • ") +
                             (customer.empty() ? QStringLiteral("Walk-in customer") : toQString(customer));
    // The value is left empty because the amount is shown in the trailing badge instead.
    row->setContent(number, subtitle, {}, tone, QStringLiteral("Receipt ") + number);
    auto* badge = row->findChild<StatusBadge*>();
    badge->setLabel(money(sale.totalAmount));
    badge->setTone(tone);
    auto* print = row->findChild<QPushButton*>();
    // The object name and the property both follow the sale, so after an in-place change neither
    // still points at the receipt shown before. The click handler reads the property.
    print->setObjectName(QStringLiteral("reprint_") + toQString(sale.id));
    print->setProperty("saleId", toQString(sale.id));
    print->setAccessibleName(QStringLiteral("Reprint receipt ") + number);
    print->setEnabled(data.canReprint);
}

// Builds a tab's blocks, or, over a tab built before, sets the new figures on its blocks: a block whose shape
// changed (another count of rows, a list become empty) is made again alone. Each block is found by its name. Blocks
// are made under `parent` (unused when setting): one made loose and moved in is styled again with all it holds.
class Fill {
public:
    // A null `shown` means build; otherwise it is the tab built before, and each lookup searches
    // below it.
    explicit Fill(QWidget* shown) : _shown(shown) {}
    bool building() const { return _shown == nullptr; }
    // Once set, the flag stays set for the life of this Fill. The remaining blocks are still
    // filled in, so a failed update can leave a tab that is partly new.
    bool failed() const { return _failed; }

    QWidget* metrics(const QString& name, const std::vector<MetricData>& metrics, QWidget* parent) {
        if (building()) {
            auto* wrap = new MetricWrap(metrics, parent);
            wrap->setObjectName(name);
            return wrap;
        }
        auto* wrap = find<MetricWrap>(name);
        // A refusal by setMetrics() fails the update: tiles are not made again here, unlike the
        // rows of a list card.
        if (wrap && !wrap->setMetrics(metrics)) _failed = true;
        return wrap;
    }

    // A card whose child `make(body)` makes under its body; when setting, its subtitle only (the child is set by
    // its own call).
    template <class Make>
    SectionCard* card(const QString& title, const QString& subtitle, QWidget* parent, Make make) {
        // When building, the child is made only after the card exists, because it needs the card's
        // body as its parent.
        if (building()) {
            auto* section = report_tabs::card(title, subtitle, parent);
            section->setChild(make(section->body()));
            return section;
        }
        auto* section = find<SectionCard>(QStringLiteral("card_") + title);
        // `make` is not run in this branch, so the caller has to bring the child up to date. The
        // subtitle is set because it may carry the range label.
        if (section) section->setSubtitle(subtitle);
        return section;
    }

    // A card over one block that sets its own figures when setting (a tile, the payment mix).
    template <class Block>
    SectionCard* cardOver(const QString& title, const QString& subtitle, QWidget* parent, Block block) {
        // The block runs once in either pass: through card() with the body as parent when
        // building, or directly with a null parent when setting. In the second case it finds its
        // own widget and must not use the parent.
        SectionCard* section = card(title, subtitle, parent, block);
        if (!building()) block(nullptr);
        return section;
    }

    // Compares the number of rows shown with the number wanted. With 5 shown and 5 wanted, each
    // row gets new text in place; with 5 shown and 4 wanted, the whole list is made again, while
    // the card itself stays.
    QWidget* rows(const QString& title, const QString& subtitle, const std::vector<RowText>& rows,
                  const EmptyText& empty, QWidget* parent) {
        const auto make = [&](QWidget* under) -> QWidget* {
            // The empty state carries no list name, which is how sameShape() later tells it from a
            // list.
            if (rows.empty()) return new EmptyStateView(empty.icon, empty.title, empty.message, true, under);
            return named(dividedList(
                rows.size(),
                [&](std::size_t i, QWidget* list) {
                    return new ReportRow(rows[i].title, rows[i].subtitle, rows[i].value, rows[i].tone, {}, {}, list);
                },
                under));
        };
        // Passed along in both passes, but card() runs `make` only when building. When setting, it
        // is kept for replaceChild() below.
        auto* section = card(title, subtitle, parent, make);
        // A null section means the lookup failed; find() has already recorded that, so leaving
        // here is enough.
        if (building() || !section) return section;
        const auto shown = shownRows<ReportRow>(section);
        if (!sameShape(section, shown.size(), rows.size())) {
            replaceChild(section, make);
            return section;
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            shown[i]->setContent(rows[i].title, rows[i].subtitle, rows[i].value, rows[i].tone);
        }
        return section;
    }

    QWidget* receipts(const QString& subtitle, const ReportPageData& data, QWidget* parent) {
        const auto& r = data.report;
        // Takes the first 8 sales in the order the report holds them, with no sorting here; 20
        // sales give 8 rows and 3 sales give 3.
        const std::size_t count = std::min<std::size_t>(r.sales.size(), 8);
        const auto make = [&](QWidget* under) -> QWidget* {
            if (count == 0) {
                return new EmptyStateView(AppIcon::receipt, QStringLiteral("No sales in this range"),
                                          QStringLiteral("Change dates or complete a sale."), true, under);
            }
            return named(dividedList(
                count,
                [&](std::size_t i, QWidget* list) {
                    // The row starts out empty and is filled by the next call, the same one that
                    // updates use, so receipt text is put together in one place.
                    auto* row = new ReportRow(
                        {}, {}, {}, StatusTone::success, {}, [&](QWidget* self) { return receiptTrailing(data, self); },
                        list);
                    // Sales and their line totals run in parallel by index, so `i` must pick the
                    // same receipt in both.
                    setReceiptRow(row, data, r.sales[i], r.saleLines.at(i));
                    return row;
                },
                under));
        };
        auto* section = card(QStringLiteral("Receipts"), subtitle, parent, make);
        if (building() || !section) return section;
        const auto shown = shownRows<ReportRow>(section);
        if (!sameShape(section, shown.size(), count)) {
            replaceChild(section, make);
            return section;
        }
        // Rows are reused by position, not by sale: when a new receipt comes in at the top, each
        // row takes over the receipt now at its place, print button included.
        for (std::size_t i = 0; i < count; ++i) setReceiptRow(shown[i], data, r.sales[i], r.saleLines.at(i));
        return section;
    }

    QWidget* mix(const std::vector<TrendDatum>& data, QWidget* parent) {
        if (building()) return new PaymentMixCard(data, parent);
        // Found by type instead of by name, which works as long as a tab holds a single payment
        // mix. The overview and the payments tab each have one.
        auto* mixCard = _shown->findChild<PaymentMixCard*>();
        if (mixCard) mixCard->setData(data);
        _failed = _failed || !mixCard;
        return mixCard;
    }

    // Open and closed states use the same tile with other words, tone and icon, so opening or
    // closing a shift needs no rebuild.
    QWidget* shiftTile(const ReportPageData& data, QWidget* parent) {
        const bool open = data.currentShift.has_value();
        const QString title = open ? QStringLiteral("Current shift") : QStringLiteral("No shift open");
        const QString subtitle =
            open ? QStringLiteral("Opened ") + toQString(formatDateTime(data.currentShift->openedAt.toLocal()))
                 : QStringLiteral("Open a shift before taking payments.");
        const QString status = open ? QStringLiteral("Open") : QStringLiteral("Closed");
        const StatusTone tone = open ? StatusTone::success : StatusTone::neutral;
        const AppIcon icon = open ? AppIcon::lockOpen : AppIcon::lock;
        if (building()) return new ManagerActionTile(title, subtitle, status, tone, icon, parent);
        // No object name is given at building above, so the tile has to carry this name by itself;
        // otherwise find() marks the update as failed.
        auto* tile = find<ManagerActionTile>(QStringLiteral("shiftStatusTile"));
        if (tile) tile->setContent(title, subtitle, status, tone, icon);
        return tile;
    }

    QWidget* shifts(const ReportPageData& data, QWidget* parent) {
        const auto& lines = data.report.shiftTotals;
        // At most 10 shifts, in the order the report holds them.
        const std::size_t count = std::min<std::size_t>(lines.size(), 10);
        const auto label = [&](const ShiftReportTotal& line) {
            // Without a staffName callback the raw operator id is shown.
            return toQString(data.staffName ? data.staffName(line.operatorId) : line.operatorId);
        };
        const auto make = [&](QWidget* under) -> QWidget* {
            if (count == 0) {
                return new EmptyStateView(AppIcon::store, QStringLiteral("No shift totals yet"),
                                          QStringLiteral("Open a shift and complete sales."), true, under);
            }
            // The header sits beside the row list and not in it, so it is neither counted nor set
            // as a row.
            auto* table = new QWidget(under);
            auto* column = new QVBoxLayout(table);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            column->addWidget(shiftTableHeader(table));
            column->addWidget(named(dividedList(
                count, [&](std::size_t i, QWidget* list) { return shiftTableRow(lines[i], label(lines[i]), list); },
                table)));
            return table;
        };
        auto* section = card(QStringLiteral("Shifts"), QStringLiteral("Cash and sales."), parent, make);
        if (building() || !section) return section;
        // The list is missing while the card shows its empty state; that gives no rows, and
        // sameShape() then decides whether to rebuild.
        auto* list = section->findChild<QWidget*>(kRows);
        const auto shown = list ? list->findChildren<QWidget*>(Qt::FindDirectChildrenOnly) : QList<QWidget*>();
        QList<QWidget*> rows;
        for (QWidget* row : shown) {
            // The children are fetched as plain QWidget, so their type cannot tell a row from
            // anything else in the list. The name prefix does, and the rows from shiftTableRow()
            // must carry it to be counted.
            if (row->objectName().startsWith(QStringLiteral("shiftRow_"))) rows.append(row);
        }
        if (!sameShape(section, static_cast<std::size_t>(rows.size()), count)) {
            replaceChild(section, make);
            return section;
        }
        for (std::size_t i = 0; i < count; ++i) setShiftTableRow(rows[static_cast<int>(i)], lines[i], label(lines[i]));
        return section;
    }

private:
    // Several cards in a tab use this same name, so it has to be looked up from within a card and
    // never from the whole tab.
    static inline const QString kRows = QStringLiteral("reportRows");

    static QWidget* named(QWidget* list) {
        list->setObjectName(kRows);
        return list;
    }

    // Returns null when nothing below the shown tab has this name and type, and records the
    // failure. Callers must check the pointer before using it. Not for use when building, as there
    // is no tab to search.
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
        // A count of 0 is not enough here: the list itself must be absent too. Going from 3 rows
        // to none fails this test, so the list gives way to the empty state.
        if (wanted == 0) return shown == 0 && section->findChild<QWidget*>(kRows) == nullptr;
        return shown == wanted;
    }

    // Not owned; null for the whole life of a Fill that builds.
    QWidget* _shown;
    bool _failed = false;
};

// Credit is sold but not taken: it shows on a row of its own, never inside a method. The methods are named as the
// receipts and the report files name them; "Other" gathers bank transfers and other tenders.
std::vector<TrendDatum> mix(const Takings& takings) {
    // Returns the same five entries in the same order whatever the amounts, zero included.
    const auto named = [](PaymentMethod method) { return toQString(std::string(label(method))); };
    return {{named(PaymentMethod::cash), takings.cash, StatusTone::success},
            {named(PaymentMethod::mobileMoney), takings.mobileMoney, StatusTone::info},
            {named(PaymentMethod::card), takings.card, StatusTone::warning},
            {"Other", takings.other, StatusTone::neutral},
            {"On account", takings.onAccount, StatusTone::neutral}};
}

StatusTone netTone(double net) { return net >= -0.009 ? StatusTone::success : StatusTone::warning; }

// The column a tab's blocks are made in, under `parent`; none when setting.
QWidget* stack(const Fill& fill, QWidget* parent) {
    // A null column is what tells add() to leave the layout alone when setting.
    if (!fill.building()) return nullptr;
    auto* body = new QWidget(parent);
    new QVBoxLayout(body);
    body->layout()->setSpacing(12);
    return body;
}

// Each block made under the column is added to its layout in order.
QWidget* add(QWidget* body, QWidget* block) {
    // When setting, the block already sits in its layout and `body` is null, so nothing is added a
    // second time.
    if (body && block) body->layout()->addWidget(block);
    return block;
}

// Shared by the overview, with 5 rows, and the items tab, with 8. The title is also the card's
// lookup key, so each caller must keep its own title fixed.
QWidget* topProducts(Fill& fill, const ReportPageData& data, const QString& title, const QString& subtitle,
                     std::size_t limit, QWidget* parent) {
    std::vector<RowText> rows;
    // Either bound can end the loop: 3 products with a limit of 5 give 3 rows. The order of
    // `data.top` is kept.
    for (std::size_t i = 0; i < data.top.size() && i < limit; ++i) {
        const auto& line = data.top[i];
        rows.push_back({toQString(line.productName),
                        QString::number(line.quantity) + QStringLiteral(" sold • ") + money(line.revenue),
                        QString::number(line.quantity), StatusTone::success});
    }
    return fill.rows(
        title, subtitle, rows,
        {AppIcon::chart, QStringLiteral("No item sales yet"), QStringLiteral("Items appear after checkout.")}, parent);
}

QWidget* overview(Fill& fill, const ReportPageData& data, QWidget* parent) {
    const auto& r = data.report;
    QWidget* body = stack(fill, parent);
    // The refund tone goes by size and not by sign: 5.00 and -5.00 both warn, while 0.004 stays
    // neutral.
    add(body, fill.metrics(QStringLiteral("overviewMetrics"),
                           {
                               {"Net sales", money(r.netSales), AppIcon::chart, netTone(r.netSales)},
                               {"Gross sales", money(r.grossSales), AppIcon::cart, StatusTone::info},
                               {"Receipts", QString::number(r.sales.size()), AppIcon::receipt, StatusTone::neutral},
                               {"Refunds", money(r.refunds), AppIcon::refresh,
                                std::fabs(r.refunds) >= 0.01 ? StatusTone::warning : StatusTone::neutral},
                           },
                           body));
    // Null when setting. The two calls below still run then, to set the existing cards, and only
    // the placing in panes is skipped.
    auto* pair = fill.building() ? new TwoPaneSection(body) : nullptr;
    // Both panes are made under the pair from the start, so setPanes() has no widget to bring in
    // from another parent.
    auto* top = topProducts(fill, data, QStringLiteral("Top products"),
                            QStringLiteral("Best sellers in ") + data.rangeLabel + QStringLiteral("."), 5, pair);
    auto* payments = fill.mix(mix(data.totals.takings), pair);
    if (pair) pair->setPanes(top, payments);
    add(body, pair);
    add(body, fill.cardOver(QStringLiteral("Shift status"), QStringLiteral("Current drawer and staff access."), body,
                            [&](QWidget* under) { return fill.shiftTile(data, under); }));
    return body;
}

QWidget* salesTab(Fill& fill, const ReportPageData& data, QWidget* parent) {
    const auto& r = data.report;
    QWidget* body = stack(fill, parent);
    // The number of tiles is fixed; only their figures and tones change. Local receipts and sync
    // issues show success at 0 and change tone from 1 upwards.
    add(body, fill.metrics(QStringLiteral("salesMetrics"),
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
                           },
                           body));
    add(body, fill.receipts(QStringLiteral("Latest in ") + data.rangeLabel + QStringLiteral("."), data, body));
    // One row for each tax component in the report. When a range brings another number of
    // components, rows() makes this list again and leaves the other cards in place.
    std::vector<RowText> taxes;
    for (const auto& line : r.taxBreakdown) {
        taxes.push_back({toQString(SalesReportService::taxComponentLabel(line.label, line.ratePercent)),
                         QStringLiteral("Sales ") + money(line.taxableSales) + QStringLiteral(" • ") +
                             QString::number(line.transactionCount()) + QStringLiteral(" receipts"),
                         money(line.taxAmount), StatusTone::neutral});
    }
    add(body,
        fill.rows(QStringLiteral("Tax"), QStringLiteral("Collected in ") + data.rangeLabel + QStringLiteral("."), taxes,
                  {AppIcon::receipt, QStringLiteral("No tax yet"), QStringLiteral("Tax appears after taxable sales.")},
                  body));
    return body;
}

QWidget* itemsTab(Fill& fill, const ReportPageData& data, QWidget* parent) {
    QWidget* body = stack(fill, parent);
    // Draws on the same `data.top` as the overview's top products, cut at 8 instead of 5.
    add(body, topProducts(fill, data, QStringLiteral("Best sellers"), QStringLiteral("By value."), 8, body));
    std::vector<RowText> rows;
    // Every entry of `data.unsold` becomes a row; its length is settled in reportPageFigures(),
    // not here.
    for (const auto& product : data.unsold) {
        rows.push_back({toQString(product.name),
                        toQString(product.sku) + QStringLiteral(" • Stock ") + QString::number(product.stockOnHand) +
                            QStringLiteral(" • ") + money(product.unitPrice),
                        QStringLiteral("No sale"), StatusTone::warning});
    }
    add(body, fill.rows(QStringLiteral("Not sold"), QStringLiteral("No sale in this period."), rows,
                        {AppIcon::checkCircle, QStringLiteral("All items moved"),
                         QStringLiteral("All listed items sold here.")},
                        body));
    return body;
}

// This tab is a single card, so it is returned as it is, without a column around it. The first 10
// customers are shown in the report's order.
QWidget* customersTab(Fill& fill, const ReportPageData& data, QWidget* parent) {
    std::vector<RowText> rows;
    const auto& lines = data.report.customerTotals;
    for (std::size_t i = 0; i < lines.size() && i < 10; ++i) {
        // The tone uses the same margin as netTone(), but a customer who is not below zero gets
        // info instead of success.
        rows.push_back({toQString(lines[i].customerName),
                        QString::number(lines[i].transactionCount()) + QStringLiteral(" receipt(s)"),
                        money(lines[i].netSales),
                        lines[i].netSales >= -0.009 ? StatusTone::info : StatusTone::warning});
    }
    return fill.rows(
        QStringLiteral("Customers"), QStringLiteral("By customer."), rows,
        {AppIcon::people, QStringLiteral("No customer sales yet"), QStringLiteral("Attach customers during checkout.")},
        parent);
}

QWidget* stockTab(Fill& fill, const ReportPageData& data, QWidget* parent) {
    const auto& s = data.stock;
    // Picks the given tone only for a count above zero: 0 low-stock items show success, 1 shows
    // warning.
    const auto positive = [](std::int64_t n, StatusTone tone) { return n > 0 ? tone : StatusTone::success; };
    QWidget* body = stack(fill, parent);
    add(body, fill.metrics(QStringLiteral("stockMetrics"),
                           {
                               {"Low stock", QString::number(s.lowStockCount), AppIcon::warning,
                                positive(s.lowStockCount, StatusTone::warning)},
                               {"Out", QString::number(s.outOfStockCount), AppIcon::cart,
                                positive(s.outOfStockCount, StatusTone::danger)},
                               {"Expiring", QString::number(s.expiringCount), AppIcon::info,
                                positive(s.expiringCount, StatusTone::warning)},
                               {"Expired", QString::number(s.expiredCount), AppIcon::error,
                                positive(s.expiredCount, StatusTone::danger)},
                           },
                           body));
    // These three rows are always there, so the list never becomes empty and the blank empty text
    // is never shown. Only values and tones change from one update to the next.
    add(body, fill.rows(QStringLiteral("Stock watch"), QStringLiteral("Items needing attention."),
                        {{QStringLiteral("Missing photo"), QStringLiteral("No product photo"),
                          QString::number(s.missingPhotoCount), positive(s.missingPhotoCount, StatusTone::warning)},
                         {QStringLiteral("Off sale"), QStringLiteral("Hidden from checkout"),
                          QString::number(s.offSaleCount), positive(s.offSaleCount, StatusTone::warning)},
                         {QStringLiteral("Shelf value"), QStringLiteral("Current shelf price"), money(s.shelfValue),
                          StatusTone::info}},
                        {}, body));
    return body;
}

// The one way into the tabs for both build() and update(), so a new block has to work in either
// mode. An index with no case of its own draws the stock tab.
QWidget* content(Fill& fill, int tab, const ReportPageData& data, QWidget* parent) {
    switch (tab) {
        case 0:
            return overview(fill, data, parent);
        case 1:
            return salesTab(fill, data, parent);
        case 2:
            // `mix` outside the Fill turns takings into entries; fill.mix() then makes or sets the
            // card from them.
            return fill.cardOver(QStringLiteral("Payments"),
                                 QStringLiteral("Split for ") + data.rangeLabel + QStringLiteral("."), parent,
                                 [&](QWidget* under) { return fill.mix(mix(data.totals.takings), under); });
        case 3:
            return itemsTab(fill, data, parent);
        case 4:
            return customersTab(fill, data, parent);
        case 5:
            return fill.shifts(data, parent);
        default:
            return stockTab(fill, data, parent);
    }
}

// Ties a built tab to its index, so update() can tell whether the body it is given shows the tab
// asked for.
QString bodyName(int tab) { return QStringLiteral("reportTab_") + kTitles.value(tab); }

}  // namespace

// Makes a tab from nothing and returns its scroll area, which belongs to `parent`. The name set on
// it is what update() checks later.
QWidget* build(int tab, const ReportPageData& data, QWidget* parent) {
    Fill fill(nullptr);
    // The scroll area, its holder and every block made where they are shown, so each is styled once.
    auto* scroll = new QScrollArea(parent);
    auto* holder = new QWidget(scroll->viewport());
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 6, 0, 12);
    column->addWidget(content(fill, tab, data, holder));
    // The stretch takes up spare height, so a short tab keeps its cards at the top instead of
    // spreading them out.
    column->addStretch(1);
    scroll->setObjectName(bodyName(tab));
    // Lets the holder follow the size of the viewport, so the cards use the full width.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Handed over after the layout and the blocks are in place, as the scroll area sizes the
    // holder by them.
    scroll->setWidget(holder);
    return scroll;
}

// Sets new figures on a tab made by build(). False means the tab does not fully show `data`:
// either it was the wrong one, or a block was missing or refused its figures.
bool update(QWidget* body, int tab, const ReportPageData& data) {
    // A null body or one built for another tab is turned away before anything is touched.
    if (!body || body->objectName() != bodyName(tab)) return false;
    Fill fill(body);
    // The parent is null because each block is found below `body`; a list that has to be made
    // again goes under its own card. The returned widget is not needed, as it is already in the
    // tab.
    content(fill, tab, data, nullptr);
    return !fill.failed();
}

}  // namespace report_tabs
}  // namespace pos
