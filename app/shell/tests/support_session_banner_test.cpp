/*
 * These tests check the strip shown above the workspace while a support session is active: its
 * text, remaining time, colours and end button. A session is started by placing a principal with
 * an expiry in the controller's state and notifying, after which the labels are read by object
 * name. Expiry is measured against the fixture's clock, so tests advance that clock and call
 * refresh() instead of waiting for the redraw timer. An open payment entry stands for the guarded
 * operation that holds back the end of a session.
 */
#include "shell/support_session_banner.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "design_system/foundation/status_palette.h"
#include "design_system/theme/app_semantic_colors.h"
#include "providers/connectivity/support_session.h"
#include "providers/controller_context.h"
#include "shell/shell_page_frame.h"
#include "shell/shell_workspace.h"
#include "shell/tests/shell_harness.h"
#include "tests/controller_internals.h"

namespace pos {
namespace {

using namespace std::chrono_literals;
using test::settleEvents;
using test::ShellHarness;

class SupportBannerTest : public testing::Test {
protected:
    void SetUp() override {
        // The shop name is set before the shell is shown and signed in, since the banner's store
        // line is expected to carry it.
        harness.internals().storeProfile.name = "Adom Provisions, Madina";
        harness.show({1366, 768});
        harness.signIn(UserRole::manager);
    }

    NelbarSupportSessionBanner& banner() { return *harness.shell().workspace()->supportBanner(); }
    // The id must belong to an existing label, since the result of the search is used without a
    // null check.
    QString line(const char* id) { return banner().findChild<QLabel*>(id)->text(); }
    DateTime now() { return harness.fixture().clock().nowUtc(); }

    // Starts a session ending `left` from now, as activation would leave it, and lets the shell follow.
    void startSession(std::chrono::microseconds left, std::optional<std::string> caseId = "case_1201") {
        // The expiry is a fixed moment on the fixture's clock, so advancing the clock shortens the
        // time left. A second call replaces the principal of the first.
        harness.internals().support.principal =
            test::supportPrincipal(now().addMicros(left.count()), std::move(caseId));
        harness.internals().notify();
        settleEvents();
    }

