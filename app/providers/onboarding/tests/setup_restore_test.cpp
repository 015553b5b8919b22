// A PC that replaces a shop's register is set up from the shop's backup in first-run setup: the backup is checked
// as a restore checks it, restored as this register's database, and the shop's own staff sign in and sell.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <SQLiteCpp/Database.h>

#include "data_local/backup/backup_files.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/onboarding/owner_onboarding.h"
#include "providers/onboarding/setup_restore.h"
#include "providers/protection/protection.h"
#include "providers/sign_in/sign_in.h"
#include "tests/real_shop.h"

namespace pos {
namespace {

namespace fs = std::filesystem;
using test::ControllerFixture;
using test::RealShop;

// Scans one item and pays exactly the total due in cash, waiting until the sale is complete. The
// result is empty if the sale fails. The cart check is not fatal because a fatal assertion cannot
// be used in a function that returns a value.
std::optional<Sale> cashSale(DemoPosController& controller, const std::string& barcode) {
    controller.sellFlow().handleBarcode(barcode);
    EXPECT_FALSE(controller.sellFlow().cart().isEmpty()) << controller.statusMessage();
    return QCoro::waitFor(
        controller.sellFlow().completeCashSale(PaymentMethod::cash, controller.sellFlow().currentSaleTotalDue()));
}

// "Back up now" on the shop's register; the backup file written.
fs::path backUpNow(DemoPosController& controller) {
    // Blocks until the backup has finished, so the result read on the next line belongs to this
    // run.
    QCoro::waitFor(controller.protection().runOperationalProtectionBackupNow());
    const auto& backup = controller.protection().lastOperationalBackup();
    EXPECT_TRUE(backup && backup->latestBackupPath()) << controller.statusMessage();
    // After a failed expectation an empty path is returned, so nothing reads through a missing
    // backup.
    return backup && backup->latestBackupPath() ? fs::path(*backup->latestBackupPath()) : fs::path();
}

// Copies a backup and its sidecar into the folder, dated `age` ago, as a person copies them onto a pendrive.
fs::path copyBackup(const fs::path& backup, const fs::path& folder, std::chrono::hours age) {
    // An existing folder is accepted, so several backups can go into the same one; copying a file
    // name that is already there throws.
    fs::create_directories(folder);
    const fs::path copy = folder / backup.filename();
    fs::copy_file(backup, copy);
    // The sidecar is looked up by the backup's path, so it has to lie next to the copy.
    fs::copy_file(backup_files::manifestPathFor(backup), backup_files::manifestPathFor(copy));
    // Set explicitly, so the age of a copy does not depend on when the test made it.
    fs::last_write_time(copy, fs::file_time_type::clock::now() - age);
    return copy;
}

// A new PC: a production register on a fresh data folder, its clock after the shop's.
class NewPc : public ControllerFixture {
public:
    NewPc() : ControllerFixture(test::Variables{{"TOLSA_POS_ENV", "production"}}) {
        clock().set(DateTime::utc(2026, 3, 9, 7, 45));
        // The clock moves on at each reading, so successive time stamps differ.
        clock().tickOnEveryRead(1'000);
        // Restarts after the clock is set, so that the controller the tests use starts at this
        // time.
        restart();
    }
    // Asks for the controller on each call, so the result belongs to the current one after a
    // restart too.
    SetupRestore& setup() { return controller().setupRestore(); }
    const std::string& status() { return controller().statusMessage(); }
};

class SetupRestoreTest : public ::testing::Test {
protected:
    // The barcode is the one that the tests scan in cashSale.
    SetupRestoreTest() { shop.addProduct("Jasmine Rice 5kg", 85.00, 400, "1001003"); }

