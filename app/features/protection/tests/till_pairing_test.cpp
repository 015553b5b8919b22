// A second till joins a shop made by onboarding and pairs with its Main register through the screens: two real
// controllers on loopback, the till driven by keyboard and mouse, the Main register through the commands its
// Network tab calls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "core_domain/value_objects/lan_pairing_grant.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "core_domain/value_objects/date_time_text.h"
#include "design_system/components/sync_banner.h"
#include "design_system/components/tone_chip.h"
#include "design_system/foundation/elided_label.h"
#include "features/protection/protection_page.h"
#include "features/setup/settings/network_section.h"
#include "providers/catalogue/catalogue.h"
#include "providers/connectivity/connectivity.h"
#include "providers/connectivity/lan_sync.h"
#include "providers/connectivity/tests/lan_shop.h"
#include "providers/controller_context.h"
#include "providers/onboarding/shop_joining.h"
#include "providers/onboarding/tests/onboarding_shop.h"
#include "providers/sell/sell_flow.h"
#include "providers/sell_catalogue/catalogue_cache.h"
#include "providers/sell_catalogue/sell_catalogue.h"
#include "providers/sign_in/sign_in.h"
#include "tests/real_shop.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

constexpr const char* kTillPin = "4826";

class TillPairing : public ::testing::Test {
protected:
    TillPairing() : till(test::Variables{{"TOLSA_POS_ENV", "production"}}) {
        rice = main.addProduct("Jasmine Rice 5kg", 85.00, 40, "1001003");
        keepClocksTogether();
    }
    ~TillPairing() override { page.reset(); }

    // Two PCs of one shop read nearly the same time; the proofs between them allow minutes, not years.
    void keepClocksTogether() { till.clock().set(main.clock().now()); }
    LanSync& mainLan() { return main.controller().connectivity().lan(); }
    LanSync& tillLan() { return till.controller().connectivity().lan(); }

    // The Main register saved as the Network tab saves it, listening on loopback.
    void makeMainRegister() {
        const std::uint16_t port = test::freeLanPort();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(mainLan().updateLanSettings(true, std::string("127.0.0.1"), port, LanSyncRole::authority))
            << main.controller().statusMessage();
        ASSERT_TRUE(QTest::qWaitFor([&] { return mainLan().lanAuthorityRunning(); }, 10'000));
    }

    // The till joins from the setup file the Main register wrote, as the first-run screen imports it.
    void joinTill() {
        const std::filesystem::path file = main.dir() / "setup" / "till.json";
        const std::optional<std::string> written =
            QCoro::waitFor(main.controller().shopJoining().exportDeviceSetupPackFile(file.string()));
        ASSERT_TRUE(written) << main.controller().statusMessage();
        keepClocksTogether();
        test::runToEnd(till.controller().shopJoining().importDeviceSetupPackFile(false, "Front counter", *written,
                                                                                "Esi Boateng", kTillPin));
        ASSERT_TRUE(till.controller().currentOperator()) << till.controller().statusMessage();
        ASSERT_EQ(till.controller().currentOperator()->role, UserRole::cashier);
    }

    void openTillSyncTab() {
        page = std::make_unique<ProtectionPage>(till.controller());
        page->resize(1366, 768);
        page->show();
        QApplication::setActiveWindow(page.get());
        test::settleEvents();
        QTabBar* tabs = page->tabBar();
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == QStringLiteral("Sync")) QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
        }
        test::settleEvents();
    }
    template <typename T>
    T* shown(const QString& name) {
        for (T* child : page->findChildren<T*>(name)) {
            if (child->isVisible()) return child;
        }
        return nullptr;
    }
    QPushButton* buttonNamed(const QString& name) { return shown<QPushButton>(name); }
    QString pairingBadge() {
        auto* chip = shown<ToneChip>(QStringLiteral("lanPairingBadge"));
        return chip ? chip->label() : QStringLiteral("<none>");
    }
    bool tillIdle() {
        return QTest::qWaitFor([&] { return !till.controller().isBusy(); }, 30'000);
    }
    // The code pasted into the till's import dialog and submitted, by keyboard and mouse.
    void pasteCode(const std::string& code) {
        QPushButton* import = buttonNamed(QStringLiteral("lanPairingImport"));
        ASSERT_TRUE(import && import->isEnabled());
        QTest::mouseClick(import, Qt::LeftButton);
        auto* dialog = test::waitForDialog<LanImportPairingDialog>(QStringLiteral("lan-import-dialog"));
        ASSERT_TRUE(dialog);
        auto* field = dialog->findChild<QPlainTextEdit*>(QStringLiteral("lan-import-code"));
        QApplication::clipboard()->setText(QString::fromStdString(code));
        field->setFocus();
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        // The cashier compares the Main register's fingerprint with the one on the Main register's screen.
        const std::optional<std::string> fingerprint = mainLan().mainRegisterFingerprint();
        ASSERT_TRUE(fingerprint);
        EXPECT_TRUE(dialog->fingerprintText()->isVisible());
        EXPECT_TRUE(dialog->fingerprintText()->text().contains(QString::fromStdString(*fingerprint)))
            << dialog->fingerprintText()->text().toStdString();
        keepClocksTogether();
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("lan-import-submit")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return test::visibleDialog<LanImportPairingDialog>() == nullptr; }, 10'000))
            << till.controller().statusMessage();
        ASSERT_TRUE(tillIdle());
        test::settleEvents();
    }
    void syncTill() {
        keepClocksTogether();
        QPushButton* sync = buttonNamed(QStringLiteral("diagnostics-sync-now"));
        ASSERT_TRUE(sync && sync->isEnabled());
        QTest::mouseClick(sync, Qt::LeftButton);
        ASSERT_TRUE(tillIdle());
        test::settleEvents();
    }

