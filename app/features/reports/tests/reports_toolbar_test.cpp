// The Reports page's header, range row and filter panel are made once and set in place: after each choice and
// notification they show what a page freshly opened on the same choice shows, and the keyboard moves through them
// as it does on a fresh page.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "design_system/components/app_adaptive_dialog.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/elided_label.h"
#include "features/reports/reports_page.h"
#include "providers/customers/customer_book.h"
#include "test_support/sale_builders.h"
#include "tests/reports_shop.h"
#include "tests/widget_probe.h"
#include "tests/worker_page_waits.h"

namespace pos {
namespace {

class ReportsToolbarTest : public ::testing::Test {
protected:
    void SetUp() override {
        shop.openShift(50);
        shop.addCustomer("c-ama", "Ama Owusu", "024 111 2222");
        shop.addCustomer("c-yaw", "Yaw Boateng", "020 333 4444");
        Sale ama = test::cashSale("r-ama", {{"p1", 1, 12}}, shop.clock().nowUtc().addSeconds(-900));
        ama.customerId = "c-ama";
        ama.customerName = "Ama Owusu";
        shop.addSale(ama);
        shop.addSale(test::withPayment(test::receiptWithLines("r-momo", {{"p1", 1, 5}}, shop.clock().nowUtc()),
                                       PaymentMethod::mobileMoney, 5, std::string("TX-7781")));
    }

    std::unique_ptr<ReportsPage> openPage() {
        auto page = test::newShownPage<ReportsPage>(shop.controller());
        QApplication::setActiveWindow(page.get());
        EXPECT_TRUE(test::workerAnswered(*page));
        test::settleEvents();
        return page;
    }

    // A page opened on the range and filters of `like`, its panel open or closed as that one's, once read.
    std::unique_ptr<ReportsPage> freshPage(ReportsPage& like) {
        auto fresh = std::make_unique<ReportsPage>(shop.controller());
        fresh->setRange(like.range());
        fresh->setFilters(like.filters());
        fresh->resize(like.size());
        fresh->show();
        QApplication::setActiveWindow(fresh.get());
        EXPECT_TRUE(test::workerAnswered(*fresh));
        test::settleEvents();
        if (find<QToolButton>(*fresh, "filtersToggle")->isChecked() !=
            find<QToolButton>(like, "filtersToggle")->isChecked()) {
            toggleFilters(*fresh);
            EXPECT_TRUE(test::workerAnswered(*fresh));
            test::settleEvents();
        }
        return fresh;
    }

    template <typename T = QWidget>
    static T* find(QWidget& page, const char* name) {
        auto* widget = page.findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    static void toggleFilters(ReportsPage& page) {
        QTest::mouseClick(find<QToolButton>(page, "filtersToggle"), Qt::LeftButton);
    }

    // What the header, the toolbar and the overview's tiles show, one line per visible control, in no order.
    static std::string shown(ReportsPage& page) {
        QStringList lines;
        for (QWidget* widget : page.findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(&page)) continue;
            QString line = QString::fromUtf8(widget->metaObject()->className()) + '|' + widget->objectName() + '|' +
                           widget->accessibleName() + '|' + QString::number(widget->isEnabled());
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                line += '|' + button->text() + '|' + QString::number(button->isChecked());
            } else if (auto* badge = qobject_cast<StatusBadge*>(widget)) {
                line += '|' + badge->label() + '|' + QString::number(static_cast<int>(badge->tone()));
            } else if (auto* box = qobject_cast<QComboBox*>(widget)) {
                line += '|' + box->currentText();
            } else if (auto* label = qobject_cast<ElidedLabel*>(widget)) {
                line += '|' + label->text();
            }
            lines << line;
        }
        lines.sort();
        return lines.join('\n').toStdString();
    }

    // The object names the Tab key visits from the first range chip, up to `last` (or a full turn).
    static std::string tabPath(ReportsPage& page, const char* last) {
        QStringList names;
        auto* first = find(page, "range_today");
        first->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 40 && QApplication::focusWidget(); ++i) {
            names << QApplication::focusWidget()->objectName();
            if (names.back() == QLatin1String(last)) break;
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (QApplication::focusWidget() == first) break;
        }
        return names.join(' ').toStdString();
    }

    test::ReportsShop shop;
};

