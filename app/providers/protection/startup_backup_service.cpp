/*
 * Runs one backup over two destinations, a removable drive and then the Documents folder, and
 * reports each outcome separately. Both routes work out a folder and pass it to exportTo, which
 * checks the disk space, has the store write the database copy and then adds the recovery assets
 * beside it. Exceptions on the way become a status, so trouble at one destination does not keep
 * the other from being tried. The result's accessors then pick the set to present as the latest,
 * preferring the removable one.
 */
#include "providers/protection/startup_backup_service.h"

#include <cstdlib>

#include "config/app_config.h"
#include "config/app_modes.h"
#include "core_domain/errors.h"
#include "data_local/backup/backup_files.h"
#include "data_local/store/sqlite_local_store.h"
#include "platform/path_join.h"
#include "platform/removable_volumes.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

// The value is copied into a string at once, because the buffer behind getenv can change when the
// environment does. An unset variable gives nullopt, while one that is set but empty gives an
// empty string.
std::optional<std::string> processVariable(const char* name) {
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> OperationalBackupResult::latestBackupPath() const {
    if (removableReady()) return removable.backupPath;
    if (documentsReady()) return documents.backupPath;
    return std::nullopt;
}

// Tests the destinations in the same order as latestBackupPath, so the two paths belong to the
// same set. Change both together.
std::optional<std::string> OperationalBackupResult::latestRecoveryAssetsPath() const {
    if (removableReady()) return removable.recoveryAssetsPath;
    if (documentsReady()) return documents.recoveryAssetsPath;
    return std::nullopt;
}

std::string OperationalBackupResult::spaceWarnings() const {
    std::string joined;
    // The order of this list is the order of the sentences. With "A." for the removable drive and
    // "B." for Documents the result is "A. B."; with only one of them there is no blank.
    for (const BackupDestinationResult* destination : {&removable, &documents}) {
        if (!destination->spaceWarning) continue;
        if (!joined.empty()) joined += " ";
        joined += *destination->spaceWarning;
    }
    return joined;
}

// A null probe or an empty reader is replaced here, so the other methods can dereference _probe
// and call _readVariable without checking.
StartupBackupService::StartupBackupService(std::shared_ptr<const platform::VolumeProbe> probe,
                                           VariableReader readVariable, const Clock& clock)
    : _probe(probe ? std::move(probe) : std::make_shared<platform::SystemVolumeProbe>()),
      _readVariable(readVariable ? std::move(readVariable) : VariableReader(processVariable)),
      _recoveryAssets(clock) {}

RecoveryAssetRoots StartupBackupService::recoveryRoots(const AppConfig& config) {
    return {.productImages = platform::joinPath(config.resolvedDataDirectory(), "product_images"),
            .receipts = config.resolvedReceiptDirectory()};
}

OperationalBackupResult StartupBackupService::runVerifiedBackups(const AppConfig& config, const SqliteLocalStore& store,
                                                                 std::stop_token stop) const {
    OperationalBackupResult result;
    // The runs follow one another and share the stop token. A stop requested during the first also
    // keeps the second from ending as "created".
    result.removable = _exportToRemovableIfAvailable(config, store, stop);
    result.documents = _exportToDocuments(config, store, stop);
    return result;
}

std::optional<std::string> StartupBackupService::_resolveRemovableRoot() const {
    try {
        return platform::resolveRemovableRoot(_readVariable(kRemovableRootVariable), *_probe);
    } catch (...) {
        // A probe that cannot answer means no drive, never a failed run.
        return std::nullopt;
    }
}

BackupDestinationResult StartupBackupService::_exportToRemovableIfAvailable(const AppConfig& config,
                                                                            const SqliteLocalStore& store,
                                                                            std::stop_token stop) const {
    const std::optional<std::string> root = _resolveRemovableRoot();
    // Without a root the status is "not_available" rather than "failed", so a missing drive can be
    // told from a backup that went wrong.
    if (!root) return BackupDestinationResult::notAvailable();
    std::string folder;
    try {
        const std::string environmentFolder(modeFolder(config.environmentMode()));
        // Builds root/Corvanstel/environment folder/backups, which separates the backups of
        // different environment modes on one drive. An exception here counts as "failed", since a
        // drive was found.
        folder = platform::joinPath(platform::joinPath(platform::joinPath(*root, "Corvanstel"), environmentFolder),
                                    "backups");
    } catch (...) {
        return BackupDestinationResult::failed();
    }
    return exportTo(folder, kRemovablePlace, config, store, stop);
}

BackupDestinationResult StartupBackupService::_exportToDocuments(const AppConfig& config,
                                                                 const SqliteLocalStore& store,
                                                                 std::stop_token stop) const {
    std::string folder;
    try {
        folder = config.documentsBackupDirectory();
    } catch (...) {
        return BackupDestinationResult::failed();
    }
    return exportTo(folder, kDocumentsPlace, config, store, stop);
}

BackupDestinationResult StartupBackupService::exportTo(const std::string& folder, std::string_view place,
                                                       const AppConfig& config, const SqliteLocalStore& store,
                                                       const std::stop_token& stop) const {
    // Declared outside the try so that the handler can see it. It is filled once exportBackup has
    // returned; before that the handler has no path to delete.
    std::optional<std::string> backupPath;
    BackupDestinationResult result = BackupDestinationResult::failed();
    try {
        // The sets are never deleted, so a copy that would fill the disk is not made (a full disk stops sales).
        result.spaceWarning = backup_space::shortfall(
            "backup", folder, place, backup_space::neededForBackup(backup_space::databaseBytes(store.databasePath())));
        // With a warning the result keeps its initial "failed" status and carries the sentence
        // along; nothing is written and nothing needs deleting.
        if (!result.spaceWarning) {
            backupPath = store.exportBackup(folder, stop).string();
            // A stop that arrives during the copy is noticed here, before the recovery assets are
            // made. Throwing sends it through the handler below, which removes the finished copy
            // as well.
            if (stop.stop_requested()) throw StateError("Backup stopped.");
            const DesktopRecoveryAssetsSummary summary =
                _recoveryAssets.createForBackup(*backupPath, recoveryRoots(config));
            // Assigned only after both the copy and the recovery assets succeeded, so "created"
            // stands for a complete set.
            result = {.status = std::string(BackupDestinationResult::kCreated),
                      .backupPath = backupPath,
                      .recoveryAssetsPath = summary.directoryPath,
                      .productImageCount = summary.productImageCount,
                      .receiptFileCount = summary.receiptFileCount};
        }
    } catch (...) {
        _deleteIncompleteBackupSet(backupPath);
        result = BackupDestinationResult::failed();
    }
    // Measured last, so the figures reflect the new set or the clean-up after a failure. It is
    // also filled in for a skipped destination.
    result.use = backup_space::folderUse(folder);
    return result;
}

void StartupBackupService::_deleteIncompleteBackupSet(const std::optional<std::string>& backupPath) {
    // A missing path, or one made only of white space, names no set, so nothing is passed on to
    // the deletion.
    if (!backupPath || backupPath->find_first_not_of(" \t\r\n") == std::string::npos) return;
    backup_files::deleteBackupSetQuietly(*backupPath);
}

}  // namespace pos
