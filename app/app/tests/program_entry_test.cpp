/*
 * Runs the whole program, its root window and its crash hooks inside the test process. The
 * start-up tests hand runProgram a lock port, a configuration source and a callback for the shown
 * window; the callback ends the run, and what it recorded is compared after runProgram returns.
 * The root window tests drive the splash through its timer instead of waiting. The crash hooks are
 * shared by the whole process, so a test that installs them must also remove them, because other
 * tests expect to find none installed.
 */
#include "app/program_entry.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QScreen>
#include <QTcpServer>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/instance_lock.h"
#include "app/pos_root_window.h"
#include "app/startup_screens.h"
#include "config/app_config.h"
#include "config/crash_hooks.h"
#include "config/runtime_environment.h"
#include "core_domain/errors.h"
#include "shell/shell_workspace.h"
#include "shell/tests/shell_harness.h"

namespace pos {
namespace {

using test::settleEvents;

// A loopback port that another listener holds for the test's lifetime.
struct HeldPort {
    // Port 0 lets the system pick a free port, so parallel runs do not collide; port() tells which
    // one it was.
    HeldPort() { EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0)); }
    quint16 port() const { return server.serverPort(); }
    QTcpServer server;
};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(InstanceLock, ASecondHolderOfThePortFindsItTaken) {
    HeldPort held;
    InstanceLock second;
    EXPECT_EQ(second.acquire(held.port()), InstanceLock::Result::heldElsewhere);
    EXPECT_FALSE(second.isHeld());

    InstanceLock first;
    ASSERT_EQ(first.acquire(0), InstanceLock::Result::acquired);
    EXPECT_TRUE(first.isHeld());
}

struct StopScreenSeen {
    // Differs from the 0 that the tests expect, so a code that was not filled in cannot pass.
    int code = -1;
    QString title;
    QString message;
};

// Runs the program until its first window, presses that window's Close and gives what it showed.
StopScreenSeen runUntilStopScreen(quint16 lockPort, std::function<const AppConfig&()> config) {
    StopScreenSeen seen;
    ProgramEntryOptions options{
        .lockPort = lockPort, .config = std::move(config), .onWindowShown = [&](QWidget& window) {
            auto* screen = qobject_cast<StartupStopScreen*>(&window);
            // A failed assertion leaves only this callback, not the test. Close is then not
            // pressed, and the run does not end from here.
            ASSERT_NE(screen, nullptr);
            seen.title = screen->title();
            seen.message = screen->message();
            QTest::mouseClick(screen->closeButton(), Qt::LeftButton);
        }};
    // The callback writes into `seen` by reference, which works because the run is over before
    // `seen` is returned.
    seen.code = runProgram(*qApp, std::move(options));
    return seen;
}

TEST(ProgramEntry, ASecondInstanceSaysSoReadsNoConfigurationAndClosesWithZero) {
    HeldPort held;
    bool configRead = false;
    const StopScreenSeen seen = runUntilStopScreen(held.port(), [&]() -> const AppConfig& {
        // The flag is set before the throw, so a read is noticed even if the program catches the
        // exception and shows a stop screen.
        configRead = true;
        throw StateError("must not be read");
    });
    EXPECT_EQ(seen.code, 0);
    EXPECT_EQ(seen.title, "POS already running");
    EXPECT_FALSE(configRead) << "the data folder is not even looked up";
    EXPECT_FALSE(CrashHooks::isInstalled());
}

using Variables = std::vector<std::pair<std::string, std::string>>;