    test::RealShop main;
    test::ControllerFixture till;
    Product rice;
    std::unique_ptr<ProtectionPage> page;
};

TEST_F(TillPairing, AJoinedTillsCashierPairsItAndItPullsTheCatalogue) {
    makeMainRegister();
    joinTill();
    openTillSyncTab();

    // The cashier reads the till's device id on Backup & Sync, where a cashier may go.
    auto* id = shown<QLabel>(QStringLiteral("lanPairingDeviceId"));
    ASSERT_TRUE(id);
    const std::string deviceId = till.controller().currentDeviceId();
    EXPECT_EQ(id->text().toStdString(), deviceId);
    EXPECT_EQ(pairingBadge(), "Pairing needed");

    // A manager on the Main register issues the code for that id.
    const std::optional<std::string> code = mainLan().createLanPairingCode(id->text().toStdString());
    ASSERT_TRUE(code) << main.controller().statusMessage();

    pasteCode(*code);
    EXPECT_TRUE(tillLan().posLanClientSyncConfigured()) << till.controller().statusMessage();
    EXPECT_EQ(pairingBadge(), "Pairing active");
    // The pairing's end in the screens' date-time form, not the stored text.
    const std::optional<LanClientCredential> installed = tillLan().installedLanClientCredential();
    ASSERT_TRUE(installed);
    auto* note = shown<ElidedLabel>(QStringLiteral("lanPairingNote"));
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->text().contains(QStringLiteral(" until ") +
                                      QString::fromStdString(formatDateTime(installed->expiresAt.toLocal())) +
                                      QLatin1Char('.')))
        << note->text().toStdString();

    syncTill();
    const std::optional<Product> pulled = till.internals().repository->getProductById(rice.id);
    ASSERT_TRUE(pulled) << till.controller().statusMessage();
    EXPECT_EQ(pulled->name, "Jasmine Rice 5kg");

    // A working pairing is not the cashier's to replace.
    EXPECT_FALSE(tillLan().canImportLanPairing());
    EXPECT_FALSE(buttonNamed(QStringLiteral("lanPairingImport"))->isEnabled());
}

