/*
 * Checks theme colours first as plain values and then as they reach real widgets. The value tests
 * look up palettes by key and compare tokens, status tones and blends with fixed numbers. The
 * widget tests apply a theme to a root widget or to the whole application, show the controls, and
 * read back palettes, sizes or rendered pixels. Application-wide sheets live on the shared qApp,
 * so the tests that set one clear it at the end. The last pair starts this same executable as a
 * child process to see which image files the style sheets leave behind.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/status_palette.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/theme_scope.h"
#include "design_system/tokens/app_typography.h"
#include "widget_test_support.h"

namespace pos {
namespace {

TEST(AppThemeTest, ThemeKeysPickTheirPalettes) {
    struct Case {
        const char* key;
        PlatformBrightness platform;
        QRgb canvas;
    };
    // Keys match whatever their case and surrounding blanks, as " DARK " and " Dark_Green" show.
    // The platform brightness counts for the "system" key: it gives the dark canvas on a dark
    // platform and the light one on a light platform. An empty or unknown key, and "comfort_green"
    // too, gives the light canvas even on a dark platform.
    const Case cases[] = {
        {" DARK ", PlatformBrightness::light, 0xFF101827},
        {"dark", PlatformBrightness::light, 0xFF101827},
        {"", PlatformBrightness::dark, 0xFFF2F3F5},
        {"comfort_green", PlatformBrightness::dark, 0xFFF2F3F5},
        {"no-such-theme", PlatformBrightness::dark, 0xFFF2F3F5},
        {"light", PlatformBrightness::dark, 0xFFF2F3F5},
        {"system", PlatformBrightness::dark, 0xFF101827},
        {"System", PlatformBrightness::light, 0xFFF2F3F5},
        {"bright_green", PlatformBrightness::dark, 0xFFF5FAF4},
        {"colorful", PlatformBrightness::light, 0xFFF3F7FF},
        {"comfort_blue", PlatformBrightness::light, 0xFFF1F6F7},
        {"soft_gray", PlatformBrightness::light, 0xFFF3F3EF},
        {"high_contrast", PlatformBrightness::light, 0xFFF5F7F2},
        {" Dark_Green", PlatformBrightness::light, 0xFFE9EDE6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppTheme::forMode(c.key, c.platform).colors().canvas, c.canvas) << '"' << c.key << '"';
    }
    // The empty key stands for the light palette here as well, so these are its values.
    const AppSemanticColors light = AppTheme::forMode("", PlatformBrightness::light).colors();
    EXPECT_EQ(light.primary, 0xFF0B6CF0u);
    EXPECT_EQ(light.navBackground, 0xFF0D1B31u);
    EXPECT_EQ(light.brandNavy, light.navBackground);
}

TEST(AppThemeTest, TokensFollowTheirSourcesInBothMainPalettes) {
    const AppSemanticColors l = AppTheme::light().colors();
    const AppSemanticColors d = AppTheme::dark().colors();
    // Spot checks across the table, copies included.
    EXPECT_EQ(l.primaryTint, 0xFFF8FAFDu);
    // Some tokens repeat another token's value. These comparisons fail if one of the pair is
    // changed alone, for instance a new primary without a new info.
    EXPECT_EQ(l.accentStrong, l.accent);
    EXPECT_EQ(l.info, l.primary);
    EXPECT_EQ(l.infoSoft, l.primarySoft);
    EXPECT_EQ(l.surfaceCard, l.surface);
    EXPECT_EQ(l.background, l.canvas);
    EXPECT_EQ(d.primary, 0xFF5B9DFFu);
    EXPECT_EQ(d.primaryTint, 0xFF17253Cu);
    EXPECT_EQ(d.surfaceElevated, 0xFF1B2942u);
    EXPECT_EQ(d.inkMuted, 0xFFA5B1C3u);
    EXPECT_EQ(d.navHeaderBackground, 0xFF071121u);
    // The same value as the dark canvas in the key table above, so in this palette the muted
    // canvas does not differ from the canvas.
    EXPECT_EQ(d.canvasMuted, 0xFF101827u);
    EXPECT_TRUE(AppTheme::dark().isDark());
    EXPECT_FALSE(AppTheme::light().isDark());
}

// The overlays are white with a low alpha, which sits in the top byte of a QRgb: 0x14 is 20 of
// 255, about 8 percent, and 0x1A is 26, about 10 percent. "dark_green" belongs with the light
// group despite its name, because its canvas is the pale 0xFFE9EDE6.
TEST(AppThemeTest, NavigationOverlaysDependOnTheCanvasBrightness) {
    for (const char* key :
         {"light", "bright_green", "colorful", "comfort_blue", "soft_gray", "high_contrast", "dark_green"}) {
        const AppSemanticColors c = AppTheme::forMode(key, PlatformBrightness::light).colors();
        EXPECT_EQ(c.navSurface, 0x14FFFFFFu) << key;
        EXPECT_EQ(c.navDivider, 0x1FFFFFFFu) << key;
    }
    const AppSemanticColors d = AppTheme::dark().colors();
    EXPECT_EQ(d.navSurface, 0x1AFFFFFFu);
    EXPECT_EQ(d.navDivider, 0x24FFFFFFu);
}

TEST(AppThemeTest, FixedPalettesKeepTheDefaultStatusColoursExceptColorful) {
    for (const char* key : {"bright_green", "comfort_blue", "soft_gray", "high_contrast", "dark_green"}) {
        const AppSemanticColors c = AppTheme::forMode(key, PlatformBrightness::light).colors();
        // This is the light theme's primary. Info keeps it although the palette has a primary of
        // its own, which the last check in the loop confirms.
        EXPECT_EQ(c.info, 0xFF0B6CF0u) << key;
        EXPECT_EQ(c.danger, 0xFFD84A4Au) << key;
        EXPECT_NE(c.primary, c.info) << key;
    }
    // The exception: this palette brings its own status colours, so it stays out of the loop
    // above.
    const AppSemanticColors colorful = AppTheme::forMode("colorful", PlatformBrightness::light).colors();
    EXPECT_EQ(colorful.info, 0xFF0891B2u);
    EXPECT_EQ(colorful.dangerSoft, 0xFFFEE2E2u);
}

// Outside the neutral tone, foreground and border are the same colour. The emphasis lies between
// background and border: for light info, red goes from 0xE4 (228) towards 0x0B (11), and 22
// percent of the way is 180.26, which rounds to 0xB4.
TEST(StatusPaletteTest, ToneColoursOfBothMainPalettes) {
    struct Case {
        StatusTone tone;
        QRgb background, foreground, border, emphasis;
    };
    const Case light[] = {
        {StatusTone::neutral, 0xFFF5F6F8, 0xFF555B67, 0xFFC8CDD5, 0xFFF8FAFD},
        {StatusTone::info, 0xFFE4EEFF, 0xFF0B6CF0, 0xFF0B6CF0, 0xFFB4D1FC},
        {StatusTone::success, 0xFFE5F4E8, 0xFF35A853, 0xFF35A853, 0xFFBEE3C7},
        {StatusTone::warning, 0xFFFFF0D8, 0xFFE08A12, 0xFFE08A12, 0xFFF8DAAC},
        {StatusTone::danger, 0xFFFCE7E7, 0xFFD84A4A, 0xFFD84A4A, 0xFFF4C4C4},
    };
    const Case dark[] = {
        {StatusTone::neutral, 0xFF22324D, 0xFFD7DFEA, 0xFF4B5E7A, 0xFF17253C},
        {StatusTone::info, 0xFF17335E, 0xFF6EA7FF, 0xFF6EA7FF, 0xFF2A4D81},
        {StatusTone::success, 0xFF173A28, 0xFF72CF88, 0xFF72CF88, 0xFF2B5B3D},
        {StatusTone::warning, 0xFF493718, 0xFFFFC45E, 0xFFFFC45E, 0xFF715627},
        {StatusTone::danger, 0xFF4C242B, 0xFFFF8E8E, 0xFFFF8E8E, 0xFF733B41},
    };
    // Compares whole palettes at once, so the message names the tone and the theme to tell which
    // row failed.
    const auto check = [](const auto& cases, const AppTheme& theme) {
        for (const Case& c : cases) {
            const StatusPalette p = StatusPalette::fromColors(theme.colors(), c.tone);
            EXPECT_EQ(p, (StatusPalette{c.background, c.foreground, c.border, c.emphasis}))
                << toString(c.tone) << (theme.isDark() ? " dark" : " light");
        }
    };
    check(light, AppTheme::light());
    check(dark, AppTheme::dark());
}

TEST(AppSemanticColorsTest, InterpolationEndsAtEitherSetAndBlendsEveryToken) {
    const AppSemanticColors l = AppTheme::light().colors();
    const AppSemanticColors d = AppTheme::dark().colors();
    // Equality covers the full set of tokens, so a token left out of the blend would stay 0 and
    // fail here.
    EXPECT_EQ(l.lerp(d, 0.0), l);
    EXPECT_EQ(l.lerp(d, 1.0), d);
    const AppSemanticColors half = l.lerp(d, 0.5);
    EXPECT_EQ(half.canvas, lerpRgba(l.canvas, d.canvas, 0.5));
    EXPECT_EQ(half.background, lerpRgba(l.background, d.background, 0.5));  // the last token too
    // Alpha is blended like the colour channels. Half of 255 is 127.5, which rounds up to 128, or
    // 0x80.
    EXPECT_EQ(lerpRgba(0x00000000, 0xFFFFFFFF, 0.5), 0x80808080u);
}

TEST(ThemeScopeTest, WidgetsReadTheNearestThemeAndFallBackToLight) {
    // Neither this widget nor a parent has been given a theme, so the lookup ends at the light
    // fallback.
    QWidget orphan;
    EXPECT_EQ(appColors(&orphan).canvas, 0xFFF2F3F5u);

    QWidget root;
    auto* child = new QWidget(&root);
    // The child exists before the theme is applied and is never themed itself. It must find the
    // colours through its parent and also receive the matching QPalette.
    applyTheme(&root, AppTheme::dark());
    EXPECT_EQ(appColors(child).canvas, 0xFF101827u);
    EXPECT_EQ(child->palette().color(QPalette::Window), QColor::fromRgba(0xFF101827));
    EXPECT_FALSE(root.styleSheet().isEmpty());

    // Applying a second theme to the same root replaces the first one, for the lookup and for the
    // palette.
    applyTheme(&root, AppTheme::light());
    EXPECT_EQ(appColors(child).canvas, 0xFFF2F3F5u);
    EXPECT_EQ(child->palette().color(QPalette::WindowText), QColor::fromRgba(0xFF343740));
}

// The colour of the most opaque pixel of the icon: the glyph's ink.
QRgb inkOf(const QAbstractButton& button) {
    // Format_ARGB32 holds colours not multiplied by alpha, so a pixel compares directly with a
    // token.
    const QImage image = button.icon().pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32);
    // Starts fully transparent, so an empty icon gives 0. The strict comparison keeps the first of
    // several equally opaque pixels, and the faint antialiased edges lose to the solid strokes.
    QRgb ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > qAlpha(ink)) ink = image.pixel(x, y);
        }
    }
    return ink;
}

// Under the program's application-wide style sheet a combo box opens a list as tall as its rows, not a popup that
// scrolls them a row and a half at a time.
TEST(ThemeScopeTest, AComboBoxUnderTheApplicationStyleSheetOpensShowingEveryRow) {
    applyApplicationTheme(AppTheme::light());
    {
        QWidget window;
        auto* box = new QComboBox(&window);
        box->setAccessibleName(QStringLiteral("This register"));
        box->addItems({QStringLiteral("Off"), QStringLiteral("Main register"), QStringLiteral("Client register")});
        box->setGeometry(20, 20, 300, 40);
        test::showAt(window, {600, 400});
        box->showPopup();
        // The popup is laid out through queued events, so its sizes are read only after these have
        // run.
        test::settle();
        const QAbstractItemView* list = box->view();
        ASSERT_TRUE(list->isVisible());
        // A maximum of 0 means there is nothing to scroll. The height check below confirms it from
        // the other side: the viewport holds three rows of the first row's height.
        EXPECT_EQ(list->verticalScrollBar()->maximum(), 0);
        EXPECT_GE(list->viewport()->height(), 3 * list->sizeHintForRow(0)) << list->viewport()->height();
        box->hidePopup();
    }
    // The sheet belongs to the application object that the tests share, so it would otherwise
    // style the widgets of later tests. The window is already destroyed by now.
    qApp->setStyleSheet(QString());
}

// The ink in a menu entry's rect that stands furthest from the menu's surface.
QColor strongestInk(const QImage& image, const QRect& rect, const QColor& surface) {
    // A colour against itself has a ratio of 1, so a rect with nothing drawn in it returns the
    // surface.
    QColor strongest = surface;
    double best = 1.0;
    // QRect's bottom and right are the last row and column inside it, hence the inclusive bounds.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (const double ratio = contrastRatio(pixel, surface); ratio > best) {
                best = ratio;
                strongest = pixel;
            }
        }
    }
    return strongest;
}

// A menu's entries that do not apply now read as such: a row's menu shows every action, some of them off.
TEST(ThemeScopeTest, AMenuEntryThatIsOffTakesTheMutedInkInBothMainPalettes) {
    for (const AppTheme& theme : {AppTheme::light(), AppTheme::dark()}) {
        const AppSemanticColors& c = theme.colors();
        // The menu below has no parent to inherit from, so the theme has to come from the
        // application.
        applyApplicationTheme(theme);
        {
            QMenu menu;
            menu.setAccessibleName(QStringLiteral("More order actions"));
            QAction* on = menu.addAction(QStringLiteral("Receive"));
            QAction* off = menu.addAction(QStringLiteral("Record payment"));
            off->setEnabled(false);
            // Unlike exec, popup returns at once, so the test can go on and grab the open menu.
            menu.popup(QPoint(40, 40));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
            const QImage image = menu.grab().toImage();
            const QColor surface = color(c.surface);
            // The largest difference in a single channel: 10, 20, 30 against 10, 50, 25 gives 30.
            // The limit of 24 leaves room for antialiased text whose thin strokes do not reach the
            // full ink.
            const auto distance = [](const QColor& a, const QColor& b) {
                return std::max(
                    {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
            };
            const QColor onInk = strongestInk(image, menu.actionGeometry(on), surface);
            const QColor offInk = strongestInk(image, menu.actionGeometry(off), surface);
            EXPECT_LE(distance(onInk, color(c.ink)), 24) << onInk.name().toStdString();
            EXPECT_LE(distance(offInk, color(c.inkMuted)), 24) << offInk.name().toStdString();
        }
    }
    qApp->setStyleSheet(QString());
}

// The height kept beside the style sheet is the one it gives: a push button fixed shorter still takes it, focused
// or not, so code that sizes a row for a button reads it from there.
TEST(ThemeScopeTest, APushButtonFixedShorterThanTheStyleAllowsTakesTheLeastHeight) {
    applyApplicationTheme(AppTheme::light());
    for (const ButtonVariant variant : {ButtonVariant::outlined, ButtonVariant::text}) {
        QWidget holder;
        auto* shorter = new QPushButton(&holder);
        setButtonVariant(shorter, variant);
        // The fixed 28 is less than the sheet asks for. A 16 minimum, 9 of padding above and below
        // and a 1 pixel border on each side make 36, and the style's minimum wins once the button
        // is shown.
        shorter->setFixedSize(30, 28);
        auto* least = new QPushButton(&holder);
        setButtonVariant(least, variant);
        least->setFixedSize(kPushButtonLeastHeight, kPushButtonLeastHeight);
        least->move(0, 50);
        test::showAt(holder, QSize(100, 100));
        EXPECT_EQ(shorter->height(), kPushButtonLeastHeight);
        // Focus thickens the border from 1 to 2 pixels and cuts the padding from 9 to 8, so the
        // sum stays the same and the button does not jump.
        least->setFocus();
        EXPECT_EQ(least->height(), kPushButtonLeastHeight);
    }
    qApp->setStyleSheet(QString());
}

TEST(ThemedIconTest, FollowsTheThemeItSitsInAndKeepsOneRefresher) {
    QWidget lightRoot;
    QWidget darkRoot;
    applyTheme(&lightRoot, AppTheme::light());
    applyTheme(&darkRoot, AppTheme::dark());
    auto* button = new QToolButton(&lightRoot);
    // Passes the token as a member pointer, not a colour, so the icon can look the value up again
    // when the theme changes.
    setThemedIcon(button, AppIcon::search, 48, &AppSemanticColors::primary);
    // Shown, so polished: below a style sheet a new theme reaches a widget as it is polished again.
    lightRoot.show();
    darkRoot.show();
    EXPECT_EQ(inkOf(*button), AppTheme::light().colors().primary);

    applyTheme(&lightRoot, AppTheme::dark());
    EXPECT_EQ(inkOf(*button), AppTheme::dark().colors().primary) << "a theme switch redraws the glyph";

    button->setParent(&darkRoot);
    // The button was dark before the move and its new root is dark too. Turning the old root light
    // is what shows a leftover link to it, as the glyph would then change.
    applyTheme(&lightRoot, AppTheme::light());
    EXPECT_EQ(inkOf(*button), AppTheme::dark().colors().primary) << "the old root's theme no longer applies";

    // A second call changes the icon in place; without a token the glyph takes the soft ink.
    setThemedIcon(button, AppIcon::close, 48);
    EXPECT_EQ(inkOf(*button), AppTheme::dark().colors().inkSoft);
    // Two calls have been made by now, yet the button has a single direct child: the second call
    // reused the helper object of the first.
    EXPECT_EQ(button->findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}

// White on the dark palette's light primary read at 2.7 to 1: filled controls take the text that reads on them.
TEST(ThemedIconTest, FilledButtonsCarryLegibleTextAndGlyphsInBothMainPalettes) {
    for (const AppTheme& theme : {AppTheme::light(), AppTheme::dark()}) {
        const AppSemanticColors& c = theme.colors();
        // Only selects the danger checks below and labels failures with 1 for dark or 0 for light.
        const bool dark = theme.colors() == AppTheme::dark().colors();
        QWidget root;
        applyTheme(&root, theme);
        auto* filled = new QPushButton(QStringLiteral("Complete cash sale"), &root);
        setButtonVariant(filled, ButtonVariant::filled);
        // Here a function takes the place of the token pointer, because the legible colour is
        // chosen from the whole set and is not a token of its own.
        setThemedIcon(filled, AppIcon::cart, 48, onPrimary);
        auto* danger = new QPushButton(QStringLiteral("Clear"), &root);
        setButtonVariant(danger, ButtonVariant::danger);
        setThemedIcon(danger, AppIcon::deleteOutline, 48, onDanger);
        root.show();
        // 4.5 to 1 is the usual accessibility minimum for text of normal size. The text colour
        // comes from the button's palette and the glyph colour from its rendered pixels, so the
        // two are checked separately.
        EXPECT_GE(contrastRatio(filled->palette().color(QPalette::ButtonText), color(c.primary)), 4.5) << dark;
        EXPECT_GE(contrastRatio(color(inkOf(*filled)), color(c.primary)), 4.5) << dark;
        // The light palette's danger red holds white at 4.2; the dark palette's pale red needs dark text.
        if (dark) {
            EXPECT_GE(contrastRatio(danger->palette().color(QPalette::ButtonText), color(c.danger)), 4.5);
            EXPECT_GE(contrastRatio(color(inkOf(*danger)), color(c.danger)), 4.5);
        }
    }
}

TEST(AppTypographyTest, RolesUseTheirSizesAndWeightsWithTheFallbackFamilies) {
    EXPECT_EQ(AppTypography::families().first(), "Segoe UI");
    const QFont headline = AppTypography::font(TextRole::headlineLarge);
    EXPECT_EQ(headline.pixelSize(), 34);
    EXPECT_EQ(headline.weight(), QFont::ExtraBold);
    // The tolerance is wider than one such step, which is about 0.016.
    EXPECT_NEAR(headline.letterSpacing(), -0.7, 0.05);  // Qt keeps 1/64 px steps
    EXPECT_EQ(AppTypography::font(TextRole::labelSmall).pixelSize(), 11);
    EXPECT_EQ(AppTypography::font(TextRole::bodySmall).weight(), QFont::DemiBold);
    EXPECT_DOUBLE_EQ(AppTypography::style(TextRole::bodyMedium).lineHeight, 1.35);
    // The optional arguments replace the role's own weight and size, here with 800 and 21.
    EXPECT_EQ(AppTypography::font(TextRole::titleMedium, 800, 21).pixelSize(), 21);
}

// Run in a child process only: draws the style sheets of both palettes and ends at once, as a killed till would.
TEST(StyleImagesTest, ChildDrawsTheStyleSheetsAndEndsAbruptly) {
    // In an ordinary run the variable is not set, so the test stops here and never reaches the
    // exit that would end the whole suite.
    if (!qEnvironmentVariableIsSet("POS_STYLE_IMAGES_CHILD")) GTEST_SKIP() << "started by the test below";
    (void)AppTheme::light().styleSheet();
    (void)AppTheme::dark().styleSheet();
    // Ends the process without running destructors or exit handlers, so cleanup that relied on
    // them would not happen. The 0 tells the parent that both sheets were built.
    std::_Exit(0);
}

TEST(StyleImagesTest, RunsShareOneFolderOfImagesHoweverTheyEnd) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // On Unix QDir::temp follows TMPDIR, so the child's images land in this test's own folder.
    // Only the child's copy of the environment is changed.
    environment.insert(QStringLiteral("TMPDIR"), temp.path());
    environment.insert(QStringLiteral("POS_STYLE_IMAGES_CHILD"), QStringLiteral("1"));
    // The child runs the one test it is named, whatever share of the tests this process was given.
    for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"}) {
        // Left in place, these could assign the named test to another shard, and the child would
        // exit with 0 without drawing anything.
        environment.remove(QString::fromLatin1(name));
    }
    // Must match the name that styleImageFolder() uses under the temp folder.
    const QDir images(temp.filePath(QStringLiteral("nelbar_pos_style_images")));
    QStringList afterFirstRun;
    for (int run = 0; run < 3; ++run) {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=StyleImagesTest.ChildDrawsTheStyleSheetsAndEndsAbruptly")});
        // A value of -1 waits without a time limit, so a slow machine does not fail the test.
        ASSERT_TRUE(child.waitForFinished(-1));
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
        // The first run's files are the baseline. Each sheet asks for two arrows, named by their
        // colour, so two palettes give at most four files.
        if (run == 0) afterFirstRun = images.entryList(QDir::Files | QDir::NoDotAndDotDot);
    }
    // Lists the top level only: a folder made anew by each run would show up here as an extra
    // name.
    QStringList left = QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Qt's own runtime folder may sit there too when the session names none.
    left.removeIf([](const QString& name) { return name.startsWith(QStringLiteral("runtime-")); });
    EXPECT_EQ(left.join(' ').toStdString(), "nelbar_pos_style_images");
    // Guards the comparison below, which two empty lists would also pass.
    EXPECT_FALSE(afterFirstRun.isEmpty());
    EXPECT_EQ(images.entryList(QDir::Files | QDir::NoDotAndDotDot), afterFirstRun) << "later runs reuse the images";
}

}  // namespace
}  // namespace pos