// The headline says what failed: a folder that cannot be made, or a setting whose value is refused.
TEST(ProgramEntry, AConfigurationThatFailsSaysWhatFailedAndClosesWithZero) {
    test::TempDir dir;
    // A plain file cannot hold a subfolder, so creating "occupied/data" fails whatever rights the
    // user running the test has.
    std::ofstream(dir / "occupied") << "a file where a folder should be";
    const auto folders = [&](std::string dataDir) {
        // The data folder comes first because the headline check below prints the first variable's
        // value to tell the cases apart.
        return Variables{{"TOLSA_POS_DATA_DIR", std::move(dataDir)},
                                             {"TOLSA_POS_RECEIPTS_DIR", (dir / "receipts").string()},
                                             {"TOLSA_POS_BACKUPS_DIR", (dir / "backups").string()}};
    };
    auto badEnvironment = folders((dir / "data").string());
    badEnvironment.emplace_back("TOLSA_POS_ENV", "livee");
    // TEMP is not among the names that a configured path may use, so resolving this folder throws
    // although the text is otherwise a plausible path.
    auto badPlaceholder = folders("%TEMP%/shop");
    const std::string settingHeadline = "Nelbar POS could not use its start-up settings";
    const std::string folderHeadline = "Nelbar POS could not open its local workspace";
    const struct {
        Variables variables;
        std::string headline;
        std::string advice;
    } cases[] = {
        {badEnvironment, settingHeadline, "Correct the setting named below"},
        {badPlaceholder, settingHeadline, "Correct the setting named below"},
        {folders((dir / "occupied" / "data").string()), folderHeadline, "can write to its data folder"},
    };
    for (const auto& c : cases) {
        const AppConfig config = AppConfig::fromEnvironment(RuntimeEnvironment(c.variables, dir.path().string()));
        // The configuration is handed over by reference; it lives until the end of this round,
        // after the run has returned.
        const StopScreenSeen seen = runUntilStopScreen(0, [&]() -> const AppConfig& { return config; });
        EXPECT_EQ(seen.code, 0);
        EXPECT_EQ(seen.title.toStdString(), c.headline) << c.variables.front().second;
        EXPECT_NE(seen.message.toStdString().find(c.advice), std::string::npos) << seen.message.toStdString();
        EXPECT_FALSE(CrashHooks::isInstalled());
    }
    // Only the misspelt environment mode comes with this data folder, so the check proves that the
    // mode is refused before any folder is made.
    EXPECT_FALSE(std::filesystem::exists(dir / "data")) << "a refused setting creates no folder";
}

TEST(ProgramEntry, TheWindowOpensWithinTheRoomOfItsScreen) {
    test::ControllerFixture fixture;
    QRect shown;
    QRect room;
    ProgramEntryOptions options{.lockPort = 0,
                                .config = [&]() -> const AppConfig& { return fixture.config(); },
                                .onWindowShown = [&](QWidget& window) {
                                    // Both rectangles are taken while the window is on show and
                                    // compared once the run has ended.
                                    shown = window.geometry();
                                    room = window.screen()->availableGeometry();
                                    // Closed during the splash: no shell and no controller are built.
                                    QApplication::exit(0);
                                }};
    EXPECT_EQ(runProgram(*qApp, std::move(options)), 0);
    // Also catches a callback that never ran, since a default QRect is empty.
    ASSERT_FALSE(room.isEmpty());
    EXPECT_TRUE(room.contains(shown)) << "window " << shown.width() << "x" << shown.height() << " at " << shown.x()
                                      << "," << shown.y() << " on a screen of " << room.width() << "x"
                                      << room.height();
}

TEST(RootWindow, FirstPlaceIsAtMost1366x768CentredInTheScreensRoom) {
    // On 1920x1080 the left edge is (1920 - 1366) / 2 = 277 and the top is (1080 - 768) / 2 = 156.
    // The second screen is narrower than 1366, so its full width is kept, and the top is 40 + (984
    // - 768) / 2 = 148.
    const std::pair<QRect, QRect> cases[] = {
        {QRect(0, 0, 1024, 600), QRect(0, 0, 1024, 600)},
        {QRect(0, 0, 1366, 728), QRect(0, 0, 1366, 728)},
        {QRect(0, 0, 1920, 1080), QRect(277, 156, 1366, 768)},
        // A second screen to the right, its taskbar on top.
        {QRect(1920, 40, 1280, 984), QRect(1920, 148, 1280, 768)},
    };
    for (const auto& [available, expected] : cases) {
        EXPECT_EQ(PosRootWindow::initialGeometry(available), expected)
            << available.width() << "x" << available.height();
    }
}

