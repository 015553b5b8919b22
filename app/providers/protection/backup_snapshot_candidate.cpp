/*
 * Builds one candidate shape from either a local backup file or an online listing, and words it
 * for display. Both builders store the time in UTC and the ids as optional text; a local candidate
 * uses its path as its id, while an online one has no path. The display methods turn the time into
 * local time and prefer the manifest's counts to the counted tables.
 */
#include "providers/protection/backup_snapshot_candidate.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "core_domain/json_text.h"
#include "data_local/backup/backup_files.h"
#include "data_local/backup/backup_restore_preview.h"
#include "providers/protection/backup_access.h"
#include "data_remote/cloud_backup_client.h"

namespace pos {

namespace {

// A missing or unreadable time gives none, so the local builder can use the file's modification
// time and still offer the backup.
std::optional<DateTime> manifestTime(const JsonMap& manifest) {
    const auto text = backupManifestText(manifest, "exportedAt");
    if (!text) return std::nullopt;
    try {
        return DateTime::parse(*text).toUtc();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string fileNameOf(const std::string& path) {
    const std::string slashed = backup_files::forwardSlashes(path);
    // Without a slash the search gives npos, and adding 1 wraps it to 0, so the whole text is
    // kept: b/a.db and a.db both give a.db.
    return slashed.substr(slashed.find_last_of('/') + 1);
}

std::string twoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

}  // namespace

BackupSnapshotCandidate BackupSnapshotCandidate::local(const std::string& path, const std::string& source,
                                                       const BackupRestorePreview& preview, const JsonMap& manifest,
                                                       const DateTime& modifiedAt, std::int64_t fileLength) {
    BackupSnapshotCandidate candidate{.id = path, .source = source, .isCloud = false, .path = path, .manifest = manifest};
    candidate.exportedAt = manifestTime(manifest).value_or(modifiedAt.toUtc());
    candidate.tableCounts = preview.tableCounts;
    candidate.sha256 = backupManifestText(manifest, "sha256");
    const auto size = manifest.find("fileSizeBytes");
    // A size that is missing or not a number falls back to the measured file length.
    candidate.fileSizeBytes =
        size != manifest.end() && size->is_number() ? static_cast<std::int64_t>(size->get<double>()) : fileLength;
    // Ids read from the database win; the manifest only fills those that are absent. An empty id
    // from the preview counts as present.
    candidate.tenantId = preview.tenantId ? preview.tenantId : backupManifestText(manifest, "tenantId");
    candidate.storeId = preview.storeId ? preview.storeId : backupManifestText(manifest, "storeId");
    candidate.branchId = preview.branchId ? preview.branchId : backupManifestText(manifest, "branchId");
    return candidate;
}

BackupSnapshotCandidate BackupSnapshotCandidate::cloud(const CloudBackupSnapshotListItem& item) {
    // An unusable manifest becomes an empty object, so the scope ids come out as none. Table
    // counts are not set here, so subtitle shows 0 for a count the manifest lacks.
    const JsonMap manifest = item.manifest.is_object() ? item.manifest : JsonMap::object();
    return {.id = item.backupSnapshotId,
            .source = std::string(kCloudSource),
            .isCloud = true,
            .exportedAt = item.exportedAt.toUtc(),
            .path = std::nullopt,
            .manifest = manifest,
            .sha256 = item.checksumSha256,
            .fileSizeBytes = item.sizeBytes,
            .tenantId = backupManifestText(manifest, "tenantId"),
            .storeId = backupManifestText(manifest, "storeId"),
            .branchId = backupManifestText(manifest, "branchId")};
}

// Counts bytes: a text of 16 stays whole, and a 64-digit checksum shows its first 16 and an
// ellipsis.
std::string BackupSnapshotCandidate::shortForm(const std::string& text) {
    return text.size() > 16 ? text.substr(0, 16) + "\u2026" : text;
}

// Units step at 1,024: 1,023 gives "1023 B" and 1,536 gives "1.5 KB". Rounding comes after the
// unit is chosen, so 1,048,575 gives "1024.0 KB".
std::string BackupSnapshotCandidate::sizeText(std::int64_t bytes) {
    char text[48];
    if (bytes >= 1'048'576) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1'048'576.0);
    } else if (bytes < 1'024) {
        std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    } else {
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1'024.0);
    }
    return text;
}

std::string BackupSnapshotCandidate::title() const {
    if (isCloud) return "Online backup " + shortForm(id);
    return source + " backup " + fileNameOf(path.value_or(id));
}

std::string BackupSnapshotCandidate::subtitle() const {
    // Looks in the manifest, then in the table counts, and gives 0 when neither knows the number.
    const auto count = [this](const char* key, const char* table) -> std::int64_t {
        const auto member = manifest.find(key);
        if (member != manifest.end() && member->is_number()) return static_cast<std::int64_t>(member->get<double>());
        for (const auto& [name, rows] : tableCounts) {
            if (name == table) return rows;
        }
        return 0;
    };
    const DateTime::Fields at = exportedAt.toLocal().fields();
    std::string line = source + " \u2022 " + std::to_string(at.year) + "-" + twoDigits(at.month) + "-" +
                       twoDigits(at.day) + " " + twoDigits(at.hour) + ":" + twoDigits(at.minute) + " \u2022 ";
    line += std::to_string(count("saleCount", "sales")) + " sale(s) \u2022 " +
            std::to_string(count("productCount", "products")) + " product(s) \u2022 " +
            std::to_string(count("customerCount", "customers")) + " customer(s) \u2022 " +
            std::to_string(count("syncTaskCount", "sync_tasks")) + " sync item(s)";
    line += " \u2022 " + sizeText(fileSizeBytes);
    // An absent and an empty checksum both leave this part out.
    if (sha256 && !sha256->empty()) line += " \u2022 SHA " + shortForm(*sha256);
    return line;
}

}  // namespace pos
