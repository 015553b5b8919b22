// Every destination shows its own page in the running shell; a destination without one is refused loudly.
#include <stdexcept>

#include <gtest/gtest.h>

#include "design_system/components/operational_state_view.h"
#include "shell/shell_navigation.h"
#include "shell/shell_pages.h"
#include "shell/shell_workspace.h"
#include "shell/tests/shell_harness.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// Recognises the notice by its opening words, so this text must follow the notice's wording; if
// they drift apart, a page that failed to open would pass unnoticed. A null page gives false,
// which is why the caller asserts on the page first.
bool isOpeningFailureNotice(QWidget* page) {
    const auto* notice = qobject_cast<OperationalStateView*>(page);
    return notice && notice->announcement().startsWith(QStringLiteral("This page could not open"));
}

TEST(ShellPagesTest, EveryDestinationShowsItsPage) {
    test::ShellHarness harness;
    harness.show({1366, 768});
    // An owner, so that role gates such as a cashier's on Reports do not keep pages from opening.
    harness.signIn(UserRole::owner);
    ShellWorkspace& workspace = *harness.shell().workspace();
    for (const int destination : {destination::dashboard, destination::sell, destination::catalog, destination::stock,
                                  destination::receipts, destination::suppliers, destination::customers,
                                  destination::reports, destination::hotel, destination::settings,
                                  destination::staff, destination::protection}) {
        workspace.selectShellDestination(destination);
        test::settleEvents();
        ASSERT_TRUE(workspace.page()) << destinationTitle(destination).toStdString();
        EXPECT_FALSE(isOpeningFailureNotice(workspace.page())) << destinationTitle(destination).toStdString();
    }
}

TEST(ShellPagesTest, ADestinationWithoutAPageIsAnError) {
    test::ShellHarness harness;
    const ShellPageContext context{.controller = harness.controller(), .updater = harness.updater()};
    // A new ShellPages has been given no pages, so build() must throw for any destination; a null
    // page returned quietly would fail here.
    EXPECT_THROW(ShellPages().build(destination::reports, context), std::logic_error);
}

}  // namespace
}  // namespace pos
