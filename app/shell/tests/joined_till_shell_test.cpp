// A till that joined a shop from its Main register's setup file shows the shop's workspaces: two real controllers,
// the till's shell signed into by its keys.
#include <gtest/gtest.h>

#include <filesystem>

#include "providers/demo_pos_controller.h"
#include "providers/onboarding/shop_joining.h"
#include "providers/onboarding/tests/onboarding_shop.h"
#include "providers/sign_in/sign_in.h"
#include "shell/shell_sidebar.h"
#include "shell/shell_workspace.h"
#include "shell/tests/shell_harness.h"
#include "tests/real_shop.h"

namespace pos {
namespace {

// Handed over at the import and typed again at the sign-in, so both steps have to use the same
// value.
constexpr const char* kTillPin = "4826";

TEST(JoinedTillShell, APosOnlyShopsTillShowsNoHotelEntry) {
    test::RealShop main;
    // The main register's edition is pinned first, so that the till's edition checked further down
    // can be compared with a known one.
    ASSERT_EQ(main.controller().storeProfile().desktopProductEdition, DesktopProductEdition::pos);
    const std::filesystem::path file = main.dir() / "setup" / "till.json";
    const std::optional<std::string> written =
        QCoro::waitFor(main.controller().shopJoining().exportDeviceSetupPackFile(file.string()));
    ASSERT_TRUE(written) << main.controller().statusMessage();

    auto till = std::make_unique<test::ControllerFixture>(test::Variables{{"TOLSA_POS_ENV", "production"}});
    // Each fixture has a clock of its own; the till takes over the main register's time before it
    // reads the setup file.
    till->clock().set(main.clock().now());
    // Receives the text of the file, not its path.
    test::runToEnd(till->controller().shopJoining().importDeviceSetupPackFile(false, "Front counter", *written,
                                                                             "Esi Boateng", kTillPin));
    ASSERT_TRUE(till->controller().currentOperator()) << till->controller().statusMessage();
    // The import leaves an operator signed in. Logging out makes the shell start at the login,
    // which the keys below must get through.
    till->controller().signIn().logout();

    // The harness takes over the till, and the local pointer is null from here on.
    test::ShellHarness harness(std::move(till));
    harness.show({1366, 768});
    harness.signInByKeys(kTillPin);
    ASSERT_EQ(harness.shell().screen(), PosShellPage::Screen::workspace) << harness.controller().statusMessage();
    EXPECT_EQ(harness.controller().storeProfile().desktopProductEdition, DesktopProductEdition::pos);
    QStringList labels;
    for (const ShellNavigationEntry& entry : harness.shell().workspace()->sidebar()->entries()) {
        labels << entry.destination.label;
    }
    // Guards the next check: an empty sidebar would also have no Hotel entry.
    EXPECT_TRUE(labels.contains(QStringLiteral("Sell"))) << labels.join(',').toStdString();
    EXPECT_FALSE(labels.contains(QStringLiteral("Hotel"))) << labels.join(',').toStdString();
}

}  // namespace
}  // namespace pos
