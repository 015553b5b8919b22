// A write while the reports page is open: each tab shows what a page opened afresh shows, its widgets kept where
// the rows and methods shown are the same, and right where they are not (a new payment method, a first sale).
#include <gtest/gtest.h>

#include <QPointer>
#include <QScrollArea>
#include <QTabBar>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "design_system/components/tone_chip.h"
#include "design_system/foundation/elided_label.h"
#include "features/reports/payment_mix_card.h"
#include "features/reports/report_tabs.h"
#include "features/reports/report_widgets.h"
#include "features/reports/reports_page.h"
#include "providers/demo_pos_controller.h"
#include "test_support/sale_builders.h"
#include "tests/real_shop.h"
#include "tests/reports_shop.h"
#include "tests/widget_probe.h"
#include "tests/worker_page_waits.h"

namespace pos {
namespace {

// Finds the open tab's scroll area by its object name, which is "reportTab_" plus the tab's title.
// The answer depends on the page's current tab, so open the wanted tab first; null if no such area
// exists.
QWidget* tabBody(const ReportsPage& page) {
    return page.findChild<QScrollArea*>(QStringLiteral("reportTab_") + report_tabs::kTitles.value(page.currentTab()));
}

// The body's shown widgets in tree order.
void shownWidgets(QWidget* root, QWidget* widget, QList<QWidget*>& into) {
    // Goes depth first, each parent before its children. A hidden child is skipped with its whole
    // subtree. Visibility is judged against the root rather than the screen, so a covered or
    // hidden window does not change the list.
    for (QObject* child : widget->children()) {
        auto* shown = qobject_cast<QWidget*>(child);
        if (!shown || !shown->isVisibleTo(root)) continue;
        into.append(shown);
        shownWidgets(root, shown, into);
    }
}

// Wraps the walk above with the body as its own root; the body itself is not in the list, and a
// null body gives an empty one.
QList<QWidget*> shownWidgets(QWidget* body) {
    QList<QWidget*> widgets;
    if (body) shownWidgets(body, body, widgets);
    return widgets;
}

// What the body shows, widget by widget: kind, names, texts, tones and states.
QStringList look(QWidget* body) {
    // One line per widget in tree order, so two bodies with equal lines show the same things in
    // the same order. Addresses are left out, which lets widgets of two different pages compare
    // equal.
    QStringList lines;
    for (QWidget* widget : shownWidgets(body)) {
        QString line = QString::fromUtf8(widget->metaObject()->className()) + '|' + widget->objectName() + '|' +
                       widget->accessibleName() + '|' + widget->toolTip() + '|' + (widget->isEnabled() ? "on" : "off");
        // These checks are separate rather than chained: a widget adds the extra fields of each
        // kind it matches, so a wrong colour, tone or bar length fails the comparison even when
        // the texts agree.
        if (auto* label = qobject_cast<ElidedLabel*>(widget))
            line += '|' + label->text() + '|' + label->textColor().name();
        if (auto* chip = qobject_cast<ToneChip*>(widget))
            line += '|' + chip->label() + '|' + QString::number(int(chip->tone()));
        if (auto* row = qobject_cast<ReportRow*>(widget)) line += '|' + QString::number(int(row->tone()));
        if (auto* tile = qobject_cast<MetricTile*>(widget)) line += '|' + QString::number(int(tile->data().tone));
        if (auto* bar = qobject_cast<PaymentMixBar*>(widget)) line += '|' + QString::number(bar->fraction());
        lines.append(line);
    }
    return lines;
}

// Moves by arrow keys on the tab bar, one tab per press, towards the wanted index. The limit of 8
// presses ends the loop if the bar stops moving, so callers that depend on the tab should check
// currentTab() afterwards.
void openTab(ReportsPage& page, int index) {
    auto* tabs = page.findChild<QTabBar*>(QStringLiteral("reportTabs"));
    for (int step = 0; step < 8 && tabs->currentIndex() != index; ++step) {
        QTest::keyClick(tabs, tabs->currentIndex() < index ? Qt::Key_Right : Qt::Key_Left);
    }
    test::settleEvents();
}

// One write and the shop it lands in. The sale is a function of the time because each case builds
// its own shop, and the time is taken from that shop's clock.
struct Case {
    const char* name;
    bool salesToday;  // nine cash receipts of six products today, else one two days ago only
    bool sameShape;   // every tab shows as many rows, and the same methods, after the write
    std::function<Sale(const DateTime& at)> sale;
};

// Opens one page per tab, notes the widgets shown, writes a sale, then compares each page with one
// opened after the write. Equal looks prove the refresh right; equal addresses prove that it was
// done in place.
TEST(ReportsTabRefresh, AfterAWriteEachTabShowsWhatAFreshPageShows) {
    const std::vector<Case> cases = {
        {"a cash sale of items sold before", true, true,
         [](const DateTime& at) {
             return test::cashSale("r-new", {{"p1", 2, 12}}, at);
         }},
        {"a sale paid in a method not taken before", true, false,
         [](const DateTime& at) {
             return test::withPayment(test::receiptWithLines("r-new", {{"p2", 1, 30}}, at), PaymentMethod::mobileMoney,
                                      30, std::string("MM-7731"));
         }},
        {"the first sale of the day", false, false,
         [](const DateTime& at) {
             return test::cashSale("r-new", {{"p3", 1, 18}}, at);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ReportsShop shop;
        for (int i = 0; i < 12; ++i) shop.addProduct("p" + std::to_string(i), 20 + i, 22);
        shop.openShift(50);
        const DateTime now = shop.clock().nowUtc();
        if (c.salesToday) {
            // Products repeat after six receipts: i = 7 sells 1 + 7 % 3 = 2 of p1 at 3600 - 420 =
            // 3180 seconds ago. So p0 to p2 are sold twice and p3 to p5 once, and the first two
            // cases sell a product that already has sales.
            for (int i = 0; i < 9; ++i) {
                shop.addSale(test::cashSale("r-" + std::to_string(i), {{"p" + std::to_string(i % 6), 1 + i % 3, 10}},
                                            now.addSeconds(-3600 + i * 60)));
            }
        } else {
            shop.addSale(test::cashSale("r-old", {{"p4", 1, 10}}, now.addSeconds(-2 * 86'400)));
        }
        std::vector<std::unique_ptr<ReportsPage>> pages;
        // Holds plain addresses, compared later with the widgets then shown.
        std::vector<QList<QWidget*>> before;
        for (int tab = 0; tab < report_tabs::kTitles.size(); ++tab) {
            pages.push_back(test::newShownPage<ReportsPage>(shop.controller()));
            ASSERT_TRUE(test::workerAnswered(*pages.back()));
            openTab(*pages.back(), tab);
            ASSERT_EQ(pages.back()->currentTab(), tab);
            before.push_back(shownWidgets(tabBody(*pages.back())));
        }
        // Taken while every page is open and before the write. A QPointer turns null when its
        // widget is destroyed, so a rebuilt body cannot pass as the old one even at a reused
        // address.
        const std::vector<QPointer<QWidget>> bodies = [&] {
            std::vector<QPointer<QWidget>> held;
            for (const auto& page : pages) held.emplace_back(tabBody(*page));
            return held;
        }();

        // Thirty seconds ago is later than the seeded receipts, the last of which is 3120 seconds
        // old, so the new sale is the newest.
        shop.addSale(c.sale(now.addSeconds(-30)));
        shop.controller().notifyChanged();
        test::settleEvents();

        for (int tab = 0; tab < report_tabs::kTitles.size(); ++tab) {
            SCOPED_TRACE(report_tabs::kTitles.value(tab).toStdString());
            ReportsPage& page = *pages[tab];
            // The page reads through a worker; comparing before it has answered would look at the
            // state from before the write.
            ASSERT_TRUE(test::workerAnswered(page));
            test::settleEvents();
            // Built after the write, this page has no older state to carry over, which makes it
            // the reference for the refreshed one.
            const auto fresh = test::newShownPage<ReportsPage>(shop.controller());
            ASSERT_TRUE(test::workerAnswered(*fresh));
            openTab(*fresh, tab);
            EXPECT_EQ(look(tabBody(page)), look(tabBody(*fresh)));
            EXPECT_EQ(tabBody(page), bodies[tab].data()) << "the tab body was made again";
            // Compares addresses and order. Cases that bring a new method or first sale change the
            // rows, so there only the look and the body are held to account.
            if (c.sameShape) EXPECT_EQ(shownWidgets(tabBody(page)), before[tab]) << "a widget was made again";
        }
    }
}

// In a shop made by onboarding (a shift, receipts and products of ids hundreds of characters long), a sale made
// through the till while the page is open shows on every tab as on a page opened afresh.
TEST(ReportsTabRefreshInARealShop, ASaleShowsOnEveryTabAsOnAFreshPage) {
    test::RealShop shop;
    // Two sales come first, so the pages open on a shop that already has takings and the later
    // sale is a change to them.
    ASSERT_TRUE(shop.sellForCash("Binta Matches 10s", 2.50, "2002001").has_value());
    ASSERT_TRUE(shop.sellForCash("Kofi Candles 6s", 7.00, "2002002").has_value());
    std::vector<std::unique_ptr<ReportsPage>> pages;
    for (int tab = 0; tab < report_tabs::kTitles.size(); ++tab) {
        pages.push_back(test::newShownPage<ReportsPage>(shop.controller()));
        ASSERT_TRUE(test::workerAnswered(*pages.back()));
        openTab(*pages.back(), tab);
    }
    // Sells by the code of the first item above. The test sends no notification of its own here,
    // so the pages must learn of the sale from the till's own path.
    ASSERT_TRUE(shop.sellScannedForCash("2002001").has_value()) << shop.controller().statusMessage();
    test::settleEvents();
    for (int tab = 0; tab < report_tabs::kTitles.size(); ++tab) {
        SCOPED_TRACE(report_tabs::kTitles.value(tab).toStdString());
        ASSERT_TRUE(test::workerAnswered(*pages[tab]));
        test::settleEvents();
        const auto fresh = test::newShownPage<ReportsPage>(shop.controller());
        ASSERT_TRUE(test::workerAnswered(*fresh));
        openTab(*fresh, tab);
        // Only the look is compared, not whether widgets were kept.
        EXPECT_EQ(look(tabBody(*pages[tab])), look(tabBody(*fresh)));
    }
}

}  // namespace
}  // namespace pos
