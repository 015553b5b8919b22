/*
 * Previews a backup, merges it into the live database or replaces that database with it; both
 * public commands go through the one coroutine, run. Checks that change nothing come first, then
 * the file is obtained and inspected, and a safety backup is made before live data or recovery
 * files are touched. The flags restored, replacing and finished record how far the work got, and
 * the catch block uses them to choose between undoing copied files and keeping them, and to pick
 * the status text. The busy flag is held across the whole run.
 */
#include "providers/protection/backup_restore_flow.h"

#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "core_domain/errors.h"
#include "data_local/backup/backup_space.h"
#include "data_local/store/sqlite_local_store.h"
#include "platform/path_join.h"
#include "providers/audit_trail.h"
#include "providers/controller_context.h"
#include "providers/protection/backup_snapshot_candidate.h"
#include "providers/protection/online_backups.h"
#include "providers/protection/protection.h"

namespace pos {

namespace {

std::string previewMessage(const BackupRestorePreview& preview, const std::optional<DesktopRecoveryAssetsSummary>& recovery,
                           bool isCloud) {
    // Without a sidecar only SQLite's own check ran: nothing says the file is the one that was written.
    const std::string checksum = preview.manifest || isCloud ? std::string(" Checksum verified.")
                                                             : " " + std::string(BackupRestoreFlow::kNoChecksum);
    std::string message = "Backup preview: " + std::to_string(preview.saleCount()) + " sale(s), " +
                          std::to_string(preview.productCount()) + " product(s), " +
                          std::to_string(preview.customerCount()) + " customer(s)." + checksum + " Schema v" +
                          std::to_string(preview.databaseSchemaVersion) + ".";
    // Found recovery files are reported for either kind of backup; the online wording applies only
    // when there are none.
    if (recovery) {
        return message + " Includes " + std::to_string(recovery->productImageCount) + " product image(s) and " +
               std::to_string(recovery->receiptFileCount) + " receipt file(s).";
    }
    if (isCloud) return message + " This online snapshot contains database records only.";
    return message + " No matching product-image or receipt recovery folder was found.";
}

// The part common to the merge and full-restore audit entries; each caller adds its own keys
// afterwards.
JsonMap restoreDetails(const BackupSnapshotCandidate& candidate, const std::string& path, const std::string& safety,
                       const DesktopRecoveryAssetsRestore& assets) {
    JsonMap details = JsonMap::object();
    details["source"] = candidate.source;
    details["backupPath"] = path;
    details["safetyBackupPath"] = safety;
    details["restoredProductImages"] = assets.restoredProductImages;
    details["restoredReceiptFiles"] = assets.restoredReceiptFiles;
    return details;
}

}  // namespace

// There is no default case, so a compiler can warn when a mode is added; the last return covers a
// value outside the enum.
std::string_view name(BackupRestoreMode mode) {
    switch (mode) {
        case BackupRestoreMode::previewOnly: return "BackupRestoreMode.previewOnly";
        case BackupRestoreMode::mergeMissing: return "BackupRestoreMode.mergeMissing";
        case BackupRestoreMode::fullRestore: return "BackupRestoreMode.fullRestore";
    }
    return "BackupRestoreMode.previewOnly";
}

// With both a shift and a basket open only the shift is named. run tests both again, as the till
// can change between this question and the command.
std::optional<std::string> BackupRestoreFlow::fullRestoreBlocker() const {
    if (_context.currentSession()) return std::string(kOpenShiftRefusal);
    if (!_context.basketIsEmpty()) return std::string(kBasketRefusal);
    return std::nullopt;
}

// The empty step marks the signed-in road, so rights and shop are checked. The result is dropped
// because the outcome is in the status message.
QCoro::Task<void> BackupRestoreFlow::restoreBackupCandidate(BackupSnapshotCandidate candidate, BackupRestoreMode mode) {
    co_await run(std::move(candidate), mode, {});
}

QCoro::Task<bool> BackupRestoreFlow::restoreOnNewRegister(BackupSnapshotCandidate candidate,
                                                          RestoredDatabaseStep recordRegister) {
    // An empty step would make run treat this as a signed-in restore. Both refusals here return
    // false without setting a status.
    if (candidate.isCloud || !recordRegister) co_return false;
    co_return co_await run(std::move(candidate), BackupRestoreMode::fullRestore, std::move(recordRegister));
}

// The candidate and the step are taken by value, so they live in the coroutine's frame across the
// suspension.
QCoro::Task<bool> BackupRestoreFlow::run(BackupSnapshotCandidate candidate, BackupRestoreMode mode,
                                         RestoredDatabaseStep newRegister) {
    // The busy flag belongs to another command here, so it is left alone and the status stays as
    // it was.
    if (_context.isBusy() || _protection.isBackupRunning()) co_return false;
    // Holding a share of the flag lets it be read after the suspension, even if the owner is gone
    // by then.
    const std::shared_ptr<bool> alive = _protection.aliveFlag();
    _context.setBusy(true);
    _context.notify();
    bool restored = false, replacing = false, finished = false;
    std::optional<DesktopRecoveryAssetsRestore> assets;
    try {
        BackupAccess& access = _protection.access();
        // A register still in first-run setup has nobody to sign in: the wizard's road is its own guard.
        if (!newRegister) access._requireBackupRecoveryAccess("Backup restore");
        if (mode == BackupRestoreMode::fullRestore && _context.currentSession()) {
            throw StateError(std::string(kOpenShiftRefusal));
        }
        if (candidate.isCloud) {
            access._assertCloudBackupCandidateMatchesActiveShop(candidate.tenantId, candidate.storeId,
                                                                candidate.branchId);
        }
        // This is the method's only suspension point. The owner may have gone meanwhile, so the
        // flag is tested before any member is touched, and the early return leaves the busy state
        // alone.
        const std::string path = co_await _protection.online()._materializeBackupCandidate(candidate);
        if (!*alive) co_return false;
        SqliteLocalStore::verifyBackupIntegrity(path, std::nullopt, false);
        const BackupRestorePreview preview = SqliteLocalStore::inspectBackupForRestore(path);
        // An online candidate was already checked by its ids above, and a new register takes over
        // the backup's shop, so there is nothing to match.
        if (!candidate.isCloud && !newRegister) access._assertBackupScopeMatchesActiveShop(preview);
        const DesktopRecoveryAssetsService recoveryAssets(_context.clock);
        const std::optional<DesktopRecoveryAssetsSummary> recovery = recoveryAssets.inspectForBackup(path);
        if (mode == BackupRestoreMode::previewOnly) {
            _context.setStatus(previewMessage(preview, recovery, candidate.isCloud));
        } else {
            // Applies to merges as well. With the live schema at 12, a backup at 11 or 12 passes
            // and one at 13 is refused.
            if (_context.store->schemaVersion() < preview.databaseSchemaVersion) {
                throw StateError("This backup uses a newer database schema. Update Nelbar POS before restoring it.");
            }
            // Tested after the suspension because the basket may have been filled while the file
            // was being obtained. A merge does not need it empty.
            if (mode == BackupRestoreMode::fullRestore && !_context.basketIsEmpty()) {
                throw StateError(std::string(kBasketRefusal));
            }
            // A hand-made file with an empty stores table would take its shop from the editable manifest.
            SqliteLocalStore::_assertBackupHasOneStoreProfile(path);
            const RecoveryAssetRoots roots = StartupBackupService::recoveryRoots(_context.config);
            const std::string safetyFolder =
                platform::joinPath(_context.config.resolvedBackupDirectory(), std::string(kSafetyFolder));
            // Nothing is copied unless the safety backup and the restored database both fit.
            const std::filesystem::path liveFolder = _context.store->databasePath().parent_path();
            backup_space::requireRoom(
                "backup", safetyFolder, safetyFolder,
                backup_space::neededForBackup(backup_space::databaseBytes(_context.store->databasePath())));
            // The restored database lands beside the live one, so room is checked in that folder
            // and sized from the backup file.
            backup_space::requireRoom("restore", liveFolder, liveFolder.string(),
                                      backup_space::neededForRestore(std::filesystem::file_size(path)));
            // The safety backup and its recovery files are taken before restoreForBackup writes
            // into the same roots; afterwards the earlier state could no longer be captured.
            const std::string safety = _context.store->exportBackup(safetyFolder).string();
            recoveryAssets.createForBackup(safety, roots);
            // Kept outside the try block so that the catch can undo the files created here.
            assets = recoveryAssets.restoreForBackup(path, roots);
            const int recoveredFiles = assets->restoredProductImages + assets->restoredReceiptFiles;
            if (mode == BackupRestoreMode::mergeMissing) {
                const BackupMergeReport report = _context.store->mergeBackupMissingRecords(path);
                // Set directly after the merge: from here the records may refer to the copied
                // files, so a later failure must not roll them back.
                restored = true;
                const int rewritten = _context.store->rewriteManagedProductImagePaths(roots.productImages.string());
                JsonMap details = restoreDetails(candidate, path, safety, *assets);
                details["rewrittenProductImagePaths"] = rewritten;
                const JsonMap reportMap = report.toMap();
                // A report key with the same name as an earlier detail replaces it.
                for (const auto& [key, value] : reportMap.items()) details[key] = value;
                _context.audit().recordBestEffort({.eventType = "backup.restore.merged",
                                                   .entityType = "backupSnapshot",
                                                   .entityId = candidate.id,
                                                   .details = details});
                _context.setStatus("Merge restore completed. " + std::to_string(report.totalInserted()) +
                                   " missing record(s), " + std::to_string(recoveredFiles) + " recovery file(s), and " +
                                   std::to_string(rewritten) +
                                   " product image path(s) were recovered. A safety backup was created.");
                _context.notify();
            } else {
                JsonMap details = restoreDetails(candidate, path, safety, *assets);
                details["preview"] = preview.toMap();
                // Recorded before the store is disposed. If this throws, replacing is still false,
                // so the copied files are rolled back and the live database has not been replaced.
                _context.audit().record({.eventType = "backup.restore.full_started",
                                         .entityType = "backupSnapshot",
                                         .entityId = candidate.id,
                                         .details = details});
                // Both flags are set before the store is closed, so a failure in any later step is
                // told as an unfinished replacement and the restart stays required.
                _context.restartRequired = true;
                replacing = true;
                // Copied now because the store is closed on the next line and the path is needed
                // after that.
                const std::filesystem::path databasePath = _context.store->databasePath();
                _context.store->dispose();
                _context.storeReleasedForRestore = true;
                SqliteLocalStore::restoreBackup(path, roots.productImages.string(), databasePath);
                restored = true;
                // Runs with restored already set: if the step throws, the result is false, but the
                // recovery files stay and the status says the records were restored.
                if (newRegister) newRegister(databasePath);
                _context.setStatus("Full restore completed and verified with " + std::to_string(recoveredFiles) +
                                   " recovery file(s). A safety backup was created. Close and reopen Nelbar POS now.");
            }
        }
        finished = true;
    } catch (const std::exception& error) {
        if (!*alive) co_return false;
        // Files are removed only when the records did not arrive; otherwise the restored records
        // may need them.
        if (!restored && assets) assets->rollbackCreatedFiles();
        // Tested before replacing, since a full restore that fails in its last steps has both
        // flags set.
        if (restored) {
            _context.setStatus(
                "Backup records were restored, but final recovery bookkeeping did not finish. Keep the restored "
                "files, close and reopen Nelbar POS, then review Backup & Sync.");
        } else if (replacing) {
            _context.setStatus(
                "Full restore did not finish cleanly. Close Nelbar POS, preserve the pre-restore safety backup, and "
                "reopen before retrying or contacting support.");
        } else {
            // The basket refusal passes by its opening words, while a plain library error gives
            // kFallback.
            _context.setStatus(BackupAccess::_safeBackupActionFailure(error, std::string(kFallback)));
        }
    }
    // Reached after success and after a handled failure alike, so the busy flag does not stay set.
    _context.setBusy(false);
    _context.notify();
    co_return finished;
}

}  // namespace pos
