/*
 * Builds the list of backups that can be restored for the active shop. A refresh gathers the
 * folders to search, takes the newest database files from each, checks and previews every file not
 * already seen, then adds the online snapshots when the till has access to them. Backups of
 * another shop and damaged files are counted, not listed, and the counts end in the status
 * message. The refresh holds the controller's busy flag throughout and may be suspended during the
 * online listing, after which the alive flag has to be tested before any member is used.
 */
#include "providers/protection/restore_options.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "core_domain/text.h"
#include "data_local/backup/backup_files.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_remote/cloud_backup_client.h"
#include "platform/path_join.h"
#include "platform/removable_volumes.h"
#include "providers/controller_context.h"
#include "providers/protection/protection.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

// Equal times fall back to the path, so the order, and with it which files survive the cap, does
// not depend on how the directory happens to be walked.
bool newerFirst(const RestoreOptions::DiscoveredFile& a, const RestoreOptions::DiscoveredFile& b) {
    if (a.modifiedAt != b.modifiedAt) return a.modifiedAt > b.modifiedAt;
    return a.file.native() < b.file.native();
}

// An existence test that tells a plain absence from a drive that cannot answer (which fails the refresh).
bool folderExists(const fs::path& folder) {
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
        throw fs::filesystem_error("cannot test the backup folder", folder, ec);
    }
    return !ec && fs::is_directory(status);
}

}  // namespace

std::vector<RestoreOptions::SearchRoot> RestoreOptions::_localBackupSearchRoots() const {
    std::vector<SearchRoot> roots;
    std::set<std::string> seen;
    const auto add = [&](const std::string& label, const std::string& path) {
        const std::string trimmed = text::trim(path);
        if (trimmed.empty()) return;
        std::string normalized = backup_files::forwardSlashes(trimmed);
        while (!normalized.empty() && normalized.back() == '/') normalized.pop_back();
        // The normalized form serves only for comparison; the root keeps the trimmed path as it
        // was given. "D:/Backups/" and "d:/backups" share one key, so the second is dropped and
        // the label added first stands. A path made only of slashes becomes empty and is skipped.
        if (normalized.empty() || !seen.insert(text::asciiLower(normalized)).second) return;
        roots.push_back({label, trimmed});
    };
    add("Local", _context.config.resolvedBackupDirectory());
    add("Documents", _context.config.documentsBackupDirectory());
    // The last run reports the path of the backup itself, so its parent is the folder to search.
    if (const auto& last = _protection.lastOperationalBackup(); last && last->removable.backupPath &&
                                                                 !text::isBlank(*last->removable.backupPath)) {
        add("USB", fs::path(*last->removable.backupPath).parent_path().string());
    }
    // An unset variable becomes an empty string, which `add` drops.
    add("USB", _protection.backupService().readVariable(StartupBackupService::kRemovableRootVariable).value_or(""));
    for (const std::string& folder : _detectedRemovableBackupRoots()) add("USB", folder);
    return roots;
}

std::vector<std::string> RestoreOptions::_detectedRemovableBackupRoots() const {
    std::vector<std::string> folders;
    for (const std::string& root : platform::removableVolumeRoots(_protection.backupService().volumeProbe(), false)) {
        for (std::string_view suffix : kRemovableSuffixes) {
            const std::string folder = platform::joinPath(root, suffix, false);
            // A drive that cannot answer throws out of here and through the search roots up to the
            // refresh, which then ends as failed instead of quietly listing less.
            if (folderExists(folder)) folders.push_back(folder);
        }
    }
    return folders;
}

std::vector<RestoreOptions::DiscoveredFile> RestoreOptions::_discoverLocalBackupFiles(const std::string& folder) const {
    std::vector<DiscoveredFile> found;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return found;
    // The database in use may lie inside a searched folder; its path is kept here so that it is
    // not offered as a backup of itself.
    const std::string live = backup_files::comparablePath(_context.store ? _context.store->databasePath() : fs::path());
    try {
        for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
            // symlink_status does not follow links, so a link to a database file is passed over,
            // as folders are.
            if (it->symlink_status().type() != fs::file_type::regular) continue;
            const std::string path = it->path().string();
            const std::string lower = text::asciiLower(path);
            // The markers are looked for in the whole path, so a folder with ".partial_" or
            // ".rollback_" in its name hides the files under it as well.
            if (!text::endsWith(lower, ".db") || lower.find(".partial_") != std::string::npos ||
                lower.find(".rollback_") != std::string::npos || backup_files::comparablePath(it->path()) == live) {
                continue;
            }
            DiscoveredFile file{it->path(), backup_files::modifiedTimeOrEpoch(it->path())};
            // `found` stays sorted and never outgrows the cap between rounds. If the cap were 3
            // and times 9, 7, 5 were held, a file of time 4 would be skipped, while one of time 8
            // would go in second and push out 5.
            const auto at = std::lower_bound(found.begin(), found.end(), file, newerFirst);
            if (found.size() == kMaxFilesPerRoot && at == found.end()) continue;
            found.insert(at, std::move(file));
            if (found.size() > kMaxFilesPerRoot) found.pop_back();
        }
    } catch (const fs::filesystem_error&) {
        // An error partway through discards what this folder gave so far; the refresh carries on
        // with the next root.
        return {};
    }
    return found;
}

