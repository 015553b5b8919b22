#pragma once

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "providers/protection/backup_snapshot_candidate.h"

namespace pos {

class ControllerContext;
class OwnerOnboarding;
class Protection;

// A backup chosen in first-run setup, verified as a restore verifies it.
struct SetupBackupChoice {
    BackupSnapshotCandidate candidate{};
    // The shop's name in the backup's store profile; empty when it has none.
    std::string shopName{};
    // A sidecar manifest was there and the file matched its size and checksum.
    bool checksumVerified = false;
};

// A replacement PC set up from one of the shop's backup files, with no cloud: first-run setup chooses a backup file
// (or the folder it lies in, on a pendrive say), sees what it holds, and restores it as this register's database
// through the same restore command as Backup & Sync. The register keeps the backup's shop, staff and ids, records
// itself in it as the shop's register, and then opens the restored shop at its PIN login.
class SetupRestore {
public:
    static constexpr std::string_view kDefaultRegisterName = "Restored cashier device";
    static constexpr std::string_view kNoChoice = "Choose a backup file or folder.";
    static constexpr std::string_view kBackupRunning =
        "A backup of this register is still running. Try again when it has finished.";
    static constexpr std::string_view kAlreadySetUp =
        "This register is already set up. Restore backups from Backup & Sync after manager login.";

    SetupRestore(ControllerContext& context, Protection& protection, OwnerOnboarding& onboarding)
        : _context(context), _protection(protection), _onboarding(onboarding) {}

    // A file is checked as it is; a folder gives its newest backup that passes the checks (sub-folders included).
    // The choice, or none with the reason in the status line.
    bool chooseBackup(const std::string& fileOrFolder);
    const std::optional<SetupBackupChoice>& chosenBackup() const { return _chosen; }
    void forgetChoice() { _chosen.reset(); }

    // Restores the chosen backup over this register's database (a safety backup of it is kept) and records this PC
    // as the shop's register under the name (blank: the name the backup's register had, else kDefaultRegisterName).
    // Reports through the status line; true when the program is to open the restored shop.
    QCoro::Task<bool> restoreChosenBackup(std::string registerName);

private:
    SetupBackupChoice inspect(const std::filesystem::path& file, const DateTime& modifiedAt) const;
    // Writes this register's registration and its audit into the restored database.
    void recordRegister(const std::filesystem::path& databasePath, const std::string& registerName) const;
    void refuse(const std::string& message);

    ControllerContext& _context;
    Protection& _protection;
    OwnerOnboarding& _onboarding;
    std::optional<SetupBackupChoice> _chosen;
};

}  // namespace pos
