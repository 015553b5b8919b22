#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core_domain/value_objects/date_time.h"
#include "providers/protection/backup_snapshot_candidate.h"

namespace pos {

class CloudBackupPort;
class ControllerContext;
class Protection;

// The shop's restore options: verified backup files of this shop in the backup folders and on removable
// drives, and its online snapshots, newest first.
class RestoreOptions {
public:
    static constexpr std::size_t kMaxFilesPerRoot = 500;
    static constexpr std::string_view kRefreshFallback =
        "Backup options could not be refreshed. Check the backup folders or online setup and try again.";
    // Folders looked for on each removable drive.
    static constexpr std::string_view kRemovableSuffixes[] = {"NelbarPOS/backups", "Corvanstel/backups", "NelbarPOS",
                                                              "Corvanstel", "backups"};

    struct SearchRoot {
        std::string label;
        std::string path;
    };
    struct DiscoveredFile {
        std::filesystem::path file;
        DateTime modifiedAt;
    };

    RestoreOptions(ControllerContext& context, Protection& protection, CloudBackupPort* port)
        : _context(context), _protection(protection), _port(port) {}

    // Refills the options and says what was found; an online listing that fails keeps the local options and
    // adds a note.
    QCoro::Task<void> refreshBackupRestoreOptions();
    const std::vector<BackupSnapshotCandidate>& backupRestoreCandidates() const { return _candidates; }

    std::vector<SearchRoot> _localBackupSearchRoots() const;
    // The folders on removable drives that exist, drive by drive in the order of the suffixes.
    std::vector<std::string> _detectedRemovableBackupRoots() const;
    // The backup files below the folder, newest first (equal times by path), at most kMaxFilesPerRoot; partial
    // downloads, rollback copies and the live database are left out; empty on a file-system error.
    std::vector<DiscoveredFile> _discoverLocalBackupFiles(const std::string& folder) const;

private:
    ControllerContext& _context;
    Protection& _protection;
    CloudBackupPort* _port;
    std::vector<BackupSnapshotCandidate> _candidates;
};

}  // namespace pos
