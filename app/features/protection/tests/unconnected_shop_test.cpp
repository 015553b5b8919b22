// Backup & Sync of a shop that was never online and has no Main register: its saved work waits, nothing is wrong.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include "design_system/components/status_badge.h"
#include "design_system/components/sync_banner.h"
#include "design_system/components/tone_chip.h"
#include "design_system/foundation/elided_label.h"
#include "features/protection/protection_page.h"
#include "providers/connectivity/connectivity.h"
#include "providers/onboarding/cloud_provisioning.h"
#include "providers/protection/protection.h"
#include "providers/protection/support_bundles.h"
#include "tests/real_shop.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// Holds one shop and one Backup & Sync page built on that shop's controller. The only setup is two
// stocked products, so the pending work the test counts exists without any connection being
// configured.
class UnconnectedShop : public ::testing::Test {
protected:
    // The products go in before the page is built, so the page never sees an empty shop. Events
    // are settled last, once the page has its size and is shown, because the helpers below depend
    // on real tab positions and visibility.
    UnconnectedShop() {
        shop.addProduct("Jasmine Rice 5kg", 85.00, 40, "1001003");
        shop.addProduct("Palm Oil 1L", 32.50, 24, "1001005");
        page = std::make_unique<ProtectionPage>(shop.controller());
        page->resize(1366, 768);
        page->show();
        QApplication::setActiveWindow(page.get());
        test::settleEvents();
    }
    // The page works on the controller inside shop, so it is destroyed while the shop still
    // exists.
    ~UnconnectedShop() override { page.reset(); }

    // Every text the tab shows: chips and badges, banners, labels and announced rows.
    QStringList textsOfTab(const QString& title) {
        // Qt writes a literal ampersand in a tab title as "&&", so "Backup && restore" is turned
        // back before it is compared with "Backup & restore". A title that matches no tab clicks
        // nothing, and the texts of the tab already open are returned.
        QTabBar* tabs = page->tabBar();
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i).replace(QStringLiteral("&&"), QStringLiteral("&")) == title) {
                QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
            }
        }
        test::settleEvents();
        QStringList texts;
        for (QWidget* widget : page->findChildren<QWidget*>()) {
            // Visibility is asked relative to the page, which leaves out widgets sitting on tabs
            // that are not selected.
            if (!widget->isVisibleTo(page.get())) continue;
            // One widget may add several entries, for example a button's accessible name and its
            // text, so the list can hold duplicates and suits contains checks, not counts.
            if (!widget->accessibleName().isEmpty()) texts << widget->accessibleName();
            if (auto* chip = qobject_cast<ToneChip*>(widget)) texts << chip->label();
            if (auto* label = qobject_cast<ElidedLabel*>(widget)) texts << label->text();
            if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
            if (auto* button = qobject_cast<QPushButton*>(widget)) texts << button->text();
        }
        return texts;
    }
    template <typename T>
    T* shown(const QString& name) {
        // Several widgets may share an object name; the first visible one wins, and null means
        // that none is on the open tab.
        for (T* child : page->findChildren<T*>(name)) {
            if (child->isVisibleTo(page.get())) return child;
        }
        return nullptr;
    }

    test::RealShop shop;
    std::unique_ptr<ProtectionPage> page;
};

TEST_F(UnconnectedShop, ItsWaitingWorkIsNeutralAndNoRepairIsOfferedToTheAdmin) {
    // These preconditions stop the test at once if the shop is connected or has nothing pending,
    // since the text checks below would then prove nothing.
    ASSERT_FALSE(shop.controller().connectivity().operationalSyncConfigured());
    ASSERT_FALSE(shop.controller().cloudProvisioning().cloudSetupAvailable());
    const std::int64_t waiting = shop.controller().connectivity().syncOverview().pendingSyncCount;
    ASSERT_GT(waiting, 0);

    QStringList all;
    for (const char* tab : {"Backup & restore", "Sync", "Recovery", "Support"}) all << textsOfTab(QString::fromLatin1(tab));
    // The joined string serves searches for part of a text, while the list itself is used where an
    // entry must match in full.
    const QString joined = all.join(QStringLiteral("\n"));
    for (const char* alarm : {"Review needed", "change(s) queued", "Online sync needs attention",
                              "Online permission expired", "Online repair needs manager, admin, or owner access.",
                              "Finish online setup", "Fix online setup", "Manager review needed", "Check now"}) {
        // A substring search catches a phrase with a number in front, such as "3 change(s)
        // queued". The phrase is streamed so a failure names it.
        EXPECT_FALSE(joined.contains(QString::fromLatin1(alarm))) << alarm;
    }
    EXPECT_TRUE(all.contains(QStringLiteral("Missing work: 0"))) << joined.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Repair status: Clear")));

    // The Sync tab says what waits and how to send it, in the neutral tone.
    textsOfTab(QStringLiteral("Sync"));
    auto* banner = shown<SyncBanner>(QStringLiteral("managerSyncBanner"));
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->tone(), StatusTone::info);
    EXPECT_EQ(banner->titleLabel()->text(), "Saved on this PC");
    EXPECT_TRUE(joined.contains(QStringLiteral("%1 change(s) waiting").arg(waiting)));
    EXPECT_TRUE(joined.contains(QStringLiteral("pair this register with the shop's Main register")));
    EXPECT_TRUE(joined.contains(QStringLiteral("Online sync not set up")));

    // The Support tab's latest work reads its waiting tasks in the same neutral tone.
    textsOfTab(QStringLiteral("Support"));
    // Counting the rows keeps the tone check from passing merely because no "Waiting" badge was
    // found.
    int waitingRows = 0;
    for (StatusBadge* badge : page->findChildren<StatusBadge*>()) {
        if (!badge->isVisibleTo(page.get()) || badge->label() != QStringLiteral("Waiting")) continue;
        ++waitingRows;
        EXPECT_EQ(badge->tone(), StatusTone::info);
    }
    EXPECT_GT(waitingRows, 0);

    // The support file's report agrees with the page.
    EXPECT_EQ(shop.controller().supportBundles().queue().queueReconciliationReport().sequenceGapCount, 0);
}

}  // namespace
}  // namespace pos
