#pragma once

#include <filesystem>
#include <string>

#include <qcoro/qcorotask.h>

#include "data_remote/cloud_backup_client.h"

namespace pos {

class ControllerContext;
class Protection;
struct BackupSnapshotCandidate;

// Verified local backups as the shop's online snapshots: the on-demand upload, the upload of one backup file
// (also used by the periodic run) and the download of an online restore option into a verified local backup in
// "cloud_restores". Only the database travels; photos and receipt copies stay in the local recovery folders.
class OnlineBackups {
public:
    static constexpr std::string_view kUploadFallback =
        "Online backup was not uploaded. The verified local backup remains available; check online backup setup and "
        "retry.";
    static constexpr std::string_view kManualNote = "Manual POS database backup upload from Backup & Sync.";
    static constexpr std::string_view kAutomaticNote = "Automatic POS database backup upload.";
    static constexpr std::string_view kCloudRestoresFolder = "cloud_restores";

    OnlineBackups(ControllerContext& context, Protection& protection, CloudBackupPort* port)
        : _context(context), _protection(protection), _port(port) {}

    // "Upload online backup": busy guard, recovery access, then the last verified backup (a fresh run when it is
    // gone) goes up as a manual snapshot; every outcome is the status message.
    QCoro::Task<void> uploadLatestBackupToCloud();
    // Verifies and inspects the file, then uploads it with its manifest; throws on any failure. Takes no busy
    // flag and checks no permission: its callers do.
    QCoro::Task<CloudBackupSnapshotUploadResult> _uploadBackupPathToCloud(std::string path, std::string backupType,
                                                                          std::string notes);
    // The path of a verified local backup file for the option: a local file as it is, an online snapshot
    // downloaded, checked against the listing and the active shop, and moved into place.
    QCoro::Task<std::string> _materializeBackupCandidate(const BackupSnapshotCandidate& candidate);

    // "backup_" + YYYYMMDDhhmmss + "_" + 12 hex of the cloud scope's hash + "_" + 12 hex of the backup's checksum.
    std::string _backupSnapshotIdFor(const std::filesystem::path& path) const;
    static std::string _sha256ForBytes(std::string_view bytes);
    // The id reduced to [A-Za-z0-9_.-] runs, leading dots removed; "snapshot" when nothing is left.
    static std::string safeSnapshotName(const std::string& id);
    // Moves the staged file and sidecar over the target pair; on failure the previous pair is put back.
    static void _replaceDownloadedBackupAtomically(const std::filesystem::path& stagedFile,
                                                   const std::filesystem::path& stagedSidecar,
                                                   const std::string& stamp, const std::filesystem::path& targetFile);

private:
    ControllerContext& _context;
    Protection& _protection;
    CloudBackupPort* _port;
};

}  // namespace pos
