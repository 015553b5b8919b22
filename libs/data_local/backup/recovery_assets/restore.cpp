/*
 * Copies the product images and receipts listed in a backup's recovery manifest back into their
 * managed folders. Each entry has its destination path checked for links, is compared with what is
 * already there, then copied to a staging name, hashed and renamed into place. Receipts that clash
 * with other content get a recovered name, while a clashing image stops the restore. The files put
 * in place are recorded as the loop goes, so that a later failure can delete them again before the
 * exception reaches the caller.
 */
#include <string>
#include <vector>

#include "data_local/backup/backup_files.h"
#include "data_local/backup/recovery_assets/desktop_recovery_assets_service.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

using Service = DesktopRecoveryAssetsService;

[[noreturn]] void refuse(const std::string& message) { throw DesktopRecoveryAssetsException(message); }

// Looks at the entry itself, so a dangling link counts as existing; fs::exists on the path would
// follow the link and report nothing there.
fs::file_status statusNoFollow(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec);
}

// Beyond this many numbered receipt names something is badly wrong with the folder.
constexpr int kMaxRecoveredNameSuffix = 10'000;

// The recovered name for a receipt whose name is taken by other content: "_recovered_<12 hex>", then "_2", "_3"
// and so on after the digits until a free name or one already holding this very file; nullopt when it is there.
std::optional<fs::path> freeRecoveredReceiptPath(const fs::path& destination, const RecoveryAssetEntry& entry,
                                                 const std::string& relativeFolder, const fs::path& root) {
    const fs::path first = Service::_conflictSafeReceiptPath(destination, entry.sha256);
    const std::string name = first.filename().string();
    // For "r_recovered_abcdef012345.pdf" this is 1 + 11 + 12 = 24, the index of the dot, so suffix
    // 2 gives "r_recovered_abcdef012345_2.pdf". The 12 must match the digest length used in
    // _conflictSafeReceiptPath.
    const std::size_t digitsEnd = name.find("_recovered_") + std::string("_recovered_").size() + 12;
    for (int suffix = 1; suffix <= kMaxRecoveredNameSuffix; ++suffix) {
        const std::string candidateName =
            suffix == 1 ? name : name.substr(0, digitsEnd) + "_" + std::to_string(suffix) + name.substr(digitsEnd);
        const fs::path candidate = first.parent_path() / candidateName;
        const std::string relative = relativeFolder.empty() ? candidateName : relativeFolder + "/" + candidateName;
        // Every candidate is checked anew, because a link or directory may sit under that name and
        // must be refused before it is hashed.
        Service::_prepareSafeRestoreDestination(candidate, relative, root);
        if (!fs::exists(statusNoFollow(candidate))) return candidate;
        if (Service::_sha256File(candidate) == entry.sha256) return std::nullopt;
    }
    refuse("A recovered receipt file name is not available.");
}

}  // namespace

void Service::_rejectLinkedRestoreRootAncestors(const fs::path& root) {
    fs::path level = fs::absolute(root).lexically_normal();
    // A root written as "/data/img/" has an empty last part. It is dropped because a trailing
    // slash can make the status call follow a link instead of reporting it.
    if (!level.has_filename() && level.has_parent_path() && level != level.root_path()) level = level.parent_path();
    // Walks from the root folder itself up to the filesystem root, whose parent is itself. Levels
    // that do not exist yet are accepted, since they are created later.
    while (true) {
        const fs::file_status status = statusNoFollow(level);
        if (fs::is_symlink(status)) refuse("A recovery restore destination root contains a linked ancestor.");
        if (fs::exists(status) && !fs::is_directory(status)) {
            refuse("A recovery restore destination root contains an invalid ancestor.");
        }
        const fs::path parent = level.parent_path();
        if (parent == level || parent.empty()) break;
        level = parent;
    }
}

