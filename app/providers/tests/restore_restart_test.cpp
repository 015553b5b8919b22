// A shop made by onboarding restores its own backup and goes on trading: after each restart the owner's PIN signs
// in at the first try, the register keeps the shop's identity and a cash sale is stored.
#include <gtest/gtest.h>

#include <filesystem>

#include <SQLiteCpp/Database.h>

#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/protection/protection.h"
#include "providers/shifts/shifts.h"
#include "providers/sign_in/sign_in.h"
#include "tests/real_shop.h"

namespace pos {
namespace {

namespace fs = std::filesystem;
using test::RealShop;

class RestoreRestart : public ::testing::TestWithParam<BackupRestoreMode> {
protected:
    RestoreRestart() { shop.addProduct("Jasmine Rice 5kg", 85.00, 400, "1001003"); }

    DemoPosController& controller() { return shop.controller(); }
    const std::string& status() { return controller().statusMessage(); }
    std::optional<Sale> cashSale() {
        shop.sell().handleBarcode("1001003");
        EXPECT_FALSE(shop.sell().cart().isEmpty()) << status();
        return QCoro::waitFor(shop.sell().completeCashSale(PaymentMethod::cash, shop.sell().currentSaleTotalDue()));
    }
    bool stored(const Sale& sale) { return controller().salesLedger().saleById(sale.id).has_value(); }
    // "Back up now", then the restore option of that backup as the restore dialog lists it.
    BackupSnapshotCandidate backUpNow() {
        QCoro::waitFor(controller().protection().runOperationalProtectionBackupNow());
        const auto& backup = controller().protection().lastOperationalBackup();
        EXPECT_TRUE(backup && backup->latestBackupPath()) << status();
        const fs::path written = backup && backup->latestBackupPath() ? *backup->latestBackupPath() : "";
        QCoro::waitFor(controller().protection().restoreOptions().refreshBackupRestoreOptions());
        for (const auto& candidate : controller().protection().restoreOptions().backupRestoreCandidates()) {
            if (candidate.path && fs::equivalent(*candidate.path, written)) return candidate;
        }
        ADD_FAILURE() << "the backup is not offered for restore: " << status();
        return {};
    }

    RealShop shop;
};

TEST_P(RestoreRestart, TheRestoredShopSignsInAndSellsAfterEachRestart) {
    const BackupRestoreMode mode = GetParam();
    const SyncContext identity = controller().syncContext();
    const std::optional<Sale> backedUp = cashSale();
    ASSERT_TRUE(backedUp) << status();
    const BackupSnapshotCandidate candidate = backUpNow();
    const std::optional<Sale> afterBackup = cashSale();
    ASSERT_TRUE(afterBackup) << status();
    ASSERT_TRUE(test::ControllerFixture::run(controller().shifts().closeSession("Before the restore", 170.00)))
        << status();

    QCoro::waitFor(controller().protection().restoreFlow().restoreBackupCandidate(candidate, mode));
    ASSERT_EQ(controller().restartRequired(), mode == BackupRestoreMode::fullRestore) << status();

    for (int restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        shop.restart();
        ASSERT_TRUE(controller().signIn().authenticateByPin(RealShop::kOwnerPin)) << status();
        EXPECT_EQ(controller().currentOperator()->id, shop.owner().id);
        EXPECT_EQ(controller().syncContext(), identity);
        EXPECT_TRUE(stored(*backedUp));
        // A full restore goes back to the backup; a merge keeps what was sold since.
        EXPECT_EQ(stored(*afterBackup), mode == BackupRestoreMode::mergeMissing);
        const std::optional<Sale> sale = cashSale();
        ASSERT_TRUE(sale) << status();
        EXPECT_TRUE(stored(*sale));
    }
    // One register, one terminal profile.
    EXPECT_EQ(shop.internals().store->connection().execAndGet("SELECT COUNT(*) FROM terminal_profile").getInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, RestoreRestart,
                         ::testing::Values(BackupRestoreMode::fullRestore, BackupRestoreMode::mergeMissing),
                         [](const auto& info) {
                             return info.param == BackupRestoreMode::fullRestore ? "FullRestore" : "MergeRestore";
                         });

}  // namespace
}  // namespace pos
