#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

struct BackupRestorePreview;
struct CloudBackupSnapshotListItem;

// One restore option: a verified local backup file of this shop, or one of the shop's online snapshots.
struct BackupSnapshotCandidate {
    static constexpr std::string_view kCloudSource = "Online/VPS";

    // The file path, or the snapshot id.
    std::string id{};
    // "Local", "Documents", "USB" or "Online/VPS".
    std::string source{};
    bool isCloud = false;
    DateTime exportedAt{};
    std::optional<std::string> path{};
    JsonMap manifest = JsonMap::object();
    std::vector<std::pair<std::string, std::int64_t>> tableCounts{};
    std::optional<std::string> sha256{};
    std::int64_t fileSizeBytes = 0;
    std::optional<std::string> tenantId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> branchId{};

    // `manifest` is the map the refresh built (the sidecar's map with the recovery counts); the file's time and
    // length stand in for what the manifest lacks.
    static BackupSnapshotCandidate local(const std::string& path, const std::string& source,
                                         const BackupRestorePreview& preview, const JsonMap& manifest,
                                         const DateTime& modifiedAt, std::int64_t fileLength);
    static BackupSnapshotCandidate cloud(const CloudBackupSnapshotListItem& item);

    // An online snapshot is checked against its listed checksum when downloaded; a local file only when its
    // sidecar gave one.
    bool hasChecksum() const { return isCloud || (sha256 && !sha256->empty()); }
    std::string title() const;
    // Source, local time, counts, size and short checksum in one line.
    std::string subtitle() const;

    // The first 16 characters followed by "…" when longer.
    static std::string shortForm(const std::string& text);
    // "1023 B", "1.0 KB", "1.0 MB".
    static std::string sizeText(std::int64_t bytes);
};

}  // namespace pos
