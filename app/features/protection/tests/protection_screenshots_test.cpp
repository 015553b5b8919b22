// Writes the Backup & Sync page (each tab) and the restore dialog at the till sizes in the light and dark themes
// when POS_SCREENSHOT_DIR names a folder; otherwise it only checks that they fit and are announced.
#include <gtest/gtest.h>

#include <QTabBar>
#include <QTest>

#include "features/protection/restore_backup_dialog.h"
#include "features/protection/tests/protection_page_fixture.h"
#include "providers/controller_context.h"
#include "providers/protection/protection.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

TEST(ProtectionScreenshots, TabsAndRestoreDialogAtThreeSizesTwoThemes) {
    test::ProtectionPageFixture f;
    f.signIn("1001");
    f.addTask("cat_waiting", SyncState::pending);
    f.addTask("cat_refused_0123456789abcdef0123456789abcdef", SyncState::failed);
    f.addStockConflict();
    f.openPage();
    QTest::mouseClick(f.button("Back up now"), Qt::LeftButton);
    ASSERT_TRUE(f.waitUntilIdle());
    QCoro::waitFor(f.controller().protection().restoreOptions().refreshBackupRestoreOptions());
    test::settleEvents();

    ProtectionPage& page = f.page();
    const char* names[] = {"protection_backup", "protection_sync", "protection_recovery", "protection_support"};
    for (int tab = 0; tab < 4; ++tab) {
        page.tabBar()->setCurrentIndex(tab);
        test::atTillSizes(page, [&](QSize size, bool dark) {
            EXPECT_EQ(page.currentTab(), tab);
            test::saveShot(page, QString::fromLatin1(names[tab]), size, dark);
        });
    }
    page.tabBar()->setCurrentIndex(0);
    test::shootDialogsOverPage(
        page, {{QStringLiteral("restore_backup"),
                [&](QWidget* host) -> QDialog* { return new RestoreBackupDialog(host, f.controller()); }}});
}

}  // namespace
}  // namespace pos
