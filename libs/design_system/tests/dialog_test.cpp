/*
 * Tests the dialog family from the size arithmetic up to real windows driven by simulated keys and
 * clicks. The pure bounds calculation is checked with a table, and the widget tests then show a
 * host window, open a dialog over it, let the event loop settle and read geometry, focus or
 * recorded answers. That order matters, because the host's size sets the dialog's limits and key
 * handling needs an active window. Answers and key actions arrive through callbacks that write to
 * counters, so a test can tell a missing call from a repeated one.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "design_system/components/app_adaptive_dialog.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/app_dialog_parts.h"
#include "design_system/foundation/elided_label.h"
#include "widget_test_support.h"

namespace pos {
namespace {

// The expected values are narrowest, widest and tallest, in that order. With a 1000x800 window and
// a 300 high keyboard, the height is 800 - 32 - 300 = 468. With a 400 high window the same sum
// gives 68, which is raised to 280.
TEST(DialogBoundsTest, WindowLessThirtyTwoWithTheFloorOf280) {
    struct Case {
        QSize window;
        int maxWidth;
        // With no value, the window alone limits the height. With 500 in an 800 high window, the
        // smaller of 500 and 768 wins.
        std::optional<int> maxHeight;
        QMargins keyboard;
        DialogBounds expected;
    };
    const Case cases[] = {
        {{300, 700}, 640, std::nullopt, {}, {280, 280, 668}},  // 268 wide raised to the floor
        {{1000, 800}, 640, std::nullopt, {}, {280, 640, 768}},
        {{1000, 800}, 200, std::nullopt, {}, {200, 200, 768}},  // a smaller maximum wins over the floor
        {{1000, 800}, 640, 500, {}, {280, 640, 500}},
        {{1000, 800}, 640, std::nullopt, {0, 0, 0, 300}, {280, 640, 468}},  // keyboard open
        {{1000, 400}, 640, std::nullopt, {0, 0, 0, 300}, {280, 640, 280}},  // ...but never below 280
    };
    for (const Case& c : cases) {
        const DialogBounds b = dialogBounds(c.window, c.maxWidth, c.maxHeight, {}, c.keyboard);
        EXPECT_EQ(b.narrowest, c.expected.narrowest) << c.window.width() << "x" << c.window.height();
        EXPECT_EQ(b.widest, c.expected.widest) << c.window.width();
        EXPECT_EQ(b.tallest, c.expected.tallest) << c.window.height();
    }
}

// Opens a framed dialog over a window of a chosen width. The window is shown at its size before
// the dialog is created and opened, since the dialog's limits come from it. The 200 character text
// makes the content ask for a lot of room, so the limits come into play.
struct WindowWithDialog {
    QWidget window;
    AppDialog* dialog = nullptr;
    AppDialogFrame* frame = nullptr;

    WindowWithDialog(int windowWidth, int maxWidth) {
        test::showAt(window, QSize(windowWidth, 700));
        dialog = new AppDialog(&window);
        auto* text = new ElidedLabel(QString(200, QLatin1Char('x')), TextRole::bodyMedium);
        frame = new AppDialogFrame(QStringLiteral("Close shift"), AppIcon::info, text, maxWidth);
        dialog->setBody(frame);
        dialog->open();
        test::settle();
    }
};

// A 300 wide window leaves 300 - 32 = 268, raised to 280, while a maximum of 200 wins over that
// floor. In the third case the content may decide the width, so just the range is checked.
TEST(AppDialogFrameTest, FitsTheWindowItOpensOver) {
    WindowWithDialog narrow(300, 640);
    EXPECT_EQ(narrow.frame->width(), 280);
    WindowWithDialog wide(1000, 200);
    EXPECT_EQ(wide.frame->width(), 200);
    WindowWithDialog roomy(1000, 640);
    EXPECT_LE(roomy.frame->width(), 640);
    EXPECT_GE(roomy.frame->width(), 280);
}

TEST(AppDialogFrameTest, HeaderActionsMoveUnderTheHeadingBelow460) {
    QWidget host;
    auto* frame = new AppDialogFrame(QStringLiteral("Stock item"), AppIcon::inventory, new QWidget, 900, &host);
    auto* first = new QPushButton(QStringLiteral("Export"));
    auto* second = new QPushButton(QStringLiteral("Import"));
    frame->setActions({first, second});
    // A subtitle of spaces counts as none. Its label is checked at the end, once the host has been
    // shown, because a child of a hidden window reports itself invisible whatever its own state.
    frame->setSubtitle(QStringLiteral("   "));
    // The header row is the frame less 20 padding each side.
    for (const auto& [frameWidth, beside] : {std::pair{480, false}, std::pair{640, true}}) {
        // Qt holds setGeometry within a widget's minimum and maximum, so both are pinned to the
        // wanted width first.
        frame->setMinimumWidth(frameWidth);
        frame->setMaximumWidth(frameWidth);
        test::showAt(host, QSize(frameWidth, 400));
        frame->setGeometry(0, 0, frameWidth, 300);
        test::settle();
        EXPECT_EQ(frame->areActionsBeside(), beside) << frameWidth;
        // Positions are mapped to the frame because y() is relative to the direct parent, which
        // may differ for the label and the actions.
        const int headingBottom = frame->titleLabel()->mapTo(frame, QPoint(0, frame->titleLabel()->height())).y();
        const int actionsTop = frame->headerActions()->mapTo(frame, QPoint(0, 0)).y();
        EXPECT_EQ(actionsTop >= headingBottom, !beside) << frameWidth;
    }
    EXPECT_FALSE(frame->subtitleLabel()->isVisible());
}

struct ConfirmationFixture : ::testing::Test {
    QWidget window;
    AppConfirmationDialog* dialog = nullptr;
    // Empty means no answer yet, which a plain bool could not tell apart from a refusal.
    std::optional<bool> answer;
    int answers = 0;

    void open(StatusTone tone = StatusTone::danger) {
        test::showAt(window, QSize(1000, 700));
        ConfirmationRequest request;
        request.title = QStringLiteral("Discard changes?");
        request.message = QStringLiteral("The product edits will be lost.");
        request.confirmLabel = QStringLiteral("Discard changes");
        request.confirmIcon = AppIcon::deleteOutline;
        request.cancelLabel = QStringLiteral("Keep editing");
        request.tone = tone;
        dialog = openAppConfirmationDialog(&window, request, [this](bool yes) {
            answer = yes;
            ++answers;
        });
        // Focus and key handling depend on the window being active, so the tests wait for it
        // before sending keys.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        test::settle();
    }
};

TEST_F(ConfirmationFixture, EscapeAnswersFalse) {
    open();
    EXPECT_TRUE(dialog->cancelButton()->hasFocus());
    // The key goes to the focused button, not the dialog, as it would for a user. The count of one
    // shows that closing the dialog after Escape does not answer a second time.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    test::settle();
    EXPECT_EQ(answer, false);
    EXPECT_EQ(answers, 1);
}

TEST_F(ConfirmationFixture, CtrlEnterAnswersTrueButTheKeypadEnterDoesNot) {
    open();
    // The pointer turns null if the dialog is deleted, so a keypad press that wrongly closed it is
    // caught before the next key is sent.
    QPointer<AppConfirmationDialog> alive(dialog);
    dialog->confirmButton()->setFocus();
    // Qt::Key_Enter is the keypad key and Qt::Key_Return the main one. The confirm button has
    // focus here, so the keypad key must not press it either.
    QTest::keyClick(dialog->confirmButton(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    QTest::keyClick(dialog->confirmButton(), Qt::Key_Enter, Qt::KeypadModifier | Qt::ShiftModifier);
    test::settle();
    EXPECT_FALSE(answer.has_value());
    ASSERT_TRUE(alive);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
    test::settle();
    EXPECT_EQ(answer, true);
    EXPECT_EQ(answers, 1);
}

TEST_F(ConfirmationFixture, ClickOutsideChangesNothingAndButtonsAnswer) {
    open(StatusTone::info);
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(5, 5));
    test::settle();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(answer.has_value());
    EXPECT_EQ(dialog->confirmButton()->property("variant").toString(), "filled");
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    test::settle();
    EXPECT_EQ(answer, true);
}

TEST_F(ConfirmationFixture, DangerToneColoursTheConfirmButtonAndClosingWithoutAnswerIsFalse) {
    open(StatusTone::danger);
    EXPECT_EQ(dialog->confirmButton()->property("variant").toString(), "danger");
    EXPECT_EQ(dialog->accessibleName(), "Discard changes?");
    dialog->close();
    test::settle();
    EXPECT_EQ(answer, false);
}

TEST(ConfirmationBlockingTest, ExecReturnsTheAnswer) {
    QWidget window;
    test::showAt(window, QSize(800, 600));
    // The click is queued before the blocking call below and runs inside that call's own event
    // loop, when the dialog already exists as a child of the window.
    QTimer::singleShot(0, &window, [&window] {
        auto* dialog = window.findChild<AppConfirmationDialog*>();
        ASSERT_NE(dialog, nullptr);
        dialog->confirmButton()->click();
    });
    EXPECT_TRUE(execAppConfirmationDialog(&window, {.title = QStringLiteral("Restore backup?"),
                                                    .message = QStringLiteral("Replaces today's data."),
                                                    .confirmLabel = QStringLiteral("Restore")}));
}

TEST(AppAdaptiveDialogTest, SpokenLabelAndActionBand) {
    QWidget window;
    test::showAt(window, QSize(900, 700));
    // Dialogs on the stack are declared after their parent window, so they are destroyed first and
    // the window does not delete them again.
    AppAdaptiveDialog plain(&window, {.title = QStringLiteral("Cash drawer"), .content = new QWidget});
    EXPECT_EQ(plain.semanticLabel(), "Cash drawer");
    EXPECT_FALSE(plain.hasActionBand());
    EXPECT_EQ(plain.findChild<QWidget*>(QStringLiteral("dialogActionBand")), nullptr);

    AppAdaptiveDialog custom(&window, {.titleWidget = new QPushButton(QStringLiteral("Pick")),
                                       .content = new QWidget,
                                       .actions = {new QPushButton(QStringLiteral("Done"))}});
    // A title widget supplies no text to speak, so the label falls back to a fixed word.
    EXPECT_EQ(custom.semanticLabel(), "Dialog");
    EXPECT_TRUE(custom.hasActionBand());
    EXPECT_NE(custom.findChild<QWidget*>(QStringLiteral("dialogActionBand")), nullptr);
}

TEST(AppAdaptiveDialogTest, KeysFollowTheGivenActions) {
    QWidget window;
    test::showAt(window, QSize(900, 700));
    int cancels = 0, submits = 0;
    auto* locked = new AppAdaptiveDialog(
        &window, {.title = QStringLiteral("Backing up"), .content = new QWidget, .closeOnEscape = false});
    // With neither a cancel nor a submit callback and Escape turned off, there are no keys to
    // bind.
    EXPECT_EQ(locked->keyboardScope(), nullptr);
    locked->open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(locked));
    QTest::keyClick(locked, Qt::Key_Escape);
    QTest::keyClick(locked, Qt::Key_Return, Qt::ControlModifier);
    locked->close();  // refused too while nothing may cancel
    test::settle();
    EXPECT_TRUE(locked->isVisible());
    // Closing has to be allowed again before the dialog can be put away for the second half of the
    // test.
    locked->setClosable(true);
    locked->done(0);

    auto* form = new QLineEdit;
    AppAdaptiveDialog bound(&window, {.title = QStringLiteral("Cash in"),
                                      .content = form,
                                      .onCancel = [&] { ++cancels; },
                                      .onSubmit = [&] { ++submits; }});
    bound.open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&bound));
    form->setFocus();
    QTest::keyClick(form, Qt::Key_Escape);
    QTest::keyClick(form, Qt::Key_Return, Qt::ControlModifier);
    // An extra Shift makes it a different shortcut, so submits stays at 1. The dialog also stays
    // open, because these callbacks count and do not close it.
    QTest::keyClick(form, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(submits, 1);
    EXPECT_TRUE(bound.isVisible());
}

// Content that would be wider than the dialog may be: the dialog narrows it as it opens.
class WideContent : public QWidget {
public:
    QSize sizeHint() const override { return {900, 300}; }
};

// A dialog is centred at the size it opens with, not the size it had before the window's limits reached it.
TEST(AppAdaptiveDialogTest, OpensCentredOverItsWindow) {
    QWidget window;
    test::showAt(window, QSize(1000, 700));
    AppAdaptiveDialog dialog(&window, {.title = QStringLiteral("Receipt"), .content = new WideContent});
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    test::settle();
    EXPECT_LE(dialog.panel()->width(), 560);
    // QRect::center() rounds to whole pixels, so odd and even sizes can differ by one on each
    // axis; a total of 2 allows for that.
    const QPoint offset = dialog.geometry().center() - window.geometry().center();
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
}

TEST(AppDialogActionBarTest, StacksWhenTheRowDoesNotFit) {
    AppDialogActionBar bar(
        {new QPushButton(QStringLiteral("Keep editing")), new QPushButton(QStringLiteral("Discard changes"))});
    // The hint is the width at which the row just fits, so the bar must stay in a row at this
    // width and stack at one pixel less.
    const int row = bar.sizeHint().width();
    test::showAt(bar, QSize(row, 60));
    EXPECT_FALSE(bar.isStacked());
    bar.resize(row - 1, bar.heightForWidth(row - 1));
    test::settle();
    EXPECT_TRUE(bar.isStacked());
    const auto buttons = bar.findChildren<QPushButton*>();
    EXPECT_GT(buttons[1]->y(), buttons[0]->y());
    EXPECT_EQ(buttons[0]->geometry().right(), buttons[1]->geometry().right());  // both aligned to the end
}

}  // namespace
}  // namespace pos