// Each case drives a page through its steps; a page opened afterwards on the same range and filters, its panel
// opened or closed alike, shows the same.
TEST_F(ReportsToolbarTest, AfterEachChoiceThePageShowsWhatAFreshPageShows) {
    struct Case {
        const char* name;
        std::function<void(test::ReportsShop&, ReportsPage&)> steps;
    };
    const std::vector<Case> cases = {
        {"panel opened", [](auto&, ReportsPage& page) { toggleFilters(page); }},
        {"customer chosen",
         [](auto&, ReportsPage& page) {
             toggleFilters(page);
             page.setFilters({.customer = std::string("c-ama")});
         }},
        {"a sale to the customer written",
         [](test::ReportsShop& shop, ReportsPage& page) {
             toggleFilters(page);
             page.setFilters({.customer = std::string("c-ama")});
             Sale more = test::cashSale("r-ama-2", {{"p1", 2, 8}}, shop.clock().nowUtc());
             more.customerId = "c-ama";
             more.customerName = "Ama Owusu";
             shop.addSale(more);
             shop.controller().notifyChanged();
         }},
        {"the whole history, a payment, the panel closed",
         [](auto&, ReportsPage& page) {
             toggleFilters(page);
             page.setRange(ReportsDateRange::all);
             page.setFilters({.payment = PaymentMethod::mobileMoney});
             toggleFilters(page);
         }},
        {"a payment and a customer chosen, a notification, the filters cleared",
         [](test::ReportsShop& shop, ReportsPage& page) {
             toggleFilters(page);
             page.setFilters({.payment = PaymentMethod::cash, .customer = std::string("c-yaw")});
             shop.controller().notifyChanged();
             QTest::mouseClick(find<QPushButton>(page, "clearFilters"), Qt::LeftButton);
         }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        auto page = openPage();
        each.steps(shop, *page);
        ASSERT_TRUE(test::workerAnswered(*page));
        test::settleEvents();

        const auto fresh = freshPage(*page);
        EXPECT_EQ(shown(*page), shown(*fresh));
    }
}

// Tab runs through the range chips, the exports, the toggle and the panel's controls in the order they stand,
// whether the panel was just opened or has been through choices and notifications.
TEST_F(ReportsToolbarTest, TabRunsThroughTheToolbarAndThePanelInOrder) {
    const std::string expected =
        "range_today range_week range_month moreDates printReport savePdf saveXlsx saveMore filtersToggle "
        "report_payment_cash pickCustomer pickShift clearFilters";
    auto page = openPage();
    toggleFilters(*page);
    page->setFilters({.payment = PaymentMethod::cash});
    shop.controller().notifyChanged();
    page->setFilters({.payment = PaymentMethod::cash, .customer = std::string("c-ama")});
    shop.controller().notifyChanged();
    test::settleEvents();
    EXPECT_EQ(tabPath(*page, "clearFilters"), expected);

    const auto fresh = freshPage(*page);
    EXPECT_EQ(tabPath(*fresh, "clearFilters"), expected);
}

// A customer chosen in the picker by the keyboard alone filters the page and leaves the focus on the picker's
// button; the panel opened from the keyboard keeps the focus on its toggle.
TEST_F(ReportsToolbarTest, ACustomerIsChosenFromTheKeyboard) {
    auto page = openPage();
    auto* toggle = find<QToolButton>(*page, "filtersToggle");
    toggle->setFocus();
    QTest::keyClick(toggle, Qt::Key_Space);
    ASSERT_TRUE(test::workerAnswered(*page));
    test::settleEvents();
    EXPECT_TRUE(toggle->hasFocus());
    QTest::keyClick(toggle, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    auto* pick = find<QPushButton>(*page, "pickCustomer");
    ASSERT_TRUE(pick->hasFocus());

    QTest::keyClick(pick, Qt::Key_Space);
    auto* picker = test::waitForDialog<AppAdaptiveDialog>(QStringLiteral("reportFilterPicker"));
    ASSERT_NE(picker, nullptr);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Ama"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->filters().customer == "c-ama"; }, test::kWorkerWaitMs));
    ASSERT_TRUE(test::workerAnswered(*page));
    test::settleEvents();
    EXPECT_EQ(find<StatusBadge>(*page, "customerBadge")->label(), "Ama Owusu");
    EXPECT_EQ(pick->accessibleName(), "Customer filter: Ama Owusu");
    // The page's window takes the keyboard back on the control that opened the picker.
    ASSERT_NE(page->focusWidget(), nullptr);
    EXPECT_EQ(page->focusWidget()->objectName(), "pickCustomer");
}

// More customers than are read at once, so the panel's lists come from a page reader: a customer chosen and a sale
// written while they are read leave the page as a fresh one on the same choice once the reads are done.
TEST_F(ReportsToolbarTest, ANotificationWhileTheListsAreReadBreaksNothing) {
    for (int i = 0; i < CustomerBook::kCustomersReadInline; ++i) {
        shop.addCustomer("c-many-" + std::to_string(i), "Customer " + std::to_string(i));
    }
    auto page = openPage();
    toggleFilters(*page);
    ASSERT_TRUE(page->isLoading());
    EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("filterListsNote")), nullptr);
    page->setFilters({.customer = std::string("c-ama")});
    Sale more = test::cashSale("r-ama-2", {{"p1", 2, 8}}, shop.clock().nowUtc());
    more.customerId = "c-ama";
    more.customerName = "Ama Owusu";
    shop.addSale(more);
    shop.controller().notifyChanged();
    ASSERT_TRUE(test::workerAnswered(*page));
    test::settleEvents();
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("filterListsNote")), nullptr);
    EXPECT_EQ(find<StatusBadge>(*page, "customerBadge")->label(), "Ama Owusu");

    EXPECT_EQ(shown(*page), shown(*freshPage(*page)));
}

}  // namespace
}  // namespace pos
