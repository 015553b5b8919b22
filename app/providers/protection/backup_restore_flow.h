#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

namespace pos {

class ControllerContext;
class Protection;
struct BackupSnapshotCandidate;

enum class BackupRestoreMode { previewOnly, mergeMissing, fullRestore };

// "BackupRestoreMode." followed by the value's name.
std::string_view name(BackupRestoreMode mode);

// The one command that previews, merges or fully restores a restore option: rights and till state first, then
// the backup verified, inspected and checked against this shop, a safety backup of the live database, its
// recovery files, and the merge or the replacement. A full restore closes the store and leaves the program
// waiting for a restart. Every outcome is the status message.
class BackupRestoreFlow {
public:
    static constexpr std::string_view kFallback =
        "Backup restore was not completed. Existing records remain protected; review the selected backup and retry.";
    static constexpr std::string_view kSafetyFolder = "pre_restore_safety";
    static constexpr std::string_view kOpenShiftRefusal = "Close the active shift before a full database restore.";
    static constexpr std::string_view kBasketRefusal =
        "Clear or complete the current basket before a full database restore.";
    // The preview's word on a backup without its sidecar; the dialog asks once more before restoring one.
    static constexpr std::string_view kNoChecksum = "No checksum: this backup cannot be verified.";
    // The second question before restoring a backup without its sidecar, wherever a restore starts.
    static constexpr std::string_view kUnverifiedQuestion = "Restore a backup without a checksum?";
    static constexpr std::string_view kUnverifiedDetail =
        "No checksum: this backup cannot be verified. Its sidecar file is missing, so nothing shows that it is the "
        "file that was written. Restore it only if no verified backup will do.";

    BackupRestoreFlow(ControllerContext& context, Protection& protection) : _context(context), _protection(protection) {}

    QCoro::Task<void> restoreBackupCandidate(BackupSnapshotCandidate candidate, BackupRestoreMode mode);
    // Writes into the restored database (at the path) once it replaced this register's.
    using RestoredDatabaseStep = std::function<void(const std::filesystem::path& databasePath)>;

    // First-run setup of a replacement register: the same checks and full restore of a local backup, with nobody
    // signed in and the backup's shop taking the place of whatever this register holds; `recordRegister` runs
    // before the outcome is told. True once the database was replaced and recorded (the store is then closed).
    QCoro::Task<bool> restoreOnNewRegister(BackupSnapshotCandidate candidate, RestoredDatabaseStep recordRegister);
    // The refusal the till's open work (a shift, a basket) gives a full restore now, whatever backup is chosen;
    // none when there is no such work. The restore dialog asks it before it asks the operator to confirm.
    std::optional<std::string> fullRestoreBlocker() const;

private:
    // True when the command ran to its end without a failure. A new register's step marks the first-run road.
    QCoro::Task<bool> run(BackupSnapshotCandidate candidate, BackupRestoreMode mode, RestoredDatabaseStep newRegister);

    ControllerContext& _context;
    Protection& _protection;
};

}  // namespace pos
