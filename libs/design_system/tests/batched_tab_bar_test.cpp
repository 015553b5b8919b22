// Tabs added together against the same tabs added one by one to a plain tab bar: the same rects, size and names,
// whether the bar was on screen while they were added or not.
#include "design_system/components/batched_tab_bar.h"

#include <gtest/gtest.h>

#include <QVBoxLayout>
#include <memory>

#include "widget_test_support.h"

namespace pos {
namespace {

TEST(BatchedTabBar, TabsAddedTogetherStandWhereOneByOneWouldPutThem) {
    const QStringList titles{"General", "Payment methods", "Discounts & tax", "Devices & printers", "Display"};
    for (const bool shownFirst : {false, true}) {
        SCOPED_TRACE(shownFirst ? "shown while added" : "hidden while added");
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        auto* batched = new BatchedTabBar(&host);
        auto* plain = new QTabBar(&host);
        column->addWidget(batched);
        column->addWidget(plain);
        if (shownFirst) host.show();
        batched->addTabs(titles);
        for (const QString& title : titles) {
            const int added = plain->addTab(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
            plain->setAccessibleTabName(added, title);
        }
        host.show();
        ASSERT_EQ(batched->count(), titles.size());
        EXPECT_EQ(batched->sizeHint(), plain->sizeHint());
        for (int i = 0; i < titles.size(); ++i) {
            EXPECT_EQ(batched->tabRect(i), plain->tabRect(i)) << i;
            EXPECT_EQ(batched->tabText(i), plain->tabText(i)) << i;
            EXPECT_EQ(batched->accessibleTabName(i), titles[i]) << i;
        }
        EXPECT_EQ(batched->geometry().size(), plain->geometry().size());
    }
}

}  // namespace
}  // namespace pos
