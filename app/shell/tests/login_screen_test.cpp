/*
 * Drives the login screen through a full shell: PIN entry, the attempt lock, the layout at several
 * window sizes and the support sign-in dialog. Keys and clicks go in as synthetic input, and
 * results are read back from the panels, the controller and the shell's current screen. Time is
 * moved by hand: the screen's timers are fired with fireNow() and the lock is measured on the
 * harness's fixed clock. Controller state injected through internals() reaches the widgets after
 * notify() and a settleEvents(). Two further groups check the functions that reword messages for
 * display.
 */
#include "shell/login/login_screen.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core_domain/tests/test_pass_issuer.h"
#include "design_system/foundation/design_warm_up.h"
#include "design_system/foundation/elided_label.h"
#include "platform/host_platform.h"
#include "providers/connectivity/support_session.h"
#include "providers/controller_context.h"
#include "shell/login/support_login_dialog.h"
#include "shell/shell_workspace.h"
#include "shell/support_session_banner.h"
#include "shell/tests/shell_harness.h"
#include "test_support/fixed_clock.h"

namespace pos {
namespace {

using test::settleEvents;
using test::ShellHarness;

// The login as the shell shows it to a locked register.
class LoginTest : public testing::Test {
protected:
    // The harness has to be shown before the login is fetched. The checks run from screen to
    // pointer to focus, so a failure names the first thing that went wrong.
    void SetUp() override {
        harness.show({1366, 768});
        ASSERT_EQ(harness.shell().screen(), PosShellPage::Screen::login);
        login = harness.shell().loginScreen();
        ASSERT_NE(login, nullptr);
        ASSERT_TRUE(login->hasFocus());
    }

    // Sends one key click for each character straight to the login screen, not to a text field,
    // because the screen itself listens for the PIN. No events are settled in between, so a test
    // sees the state right after the last key.
    void type(const char* keys) {
        for (const char* k = keys; *k; ++k) QTest::keyClick(login, *k);
    }

