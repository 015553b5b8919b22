/*
 * Checks the desktop list widgets: ledger surface, rows, list view, horizontal scroll region and
 * toolbar parts. Most tests show a widget at a chosen size through test::showAt() and then read
 * geometry, colours or the accessible tree, with sizes picked on both sides of a breakpoint. The
 * row tests share RowFixture, whose build() has to run before they touch the row. The list view
 * tests use delegates whose row height depends on the width, which reveals the width the view
 * really laid its rows out with.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTest>
#include <QVBoxLayout>

#include "design_system/components/desktop_horizontal_scroll_region.h"
#include "design_system/components/desktop_ledger_row.h"
#include "design_system/components/desktop_ledger_surface.h"
#include "design_system/components/desktop_toolbar.h"
#include "design_system/components/desktop_toolbar_count.h"
#include "design_system/components/ledger_list_view.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/theme/app_theme.h"
#include "design_system/theme/theme_scope.h"
#include "widget_test_support.h"

namespace pos {
namespace {

// The name a screen reader gets, which can differ from the visible text: a badge that shows 12 is
// spoken as "12 records".
QString accessibleName(QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); }

TEST(DesktopLedgerSurfaceTest, CountBadgeIsAnnouncedInRecords) {
    DesktopLedgerSurface ledger(QStringLiteral("Receipts"));
    // Only 1 takes the singular; 0 is spoken as a plural.
    for (const auto& [count, spoken] :
         {std::pair{1, "1 record"}, std::pair{0, "0 records"}, std::pair{12, "12 records"}}) {
        ledger.setRecordCount(count);
        EXPECT_EQ(ledger.countBadge()->label(), QString::number(count));
        EXPECT_EQ(accessibleName(ledger.countBadge()), spoken);
    }
}

TEST(DesktopLedgerSurfaceTest, BadgeStandsBesideTheTitleFrom520) {
    // The heading's row is the ledger less its 1 px border and the 12 + 10 heading padding.
    constexpr int kChrome = 2 + 22;
    // With the 24 px of chrome these are ledgers 543 and 544 px wide, one pixel on either side of
    // the switch.
    for (const auto& [inner, beside] : {std::pair{519, false}, std::pair{520, true}}) {
        DesktopLedgerSurface ledger(QStringLiteral("Stock items"));
        ledger.setBody(new QWidget);
        test::showAt(ledger, QSize(inner + kChrome, 300));
        EXPECT_EQ(ledger.isBadgeBeside(), beside) << inner;
        // geometry() is relative to the parent, so the block around the title is measured and not
        // the label itself: only rectangles within the same parent can be compared with the badge.
        const QRect title = ledger.titleLabel()->parentWidget()->geometry();
        const QRect badge = ledger.countBadge()->geometry();
        EXPECT_EQ(badge.top() >= title.bottom(), !beside) << inner;
        EXPECT_EQ(badge.right(), ledger.heading()->contentsRect().right() - 10) << inner;  // aligned right either way
    }
}

// The first ledger has a stretch below it and keeps its body at 360. The second is alone in a 700
// px pane without margins, so its body grows past the fallback height.
TEST(DesktopLedgerSurfaceTest, BodyTakesTheFallbackHeightOnlyWhereHeightIsUnbounded) {
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    auto* ledger = new DesktopLedgerSurface(QStringLiteral("Customers"));
    auto* body = new QWidget;
    ledger->setBody(body);
    ledger->setFallbackHeight(360);
    column->addWidget(ledger);
    column->addStretch(1);  // a scrolling page: room to spare below
    test::showAt(page, QSize(900, 1200));
    EXPECT_EQ(body->height(), 360);

    QWidget pane;
    auto* fixed = new QVBoxLayout(&pane);
    fixed->setContentsMargins(0, 0, 0, 0);
    auto* filled = new DesktopLedgerSurface(QStringLiteral("Customers"));
    auto* fillBody = new QWidget;
    filled->setBody(fillBody);
    filled->setFallbackHeight(360);
    fixed->addWidget(filled);
    test::showAt(pane, QSize(900, 700));
    EXPECT_GT(fillBody->height(), 500);
    // The point (0, height) is the first one below the body; with the 1 px bottom border added it
    // must equal the full height of the ledger, so no gap is left.
    EXPECT_EQ(fillBody->mapTo(filled, QPoint(0, fillBody->height())).y() + 1, filled->height());  // down to the border
}

TEST(DesktopLedgerSurfaceTest, EmptyChildAndHeaderDividers) {
    DesktopLedgerSurface ledger(QStringLiteral("Suppliers"));
    auto* body = new QWidget;
    ledger.setBody(body);
    ledger.setShowEmpty(true);  // no empty child: the body stays
    test::showAt(ledger, QSize(700, 400));
    EXPECT_TRUE(body->isVisible());
    // Both dividers exist from the start and are only shown or hidden. findChildren() also
    // searches nested widgets, so a body with a Divider of its own would upset this count.
    EXPECT_EQ(ledger.findChildren<Divider*>().size(), 2);
    for (Divider* d : ledger.findChildren<Divider*>()) EXPECT_FALSE(d->isVisible());

    auto* empty = new QWidget;
    // setShowEmpty(true) from above still holds, so handing over the empty child is enough to swap
    // it with the body.
    ledger.setEmptyChild(empty);
    ledger.setHeader(new QWidget);
    test::settle();
    EXPECT_FALSE(body->isVisible());
    EXPECT_TRUE(empty->isVisible());
    for (Divider* d : ledger.findChildren<Divider*>()) EXPECT_TRUE(d->isVisible());
}

// A host window with a line edit above one ledger row. googletest makes a new fixture for each
// test, so `activations` starts at 0. The row and the line edit are children of `host` and are
// deleted with it.
struct RowFixture : ::testing::Test {
    QWidget host;
    DesktopLedgerRow* row = nullptr;
    QLineEdit* before = nullptr;
    int activations = 0;

    // Call it once per test, as `host` can carry only one layout. The line edit is created before
    // the row, which puts it first in the tab order, so Tab leads from it to the row.
    void build(bool interactive) {
        auto* column = new QVBoxLayout(&host);
        before = new QLineEdit(&host);
        column->addWidget(before);
        row = new DesktopLedgerRow(new QWidget, QStringLiteral("Receipt RCP-20260305-ABC123"), &host);
        // The action is what makes a row interactive. Without it the row keeps no role as a button
        // and takes no clicks or keys.
        if (interactive) row->setOnActivate([this] { ++activations; });
        column->addWidget(row);
        test::showAt(host, QSize(600, 200));
        // Widgets get keyboard focus only in the active window, so the focus checks depend on
        // this.
        QApplication::setActiveWindow(&host);
    }
};

TEST_F(RowFixture, ClickEnterAndSpaceActivateAnInteractiveRow) {
    build(true);
    QTest::mouseClick(row, Qt::LeftButton);
    row->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row, Qt::Key_Return);
    QTest::keyClick(row, Qt::Key_Space);
    QTest::keyClick(row, Qt::Key_Return, Qt::ShiftModifier);  // modifiers: not an activation
    // One each from the click, Return and Space; Shift+Return adds nothing.
    EXPECT_EQ(activations, 3);
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(row);
    EXPECT_EQ(a11y->role(), QAccessible::Button);
    EXPECT_EQ(a11y->text(QAccessible::Name), "Receipt RCP-20260305-ABC123");
    EXPECT_FALSE(a11y->state().disabled);
}

TEST_F(RowFixture, RowWithoutActionIgnoresInputAndKeepsItsSurfaceUnderTheMouse) {
    build(false);
    QTest::mouseClick(row, Qt::LeftButton);
    row->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(row, Qt::Key_Return);
    QTest::keyClick(row, Qt::Key_Space);
    // Sent by hand so that hover doesn't depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->isHovered());
    // The row knows it is hovered but keeps its resting colour; an interactive row would turn to
    // surfaceTint.
    EXPECT_EQ(row->targetBackground(), color(appColors(row).surfaceElevated));
    EXPECT_EQ(row->cursor().shape(), Qt::ArrowCursor);
    EXPECT_NE(QAccessible::queryAccessibleInterface(row)->role(), QAccessible::Button);
    EXPECT_EQ(activations, 0);
}

// The states pile up, so the order of steps matters. The row stays hovered while it is selected,
// then focused, then deselected, which shows the ranking of backgrounds: selection over focus,
// focus over hover.
TEST_F(RowFixture, LooksOfSelectionFocusHoverAndTone) {
    build(true);
    const AppSemanticColors& c = appColors(row);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(row, &enter);
    EXPECT_EQ(row->targetBackground(), color(c.surfaceTint));
    row->setSelected(true);
    EXPECT_EQ(row->targetBackground(), color(c.primaryTint));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(row)->state().selected);

    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);  // keyboard focus shows the focus look
    ASSERT_TRUE(row->hasFocus());
    EXPECT_TRUE(row->hasFocusLook());
    EXPECT_EQ(row->targetBackground(), color(c.primaryTint));  // selection wins
    row->setSelected(false);
    EXPECT_EQ(row->targetBackground(), withOpacity(c.primarySoft, 0.48));

    row->setTone(StatusTone::danger);
    // The row still has focus here. The tone claims the left edge with 3 px, and focus keeps the
    // other three at 1 px in the primary colour.
    const DesktopLedgerRow::Edges e = row->edges();
    EXPECT_EQ(e.left.width, 3);
    EXPECT_EQ(e.left.color, color(c.danger));
    for (const auto& edge : {e.top, e.right, e.bottom}) {
        EXPECT_EQ(edge.width, 1);
        EXPECT_EQ(edge.color, color(c.primary));
    }
    // With focus and tone gone, the divider alone is left: a bottom edge in the stroke colour and
    // no top edge.
    row->clearFocus();
    row->setTone(std::nullopt);
    row->setShowDivider(true);
    EXPECT_EQ(row->edges().bottom.color, color(c.stroke));
    EXPECT_EQ(row->edges().top.width, 0);
}

TEST_F(RowFixture, ARowShowsTheThemeOfTheMomentAfterASwitch) {
    // Set before build(), so the row is first shown in light. The loop then goes to dark and back,
    // and the second round catches a row that keeps the dark colours.
    applyTheme(&host, AppTheme::light());
    build(true);
    for (const AppTheme& theme : {AppTheme::dark(), AppTheme::light()}) {
        applyTheme(&host, theme);
        // The row gets this one pass of the event loop, so a background still on its way from the
        // old colour would fail the pixel check.
        QApplication::processEvents();
        const QRgb expected = appColors(row).surfaceElevated;
        ASSERT_EQ(expected, theme.colors().surfaceElevated);
        // The row's content is an empty widget, so its centre shows plain background.
        EXPECT_EQ(row->grab().toImage().pixel(row->width() / 2, row->height() / 2), expected);
    }
}

// Rows that stand taller where the list is narrow, as the receipt and supplier order rows do.
class WidthDependentRows : public QStyledItemDelegate {
public:
    // 720 px gives 60, 719 gives 96. The height follows the width in `option`, so it is only right
    // when the view passes the width the row will really have.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), option.rect.width() >= 720 ? 60 : 96};
    }
};

TEST(LedgerListViewTest, RowsTakeTheHeightOfTheWidthTheListIsShownAtAndFollowIt) {
    QStringListModel model(QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    QListView* list = makeLedgerListView(&model, new WidthDependentRows,
                                         {QStringLiteral("rows"), QStringLiteral("Rows"), {}}, nullptr, &page);
    column->addWidget(list);
    // A hidden page's list is laid out at its default size, as a page built before it is first shown is.
    list->doItemsLayout();
    // The hidden list is narrower than 720, so its rows start at 96. The first shown width, 1100,
    // must replace that stale height with 60.
    ASSERT_EQ(list->visualRect(model.index(1)).height(), 96);
    for (const auto& [width, expected] : {std::pair{1100, 60}, std::pair{600, 96}, std::pair{1000, 60}}) {
        test::showAt(page, QSize(width, 400));
        const auto rowHeight = [list, &model] { return list->visualRect(model.index(1)).height(); };
        // A plain local for the lambda to capture; structured bindings could not be captured
        // before C++20.
        const int height = expected;
        EXPECT_TRUE(QTest::qWaitFor([&] { return rowHeight() == height; }, 2000)) << width << ": " << rowHeight();
        // Rows 0 and 1 stand above row 2, so at 1100 px its top is 120. This shows that the rows
        // above were resized too and that no gap is left between them.
        EXPECT_EQ(list->visualRect(model.index(2)).top(), 2 * height) << width;
    }
}

// Rows painted where they are shown: what a paint is given.
class RecordedRows : public WidthDependentRows {
public:
    // Draws nothing and only notes the rectangle the view hands over for each row.
    void paint(QPainter*, const QStyleOptionViewItem& option, const QModelIndex&) const override {
        painted.push_back(option.rect);
    }
    // Mutable because paint() is const and still has to add to it.
    mutable std::vector<QRect> painted;
};

// A scroll bar that comes with the rows (a page shown before its rows are read) narrows them to the viewport: each
// row is sized and painted at the width it is shown at, its right edge (a row's buttons) never under the bar.
TEST(LedgerListViewTest, RowsSpanTheViewportBesideTheScrollBarThatCameWithThem) {
    QStringList names;
    // 40 rows of at least 60 px need 2400 px in a window 400 px high, so the scroll bar has to
    // appear.
    for (int i = 0; i < 40; ++i) names << QString::number(i);
    // 1000 stays above 720 even beside the bar. 730 is above it only without the bar: once the bar
    // takes more than 10 px the rows need 96, so a height worked out from the full list width
    // would fail.
    for (const auto& [width, height] : {std::pair{1000, 60}, std::pair{730, 96}}) {
        QStringListModel model;
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        column->setContentsMargins(0, 0, 0, 0);
        auto* rows = new RecordedRows;
        QListView* list =
            makeLedgerListView(&model, rows, {QStringLiteral("rows"), QStringLiteral("Rows"), {}}, nullptr, &page);
        column->addWidget(list);
        test::showAt(page, QSize(width, 400));
        // Filled only after the list is shown, so the first layout has no scroll bar and the rows
        // must be fitted again when it comes.
        model.setStringList(names);
        ASSERT_TRUE(QTest::qWaitFor([list] { return list->verticalScrollBar()->isVisible(); }, 2000)) << width;
        // Drops the rectangles painted while the layout was still changing. repaint() paints at
        // once, so the list then holds only the final ones.
        rows->painted.clear();
        list->viewport()->repaint();
        const int shown = list->viewport()->width();
        // A scroll bar that took no width would leave nothing to tell apart below, so the test
        // stops here in that case.
        ASSERT_LT(shown, width);
        EXPECT_EQ(list->visualRect(model.index(1)).size(), QSize(shown, height)) << width;
        ASSERT_FALSE(rows->painted.empty());
        for (const QRect& painted : rows->painted) EXPECT_EQ(painted.size(), QSize(shown, height)) << width;
    }
}

TEST(DesktopHorizontalScrollRegionTest, StepIsHalfTheViewportButAtLeastTheMinimum) {
    // Half of 400 is 200, which is raised to the minimum of 280; half of 900 is 450 and stands.
    EXPECT_EQ(DesktopHorizontalScrollRegion::scrollStep(400, 280), 280);
    EXPECT_EQ(DesktopHorizontalScrollRegion::scrollStep(900, 280), 450);
}

TEST(DesktopHorizontalScrollRegionTest, ArrowsHomeAndEndScrollAndAreConsumedAtTheEnds) {
    auto* area = new QScrollArea;
    auto* wide = new QWidget;
    wide->setFixedSize(3000, 100);
    area->setWidget(wide);
    // The same area is both the content shown and the target that the keys scroll.
    DesktopHorizontalScrollRegion region(area, area, QStringLiteral("Stock items columns"), 280);
    test::showAt(region, QSize(404, 160));
    QScrollBar* bar = area->horizontalScrollBar();
    region.setFocus();

    // Sent as an own event, because the test needs to read afterwards whether it was accepted. At
    // the left end nothing moves, yet the key is used up and doesn't travel on to the parent.
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(&region, &left);
    EXPECT_TRUE(left.isAccepted());
    EXPECT_EQ(bar->value(), 0);
    QTest::keyClick(&region, Qt::Key_Right);
    // Half of a window 404 px wide is about 200, so the minimum step of 280 applies.
    EXPECT_EQ(bar->value(), 280);
    // Shift doesn't block scrolling here, unlike activation of a ledger row: 280 + 280 = 560.
    QTest::keyClick(&region, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(bar->value(), 560);
    QTest::keyClick(&region, Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(&region, &right);
    EXPECT_TRUE(right.isAccepted());
    EXPECT_EQ(bar->value(), bar->maximum());
    QTest::keyClick(&region, Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);

    // Without a target the region has nothing to scroll and leaves the key to others.
    region.setScrollArea(nullptr);
    QKeyEvent passes(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(&region, &passes);
    EXPECT_FALSE(passes.isAccepted());
}

TEST(DesktopToolbarLayoutTest, OneRowFromTheBreakpointElseActionsStackRightAligned) {
    for (const auto& [width, single] : {std::pair{700, true}, std::pair{699, false}}) {
        auto* search = new QLineEdit;
        auto* add = new QPushButton(QStringLiteral("Add item"));
        auto* exportButton = new QPushButton(QStringLiteral("Export"));
        DesktopToolbarLayout layout(search, {add, exportButton}, 700);
        // The height comes from heightForWidth(), so the stacked form gets the extra room its
        // second line needs.
        test::showAt(layout, QSize(width, layout.heightForWidth(width)));
        EXPECT_EQ(layout.isSingleRow(), single) << width;
        // mapTo() gives positions within the toolbar even if the buttons sit in an inner
        // container. Stacked, the first button starts below the search field, and the last one
        // ends at the right edge in both forms.
        EXPECT_EQ(add->mapTo(&layout, QPoint(0, 0)).y() > search->geometry().bottom(), !single) << width;
        EXPECT_EQ(exportButton->mapTo(&layout, QPoint(exportButton->width(), 0)).x(), width) << width;
        EXPECT_EQ(search->width() == width, !single) << width;
    }
}

TEST(DesktopToolbarCountTest, SpokenLabelReplacesTheVisibleOne) {
    DesktopToolbarCount shown(QStringLiteral("12"), StatusTone::info);
    EXPECT_EQ(accessibleName(&shown), "12");
    // A label of blanks counts as none, so the visible text is spoken.
    DesktopToolbarCount blank(QStringLiteral("12"), StatusTone::info, {.semanticLabel = QStringLiteral("  ")});
    EXPECT_EQ(accessibleName(&blank), "12");
    DesktopToolbarCount named(QStringLiteral("12"), StatusTone::warning,
                              {.semanticLabel = QStringLiteral("12 items low on stock"), .icon = AppIcon::warning});
    EXPECT_EQ(accessibleName(&named), "12 items low on stock");
    // No accessible children, so a screen reader doesn't read the visible 12 or the icon after the
    // spoken label.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&named)->childCount(), 0);
    EXPECT_GE(named.sizeHint().width(), 34);
    EXPECT_GE(named.sizeHint().height(), 34);
}

TEST(DesktopToolbarSurfaceTest, NamedOnlyWhenTheLabelIsNotBlank) {
    // The blanks around the label are trimmed from the spoken name.
    DesktopToolbarSurface named(new QWidget, QStringLiteral(" Stock filters "));
    EXPECT_EQ(accessibleName(&named), "Stock filters");
    DesktopToolbarSurface blank(new QWidget, QStringLiteral("   "));
    EXPECT_TRUE(blank.accessibleName().isEmpty());
}

}  // namespace
}  // namespace pos