    ShellHarness harness;
};

TEST_F(SupportBannerTest, RemainingTimeReadsInTheLargestWholeUnits) {
    // Smaller units are dropped, not rounded: 59m 59.9s reads "59m 59s", and 2h 5m 30s reads "2h
    // 5m". A positive time under a second still reads "0s", while zero and negative times read
    // "0m".
    const struct {
        std::chrono::microseconds left;
        const char* text;
    } cases[] = {
        {59min + 59s + 900ms, "59m 59s"},
        {1h, "1h 0m"},
        {45s, "45s"},
        {2h + 5min + 30s, "2h 5m"},
        {60s, "1m 0s"},
        {999ms, "0s"},
        {0us, "0m"},
        {-5s, "0m"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NelbarSupportSessionBanner::formatRemaining(c.left).toStdString(), c.text) << c.left.count();
    }
}

TEST_F(SupportBannerTest, WithoutAPrincipalItTakesNoSpace) {
    EXPECT_FALSE(banner().isVisible());
    EXPECT_FALSE(banner().redrawTimer().isActive());
    // The page frame starting at the very top proves that the hidden banner leaves no gap; once a
    // session starts, the frame is pushed down.
    EXPECT_EQ(harness.shell().workspace()->frame()->geometry().top(), 0);

    startSession(1h);
    EXPECT_TRUE(banner().isVisible());
    EXPECT_GT(harness.shell().workspace()->frame()->geometry().top(), 0);
}

TEST_F(SupportBannerTest, SaysWhoActsForWhichRegisterAndForHowLong) {
    startSession(59min + 59s + 900ms);
    EXPECT_EQ(line("nelbar-support-session-title"), "NELBAR SUPPORT SESSION");
    EXPECT_EQ(line("nelbar-support-session-actor"), "\u2022 Kojo Asante");
    EXPECT_EQ(line("nelbar-support-session-profile"), "\u2022 Assisted operations");
    EXPECT_EQ(line("nelbar-support-session-store"), "\u2022 Adom Provisions, Madina");
    EXPECT_EQ(line("nelbar-support-session-tenant"), "\u2022 Business tenant_adom");
    EXPECT_EQ(line("nelbar-support-session-branch"), "\u2022 Branch branch_main");
    EXPECT_EQ(line("nelbar-support-session-device"), "\u2022 Device device_till_1");
    EXPECT_EQ(line("nelbar-support-session-case"), "\u2022 Case case_1201");
    EXPECT_EQ(line("nelbar-support-session-expiry"), "\u2022 Expires in 59m 59s");
    EXPECT_EQ(banner().objectName(), "nelbar-support-session-banner");
    // The accessible name is shorter than the visible text: it leaves out the store and the case.
    EXPECT_EQ(banner().accessibleName(),
              "Nelbar Support Session. Kojo Asante. Assisted operations. Business tenant_adom. Branch branch_main. "
              "Device device_till_1. Expires in 59m 59s.");
    EXPECT_EQ(banner().redrawTimer().interval(), 15'000);
    EXPECT_TRUE(banner().redrawTimer().isActive());

    // The 15-second redraw counts down without any change from the controller.
    harness.fixture().clock().advanceSeconds(15);
    // Called directly, in place of the timer. Of 59m 59.9s, 15 seconds less leaves 59m 44.9s,
    // which reads 59m 44s.
    banner().refresh();
    EXPECT_EQ(line("nelbar-support-session-expiry"), "\u2022 Expires in 59m 44s");
}

TEST_F(SupportBannerTest, ExpiredSessionTurnsToDangerUntilTheControllerEndsIt) {
    startSession(45s);
    EXPECT_EQ(line("nelbar-support-session-expiry"), "\u2022 Expires in 45s");
    // The colour is taken from the theme in use and looked for in the style sheet, so the test
    // holds whatever shade the theme gives.
    const QString warning = color(StatusPalette::fromTheme(&banner(), StatusTone::warning).background).name();
    EXPECT_TRUE(banner().styleSheet().contains(warning));

    // A lapsed session stays on screen only while the guarded operation it interrupted runs.
    ControllerInternals::setPaymentEntryOpen(harness.internals(), true);
    // The session had exactly 45 seconds, so this leaves zero: the moment of expiry itself already
    // counts as expired.
    harness.fixture().clock().advanceSeconds(45);
    banner().refresh();
    const QString expired = QStringLiteral("Expired \u2014 ending after the current guarded operation");
    EXPECT_TRUE(banner().expired());
    EXPECT_EQ(line("nelbar-support-session-expiry"), QStringLiteral("\u2022 ") + expired);
    EXPECT_TRUE(banner().accessibleName().endsWith(". " + expired + "."));
    const QString danger = color(StatusPalette::fromTheme(&banner(), StatusTone::danger).background).name();
    EXPECT_TRUE(banner().styleSheet().contains(danger));
    EXPECT_TRUE(banner().isVisible());
    EXPECT_FALSE(banner().endButton()->isEnabled());
    ControllerInternals::setPaymentEntryOpen(harness.internals(), false);
}

TEST_F(SupportBannerTest, BlankCaseIdAddsNoCaseLine) {
    // A case id of spaces and no case id at all must look the same. The label exists in both cases
    // and is only hidden, which is why it can be dereferenced.
    for (const std::optional<std::string>& caseId : {std::optional<std::string>("   "), std::optional<std::string>()}) {
        startSession(1h, caseId);
        EXPECT_FALSE(banner().findChild<QLabel*>("nelbar-support-session-case")->isVisible());
    }
}

TEST_F(SupportBannerTest, EndSupportWaitsForTheGuardedOperation) {
    startSession(1h);
    // The pointer is kept for the whole test, which relies on the banner updating this one button
    // rather than building a new one on each change.
    QPushButton* end = banner().endButton();
    ASSERT_EQ(end->objectName(), "end-nelbar-support-session");
    EXPECT_EQ(end->accessibleName(), "End Support");
    EXPECT_TRUE(end->isEnabled());
    EXPECT_EQ(end->toolTip(), "End this application support authorization.");

    ControllerInternals::setPaymentEntryOpen(harness.internals(), true);
    // Opening the payment entry does not redraw anything by itself here; the notification makes
    // the banner read the new state.
    harness.internals().notify();
    settleEvents();
    EXPECT_FALSE(end->isEnabled());
    EXPECT_EQ(end->toolTip(), "Finish the current guarded operation before ending support.");
    ControllerInternals::setPaymentEntryOpen(harness.internals(), false);

    harness.setBusy(true);
    EXPECT_FALSE(end->isEnabled());
    harness.setBusy(false);
    // Enabled again only if both holds are gone, the busy state and the payment entry closed just
    // before it.
    ASSERT_TRUE(end->isEnabled());

    QTest::mouseClick(end, Qt::LeftButton);
    settleEvents();
    EXPECT_FALSE(harness.controller().supportSession().supportPrincipal());
    EXPECT_EQ(harness.controller().statusMessage(), "Nelbar Support session ended.");
    // Ending support also signs the operator out, so nobody is left at the register under the
    // ended authorization.
    EXPECT_FALSE(harness.controller().currentOperator());
    EXPECT_TRUE(banner().isHidden());
    EXPECT_FALSE(banner().redrawTimer().isActive());
}

}  // namespace
}  // namespace pos