// Checks the way to a destination and creates the missing folders on it, but not the file. Call it
// before touching the destination: it throws if the root, a folder below it or the file itself is
// a link or of the wrong kind.
void Service::_prepareSafeRestoreDestination(const fs::path& file, const std::string& relativePath, const fs::path& root) {
    const std::string relative = _validateRelativePath(relativePath);
    _rejectLinkedRestoreRootAncestors(root);
    const fs::file_status rootStatus = statusNoFollow(root);
    if (fs::is_symlink(rootStatus) || (fs::exists(rootStatus) && !fs::is_directory(rootStatus))) {
        refuse("A recovery restore destination root is linked or invalid.");
    }
    if (!fs::exists(rootStatus)) {
        fs::create_directories(root);
        if (!fs::is_directory(statusNoFollow(root))) refuse("A recovery restore destination root could not be created safely.");
    }
    fs::path level = root;
    std::size_t start = 0;
    // Handles just the parts that end in a slash: "2024/05/r.pdf" checks or creates "2024" and
    // "2024/05" and leaves "r.pdf" to the check at the end. Going one level at a time means a
    // folder is verified before anything is made beneath it.
    for (std::size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', start)) {
        level /= relative.substr(start, slash - start);
        start = slash + 1;
        const fs::file_status status = statusNoFollow(level);
        if (fs::is_symlink(status) || (fs::exists(status) && !fs::is_directory(status))) {
            refuse("A recovery restore destination path contains a linked or invalid directory.");
        }
        if (!fs::exists(status)) {
            fs::create_directory(level);
            if (!fs::is_directory(statusNoFollow(level))) {
                refuse("A recovery restore destination directory could not be created safely.");
            }
        }
    }
    const fs::file_status target = statusNoFollow(file);
    if (fs::exists(target) && !fs::is_regular_file(target)) refuse("A recovery restore destination file is linked or invalid.");
}

DesktopRecoveryAssetsRestore Service::restoreForBackup(const fs::path& backupPath, const RecoveryAssetRoots& roots) const {
    DesktopRecoveryAssetsRestore result;
    const std::optional<DesktopRecoveryAssetsSummary> summary = inspectForBackup(backupPath);
    if (!summary) return result;
    const fs::path folder = summary->directoryPath;
    const std::vector<RecoveryAssetEntry> entries = _manifestEntries(_readManifest(folder));
    // The restore is all or nothing for files: if the fifth entry fails, those created for the
    // first four are removed too.
    try {
        for (const RecoveryAssetEntry& entry : entries) {
            const bool isImage = entry.category == kProductImages;
            const fs::path source = folder / entry.category / entry.relativePath;
            const fs::path& root = isImage ? roots.productImages : roots.receipts;
            fs::path destination = root / entry.relativePath;
            _prepareSafeRestoreDestination(destination, entry.relativePath, root);
            if (fs::exists(statusNoFollow(destination))) {
                // Identical content is left alone and not recorded, so it adds nothing to the
                // counts and a rollback will not delete a file that was there before.
                if (_sha256File(destination) == entry.sha256) continue;
                if (isImage) refuse("A managed product image conflicts with the recovery backup.");
                const std::size_t slash = entry.relativePath.rfind('/');
                const std::string relativeFolder = slash == std::string::npos ? "" : entry.relativePath.substr(0, slash);
                const std::optional<fs::path> recovered = freeRecoveredReceiptPath(destination, entry, relativeFolder, root);
                if (!recovered) continue;
                destination = *recovered;
            }
            // Staging sits beside the destination, so the final rename stays within one folder and
            // no half-written file appears under the real name.
            const fs::path staging = fs::path(destination.native() + ".partial_" +
                                              std::to_string(_clock->nowUtc().microsecondsSinceEpoch()));
            // Tested outside the inner try, whose handler deletes the staging path; a file found
            // there belongs to someone else and must survive.
            if (fs::exists(statusNoFollow(staging))) refuse("A recovery restore staging path is already occupied.");
            try {
                fs::copy_file(source, staging);
                // Hashes the copy rather than the source, which also catches damage done while
                // copying.
                if (_sha256File(staging) != entry.sha256) refuse("A recovery asset failed checksum verification.");
                fs::rename(staging, destination);
                // Recorded after the rename, so rollback does not target a destination this run
                // failed to fill.
                result.createdFiles.push_back(destination.string());
            } catch (...) {
                std::error_code ignored;
                // The error_code form cannot replace the exception being rethrown with a
                // filesystem error.
                fs::remove(staging, ignored);
                throw;
            }
            (isImage ? result.restoredProductImages : result.restoredReceiptFiles) += 1;
        }
    } catch (...) {
        result.rollbackCreatedFiles();
        throw;
    }
    return result;
}

}  // namespace pos
