/*
 * Shows the design system's components in small windows and checks what a user meets: the layout
 * on both sides of a breakpoint, texts cut or wrapped, mouse and keyboard input, and the names
 * given to assistive tools. A typical test builds a widget, sizes it through the helpers of
 * widget_test_support and reads geometry or state back. Where text is measured, the expected lines
 * come from Qt's own metrics and layouts. Deferred deletes and timers act only through the event
 * loop, so the tests that depend on them drive it themselves.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <cmath>
#include <functional>
#include <vector>

#include "design_system/components/app_header_bar.h"
#include "design_system/components/app_sidebar_nav.h"
#include "design_system/components/app_switch.h"
#include "design_system/components/field_pair.h"
#include "design_system/components/info_row.h"
#include "design_system/components/operational_state_view.h"
#include "design_system/components/page_header.h"
#include "design_system/components/search_input.h"
#include "design_system/components/section_card.h"
#include "design_system/components/snack_bar.h"
#include "design_system/components/status_badge.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/foundation/one_shot_timer.h"
#include "design_system/foundation/text_entry_filter.h"
#include "design_system/theme/theme_scope.h"
#include "widget_test_support.h"

namespace pos {
namespace {

// 639 and 640 are the two sides of the breakpoint. At 639 the title is 21 px with up to four lines
// and the button stands under the heading; at 640 it is 24 px with two lines and the button is no
// longer below.
TEST(PageHeaderTest, CompactBelow640) {
    for (const auto& [width, compact] : {std::pair{639, true}, std::pair{640, false}}) {
        PageHeader header(QStringLiteral("Stock"), QStringLiteral("Items, prices and counts"),
                          QStringLiteral("Catalog"));
        auto* trailing = new QPushButton(QStringLiteral("Add item"));
        header.setTrailing(trailing);
        test::showAtWidth(header, width);
        EXPECT_EQ(header.isCompact(), compact) << width;
        EXPECT_EQ(header.titleLabel()->font().pixelSize(), compact ? 21 : 24) << width;
        EXPECT_EQ(header.titleLabel()->maxLines(), compact ? 4 : 2) << width;
        const QWidget* heading = header.findChild<QWidget*>(QStringLiteral("pageHeaderHeading"));
        // The comparison itself must equal `compact`, so one line checks both forms: below the
        // heading when compact, not below it otherwise.
        EXPECT_EQ(trailing->y() > heading->geometry().bottom(), compact) << width;
        // QRect::right() is x + width - 1, so a button flush with the edge of a 640 px header
        // reports 639.
        EXPECT_EQ(trailing->geometry().right(), width - 1) << width;
    }
}

TEST(PageHeaderTest, EyebrowIsUpperCaseAndHiddenWhenBlank) {
    PageHeader header(QStringLiteral("Stock"), {}, QStringLiteral("Catalog"));
    EXPECT_EQ(header.eyebrowLabel()->text(), "CATALOG");
    // Spaces and not an empty string: text made only of white space counts as blank too.
    header.setEyebrow(QStringLiteral("   "));
    // Children of a window not yet shown report isVisible() false, so the two checks below would
    // pass for nothing without this.
    test::showAtWidth(header, 800);
    EXPECT_FALSE(header.eyebrowLabel()->isVisible());
    EXPECT_FALSE(header.descriptionLabel()->isVisible());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&header)->role(), QAccessible::Heading);
}

// Two cards for two cases: with neither title nor trailing widget the heading row and its divider
// are both gone, and a trailing widget alone brings both back.
TEST(SectionCardTest, HeadingRowOnlyWhenSomethingGoesInIt) {
    SectionCard bare(new QWidget);
    bare.setInsets(QMargins(10, 10, 10, 10));
    test::showAt(bare, QSize(400, 200));
    EXPECT_FALSE(bare.headingRow()->isVisible());
    EXPECT_FALSE(bare.divider()->isVisible());
    // The insets reach the body's layout unchanged, with nothing added for the absent heading.
    EXPECT_EQ(bare.body()->layout()->contentsMargins(), QMargins(10, 10, 10, 10));

    SectionCard trailingOnly(new QWidget);
    trailingOnly.setTrailing(new QPushButton(QStringLiteral("Edit")));
    test::showAt(trailingOnly, QSize(400, 200));
    EXPECT_TRUE(trailingOnly.headingRow()->isVisible());
    EXPECT_TRUE(trailingOnly.divider()->isVisible());
}

// The lines are kept per width while a layout settles; whatever changes them must be seen at once.
TEST(ElidedLabelTest, ItsLinesFollowEveryChangeOfTextFontAndLineCount) {
    ElidedLabel label(QStringLiteral("Sugar rice oil"), TextRole::bodyMedium);
    label.setMaxLines(4);
    // Room for "Sugar rice" and 2 px more, so the next word has to wrap whatever the font.
    const int narrow = QFontMetrics(label.font()).horizontalAdvance(QStringLiteral("Sugar rice")) + 2;
    EXPECT_EQ(label.linesForWidth(narrow), (QStringList{"Sugar rice", "oil"}));
    EXPECT_EQ(label.linesForWidth(narrow * 4), QStringList{"Sugar rice oil"});
    label.setText(QStringLiteral("Sugar rice oil milk"));
    // The same width as in the first call: lines kept for the old text would still end in "oil".
    EXPECT_EQ(label.linesForWidth(narrow), (QStringList{"Sugar rice", "oil milk"}));
    const int before = label.heightForWidth(narrow);
    QFont larger = label.font();
    larger.setPixelSize(larger.pixelSize() * 2);
    label.setFont(larger);
    // At twice the size "Sugar rice" no longer fits the width measured for it, so the two lines
    // become three or more.
    EXPECT_GT(label.linesForWidth(narrow).size(), 2);
    EXPECT_GT(label.heightForWidth(narrow), before);
    label.setMaxLines(1);
    // With one line allowed the rest is cut, and the line must end in an ellipsis, U+2026.
    EXPECT_EQ(label.linesForWidth(narrow).size(), 1);
    EXPECT_TRUE(label.linesForWidth(narrow).front().endsWith(QChar(0x2026)));
}

// The lines a text layout gives the text at `width` (each trimmed), and what one cut line shows.
QStringList laidOut(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks between words, and inside a word only where it is wider than the line by itself.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    // An invalid line means that the text is used up. A line needs its width before textLength()
    // says what it holds.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// A text that fits is taken as it is without a layout: at each width around the text's own, and in a font whose
// glyphs reach past their advance, the lines are those a layout or a cut gives.
TEST(ElidedLabelTest, ATextOnOneLineIsWhatALayoutOrACutGivesAtEveryWidthAroundItsOwn) {
    QFont italic = AppTypography::font(TextRole::bodyMedium);
    italic.setItalic(true);
    const QFont fonts[] = {AppTypography::font(TextRole::bodyMedium), AppTypography::font(TextRole::titleLarge),
                           italic};
    // The texts bring in spaces at both ends, runs of f, characters outside ASCII and a single
    // letter.
    const QString texts[] = {QStringLiteral("Sugar rice oil"), QStringLiteral("  Waffle buff  "),
                             QStringLiteral("Ama's kiosk — Accra ₵1,000.50"), QStringLiteral("Kofff"),
                             QStringLiteral("x")};
    for (const QFont& font : fonts) {
        for (const QString& text : texts) {
            // Rounded up to the first whole width that holds the advance: 87.3 gives 88, and the
            // loop then runs from 84 to 94, from too narrow to roomy.
            const int own = static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
            for (int width = own - 4; width <= own + 6; ++width) {
                SCOPED_TRACE(QStringLiteral("%1 at %2 in %3").arg(text).arg(width).arg(font.toString()).toStdString());
                ElidedLabel one(text, TextRole::bodyMedium);
                // Replaces the font of the role given above, so that label and expectation measure
                // with the same one.
                one.setTextFont(font, 1.4);
                // elidedText returns a text that fits unchanged, so this covers both the whole
                // line and the cut one.
                EXPECT_EQ(one.linesForWidth(width),
                          QStringList{QFontMetricsF(font).elidedText(text, Qt::ElideRight, width)});
                ElidedLabel wrapped(text, TextRole::bodyMedium);
                wrapped.setTextFont(font, 1.4);
                // Eight lines are more than these texts need at such widths, so the line limit
                // plays no part in the comparison.
                wrapped.setMaxLines(8);
                EXPECT_EQ(wrapped.linesForWidth(width), laidOut(text, font, width));
            }
        }
    }
}

// A form asks its pair for a height before the pair has ever been laid out; the answer must be the height of the
// arrangement that width gets, or a scroll area sizes the form for the other one.
TEST(FieldPairTest, TheHeightForAWidthIsTheHeightOfTheArrangementItGets) {
    constexpr int kWideFrom = 500;
    // 499 is the last stacked width, 500 the first with the fields side by side, and 541 leaves an
    // odd number of pixels for two columns.
    for (const int width : {kWideFrom - 1, kWideFrom, kWideFrom + 41}) {
        SCOPED_TRACE(width);
        QWidget holder;
        auto* pair = new FieldPair(kWideFrom, 8, &holder);
        auto* first = new QLabel(QStringLiteral("A caption long enough to wrap once its column is narrow"), pair);
        first->setWordWrap(true);
        auto* second = new QPushButton(QStringLiteral("Second"), pair);
        pair->setFields(first, second);
        // Has to stay before setGeometry: afterwards the pair could answer from the arrangement it
        // already has.
        const int asked = pair->heightForWidth(width);

        pair->setGeometry(0, 0, width, asked);
        // The holder is never shown, so the layout is run by hand.
        pair->layout()->activate();
        ASSERT_EQ(pair->isWide(), width >= kWideFrom);
        // Whole-number division: at 541 this is 533 / 2 = 266. The first column may take the pixel
        // left over, hence the tolerance of 1 below.
        const int columnWidth = pair->isWide() ? (width - 8) / 2 : width;
        const int firstHeight = first->heightForWidth(first->width());
        EXPECT_NEAR(first->width(), columnWidth, 1);
        EXPECT_EQ(second->width(), columnWidth);
        EXPECT_EQ(first->height(), firstHeight);
        EXPECT_EQ(second->height(), second->sizeHint().height());
        if (pair->isWide()) {
            EXPECT_EQ(second->x(), first->width() + 8);
            EXPECT_EQ(second->y(), 0);
            // Side by side the taller field decides the height; stacked, both heights and the 8 px
            // gap add up.
            EXPECT_EQ(asked, std::max(firstHeight, second->height()));
        } else {
            EXPECT_EQ(second->y(), firstHeight + 8);
            EXPECT_EQ(asked, firstHeight + 8 + second->height());
        }
    }
}

TEST(InfoRowTest, AValueThatWrapsShowsEveryLineInACardInAScrollArea) {
    const QString value = QStringLiteral("Cloud setup pending; local data is safe and will sync after setup.");
    for (const int width : {1400, 700, 420}) {
        SCOPED_TRACE(width);
        QScrollArea scroll;
        scroll.setWidgetResizable(true);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        auto* rows = new QWidget;
        auto* rowColumn = new QVBoxLayout(rows);
        auto* row = new InfoRow(QStringLiteral("Last sent"), value);
        rowColumn->addWidget(row);
        // The row sits inside a card, a column and a resizable scroll area, and the height of the
        // wrapped value has to come through all of them for its last line to show.
        column->addWidget(new SectionCard(rows));
        // Takes the spare height, so the row is not stretched and the height check below cannot
        // pass by luck.
        column->addStretch(1);
        scroll.setWidget(content);
        test::showAt(scroll, QSize(width, 500));
        ElidedLabel* shown = row->valueText();
        EXPECT_FALSE(shown->isElidedAt(shown->width()));
        EXPECT_GE(shown->height(), shown->heightForWidth(shown->width()));
        // Only the narrowest width is required to wrap; this proves that the test meets a value of
        // more than one line.
        if (width == 420) EXPECT_GT(shown->heightForWidth(shown->width()), shown->lineSpacing());
    }
}

TEST(StatusBadgeTest, LongLabelIsOneLineAtMost180WideWithAnEllipsis) {
    StatusBadge badge(QString(300, QLatin1Char('w')), StatusTone::warning, AppIcon::warning);
    EXPECT_LE(badge.labelWidth(), 180);
    EXPECT_TRUE(badge.visibleLabel().endsWith(QChar(0x2026)));
    // With an icon the hint is the label plus 40 px: a label at the full 180 would ask for 220.
    EXPECT_EQ(badge.sizeHint().width(), 10 + 16 + 4 + badge.labelWidth() + 10);
    StatusBadge shortBadge(QStringLiteral("Synced"), StatusTone::success);
    EXPECT_EQ(shortBadge.visibleLabel(), "Synced");
}

// Stretched across a panel, a badge shows what that width holds; the 180 px cap is only what it asks for.
TEST(StatusBadgeTest, AStretchedBadgeShowsAsMuchOfItsLabelAsItsWidthHolds) {
    const QString label = QStringLiteral("Add an item before taking payment.");
    StatusBadge badge(label, StatusTone::neutral, AppIcon::lock);
    // Kept for the last check, which asks for the hint again once the badge has been stretched.
    const int asked = badge.sizeHint().width();
    // At exactly its hint the badge has only the capped label width, so this label is cut and the
    // whole text moves to the tooltip.
    test::showAt(badge, badge.sizeHint());
    ASSERT_TRUE(badge.visibleLabel().endsWith(QChar(0x2026))) << "the label is longer than the cap";
    EXPECT_FALSE(badge.toolTip().isEmpty()) << "a cut label is one hover away";
    // 200 px beyond the hint is enough for the whole label, so the ellipsis and the tooltip must
    // both go.
    test::showAt(badge, QSize(asked + 200, badge.sizeHint().height()));
    EXPECT_EQ(badge.visibleLabel(), label);
    EXPECT_TRUE(badge.toolTip().isEmpty());
    EXPECT_EQ(badge.sizeHint().width(), asked) << "what it asks for does not follow what it is given";
}

TEST(SnackBarTest, TheWholeMessageShowsWrappedInsideItsWindowAndReadsOnItsFill) {
    const QString shiftClosed = QString::fromUtf8(
        "Shift closed \u2022 Counted GHS 1289.50 \u2022 Expected GHS 1200.00 \u2022 Over GHS 89.50");
    const QString longest = QStringLiteral(
        "Backup saved to the removable drive, but the Documents copy could not be written because the folder "
        "is read-only; choose another folder in Backup & Sync and back up again before closing the shop.");
    const QSize windows[] = {{1024, 600}, {1366, 768}, {420, 320}};
    // Two themes, three windows and three messages make 18 cases, each in a fresh window so that
    // no earlier bar is in the way.
    for (const bool dark : {false, true}) {
        for (const QSize size : windows) {
            for (const QString& message : {QStringLiteral("Exported 7 visible receipt(s)."), shiftClosed, longest}) {
                QWidget window;
                // Applied before the bar exists, so the bar is made under the theme that the
                // contrast check reads.
                applyTheme(&window, dark ? AppTheme::dark() : AppTheme::light());
                test::showAt(window, size);
                SnackBar* bar = SnackBar::show(&window, message);
                test::settle();
                const std::string where = std::to_string(size.width()) + (dark ? " dark: " : " light: ") +
                                          message.left(20).toStdString();
                const QStringList lines = bar->shownLines();
                // Joined with spaces and with runs of white space made single, the lines must give
                // the message back word for word; a cut or an ellipsis would show here.
                EXPECT_EQ(lines.join(' ').simplified(), message) << where;
                EXPECT_TRUE(window.rect().contains(bar->geometry())) << where;
                // The shift message has 74 characters and so counts as short: from 1024 px up it
                // must stay on one line. The longest message may wrap in any window.
                if (size.width() >= 1024 && message.size() < 80) EXPECT_EQ(lines.size(), 1) << where;
                const auto* text = bar->findChild<ElidedLabel*>();
                ASSERT_NE(text, nullptr);
                // 4.5 is the least contrast that WCAG AA accepts for normal text.
                EXPECT_GE(contrastRatio(text->textColor(), color(appColors(bar).primaryStrong)), 4.5) << where;
            }
        }
    }
}

TEST(SyncBannerTest, CompactFormNeverShowsTheMessage) {
    SyncBanner banner(QStringLiteral("Backup paused"), QStringLiteral("Reconnect the drive to continue."),
                      StatusTone::warning, AppIcon::cloudUpload, true);
    test::showAt(banner, QSize(400, 40));
    EXPECT_FALSE(banner.messageLabel()->isVisible());
    // The banner was built compact; leaving that form must bring the message back in the same
    // widget, without building a new one.
    banner.setCompact(false);
    test::settle();
    EXPECT_TRUE(banner.messageLabel()->isVisible());
}

TEST(OperationalStateViewTest, AnnouncementAndBusyTile) {
    OperationalStateView view(AppIcon::sync, QStringLiteral("Working safely"),
                              QStringLiteral("Please wait while this operation completes."), StatusTone::info);
    // With no label of its own, the view announces title and message joined by a full stop and a
    // space.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&view)->text(QAccessible::Name),
              "Working safely. Please wait while this operation completes.");
    test::showAt(view, QSize(500, 300));
    EXPECT_FALSE(view.isBusy());
    view.setBusy(true);
    EXPECT_TRUE(view.isBusy());
    EXPECT_TRUE(view.tile()->spinner()->isVisible());
    // The spinner has to belong to the tile, so that it moves and hides with it.
    EXPECT_EQ(view.tile()->spinner()->parentWidget(), view.tile());

    OperationalStateView::Options o;
    // A label given in the options replaces the joined title and message as a whole.
    o.semanticLabel = QStringLiteral("Loading receipts");
    OperationalStateView named(AppIcon::receipt, QStringLiteral("Loading"), QStringLiteral("…"), StatusTone::info, o);
    EXPECT_EQ(named.announcement(), "Loading receipts");
    EmptyStateView empty(AppIcon::list, QStringLiteral("No receipts"), QStringLiteral("Sales appear here."));
    // Info is the tone of an empty view that is given none.
    EXPECT_EQ(empty.tone(), StatusTone::info);
}

// On a wide page the card keeps its own width, and a message that wraps there is given the height of every line,
// also when it comes after the view was laid out.
TEST(OperationalStateViewTest, AWrappedMessageKeepsEveryLineOnAWidePage) {
    for (const int width : {1300, 600}) {
        EmptyStateView empty(AppIcon::list, QStringLiteral("No items match"), QStringLiteral("Clear the search."));
        // Laid out with the short message first, so the longer one has to change heights that have
        // already settled.
        test::showAt(empty, QSize(width, 500));
        const QString message = QStringLiteral("Add an item with Add item, or import a stock list from Files.");
        empty.setContent(AppIcon::list, QStringLiteral("No items yet"), message);
        test::settle();
        ElidedLabel* shown = nullptr;
        // The view's labels are told apart by their text, so the message must differ from the
        // title.
        for (ElidedLabel* label : empty.findChildren<ElidedLabel*>()) {
            if (label->text() == message) shown = label;
        }
        ASSERT_NE(shown, nullptr);
        // The message stays within 430 px although the page offers 1300 or 600.
        EXPECT_LE(shown->width(), 430) << width;
        // Makes sure that the message really wraps; on one line the height check below would prove
        // little.
        EXPECT_GT(shown->linesForWidth(shown->width()).size(), 1) << width;
        EXPECT_GE(shown->height(), shown->heightForWidth(shown->width())) << width;
    }
}

TEST(SearchInputTest, ClearButtonFollowsAnyTextAndClears) {
    SearchInput search(QStringLiteral("Search products"), QStringLiteral("Product search"));
    EXPECT_EQ(search.accessibleName(), "Product search");
    QSignalSpy changed(&search, &QLineEdit::textChanged);
    QSignalSpy cleared(&search, &SearchInput::cleared);
    test::showAt(search, QSize(300, 40));
    EXPECT_FALSE(search.isClearShown());
    // A single space is enough: the clear button follows any text, blank or not.
    QTest::keyClicks(&search, QStringLiteral(" "));
    EXPECT_TRUE(search.isClearShown());
    EXPECT_EQ(search.clearAction()->toolTip(), "Clear search");
    search.clearAction()->trigger();
    EXPECT_TRUE(search.text().isEmpty());
    EXPECT_EQ(cleared.count(), 1);
    // One change for the typed space and one for the clearing; a third would mean that the text
    // was set twice.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(search.isClearShown());
    // Without a name of its own, the input uses its placeholder as its accessible name.
    SearchInput unnamed(QStringLiteral("Search customers"));
    EXPECT_EQ(unnamed.accessibleName(), "Search customers");
}

TEST(AppSwitchTileTest, TheRowAndSpaceFlipAnEnabledSwitchOnly) {
    AppSwitchTile tile(QStringLiteral("Allow credit sales"), QStringLiteral("Manager-controlled."));
    test::showAt(tile, QSize(400, 60));
    EXPECT_EQ(tile.toggle()->accessibleName(), "Allow credit sales");
    EXPECT_EQ(tile.toggle()->accessibleDescription(), "Manager-controlled.");
    // The click is sent to the tile and not to the switch, so the row itself has to pass it on.
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(tile.toggle()->isChecked());
    QTest::keyClick(tile.toggle(), Qt::Key_Space);
    EXPECT_FALSE(tile.toggle()->isChecked());
    // Only the switch is disabled. The tile still gets the click below and has to leave the value
    // alone.
    tile.toggle()->setEnabled(false);
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(tile.toggle()->isChecked());
}

TEST(TextEntryFilterTest, AMultiLineNoteKeepsLineBreaksAndTabsAndStopsAtItsLength) {
    QPlainTextEdit note;
    filterMultiLineTextEntry(&note, 12);
    // The literal is split before "d" because a hex escape takes every hex digit that follows:
    // "\x01d" would be one character.
    note.setPlainText(QString::fromUtf8("a\tb\nc\x01" "d\x7F"));
    EXPECT_EQ(note.toPlainText(), "a\tb\ncd");
    note.setPlainText(QStringLiteral("line one\nline two"));
    // The text has 17 code units. "line one" and its break take 9, which leaves 3 of the 12 for
    // the second line.
    EXPECT_EQ(note.toPlainText(), "line one\nlin");

    QPlainTextEdit oneLine;
    filterTextEntry(&oneLine, 12);
    oneLine.setPlainText(QStringLiteral("a\tb\nc"));
    // Here the tab and the break go as well, and nothing is put in their place.
    EXPECT_EQ(oneLine.toPlainText(), "abc");
}

TEST(BarcodeInputTest, TakesFocusSubmitsOnEnterAndKeepsItsHintWhenDisabled) {
    QWidget window;
    auto* scan = new BarcodeInput(false, &window);
    QSignalSpy submitted(scan, &BarcodeInput::submitted);
    test::showAt(window, QSize(400, 100));
    // Nothing has set the focus, so the input must take it by itself as the window appears.
    EXPECT_TRUE(scan->lineEdit()->hasFocus());
    EXPECT_EQ(scan->lineEdit()->placeholderText(), "Scan barcode or enter SKU");
    QTest::keyClicks(scan->lineEdit(), QStringLiteral("6001234567890"));
    QTest::keyClick(scan->lineEdit(), Qt::Key_Return);
    // ASSERT and not EXPECT: first() on an empty spy must not be reached.
    ASSERT_EQ(submitted.count(), 1);
    EXPECT_EQ(submitted.first().first().toString(), "6001234567890");

    // Compact and disabled at once: the hint must still change to the short one in a field that
    // takes no input.
    scan->setCompact(true);
    scan->setEnabled(false);
    EXPECT_FALSE(scan->caption()->isVisible());
    EXPECT_EQ(scan->lineEdit()->placeholderText(), "Scan or enter SKU");
    EXPECT_FALSE(scan->lineEdit()->isEnabled());
}

TEST(SidebarTest, Initials) {
    // Blank text gives NB, and a single word its first two letters, or one if it has no more.
    // Several words give the first letters of the first and the last: "Owner · POS + Hotel" is OH
    // and not OP, a difference that "Main Street Shop" alone could not show.
    const std::pair<const char*, const char*> cases[] = {
        {"", "NB"},
        {"   ", "NB"},
        {"shop", "SH"},
        {"a", "A"},
        {"Main   Street  Shop", "MS"},
        {"Owner · POS + Hotel", "OH"},
    };
    for (const auto& [text, initials] : cases)
        EXPECT_EQ(AppSidebarNav::initials(QString::fromUtf8(text)), initials) << text;
}

// Collapsed, 40 is raised to 56, 80 is lowered to 64, and no width at all gives 64. Expanded, the
// number is ignored and the width is 224.
TEST(SidebarTest, CollapsedWidthIsKeptBetween56And64) {
    EXPECT_EQ(AppSidebarNav::widthFor(false, 40), 224);
    EXPECT_EQ(AppSidebarNav::widthFor(true, 40), 56);
    EXPECT_EQ(AppSidebarNav::widthFor(true, 80), 64);
    EXPECT_EQ(AppSidebarNav::widthFor(true, std::nullopt), 64);
    AppSidebarNav nav;
    nav.setCollapsed(true, 40);
    // Narrow means squeezed below the full collapsed width: true at 56, false at 64.
    EXPECT_TRUE(nav.isNarrow());
    EXPECT_EQ(nav.width(), 56);
    nav.setCollapsed(true, 80);
    EXPECT_FALSE(nav.isNarrow());
}

// Only the last entry's state varies. Its reason is filled in either way, so an enabled entry may
// carry one too.
QList<SidebarNavDestination> fiveDestinations(bool lastEnabled) {
    return {{AppIcon::cart, AppIcon::cart, QStringLiteral("Sell"), true, {}},
            {AppIcon::catalog, AppIcon::catalog, QStringLiteral("Catalog"), true, {}},
            {AppIcon::inventory, AppIcon::inventory, QStringLiteral("Stock"), true, {}},
            {AppIcon::receipt, AppIcon::receipt, QStringLiteral("Receipts"), true, {}},
            {AppIcon::chart, AppIcon::chart, QStringLiteral("Reports"), lastEnabled,
             QStringLiteral("Reports access needs manager approval.")}};
}

TEST(SidebarTest, SelectionIsClampedAndNeverADisabledEntry) {
    AppSidebarNav nav;
    nav.setDestinations(fiveDestinations(true));
    // Far beyond the last index, 4, to which the selection is clamped.
    nav.setSelectedIndex(99);
    EXPECT_EQ(nav.effectiveSelection(), 4);
    EXPECT_TRUE(nav.entries()[4]->isSelected());
    nav.setDestinations(fiveDestinations(false));
    // The last entry is disabled now: the selection becomes empty and does not move to an enabled
    // neighbour.
    EXPECT_EQ(nav.effectiveSelection(), std::nullopt);
    nav.setDestinations({});
    // With no entries there is no last index to clamp to, so the answer is again no selection.
    EXPECT_EQ(nav.effectiveSelection(), std::nullopt);
}

TEST(SidebarTest, DisabledEntryIsDimmedExplainedAndIgnoresClicks) {
    AppSidebarNav nav;
    nav.setStoreName(QStringLiteral("Kofi Mart"));
    nav.setDestinations(fiveDestinations(false));
    QSignalSpy selected(&nav, &AppSidebarNav::destinationSelected);
    test::showAt(nav, QSize(224, 700));
    SidebarEntry* reports = nav.entries()[4];
    EXPECT_EQ(reports->toolTip(), "Reports access needs manager approval.");
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(reports);
    EXPECT_TRUE(a11y->state().disabled);
    EXPECT_EQ(a11y->text(QAccessible::Description), "Reports access needs manager approval.");
    // Mouse and keyboard are both tried before the count is read, so neither way in can report a
    // choice.
    QTest::mouseClick(reports, Qt::LeftButton);
    reports->setFocus();
    QTest::keyClick(reports, Qt::Key_Return);
    EXPECT_EQ(selected.count(), 0);
    // The same spy has to catch an enabled entry; otherwise the silence above could come from a
    // signal that is never sent.
    QTest::mouseClick(nav.entries()[2], Qt::LeftButton);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.first().first().toInt(), 2);

    nav.setCollapsed(true);
    // Fetched from the nav again, since collapsing builds new entries. With no room for the label
    // the tooltip starts with the name, and the reason follows for a disabled entry.
    EXPECT_EQ(nav.entries()[4]->toolTip(), QString::fromUtf8("Reports · Reports access needs manager approval."));
    EXPECT_EQ(nav.entries()[0]->toolTip(), "Sell");
}

TEST(SidebarTest, MissingEmblemShowsInitialsAndLockWorksOnceConnected) {
    AppSidebarNav nav;
    nav.setStoreName(QStringLiteral("Kofi Mart"));
    // Names an image that does not exist, so the sidebar has to fall back to the initials.
    nav.setEmblemAsset(QStringLiteral("assets/branding/no_such_emblem.png"));
    EXPECT_FALSE(nav.showsEmblemImage());
    EXPECT_FALSE(nav.lockButton()->isEnabled());
    int locks = 0;
    // The only step between the two isEnabled checks: Lock becomes usable because something now
    // listens to lockRequested.
    QObject::connect(&nav, &AppSidebarNav::lockRequested, [&locks] { ++locks; });
    EXPECT_TRUE(nav.lockButton()->isEnabled());
    test::showAt(nav, QSize(224, 600));
    QTest::mouseClick(nav.lockButton(), Qt::LeftButton);
    EXPECT_EQ(locks, 1);
}

// The entry's own event handler leads to the slot that rebuilds the nav, and Qt returns into that
// handler afterwards. The old entry must therefore outlive the rebuild, and go soon after it.
TEST(SidebarTest, AChoiceThatRebuildsTheNavKeepsTheChosenEntryUntilItsEventIsOver) {
    const std::vector<std::pair<const char*, std::function<void(SidebarEntry*)>>> ways = {
        {"click", [](SidebarEntry* entry) { QTest::mouseClick(entry, Qt::LeftButton); }},
        {"Return",
         [](SidebarEntry* entry) {
             entry->setFocus(Qt::TabFocusReason);
             QTest::keyClick(entry, Qt::Key_Return);
         }},
    };
    for (const auto& [way, use] : ways) {
        AppSidebarNav nav;
        nav.setDestinations(fiveDestinations(true));
        QObject::connect(&nav, &AppSidebarNav::lockRequested, [] {});
        test::showAt(nav, QSize(224, 700));
        // A QPointer turns null when its object is deleted, so it can be asked safely at any later
        // time.
        QPointer<SidebarEntry> chosen = nav.entries()[2];
        bool aliveAfterRebuild = false;
        // The owner answers a choice with a new layout, as the shell does when Sell hides the navigation.
        QObject::connect(&nav, &AppSidebarNav::destinationSelected, [&] {
            nav.setCollapsed(true, 56);
            // Read inside the slot, straight after the rebuild. If the signal never came, the flag
            // would stay false and the check below would fail.
            aliveAfterRebuild = !chosen.isNull();
        });
        use(chosen);
        EXPECT_TRUE(aliveAfterRebuild) << way;
        ASSERT_EQ(nav.entries().size(), 5) << way;
        EXPECT_NE(nav.entries()[2], chosen.data()) << way;
        // Walks up to the direct child of the nav that holds the widget, or gives null if the
        // widget is not inside the nav.
        const auto columnOf = [&nav](QWidget* widget) {
            while (widget && widget->parentWidget() != &nav) widget = widget->parentWidget();
            return widget;
        };
        ASSERT_NE(nav.lockButton(), nullptr) << way;
        EXPECT_EQ(columnOf(nav.lockButton()), columnOf(nav.entries()[0])) << "the new column's Lock: " << way;
        // No event loop runs in this test, so the pending deletes are delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(chosen.isNull()) << "the old column is gone once the event is over: " << way;
    }
}

TEST(AppHeaderBarTest, StacksBelow760Inside) {
    for (const auto& [inner, single] : {std::pair{759, false}, std::pair{760, true}}) {
        auto* title = new QPushButton(QStringLiteral("Sell"));
        auto* tools = new QPushButton(QStringLiteral("Online"));
        AppHeaderBar bar(title, tools);
        // The breakpoint counts the width inside the bar, and the bar itself is 28 px wider: it is
        // shown at 787 and at 788.
        test::showAtWidth(bar, inner + 28);
        EXPECT_EQ(bar.isSingleRow(), single) << inner;
        EXPECT_EQ(bar.trailingSlot()->y() > bar.leadingSlot()->y(), !single) << inner;
        // The least height holds for both arrangements.
        EXPECT_GE(bar.height(), 54);
    }
}

TEST(OneShotTimerTest, HeldTimerRunsOnlyByHandAndReleasingRestartsIt) {
    OneShotTimer timer;
    // Set before start(), so the action is only recorded and no clock runs for it.
    timer.setHeld(true);
    int runs = 0;
    timer.start(0, [&] { ++runs; });
    // An unheld zero-interval timer runs on this pass of the event loop.
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0) << "the event loop runs nothing while held";
    EXPECT_TRUE(timer.isPending());
    EXPECT_EQ(timer.intervalMs(), 0);
    // Runs the pending action at once, held or not, and reports whether there was one; hence false
    // on the second call.
    EXPECT_TRUE(timer.fireNow());
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(timer.fireNow()) << "fired once";

    timer.start(1, [&] { ++runs; });
    // A cancelled action must not come back when the timer is released below.
    timer.cancel();
    EXPECT_FALSE(timer.isPending());
    timer.start(1, [&] { ++runs; });
    timer.setHeld(false);
    EXPECT_TRUE(timer.isPending()) << "released, the pending action goes back on the clock";
    // The first run was by hand, the second comes from the released timer. The wait ends as soon
    // as the count is 2; 5000 ms is only its limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 2; }, 5000)) << runs;
}

}  // namespace
}  // namespace pos
