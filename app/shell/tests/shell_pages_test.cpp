// Every destination whose page is built shows that page in the running shell, not the "not available yet" one.
#include <gtest/gtest.h>

#include "features/placeholder/unavailable_page.h"
#include "shell/shell_navigation.h"
#include "shell/shell_workspace.h"
#include "shell/tests/shell_harness.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

TEST(ShellPagesTest, BuiltDestinationsShowTheirPages) {
    test::ShellHarness harness;
    harness.show({1366, 768});
    harness.signIn(UserRole::owner);
    ShellWorkspace& workspace = *harness.shell().workspace();
    for (const int destination : {destination::dashboard, destination::sell, destination::catalog, destination::stock,
                                  destination::receipts, destination::suppliers, destination::customers,
                                  destination::reports, destination::hotel, destination::settings,
                                  destination::staff, destination::protection}) {
        workspace.selectShellDestination(destination);
        test::settleEvents();
        ASSERT_TRUE(workspace.page()) << destinationTitle(destination).toStdString();
        EXPECT_FALSE(qobject_cast<UnavailablePage*>(workspace.page())) << destinationTitle(destination).toStdString();
    }
}

}  // namespace
}  // namespace pos
