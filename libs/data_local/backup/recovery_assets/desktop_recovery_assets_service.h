#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// Every refusal about a recovery folder; the message is shown to the user unchanged.
class DesktopRecoveryAssetsException : public std::runtime_error {
public:
    explicit DesktopRecoveryAssetsException(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// The live folders whose files a recovery folder carries.
struct RecoveryAssetRoots {
    // The data folder's "product_images".
    std::filesystem::path productImages{};
    // The receipt archive folder.
    std::filesystem::path receipts{};
};

struct DesktopRecoveryAssetsSummary {
    std::string directoryPath{};
    int productImageCount = 0;
    int receiptFileCount = 0;
};

struct DesktopRecoveryAssetsRestore {
    int restoredProductImages = 0;
    int restoredReceiptFiles = 0;
    // Destination paths the restore created, in creation order.
    std::vector<std::string> createdFiles{};

    // Deletes the created files, last first; a file-system error on one file is ignored and the next is tried.
    void rollbackCreatedFiles() const;
};

// One listed file of a recovery folder.
struct RecoveryAssetEntry {
    std::string category{};
    std::string relativePath{};
    std::string sha256{};
    std::int64_t sizeBytes = 0;
};

// The companion folder "<backup>.recovery" of a database backup: copies of the product photos and receipt files
// with a manifest binding them to that one backup file. Creation goes through a staging folder and replaces an
// older folder only once the new one inspected clean; restoring never replaces a file that is already there.
// Paths are compared exactly: two files whose names differ only in letter case are two files. Links are never
// followed. Stateless apart from the clock of its staging names; synchronous file work.
class DesktopRecoveryAssetsService {
public:
    static constexpr std::int64_t kMaxFiles = 25'000;
    static constexpr std::int64_t kMaxFileBytes = 268'435'456;
    static constexpr std::int64_t kMaxTotalBytes = 4'294'967'296;
    static constexpr std::int64_t kMaxManifestBytes = 8'388'608;
    static constexpr const char* kManifestName = "recovery_manifest.json";
    static constexpr const char* kProductImages = "product_images";
    static constexpr const char* kReceiptArchive = "receipt_archive";

    explicit DesktopRecoveryAssetsService(const Clock& clock = SystemClock::instance()) : _clock(&clock) {}

    DesktopRecoveryAssetsSummary createForBackup(const std::filesystem::path& backupPath,
                                                 const RecoveryAssetRoots& roots) const;
    // Nullopt when the backup has no recovery folder.
    std::optional<DesktopRecoveryAssetsSummary> inspectForBackup(const std::filesystem::path& backupPath) const;
    // On failure deletes the files it created, then passes the failure on.
    DesktopRecoveryAssetsRestore restoreForBackup(const std::filesystem::path& backupPath,
                                                  const RecoveryAssetRoots& roots) const;

    // --- Building blocks (public for their tests) ----------------------------------------------------------------
    DesktopRecoveryAssetsSummary _inspectDirectory(const std::filesystem::path& backupPath,
                                                   const std::filesystem::path& folder) const;
    static JsonMap _readManifest(const std::filesystem::path& folder);
    static std::vector<RecoveryAssetEntry> _manifestEntries(const JsonMap& manifest);
    static void _verifyOnlyManifestedFiles(const std::vector<RecoveryAssetEntry>& entries,
                                           const std::filesystem::path& folder);
    // The file's path below the root, validated; refused when the file is not below the root.
    static std::string _safeRelativePath(const std::filesystem::path& root, const std::filesystem::path& file);
    // Trimmed, backslashes as "/", refused when absolute, empty in a segment, "." or "..", a drive, a control
    // character, a trailing dot or space, or a reserved device name.
    static std::string _validateRelativePath(const std::string& path);
    static std::string _sha256File(const std::filesystem::path& file);
    static void _prepareSafeRestoreDestination(const std::filesystem::path& file, const std::string& relativePath,
                                               const std::filesystem::path& root);
    static void _rejectLinkedRestoreRootAncestors(const std::filesystem::path& root);
    // "<stem>_recovered_<first 12 checksum digits><extension>" in the same folder.
    static std::filesystem::path _conflictSafeReceiptPath(const std::filesystem::path& file, const std::string& sha256);

private:
    const Clock* _clock;
};

}  // namespace pos
