#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "data_local/backup/backup_space.h"
#include "data_local/backup/recovery_assets/desktop_recovery_assets_service.h"

namespace pos {

struct AppConfig;
class SqliteLocalStore;

namespace platform {
class VolumeProbe;
}

// The outcome of one backup run on one destination.
struct BackupDestinationResult {
    static constexpr std::string_view kCreated = "created";
    static constexpr std::string_view kFailed = "failed";
    static constexpr std::string_view kNotAvailable = "not_available";

    // "created" (a verified set exists), "failed", or "not_available" (no removable drive).
    std::string status{};
    std::optional<std::string> backupPath{};
    std::optional<std::string> recoveryAssetsPath{};
    int productImageCount = 0;
    int receiptFileCount = 0;
    // Set when the run skipped the destination because the copy would not fit (status "failed"): the sentence
    // that says so, free and needed space in it.
    std::optional<std::string> spaceWarning{};
    // The destination's disk and backups after the run, when the folder was reached.
    std::optional<backup_space::FolderUse> use{};

    static BackupDestinationResult notAvailable() { return {.status = std::string(kNotAvailable)}; }
    static BackupDestinationResult failed() { return {.status = std::string(kFailed)}; }
    bool created() const { return status == kCreated; }
};

// One verified backup run over both destinations.
struct OperationalBackupResult {
    BackupDestinationResult documents{};
    BackupDestinationResult removable{};

    bool documentsReady() const { return documents.created(); }
    bool removableReady() const { return removable.created(); }
    // The removable set when it was created, else the Documents set, else none.
    std::optional<std::string> latestBackupPath() const;
    std::optional<std::string> latestRecoveryAssetsPath() const;
    // The space warnings of the run, the removable one first, joined by a blank; empty when none.
    std::string spaceWarnings() const;
};

// Makes a verified backup set (database copy, sidecar, recovery folder) on a plugged-in removable drive, when one
// is ready, and in the Documents backups folder. Every failure is folded into its destination's "failed" status,
// and a failed destination keeps nothing it wrote. A destination whose disk lacks room for the copy is skipped
// with a warning. Holds no state of its own: a run may go to a worker thread, and a stop request ends it early.
class StartupBackupService {
public:
    // The removable-drive root variable; read at each run.
    static constexpr const char* kRemovableRootVariable = "TOLSA_POS_REMOVABLE_BACKUPS_DIR";
    using VariableReader = std::function<std::optional<std::string>(const char* name)>;

    // The machine's own volume list and the process environment when not given.
    explicit StartupBackupService(std::shared_ptr<const platform::VolumeProbe> probe = {},
                                  VariableReader readVariable = {}, const Clock& clock = SystemClock::instance());

    // The names the warnings give the destinations.
    static constexpr std::string_view kDocumentsPlace = "Documents";
    static constexpr std::string_view kRemovablePlace = "Pendrive";

    OperationalBackupResult runVerifiedBackups(const AppConfig& config, const SqliteLocalStore& store,
                                               std::stop_token stop = {}) const;
    // The volume list and the variables this service reads (the restore options search the same drives).
    const platform::VolumeProbe& volumeProbe() const { return *_probe; }
    std::optional<std::string> readVariable(const char* name) const { return _readVariable(name); }

    BackupDestinationResult _exportToRemovableIfAvailable(const AppConfig& config, const SqliteLocalStore& store,
                                                          std::stop_token stop = {}) const;
    BackupDestinationResult _exportToDocuments(const AppConfig& config, const SqliteLocalStore& store,
                                               std::stop_token stop = {}) const;
    // The configured root, else the first ready, writable removable volume of this user; nullopt when none.
    std::optional<std::string> _resolveRemovableRoot() const;
    // Deletes the backup file, its sidecar and its recovery folder where they exist; errors are ignored.
    static void _deleteIncompleteBackupSet(const std::optional<std::string>& backupPath);
    // The product images and receipt folders of the configuration.
    static RecoveryAssetRoots recoveryRoots(const AppConfig& config);

private:
    BackupDestinationResult exportTo(const std::string& folder, std::string_view place, const AppConfig& config,
                                     const SqliteLocalStore& store, const std::stop_token& stop) const;

    std::shared_ptr<const platform::VolumeProbe> _probe;
    VariableReader _readVariable;
    DesktopRecoveryAssetsService _recoveryAssets;
};

}  // namespace pos
