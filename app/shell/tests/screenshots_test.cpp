/*
 * Renders the shell into PNG files across two themes and three window sizes. Each theme gets its
 * own harness, and each size runs through the dashboard, the support banner live and expired, the
 * sell page with and without the banner, and finally the login. The shots share one controller, so
 * every step must set or undo the support session and payment entry left by the step before. Apart
 * from setup, the only check is that each image could be saved.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "providers/back_office/back_office.h"
#include "providers/controller_context.h"
#include "shell/shell_workspace.h"
#include "shell/tests/shell_harness.h"
#include "tests/controller_internals.h"

namespace pos {
namespace {

using test::settleEvents;
using test::ShellHarness;

// Writes the login and the workspace at the usual till sizes, light and dark, for a person to look at. Runs only
// when POS_SCREENSHOT_DIR names a folder.
TEST(Screenshots, LoginAndShellAtTillSizes) {
    const QString folder = qEnvironmentVariable("POS_SCREENSHOT_DIR");
    // Skipping ends the test here, so an ordinary run creates no folder and writes no files.
    if (folder.isEmpty()) GTEST_SKIP() << "set POS_SCREENSHOT_DIR to write the screenshots";
    QDir().mkpath(folder);
    for (const char* theme : {"light", "dark"}) {
        ShellHarness harness;
        harness.internals().storeProfile.name = "Adom Provisions, Madina";
        harness.signIn(UserRole::manager);
        // The theme is set through the back office after the manager has signed in, and before any
        // shot is taken.
        ASSERT_TRUE(harness.controller().backOffice().updateLanguageTheme("en", theme));
        for (const QSize size : {QSize(1366, 768), QSize(1920, 1080), QSize(1024, 600)}) {
            // Waits, then grabs the shell as it stands. The file name joins the shot, size and
            // theme, for example shell_sell_1366x768_light.png, so no two shots overwrite each
            // other.
            const auto save = [&](const char* what) {
                QTest::qWait(400);  // past the page cross-fade
                settleEvents();
                const QString name = QStringLiteral("%1/shell_%2_%3x%4_%5.png")
                                         .arg(folder, what)
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(theme);
                EXPECT_TRUE(harness.shell().grab().save(name)) << name.toStdString();
            };
            // Needed on each pass, because the previous size ended signed out for its login shot.
            harness.signIn(UserRole::manager);
            harness.show(size);
            harness.shell().workspace()->selectShellDestination(destination::dashboard);
            save("dashboard");
            // A support session, live and then lapsed in the middle of a payment entry.
            for (const bool expired : {false, true}) {
                // One flag drives both halves: false gives a session with 3599 seconds left and no
                // payment entry, true gives one that ended a second ago with a payment entry open.
                harness.internals().support.principal = test::supportPrincipal(
                    harness.fixture().clock().nowUtc().addSeconds(expired ? -1 : 3599), "case_1201");
                ControllerInternals::setPaymentEntryOpen(harness.internals(), expired);
                harness.internals().notify();
                save(expired ? "support_banner_expired" : "support_banner");
            }
            // Returns to a live session with the payment entry closed before moving to the sell
            // page; the loop above ended in the expired state.
            harness.internals().support.principal =
                test::supportPrincipal(harness.fixture().clock().nowUtc().addSeconds(3599), "case_1201");
            ControllerInternals::setPaymentEntryOpen(harness.internals(), false);
            harness.internals().notify();
            harness.shell().workspace()->selectShellDestination(destination::sell);
            save("support_banner_sell");
            harness.shell().workspace()->selectShellDestination(destination::dashboard);
            // Removes the support session so that the plain sell page is shown without the banner.
            harness.internals().support.principal.reset();
            ControllerInternals::setPaymentEntryOpen(harness.internals(), false);
            harness.internals().notify();
            harness.shell().workspace()->selectShellDestination(destination::sell);
            save("sell");
            harness.signOut();
            harness.show(size);
            save("login");
        }
    }
}

}  // namespace
}  // namespace pos