// A shop's products are the shop's: the till sells what it pulled, and the sale reaches the Main register.
TEST_F(TillPairing, ThePairedTillSellsThePulledRiceAndPushesTheSale) {
    makeMainRegister();
    joinTill();
    const std::optional<std::string> code = mainLan().createLanPairingCode(till.controller().currentDeviceId());
    ASSERT_TRUE(code);
    keepClocksTogether();
    ASSERT_TRUE(test::runToEnd(tillLan().installLanPairingCode(*code))) << till.controller().statusMessage();
    openTillSyncTab();
    syncTill();
    bool listed = false;
    for (const Product& product : till.controller().catalogue().products()) listed = listed || product.id == rice.id;
    EXPECT_TRUE(listed);

    SellFlow& sell = till.controller().sellFlow();
    sell.handleBarcode("1001003");
    ASSERT_FALSE(sell.cart().isEmpty()) << till.controller().statusMessage();
    keepClocksTogether();
    const std::optional<Sale> sale =
        QCoro::waitFor(sell.completeCashSale(PaymentMethod::cash, sell.currentSaleTotalDue()));
    ASSERT_TRUE(sale) << till.controller().statusMessage();
    syncTill();
    const SyncContext& scope = main.controller().syncContext();
    EXPECT_TRUE(main.internals().store->getSaleById(sale->id, scope.storeId, scope.tenantId).has_value())
        << till.controller().statusMessage();
    // Sent through the Main register is sent: the till never waits for an online setup it does not need.
    const std::string sent = till.controller().connectivity().syncOverview().lastSyncLabel;
    EXPECT_TRUE(sent.starts_with("Last sale synced ") && !sent.ends_with("Not yet")) << sent;

    // With the Main register gone from the network, the next sale waits for it; the words say so.
    ASSERT_TRUE(mainLan().updateLanSettings(false, std::nullopt, std::nullopt, LanSyncRole::authority))
        << main.controller().statusMessage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mainLan().lanAuthorityRunning(); }, 10'000));
    sell.handleBarcode("1001003");
    ASSERT_TRUE(QCoro::waitFor(sell.completeCashSale(PaymentMethod::cash, sell.currentSaleTotalDue())));
    syncTill();
    ASSERT_GT(till.controller().connectivity().syncOverview().failedSyncCount, 0);
    auto* check = shown<SyncBanner>(QStringLiteral("managerSyncBanner"));
    ASSERT_TRUE(check);
    EXPECT_EQ(check->titleLabel()->text(), "Main register not reached");
    test::atTillSizes(*page, [&](QSize size, bool dark) { test::saveShot(*page, QStringLiteral("till_sync"), size, dark); });
}

// What a cashier of a joined till reads before it is paired: the way to pair, on a page a cashier can open.
TEST_F(TillPairing, AnUnpairedTillPointsItsCashierToThePairingCard) {
    makeMainRegister();
    joinTill();
    // The built-in category keeps the name the Main register shows, though the till holds no record of it.
    const std::unique_ptr<CatalogueCache> cache = till.controller().sellCatalogue().openCache();
    cache->refresh();
    EXPECT_EQ(cache->categoryLabels().at("general"), "General");

    ASSERT_GT(till.controller().connectivity().syncOverview().pendingSyncCount, 0);
    openTillSyncTab();
    const QString hint = QStringLiteral("(Backup & Sync, Sync tab, \"Main register pairing\").");
    auto* check = shown<SyncBanner>(QStringLiteral("managerSyncBanner"));
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->messageLabel()->text().endsWith(hint)) << check->messageLabel()->text().toStdString();
    QTest::mouseClick(page->tabBar(), Qt::LeftButton, {}, page->tabBar()->tabRect(0).center());
    test::settleEvents();
    QStringList firstTab;
    for (SyncBanner* banner : page->findChildren<SyncBanner*>()) {
        if (banner->isVisible()) firstTab << banner->messageLabel()->text();
    }
    EXPECT_TRUE(firstTab.join(QLatin1Char('\n')).contains(hint)) << firstTab.join(QLatin1Char('\n')).toStdString();
}

TEST_F(TillPairing, TheCashierMayInstallOnlyAFirstPairingOfAJoinedTill) {
    makeMainRegister();
    // Before any join the register is the Main register's own kind of shop: a cashier of a set-up shop cannot pair.
    main.switchTo(test::RealShop::kCashierPin);
    EXPECT_FALSE(mainLan().canImportLanPairing());
    main.switchTo(test::RealShop::kOwnerPin);

    joinTill();
    EXPECT_TRUE(tillLan().joinedShop());
    EXPECT_TRUE(tillLan().awaitingFirstPairing());
    EXPECT_TRUE(tillLan().canImportLanPairing());
    const std::optional<std::string> code = mainLan().createLanPairingCode(till.controller().currentDeviceId());
    ASSERT_TRUE(code);
    keepClocksTogether();
    ASSERT_TRUE(test::runToEnd(tillLan().installLanPairingCode(*code))) << till.controller().statusMessage();
    EXPECT_FALSE(tillLan().awaitingFirstPairing());

    // A second code, even a genuine one, needs a manager now.
    const std::optional<std::string> again = mainLan().createLanPairingCode(till.controller().currentDeviceId());
    ASSERT_TRUE(again);
    keepClocksTogether();
    EXPECT_FALSE(test::runToEnd(tillLan().installLanPairingCode(*again)));
    EXPECT_EQ(till.controller().statusMessage(),
              "LAN pairing import failed: LAN pairing import requires Settings permission");
}

}  // namespace
}  // namespace pos
