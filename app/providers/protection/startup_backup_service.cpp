#include "providers/protection/startup_backup_service.h"

#include <cstdlib>

#include "config/app_config.h"
#include "config/app_modes.h"
#include "data_local/backup/backup_files.h"
#include "data_local/store/sqlite_local_store.h"
#include "platform/path_join.h"
#include "platform/removable_volumes.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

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

std::optional<std::string> OperationalBackupResult::latestRecoveryAssetsPath() const {
    if (removableReady()) return removable.recoveryAssetsPath;
    if (documentsReady()) return documents.recoveryAssetsPath;
    return std::nullopt;
}

StartupBackupService::StartupBackupService(std::shared_ptr<const platform::VolumeProbe> probe,
                                           VariableReader readVariable, const Clock& clock)
    : _probe(probe ? std::move(probe) : std::make_shared<platform::SystemVolumeProbe>()),
      _readVariable(readVariable ? std::move(readVariable) : VariableReader(processVariable)),
      _recoveryAssets(clock) {}

RecoveryAssetRoots StartupBackupService::recoveryRoots(const AppConfig& config) {
    return {.productImages = platform::joinPath(config.resolvedDataDirectory(), "product_images"),
            .receipts = config.resolvedReceiptDirectory()};
}

OperationalBackupResult StartupBackupService::runVerifiedBackups(const AppConfig& config,
                                                                 const SqliteLocalStore& store) const {
    OperationalBackupResult result;
    result.removable = _exportToRemovableIfAvailable(config, store);
    result.documents = _exportToDocuments(config, store);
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
                                                                            const SqliteLocalStore& store) const {
    const std::optional<std::string> root = _resolveRemovableRoot();
    if (!root) return BackupDestinationResult::notAvailable();
    std::string folder;
    try {
        const std::string environmentFolder(modeFolder(config.environmentMode()));
        folder = platform::joinPath(platform::joinPath(platform::joinPath(*root, "Corvanstel"), environmentFolder),
                                    "backups");
    } catch (...) {
        return BackupDestinationResult::failed();
    }
    return exportTo(folder, config, store);
}

BackupDestinationResult StartupBackupService::_exportToDocuments(const AppConfig& config,
                                                                 const SqliteLocalStore& store) const {
    std::string folder;
    try {
        folder = config.documentsBackupDirectory();
    } catch (...) {
        return BackupDestinationResult::failed();
    }
    return exportTo(folder, config, store);
}

BackupDestinationResult StartupBackupService::exportTo(const std::string& folder, const AppConfig& config,
                                                       const SqliteLocalStore& store) const {
    std::optional<std::string> backupPath;
    try {
        backupPath = store.exportBackup(folder).string();
        const DesktopRecoveryAssetsSummary summary = _recoveryAssets.createForBackup(*backupPath, recoveryRoots(config));
        return {.status = std::string(BackupDestinationResult::kCreated),
                .backupPath = backupPath,
                .recoveryAssetsPath = summary.directoryPath,
                .productImageCount = summary.productImageCount,
                .receiptFileCount = summary.receiptFileCount};
    } catch (...) {
        _deleteIncompleteBackupSet(backupPath);
        return BackupDestinationResult::failed();
    }
}

void StartupBackupService::_deleteIncompleteBackupSet(const std::optional<std::string>& backupPath) {
    if (!backupPath || backupPath->find_first_not_of(" \t\r\n") == std::string::npos) return;
    backup_files::deleteBackupSetQuietly(*backupPath);
}

}  // namespace pos