QCoro::Task<void> RestoreOptions::refreshBackupRestoreOptions() {
    if (_context.isBusy()) co_return;
    // This copy lives in the coroutine's own frame, so it can still be read after the controller
    // and this object are gone.
    const std::shared_ptr<bool> alive = _protection.aliveFlag();
    _context.setBusy(true);
    _context.notify();
    try {
        BackupAccess& access = _protection.access();
        // Stands inside the try so that a refusal thrown here ends in the status message and the
        // busy flag is still released.
        access._requireBackupRecoveryAccess("Backup restore listing");
        std::vector<BackupSnapshotCandidate> candidates;
        int foreign = 0, damaged = 0;
        bool onlineListingFailed = false;
        std::set<std::string> seen;
        const DesktopRecoveryAssetsService recoveryAssets(_context.clock);
        for (const SearchRoot& root : _localBackupSearchRoots()) {
            for (const DiscoveredFile& found : _discoverLocalBackupFiles(root.path)) {
                const fs::path path = fs::absolute(found.file);
                // Search roots can overlap, for instance when one folder lies inside another. A
                // file met twice is listed once, under the label of the root searched first.
                if (!seen.insert(backup_files::comparablePath(path)).second) continue;
                // Each file has its own try, so one unreadable backup adds to `damaged` and the
                // search goes on. The check comes before the shop comparison: a damaged file of
                // another shop therefore counts as damaged, not foreign.
                try {
                    SqliteLocalStore::verifyBackupIntegrity(found.file, std::nullopt, false);
                    const BackupRestorePreview preview = SqliteLocalStore::inspectBackupForRestore(found.file);
                    std::optional<DesktopRecoveryAssetsSummary> recovery;
                    const fs::path recoveryFolder = backup_files::recoveryFolderFor(found.file);
                    std::error_code ec;
                    if (fs::is_directory(recoveryFolder, ec)) {
                        recovery = recoveryAssets._inspectDirectory(found.file, recoveryFolder);
                    }
                    if (!access._backupScopeMatchesActiveShop(preview.tenantId, preview.storeId, preview.branchId)) {
                        ++foreign;
                        continue;
                    }
                    // The image and receipt counts go into this copy of the manifest, not into the
                    // backup. A backup without a manifest starts from an empty object, so the
                    // counts still have a place.
                    JsonMap manifest = preview.manifest ? preview.manifest->toMap() : JsonMap::object();
                    if (recovery) {
                        manifest["recoveryProductImageCount"] = recovery->productImageCount;
                        manifest["recoveryReceiptFileCount"] = recovery->receiptFileCount;
                    }
                    candidates.push_back(BackupSnapshotCandidate::local(
                        found.file.string(), root.label, preview, manifest, found.modifiedAt,
                        static_cast<std::int64_t>(fs::file_size(found.file))));
                } catch (const std::exception&) {
                    ++damaged;
                }
            }
        }
        if (access._hasCloudBackupDeviceAccess() && _port != nullptr) {
            // An offline till still restores from its own disk: a failed listing only adds a note.
            try {
                CloudBackupSnapshotListRequest request{.tenantId = access._backupCloudTenantId(),
                                                       .storeId = access._backupCloudStoreId(),
                                                       .branchId = access._backupCloudBranchId(),
                                                       .deviceId = access._backupCloudDeviceId(),
                                                       .deviceAccessToken = access._requireCloudBackupDeviceToken()};
                const std::vector<CloudBackupSnapshotListItem> listed =
                    co_await _port->listBackupSnapshots(std::move(request));
                // The controller may have been destroyed while the listing was awaited. Leaving at
                // once, without clearing the busy flag, is right then because `_context` may no
                // longer be touched; the catch below makes the same test for a listing that
                // failed.
                if (!*alive) co_return;
                for (const CloudBackupSnapshotListItem& item : listed) {
                    BackupSnapshotCandidate candidate = BackupSnapshotCandidate::cloud(item);
                    if (access._backupScopeMatchesResolvedCloud(candidate.tenantId, candidate.storeId,
                                                                candidate.branchId)) {
                        candidates.push_back(std::move(candidate));
                    } else {
                        ++foreign;
                    }
                }
            } catch (const std::exception&) {
                if (!*alive) co_return;
                onlineListingFailed = true;
            }
        }
        // Newest export first, across local and online backups alike. std::sort does not keep the
        // order of equal elements, so source and id settle ties and the list looks the same after
        // each refresh.
        std::sort(candidates.begin(), candidates.end(),
                  [](const BackupSnapshotCandidate& a, const BackupSnapshotCandidate& b) {
                      if (a.exportedAt != b.exportedAt) return a.exportedAt > b.exportedAt;
                      if (a.source != b.source) return a.source < b.source;
                      return a.id < b.id;
                  });
        // The previous list stays in place until the new one is complete.
        _candidates = std::move(candidates);
        // Each note starts with a space so that it can follow the sentence before it, and no notes
        // leave the message unchanged.
        std::string notes;
        if (foreign > 0) notes += " Ignored " + std::to_string(foreign) + " backup(s) belonging to another shop.";
        if (damaged > 0) notes += " Ignored " + std::to_string(damaged) + " incomplete or damaged backup file(s).";
        if (onlineListingFailed) notes += " Online backups could not be listed.";
        _context.setStatus(_candidates.empty()
                               ? "No verified backups for this shop were found." + notes
                               : "Found " + std::to_string(_candidates.size()) +
                                     " verified backup option(s) for this shop." + notes +
                                     " Select one to preview, merge, or fully restore.");
    } catch (const std::exception& error) {
        if (!*alive) co_return;
        // A failed refresh leaves no earlier candidates behind to be chosen.
        _candidates.clear();
        _context.setStatus(BackupAccess::_safeBackupActionFailure(error, std::string(kRefreshFallback)));
    }
    // Reached after success and after a handled failure. The early returns bypass it on purpose:
    // at the top the flag belongs to another command, and later the controller is gone.
    _context.setBusy(false);
    _context.notify();
}

}  // namespace pos