TEST(RootWindow, TheSplashLasts950MsAndOnlyThenBuildsTheShell) {
    test::ControllerFixture fixture;
    AppUpdaterService updater(fixture.config());
    int built = 0;
    PosRootWindow window(updater, [&] {
        ++built;
        PosShellOptions options;
        options.makeController = [&] { return fixture.takeController(); };
        return options;
    });
    EXPECT_TRUE(window.isSplashShowing());
    ASSERT_TRUE(window.splashTimer().isPending());
    EXPECT_EQ(window.splashTimer().intervalMs(), 950);
    EXPECT_EQ(built, 0) << "the controller waits for the splash";
    // Runs the timer's action at once, so the test checks the 950 ms without spending them.
    window.splashTimer().fireNow();
    EXPECT_FALSE(window.isSplashShowing());
    EXPECT_EQ(built, 1);
    ASSERT_NE(window.shell(), nullptr);
}

TEST(RootWindow, ClosingDuringTheSplashBuildsNothing) {
    test::ControllerFixture fixture;
    AppUpdaterService updater(fixture.config());
    int built = 0;
    {
        PosRootWindow window(updater, [&] {
            ++built;
            return PosShellOptions{};
        });
        EXPECT_TRUE(window.splashTimer().isPending());
    }
    // The window is gone by now. A splash timer that outlived it would get its chance here and
    // raise the count.
    settleEvents();
    EXPECT_EQ(built, 0);
}

TEST(CrashHooks, APageThatThrowsWhileBuildingLeavesOneSanitisedEntryAndTheShellRuns) {
    test::TempDir logDir;
    const auto log = logDir / "crash_log.txt";
    CrashHooks::install(log.string());
    {
        PosShellOptions options;
        options.pages = ShellPages::standard();
        options.pages.set(destination::customers, [](const ShellPageContext&) -> QWidget* {
            // The readable half of this message must reach the log and the token must not; both
            // are checked at the end.
            throw std::runtime_error("customer list broke; token=abc123secret");
        });
        test::ShellHarness harness(std::move(options));
        harness.show({1366, 768});
        harness.signIn(UserRole::manager);
        harness.shell().workspace()->selectShellDestination(destination::customers);
        settleEvents();
        // The failed page must still leave some widget in its place, with its destination
        // selected, so that the user can move on to another page.
        ASSERT_NE(harness.shell().workspace()->page(), nullptr);
        EXPECT_EQ(harness.shell().workspace()->visibleSelectedIndex(), destination::customers);
        harness.shell().workspace()->selectShellDestination(destination::sell);
        EXPECT_NE(harness.shell().workspace()->scanField(), nullptr) << "the other pages still open";
    }
    // The harness is already destroyed, so nothing of the shell runs without the hooks. Removing
    // them before the folder goes keeps later messages from being sent to a deleted log.
    CrashHooks::uninstall();
    const std::string text = readFile(log);
    EXPECT_EQ(count(text, "--- crash "), 1u) << text;
    EXPECT_NE(text.find("customer list broke"), std::string::npos);
    EXPECT_EQ(text.find("abc123secret"), std::string::npos) << text;
}

TEST(CrashHooks, EveryHookWritesThroughTheSanitiser) {
    test::TempDir logDir;
    const auto log = logDir / "crash_log.txt";
    CrashHooks::install(log.string());
    // This one arrives through Qt's message logging and the next through a direct call, hence the
    // two entries expected below.
    qCritical("paint failed; password=hunter2 Authorization: Bearer eyJsecret.token");
    CrashHooks::reportHandledError("while testing", "api_key=KEY123456 refused");
    CrashHooks::uninstall();
    const std::string text = readFile(log);
    EXPECT_EQ(count(text, "--- crash "), 2u) << text;
    for (const char* secret : {"hunter2", "eyJsecret", "KEY123456"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;
    }
}

}  // namespace
}  // namespace pos
