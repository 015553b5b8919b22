#include "features/reports/report_widgets.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>

#include "design_system/foundation/elided_label.h"
#include "test_support/qt_application.h"

namespace pos {
namespace {

// A card stretched to its neighbour's height (the two panes of the Overview) keeps its rows at their own height
// at the top: stretched rows stood their title, tone marker and subtitle apart.
TEST(ReportRowList, RowsKeepTheirHeightAtTheTopOfATallerCard) {
    QWidget card;
    auto* column = new QVBoxLayout(&card);
    column->setContentsMargins(0, 0, 0, 0);
    QWidget* list = dividedList(
        2,
        [](std::size_t i, QWidget* under) {
            return new ReportRow(QStringLiteral("Item %1").arg(i), QStringLiteral("3 sold \u2022 GHS 255.00"),
                                 QStringLiteral("3"), StatusTone::success, {}, {}, under);
        },
        &card);
    column->addWidget(list);
    card.resize(600, 400);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    const QList<ReportRow*> rows = list->findChildren<ReportRow*>();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->y(), 0);
    for (ReportRow* row : rows) {
        EXPECT_EQ(row->height(), row->sizeHint().height());
        const auto* title = row->findChild<ElidedLabel*>(QStringLiteral("title"));
        const auto* subtitle = row->findChild<ElidedLabel*>(QStringLiteral("subtitle"));
        EXPECT_LE(subtitle->y() - title->geometry().bottom(), 4) << "the subtitle sits under its title";
    }
}

}  // namespace
}  // namespace pos