    RealShop shop;
    test::TempDir pendrive;
};

TEST_F(SetupRestoreTest, TheNewestBackupOnAPendriveBringsTheShopBackAndItsOwnerSellsAtOnce) {
    const std::optional<Sale> first = cashSale(shop.controller(), "1001003");
    ASSERT_TRUE(first) << shop.controller().statusMessage();
    // Taken between the two sales, so this backup holds the first sale only and the next one holds
    // both.
    const fs::path older = backUpNow(shop.controller());
    const std::optional<Sale> second = cashSale(shop.controller(), "1001003");
    ASSERT_TRUE(second) << shop.controller().statusMessage();
    const fs::path newer = backUpNow(shop.controller());
    const SyncContext shopIds = shop.controller().syncContext();
    // The backups lie two folders down, while the test chooses the root of the pendrive, so the
    // search has to go into subfolders.
    const fs::path backups = pendrive / "NelbarPOS" / "backups";
    copyBackup(older, backups, std::chrono::hours(48));
    const fs::path chosen = copyBackup(newer, backups, std::chrono::hours(2));

    NewPc pc;
    ASSERT_TRUE(pc.controller().onboarding().needsOwnerOnboarding());
    ASSERT_TRUE(pc.setup().chooseBackup(pendrive.path().string())) << pc.status();
    // The choice is read only after the assertion above has shown that there is one.
    const SetupBackupChoice& choice = *pc.setup().chosenBackup();
    // Compares the files themselves, so another spelling of the same path still matches.
    EXPECT_TRUE(fs::equivalent(choice.candidate.path.value(), chosen));
    EXPECT_EQ(choice.shopName, RealShop::ownerInput().storeName);
    EXPECT_TRUE(choice.checksumVerified);
    // Two sales show that the newer backup was read; the older one would report one.
    EXPECT_NE(choice.candidate.subtitle().find("2 sale(s)"), std::string::npos) << choice.candidate.subtitle();

    ASSERT_TRUE(QCoro::waitFor(pc.setup().restoreChosenBackup("Front till"))) << pc.status();
    // The restored database is used only once the register has been reopened, so the checks of its
    // contents come after the restart.
    EXPECT_TRUE(pc.controller().reopenRequired());
    pc.restart();

    // Fetched after the restart, because the restart starts a new controller.
    DemoPosController& restored = pc.controller();
    EXPECT_FALSE(restored.onboarding().needsOwnerOnboarding());
    EXPECT_EQ(restored.syncContext(), shopIds) << "the register keeps the backup's shop ids";
    ASSERT_TRUE(restored.signIn().authenticateByPin(RealShop::kOwnerPin)) << restored.statusMessage();
    EXPECT_EQ(restored.currentOperator()->id, shop.owner().id);
    EXPECT_TRUE(restored.salesLedger().saleById(first->id));
    EXPECT_TRUE(restored.salesLedger().saleById(second->id));

    ControllerContext& ctx = pc.internals();
    // Looked up by the device id from the backup: the new PC takes over that registration and
    // gives it the name entered during setup.
    const auto registration = ctx.repository->getDeviceRegistration(shopIds.deviceId);
    ASSERT_TRUE(registration);
    EXPECT_EQ(registration->setupMode, DeviceSetupMode::restoreBackup);
    EXPECT_EQ(registration->deviceName, "Front till");
    EXPECT_EQ(pc.auditEventsOf("device.restored_from_backup").size(), 1u);
    // The shop's queued changes came from another PC: they wait for a manager's review before they sync.
    SQLite::Database& db = ctx.store->connection();
    // Shows first that there are queued tasks, without which the count of 0 below would prove
    // nothing.
    EXPECT_GT(db.execAndGet("SELECT COUNT(*) FROM sync_tasks").getInt(), 0);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM sync_tasks WHERE requires_manager_review = 0").getInt(), 0);

    // The restored product, stock and owner are enough for a new sale, with no further setup.
    const std::optional<Sale> sale = cashSale(restored, "1001003");
    ASSERT_TRUE(sale) << restored.statusMessage();
    EXPECT_TRUE(restored.salesLedger().saleById(sale->id));
}

// Tries choices that must be refused, then a restore without a choice, then a good backup on a
// register that is already set up.
TEST_F(SetupRestoreTest, WhatIsNotAGoodBackupIsRefusedAndTheNewPcStaysInSetup) {
    const fs::path backup = backUpNow(shop.controller());
    const fs::path empty = pendrive / "empty";
    fs::create_directories(empty);
    // Same length, another checksum: the sidecar no longer vouches for the file.
    const fs::path tampered = copyBackup(backup, pendrive / "tampered", std::chrono::hours(1));
    {
        // Opening for reading and writing keeps the contents; the put overwrites the last byte, so
        // the length stays the same.
        std::fstream file(tampered, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(fs::file_size(tampered) - 1));
        file.put('\x7f');
    }
    const std::string checksum = "This backup could not be verified: Backup checksum does not match its manifest.";
    // The tampered file is chosen twice: by itself it gives the checksum message, and through its
    // folder it is counted as the one damaged file.
    const struct {
        const char* name;
        fs::path chosen;
        std::string refusal;
    } cases[] = {
        {"nothing chosen", "", std::string(SetupRestore::kNoChoice)},
        {"an empty folder", empty,
         "No backup file was found in this folder. Choose the folder that holds the shop's backups, or the backup "
         "file itself."},
        {"a tampered file", tampered, checksum},
        {"a folder of a tampered file", tampered.parent_path(),
         "No backup in this folder could be verified (1 incomplete or damaged backup file(s)). Choose another folder "
         "or file."},
        {"a missing file", pendrive / "gone.db", "This backup could not be verified: Backup file not found at " +
                                                     (pendrive / "gone.db").string()},
    };
    NewPc pc;
    // All the cases share one PC, so each refusal must also leave no choice behind for the next.
    for (const auto& c : cases) {
        EXPECT_FALSE(pc.setup().chooseBackup(c.chosen.string())) << c.name;
        EXPECT_EQ(pc.status(), c.refusal) << c.name;
        EXPECT_FALSE(pc.setup().chosenBackup()) << c.name;
    }
    // Restoring without a choice fails with the same message as choosing nothing, and neither asks
    // for a reopen nor ends the setup.
    EXPECT_FALSE(QCoro::waitFor(pc.setup().restoreChosenBackup("")));
    EXPECT_EQ(pc.status(), SetupRestore::kNoChoice);
    EXPECT_FALSE(pc.controller().reopenRequired());
    EXPECT_TRUE(pc.controller().onboarding().needsOwnerOnboarding());

    // A register that is set up restores from Backup & Sync, where a manager signs in.
    EXPECT_FALSE(shop.controller().setupRestore().chooseBackup(backup.string()));
    EXPECT_EQ(shop.controller().statusMessage(), SetupRestore::kAlreadySetUp);
}

}  // namespace
}  // namespace pos