    ShellHarness harness;
    // Borrowed from the shell inside harness and never deleted here; it is valid only as long as
    // that shell keeps its login screen.
    LoginScreen* login = nullptr;
};

// A short window stacks the card past the bottom; the keypad and the unlock button still show without scrolling.
TEST(LoginFitTest, TheKeypadAndUnlockShowOnAShortWindow) {
    for (const QSize size : {QSize(1024, 600), QSize(1366, 768), QSize(1920, 1080)}) {
        // A fresh harness for each size, so no layout carries over from the previous window.
        ShellHarness harness;
        harness.show(size);
        LoginScreen* login = harness.shell().loginScreen();
        ASSERT_NE(login, nullptr);
        settleEvents();
        QWidget* viewport = login->scrollArea()->viewport();
        // Everything a cashier touches or reads while entering a PIN: the unlock button, the keys
        // and the dots.
        QList<QWidget*> needed{login->pinPanel()->unlockButton()};
        for (QWidget* key : login->pinPanel()->keys()) needed << key;
        for (QWidget* dot : login->pinPanel()->dots()) needed << dot;
        for (QWidget* widget : needed) {
            // The widget's rectangle in viewport coordinates. Containment in the viewport's own
            // rectangle means that it is wholly in view at the initial scroll position; a widget
            // cut off by one pixel fails.
            const QRect shown(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
            EXPECT_TRUE(viewport->rect().contains(shown))
                << size.width() << "x" << size.height() << " " << widget->accessibleName().toStdString();
        }
    }
}

TEST(ShellWarmUpTest, StartsAfterTheFirstScreenIsPaintedAndFinishesWhileTheLoginWaits) {
    ShellHarness harness;
    // The warm-up object already exists as a child of the shell before the window is shown, which
    // is what lets the next check see it idle.
    auto* warmUp = harness.shell().findChild<DesignWarmUp*>();
    ASSERT_NE(warmUp, nullptr);
    EXPECT_EQ(warmUp->stepsDone(), 0u);  // not before the shell is on screen
    harness.show({1366, 768});
    ASSERT_EQ(harness.shell().screen(), PosShellPage::Screen::login);
    // At most stepCount() + 1 passes of the event loop, so with 10 steps the warm-up gets 11
    // turns. The bound makes a stalled warm-up fail the check below instead of hanging the test.
    for (std::size_t turn = 0; !warmUp->isFinished() && turn <= warmUp->stepCount(); ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(warmUp->isFinished());
}

// Follows one PIN through the delay: the fourth digit arms the timer, Backspace disarms it and
// drops back to 123, and typing 4 again arms it anew. Firing the timer by hand stands in for the
// wait.
TEST_F(LoginTest, FourDigitsSubmit180MsLaterAndBackspaceInTimeCancels) {
    type("1234");
    EXPECT_EQ(login->pinPanel()->digitsText(), "4/4 digits");
    ASSERT_TRUE(login->autoSubmitTimer().isPending());
    EXPECT_EQ(login->autoSubmitTimer().intervalMs(), LoginScreen::kAutoSubmitMs);
    EXPECT_EQ(login->pinForTest(), "1234") << "nothing is submitted before the delay";

    QTest::keyClick(login, Qt::Key_Backspace);
    EXPECT_FALSE(login->autoSubmitTimer().isPending());
    EXPECT_EQ(login->pinForTest(), "123");

    type("4");
    ASSERT_TRUE(login->autoSubmitTimer().fireNow());
    // The attempt was made and refused: the PIN is cleared for the next try.
    EXPECT_EQ(login->pinForTest(), "");
    // A refused attempt must also leave the submitting state, and the digit line returns to its
    // prompt rather than showing a count of zero.
    EXPECT_FALSE(login->isSubmitting());
    EXPECT_EQ(login->pinPanel()->digitsText(), "Enter 4-digit PIN");
}

TEST_F(LoginTest, TheRightPinTypedOnTheKeyboardOpensTheWorkspace) {
    // Typed through the same path as a wrong PIN, so the only difference from the refused attempt
    // above is the value.
    type(ShellHarness::kStaffPin);
    ASSERT_TRUE(login->autoSubmitTimer().fireNow());
    // The switch to the workspace is checked after the event loop has run. The controller's status
    // message is printed on failure because it carries the reason for a refusal.
    settleEvents();
    ASSERT_EQ(harness.shell().screen(), PosShellPage::Screen::workspace) << harness.controller().statusMessage();
    EXPECT_EQ(harness.controller().currentOperator()->id, "staff_1");
}

TEST_F(LoginTest, AFifthDigitIsIgnoredAndEnterNeedsFourDigits) {
    type("123");
    QTest::keyClick(login, Qt::Key_Return);
    EXPECT_EQ(login->pinForTest(), "123") << "Enter with three digits does nothing";
    EXPECT_FALSE(login->pinPanel()->unlockButton()->isEnabled());

    // From 123, the 4 completes the PIN and the 5 is dropped: the result is 1234, not 2345 or
    // 12345.
    type("45");
    EXPECT_EQ(login->pinForTest(), "1234");
    EXPECT_TRUE(login->pinPanel()->unlockButton()->isEnabled());
    // Key_Enter is the keypad's key and Key_Return the main one used above; both have to reach the
    // same submit path.
    QTest::keyClick(login, Qt::Key_Enter);
    EXPECT_EQ(login->pinForTest(), "") << "Enter with four digits submits at once";
    // Submitting by Enter must also disarm the timer that the fourth digit started, or a second
    // submit would follow on an already cleared PIN.
    EXPECT_FALSE(login->autoSubmitTimer().isPending());
}

// Escape and Delete each empty the whole entry, unlike Backspace, which takes one digit. Each
// clear starts from two typed digits so that removing only one would be noticed.
TEST_F(LoginTest, ClearKeysLettersAndTheKeypad) {
    type("12");
    QTest::keyClick(login, Qt::Key_Escape);
    EXPECT_EQ(login->pinForTest(), "");
    type("12");
    QTest::keyClick(login, Qt::Key_Delete);
    EXPECT_EQ(login->pinForTest(), "");
    type("ab");
    EXPECT_EQ(login->pinForTest(), "");
    // Digits from the numeric keypad arrive with KeypadModifier set, and that modifier must not
    // make the screen ignore them.
    QTest::keyClick(login, Qt::Key_7, Qt::KeypadModifier);
    EXPECT_EQ(login->pinForTest(), "7");

    // Continues from the 7 above: 8 gives 78, the "<" key takes it back to 7, and 9 gives 79.
    QTest::mouseClick(login->pinPanel()->key("8"), Qt::LeftButton);
    QTest::mouseClick(login->pinPanel()->key("<"), Qt::LeftButton);
    QTest::mouseClick(login->pinPanel()->key("9"), Qt::LeftButton);
    EXPECT_EQ(login->pinForTest(), "79");
    QTest::mouseClick(login->pinPanel()->key("C"), Qt::LeftButton);
    EXPECT_EQ(login->pinForTest(), "");
    // The clicks went to the keypad buttons, so the focus check waits until pending events have
    // been handled.
    settleEvents();
    EXPECT_TRUE(login->hasFocus()) << "a keypad tap hands the focus back to the PIN listener";
    // Each key needs an accessible name of its own; that includes keys whose face is a symbol,
    // such as "<".
    for (LoginKeypadButton* key : login->pinPanel()->keys()) EXPECT_FALSE(key->accessibleName().isEmpty());
}

TEST(SafeLoginMessage, HidesInternalWordsButKeepsWhatStaffMustActOn) {
    // Each pair is a controller message and what staff see. The first three become the general
    // instruction, the lock and duplicate-PIN messages pass through word for word because staff
    // have to act on them, and an empty message stays empty rather than turning into the
    // instruction.
    const std::vector<std::pair<std::string, QString>> cases = {
        {"Login failed. Check the 4-digit operator PIN and try again.", "Use your staff PIN to unlock this register."},
        {"Tenant API endpoint unreachable", "Use your staff PIN to unlock this register."},
        {"SaaS licence missing", "Use your staff PIN to unlock this register."},
        {"Too many PIN attempts. PIN locked temporarily.", "Too many PIN attempts. PIN locked temporarily."},
        {"PIN is assigned to more than one active operator. Ask an admin to reset one PIN.",
         "PIN is assigned to more than one active operator. Ask an admin to reset one PIN."},
        {"", ""},
    };
    for (const auto& [message, shown] : cases) EXPECT_EQ(safeLoginMessage(message), shown) << message;
}

TEST_F(LoginTest, TheRefusalShowsAsTheStaffInstruction) {
    // Sets the message directly, without a login attempt, so this covers just the step from
    // controller status to panel text. setStatus() is followed by notify() here because the panel
    // is refreshed from the controller's notification.
    harness.internals().setStatus("Login failed. Check the 4-digit operator PIN and try again.");
    harness.internals().notify();
    settleEvents();
    EXPECT_EQ(login->pinPanel()->statusText(), "Use your staff PIN to unlock this register.");
}

// Wrong PINs say how many tries are left; the lock shows at once with empty dots, keeps no digit typed during it,
// counts down second by second on the register's clock and lifts by itself, keypad included, for a fresh entry.
TEST_F(LoginTest, WrongPinsCountDownToALockThatTicksAndLiftsByItself) {
    // Held timers do not run out in real time, so the test alone decides when a tick or an
    // automatic submit happens.
    login->autoSubmitTimer().setHeld(true);
    login->lockTickTimer().setHeld(true);
    test::FixedClock& clock = harness.fixture().clock();
    LoginPinPanel* panel = login->pinPanel();
    // Enters four digits and presses Enter at once, so an attempt does not depend on the held
    // auto-submit timer.
    const auto wrongPin = [&] {
        type("1111");
        QTest::keyClick(login, Qt::Key_Return);
    };
    // Five wrong PINs lock the register, so the number left is five minus the attempt. The last
    // row also covers the singular "attempt".
    const std::vector<std::pair<int, QString>> tries = {
        {1, "4 attempts left"}, {2, "3 attempts left"}, {3, "2 attempts left"}, {4, "1 attempt left"}};
    for (const auto& [attempt, left] : tries) {
        wrongPin();
        EXPECT_EQ(panel->statusText(), "Use your staff PIN to unlock this register. " + left +
                                           " before a 2-minute lock.")
            << attempt;
        // The tick timer belongs to the lock; while tries are left there is nothing to count down.
        EXPECT_FALSE(login->lockTickTimer().isPending());
    }
    // The fifth wrong PIN. The full two minutes show because the fixed clock has not moved since
    // the lock began, and the keypad is disabled along with the keyboard.
    wrongPin();
    EXPECT_EQ(panel->statusText(), "Too many PIN attempts. PIN locked temporarily.");
    ASSERT_TRUE(login->lockTickTimer().isPending());
    EXPECT_EQ(panel->subtitle(), "Too many attempts. Try again in 2m 0s.");
    EXPECT_EQ(panel->digitsText(), "Enter 4-digit PIN");
    EXPECT_FALSE(panel->key("5")->isEnabled());

    // Typing during the lock must leave no trace: no stored digits, no filled count and no armed
    // timer. Otherwise the lock could end with a half-entered PIN or submit one unasked.
    type("2468");
    QTest::keyClick(login, Qt::Key_Return);
    EXPECT_EQ(login->pinForTest(), "") << "no digit is held for after the lock";
    EXPECT_EQ(panel->digitsText(), "Enter 4-digit PIN");
    EXPECT_FALSE(login->autoSubmitTimer().isPending());
    // The clock moves first and the tick follows, because the tick recomputes the text from the
    // clock. 120 - 19 leaves 101 seconds, shown as 1m 41s on both panels.
    clock.advanceSeconds(19);
    ASSERT_TRUE(login->lockTickTimer().fireNow());
    EXPECT_EQ(panel->subtitle(), "Too many attempts. Try again in 1m 41s.");
    EXPECT_EQ(login->brandPanel()->statusLine(), "PIN temporarily locked. Try again in 1m 41s.");
    clock.advanceSeconds(1);
    // This second fireNow() succeeds only if the tick before it armed the timer again.
    ASSERT_TRUE(login->lockTickTimer().fireNow());
    EXPECT_EQ(panel->subtitle(), "Too many attempts. Try again in 1m 40s.");

    // A refusal's remaining time keeps running down in the status row.
    harness.internals().setStatus("Too many PIN attempts. Try again in 1m 40s.");
    harness.internals().notify();
    settleEvents();
    EXPECT_EQ(panel->statusText(), "Too many PIN attempts. Try again in 1m 40s.");
    // Ten seconds later the row reads 90 seconds, though no new status was set: the screen updates
    // the time inside the message itself.
    clock.advanceSeconds(10);
    ASSERT_TRUE(login->lockTickTimer().fireNow());
    EXPECT_EQ(panel->statusText(), "Too many PIN attempts. Try again in 1m 30s.");

    // The advances add up to 19 + 1 + 10 + 90 = 120 seconds, exactly the length of the lock. The
    // lock must therefore be over at zero seconds left, not one tick later.
    clock.advanceSeconds(90);
    ASSERT_TRUE(login->lockTickTimer().fireNow());
    // The last tick must not arm another one. It also puts back the normal subtitle and prompt and
    // enables the keypad without any input from the cashier.
    EXPECT_FALSE(login->lockTickTimer().isPending()) << "nothing left to count";
    EXPECT_EQ(panel->subtitle(), "Your PIN identifies you.");
    EXPECT_EQ(panel->statusText(), "Enter your 4-digit staff PIN.");
    EXPECT_TRUE(panel->key("5")->isEnabled());

    // The entry after the lock is a fresh one: four digits submit by themselves.
    type(ShellHarness::kStaffPin);
    ASSERT_TRUE(login->autoSubmitTimer().fireNow());
    settleEvents();
    EXPECT_EQ(harness.shell().screen(), PosShellPage::Screen::workspace) << harness.controller().statusMessage();
}

// The support note names the computer the register runs on, not one it was first written for.
TEST_F(LoginTest, TheSupportNoteNamesThisComputersPlatform) {
    QStringList notes;
    // The note is found by a phrase in its text, since the panel may hold other labels of the same
    // type. Exactly one match is required before notes[0] is read.
    for (auto* label : login->pinPanel()->findChildren<ElidedLabel*>()) {
        if (label->text().contains(QStringLiteral("third-party viewer"))) notes << label->text();
    }
    ASSERT_EQ(notes.size(), 1);
    const QString host = QString::fromStdString(std::string(platform::hostPlatformName()));
    EXPECT_TRUE(notes[0].contains(QStringLiteral("this ") + host + QStringLiteral(" computer")))
        << notes[0].toStdString();
    // On another platform the word Windows must not appear anywhere in the note, even next to the
    // right name.
    if (host != QStringLiteral("Windows")) EXPECT_FALSE(notes[0].contains(QStringLiteral("Windows")));
}

TEST_F(LoginTest, PanelsSitSideBySideAt1000x700AndStackAt1000x600) {
    // Showing the harness again resizes the same shell, so the login pointer from SetUp stays in
    // use. Both sizes are 1000 wide; the height alone tips the layout from side by side to
    // stacked.
    harness.show({1000, 700});
    EXPECT_TRUE(login->isWide());
    EXPECT_FALSE(login->brandPanel()->isCompact());
    ASSERT_NE(login->brandPanel()->scopeCard(), nullptr);
    EXPECT_TRUE(login->brandPanel()->scopeCard()->isVisible());

    harness.show({1000, 600});
    EXPECT_FALSE(login->isWide());
    EXPECT_TRUE(login->brandPanel()->isCompact());
    // In the compact form the scope card and the assurances do not exist at all, so callers must
    // expect null from these getters and not merely a hidden widget.
    EXPECT_EQ(login->brandPanel()->scopeCard(), nullptr);
    EXPECT_EQ(login->brandPanel()->assurances(), nullptr);
}

TEST_F(LoginTest, OpeningSupportSignInClearsAPartlyTypedPin) {
    type("12");
    QTest::mouseClick(login->pinPanel()->supportButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(login->pinForTest(), "");
    ASSERT_NE(login->supportDialog(), nullptr);
    // Rejecting the dialog is the cancel path; no support sign-in has been attempted at this
    // point.
    login->supportDialog()->reject();
    settleEvents();
    // Asks the window which of its widgets holds the focus, which gives an answer even when the
    // window is not the active one on the desktop. hasFocus() would need it to be active.
    EXPECT_EQ(login->window()->focusWidget(), login) << "the PIN listener has the keyboard again";
}

// --- Support sign-in
// ---------------------------------------------------------------------------------------------------

class SupportDialogTest : public LoginTest {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        // The callback reads `picked` when the import button is used, not now, so a test can set
        // the path after SetUp.
        dialog = new SupportLoginDialog(login, harness.controller(), [this](QWidget*, auto chosen) { chosen(picked); });
        dialog->show();
        settleEvents();
    }
    // Runs before the fixture's members are destroyed, so the dialog goes while its parent login
    // and the controller it refers to are still alive.
    void TearDown() override { delete dialog; }

    SupportLoginDialog* dialog = nullptr;
    QString picked;
};

// Three inputs in order: nothing, one character over the limit, and exactly the limit. The first
// two are answered by the dialog's own messages.
TEST_F(SupportDialogTest, BoundsWhatIsPastedAndHandsTheRestToTheController) {
    QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->statusMessage(), "Paste the one-time Nelbar support credential.");

    dialog->setFieldText(QString(SupportLoginDialog::kMaxCharacters + 1, u'a'));
    QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->statusMessage(), "Support authorization is larger than the allowed limit.");
    EXPECT_FALSE(dialog->isSubmitting());

    // The exact limit is handed on; the controller's refusal lands in the box and the text stays.
    harness.internals().setStatus("");
    dialog->setFieldText(QString(SupportLoginDialog::kMaxCharacters, u'a'));
    QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(dialog->statusMessage(), QString::fromStdString(harness.controller().statusMessage()));
    EXPECT_FALSE(dialog->statusMessage().isEmpty());
    // The text stays in full after a refusal, so the user can correct it instead of pasting it
    // again.
    EXPECT_EQ(dialog->fieldText().size(), SupportLoginDialog::kMaxCharacters);
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(SupportDialogTest, SwitchingModesKeepsEachTextButClearsTheBoxAndMasksAgain) {
    // The two modes hold separate texts: this one belongs to online mode, and offline is still
    // empty when Start is pressed there, hence its missing-pass message. Returning to online
    // brings the text back, drops that message and leaves the field masked, although it was
    // revealed before the switch.
    dialog->setFieldText(QStringLiteral("nsc1.online"));
    dialog->setRevealed(true);
    QTest::mouseClick(dialog->offlineChip(), Qt::LeftButton);
    EXPECT_EQ(dialog->mode(), SupportLoginDialog::Mode::offline);
    EXPECT_FALSE(dialog->isRevealed());
    QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->statusMessage(), "Import or paste the signed .nelsupport pass.");
    QTest::mouseClick(dialog->onlineChip(), Qt::LeftButton);
    EXPECT_EQ(dialog->statusMessage(), "");
    EXPECT_EQ(dialog->fieldText(), "nsc1.online");
    EXPECT_EQ(dialog->onlineField()->echoMode(), QLineEdit::Password);
}

TEST_F(SupportDialogTest, ImportsOnlyFilesOfOneByteTo256KiB) {
    test::TempDir dir;
    // Creates a file of the given size and returns its path. The QFile closes as the lambda
    // returns, so the bytes are on disk before importFile() reads them.
    const auto write = [&](const char* name, qsizetype bytes) {
        const QString path = QString::fromStdString((dir / name).string());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'N'));
        return path;
    };
    dialog->setMode(SupportLoginDialog::Mode::offline);
    // Both sides of the limits: 0 bytes and 262,145 are refused, while 262,144 (256 x 1024) is
    // accepted. A blank path gets a message of its own because there is no file to measure.
    const std::vector<std::pair<QString, QString>> cases = {
        {write("empty.nelsupport", 0), "Support pass must be between 1 byte and 262144 bytes."},
        {write("over.nelsupport", 262'145), "Support pass must be between 1 byte and 262144 bytes."},
        {write("max.nelsupport", 262'144), "Signed support pass loaded from file."},
        {QStringLiteral("  "), "The selected support pass could not be read."},
    };
    for (const auto& [path, message] : cases) {
        dialog->importFile(path);
        EXPECT_EQ(dialog->statusMessage(), message) << path.toStdString();
    }
    // Clears the text loaded by the accepted file, then takes the route through the import button
    // and the chooser callback with a path that does not exist.
    dialog->setFieldText({});
    picked = QString::fromStdString((dir / "missing.nelsupport").string());
    QTest::mouseClick(dialog->importButton(), Qt::LeftButton);
    // Compares just the fixed beginning; the reason that follows it is left open.
    EXPECT_TRUE(dialog->statusMessage().startsWith("Could not import support pass: "))
        << dialog->statusMessage().toStdString();
}

// A pass signed by the test's own console key (the register's keyring holds it), typed into the login's support
// dialog, opens a recorded support session: the workspace shows with the support banner.
TEST(SupportSignInTest, ASignedPassTypedAtTheLoginOpensTheSessionAndItsBanner) {
    test::TestPassIssuer issuer;
    // The keyring has to be given when the harness is built, so that the controller under test
    // knows the issuer's key from the start.
    ShellHarness harness({}, test::ControllerFixtureOptions{.supportKeyring = issuer.keyring()});
    harness.show({1366, 768});
    ASSERT_EQ(harness.shell().screen(), PosShellPage::Screen::login);
    LoginScreen* login = harness.shell().loginScreen();
    ASSERT_NE(login, nullptr);

    OfflineSupportPassSignedPayload payload = test::TestPassIssuer::basePayload();
    // The pass is made out to this register by copying its tenant, store, branch and device from
    // the controller, in place of whatever the base payload holds.
    const SyncContext& scope = harness.controller().syncContext();
    payload.tenantId = scope.tenantId;
    payload.storeId = scope.storeId;
    payload.branchId = scope.branchId;
    payload.deviceId = scope.deviceId;
    // Taken from the harness's clock, not the computer's, so the pass is valid in the register's
    // own time: from this instant for 3600 seconds.
    const DateTime now = harness.fixture().clock().nowUtc();
    payload.issuedAt = payload.notBefore = now;
    payload.expiresAt = now.addSeconds(3600);
    // Signing comes after the last change to the payload, since the signature covers its contents.
    const QString pass = QString::fromStdString(test::TestPassIssuer::textForm(issuer.sign(payload)));

    QTest::mouseClick(login->pinPanel()->supportButton(), Qt::LeftButton);
    settleEvents();
    auto* dialog = dynamic_cast<SupportLoginDialog*>(login->supportDialog());
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->offlineChip(), Qt::LeftButton);
    ASSERT_EQ(dialog->mode(), SupportLoginDialog::Mode::offline);
    dialog->offlineField()->setFocus(Qt::TabFocusReason);
    // Types the pass key by key, as a keyboard would. The comparison that follows makes sure that
    // no character was lost or altered before the pass is submitted.
    QTest::keyClicks(dialog->offlineField(), pass);
    ASSERT_EQ(dialog->fieldText(), pass);
    QTest::mouseClick(dialog->startButton(), Qt::LeftButton);

    // Waits for the workspace for up to ten seconds while events keep running, and goes on as soon
    // as it appears.
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.shell().screen() == PosShellPage::Screen::workspace; }, 10'000))
        << harness.controller().statusMessage();
    settleEvents();
    const auto& principal = harness.controller().supportSession().supportPrincipal();
    ASSERT_TRUE(principal);
    // The expected text is built from the payload's expiry in local time, so it holds in whichever
    // time zone the test runs.
    EXPECT_EQ(harness.controller().statusMessage(), "Nelbar Support active: Esi Quartey \u2022 Diagnostics \u2022 expires " +
                                                        payload.expiresAt.toLocal().toIso8601() + ".");
    NelbarSupportSessionBanner* banner = harness.shell().workspace()->supportBanner();
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    // Finds a banner label by its object name. The result is used without a null check, so
    // renaming a label in the banner means changing the name here too.
    const auto line = [&](const char* id) { return banner->findChild<QLabel*>(id)->text(); };
    EXPECT_EQ(line("nelbar-support-session-title"), "NELBAR SUPPORT SESSION");
    EXPECT_EQ(line("nelbar-support-session-actor"), "\u2022 Esi Quartey");
    EXPECT_EQ(line("nelbar-support-session-profile"), "\u2022 Diagnostics");
    // Exactly one hour, because the fixed clock still stands at the time the pass was issued.
    EXPECT_EQ(line("nelbar-support-session-expiry"), "\u2022 Expires in 1h 0m");
    EXPECT_TRUE(banner->endButton()->isEnabled());
}

TEST(SafeDialogError, OneLineOfAtMost180CharactersAndThenAnEllipsis) {
    // Line breaks inside a long text: each run becomes one space and the text is then cut.
    const QString longText = QString(100, u'a') + QStringLiteral("\r\n") + QString(98, u'b');
    // 100 + 2 + 98 characters. The line break shrinks to one space, giving 199, and the cut at 180
    // keeps 100 + 1 + 79; the ellipsis comes on top, so the shown text is 181 long.
    ASSERT_EQ(longText.size(), 200);
    const QString shown = safeDialogError(longText);
    EXPECT_EQ(shown, QString(100, u'a') + u' ' + QString(79, u'b') + u'\u2026');
    // Whitespace at the ends is dropped, not turned into spaces. Text with nothing but whitespace
    // falls back to a fixed message, and exactly 180 characters stay uncut, without an ellipsis.
    EXPECT_EQ(safeDialogError(QStringLiteral("  disk\t\tfull\n ")), "disk full");
    EXPECT_EQ(safeDialogError(" \r\n\t "), "Unknown import error.");
    EXPECT_EQ(safeDialogError(QString(180, u'x')), QString(180, u'x'));
}

}  // namespace
}  // namespace pos
