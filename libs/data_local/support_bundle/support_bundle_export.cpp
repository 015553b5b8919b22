#include <algorithm>
#include <filesystem>
#include <string>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/record_fields.h"
#include "core_domain/text.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_local/support_bundle/support_bundle_files.h"
#include "data_local/support_bundle/support_bundle_redaction.h"
#include "platform/atomic_file.h"
#include "platform/file_digest.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kJsonSuffix = ".json";

std::string normalizedFileName(const std::string& name) {
    std::string trimmed = text::trim(name);
    if (trimmed.empty()) throw StateError("Support bundle file name cannot be empty.");
    if (trimmed.find_first_of("/\\") != std::string::npos) {
        throw StateError("Support bundle file names must not contain path separators.");
    }
    if (!text::endsWith(trimmed, kJsonSuffix)) {
        throw StateError("Support bundle file " + trimmed + " must use a .json suffix.");
    }
    return trimmed;
}

// A later file of the same name replaces the earlier one's value in the earlier one's place.
void addFiles(SqliteLocalStore::SupportBundleFiles& into, const SqliteLocalStore::SupportBundleFiles& files) {
    for (const auto& [name, value] : files) {
        std::string normalized = normalizedFileName(name);
        const auto same = std::find_if(into.begin(), into.end(), [&](const auto& file) { return file.first == normalized; });
        if (same != into.end()) {
            same->second = value;
        } else {
            into.emplace_back(std::move(normalized), value);
        }
    }
}

std::string validatedRelativePath(const std::string& path) {
    std::string trimmed = text::trim(path);
    if (trimmed.empty()) throw StateError("Support bundle manifest contains an empty file path.");
    if (fs::path(trimmed).is_absolute() || trimmed.find_first_of("/\\") != std::string::npos || trimmed == "..") {
        throw StateError("Support bundle manifest contains an unsafe file path: " + trimmed);
    }
    if (!text::endsWith(trimmed, kJsonSuffix)) {
        throw StateError("Support bundle manifest file " + trimmed + " must use a .json suffix.");
    }
    return trimmed;
}

// A missing file reads as an empty map.
JsonMap readBundleJsonMap(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    if (!fs::exists(folder / name, ec)) return JsonMap::object();
    const std::optional<std::string> content = platform::readWholeFile(folder / name);
    JsonMap map = json::parse(content.value_or(""));
    if (!map.is_object()) throw StateError("Support bundle file " + name + " must contain a JSON object.");
    return map;
}

std::optional<std::string> presentText(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::string trimmed = text::trim(*value);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

void appendBoundaryWarning(const std::string& label, const std::optional<std::string>& manifestValue,
                           const std::optional<std::string>& contextValue, const std::optional<std::string>& expected,
                           std::vector<std::string>& warnings) {
    const auto fromManifest = presentText(manifestValue);
    const auto fromContext = presentText(contextValue);
    const auto wanted = presentText(expected);
    if (fromManifest && fromContext && *fromManifest != *fromContext) {
        warnings.push_back("Support bundle " + label + " context does not match its manifest.");
    }
    if (!wanted) return;
    const auto found = fromContext ? fromContext : fromManifest;
    if (!found) {
        warnings.push_back("Support bundle " + label + " is missing required current terminal context.");
    } else if (*found != *wanted) {
        warnings.push_back("Support bundle " + label + " does not match the current terminal context.");
    }
}

std::int64_t listLength(const JsonMap& snapshot, const char* key) {
    const JsonMap* list = fields::findMember(snapshot, key);
    if (!list || list->is_null()) return 0;
    if (!list->is_array()) throw FormatException(std::string("Support bundle snapshot ") + key + " must be a list.");
    return static_cast<std::int64_t>(list->size());
}

template <class T>
JsonMap mapsOf(const std::vector<T>& items) {
    return fields::mapList(items);
}

}  // namespace

JsonMap SqliteLocalStore::exportSnapshot(const std::optional<std::string>& branchId,
                                         const std::optional<std::string>& deviceId,
                                         const std::optional<std::string>& storeId,
                                         const std::optional<std::string>& tenantId) {
    const ScopeFilter scope{.branchId = branchId, .deviceId = deviceId, .storeId = storeId, .tenantId = tenantId};
    JsonMap snapshot = JsonMap::object();
    snapshot["databasePath"] = _databasePath.string();
    const std::optional<StoreProfile> store = getStoreProfile();
    snapshot["store"] = store ? store->toMap() : JsonMap(nullptr);
    snapshot["categories"] = mapsOf(getAllCategories(scope));
    snapshot["products"] = mapsOf(getAllProducts(scope));
    snapshot["customers"] = mapsOf(getAllCustomers(scope));
    snapshot["sales"] = mapsOf(getAllSales(tenantId, storeId, branchId, deviceId));
    snapshot["stockMovements"] = mapsOf(getStockMovements(scope));
    snapshot["purchases"] = mapsOf(getAllPurchases(scope));
    snapshot["syncTasks"] = mapsOf(getAllSyncTasks(scope));
    snapshot["resolvedSyncTasks"] = mapsOf(getResolvedSyncTasks(scope));
    snapshot["syncedSyncTasks"] = mapsOf(getSyncedSyncTasks(scope));
    snapshot["supportBundleIntakeRecords"] =
        mapsOf(getSupportBundleIntakeRecords(std::nullopt, deviceId, storeId, tenantId));
    JsonMap migrations = JsonMap::array();
    for (JsonMap& event : getSchemaMigrationEvents()) migrations.push_back(std::move(event));
    snapshot["schemaMigrationEvents"] = std::move(migrations);
    snapshot["sessions"] = mapsOf(getAllSessions(scope));
    snapshot["cashMovements"] = mapsOf(getCashMovements(scope));
    const std::optional<TerminalProfile> terminal = getTerminalProfile();
    snapshot["terminalProfile"] = terminal ? terminal->toSupportMap() : JsonMap(nullptr);
    snapshot["terminalProvisioningAttempts"] =
        mapsOf(getTerminalProvisioningAttempts(tenantId, storeId, branchId, deviceId));
    snapshot["auditEvents"] = mapsOf(getAuditEvents(tenantId, storeId, branchId, deviceId));
    snapshot["savedAt"] = _clock->nowUtc().toIso8601();
    return support_bundle::redactValue(snapshot);
}

fs::path SqliteLocalStore::exportSupportBundle(const SupportBundleFiles& additionalFiles,
                                               const SupportBundleFileBuilder& builder, const fs::path& destination) {
    try {
        checkpoint();
    } catch (const StateError&) {
        // Another reader kept the log from being copied back; the snapshot reads this connection, which sees
        // every committed change all the same.
    }
    fs::create_directories(destination);
    std::string stamp = _clock->nowUtc().toIso8601();
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    const std::string bundleId = std::string(kSupportBundlePrefix) + stamp;
    const fs::path folder = destination / bundleId;
    fs::create_directories(folder);

    const std::optional<StoreProfile> store = getStoreProfile();
    const std::optional<TerminalProfile> terminal = getTerminalProfile();
    const std::optional<std::string> tenantId = store ? store->tenantId : std::nullopt;
    const std::optional<std::string> storeId = store ? std::optional<std::string>(store->id) : std::nullopt;
    std::optional<std::string> branchId = terminal ? terminal->branchId : std::nullopt;
    if (!branchId && store) branchId = store->branchId;
    std::optional<std::string> deviceId = terminal ? std::optional<std::string>(terminal->deviceId) : std::nullopt;
    if (!deviceId && store) deviceId = store->deviceId;

    const SupportBundleFiles built = builder ? builder(folder) : SupportBundleFiles{};
    SupportBundleFiles files{{"snapshot.json", exportSnapshot(branchId, deviceId, storeId, tenantId)}};
    addFiles(files, additionalFiles);
    addFiles(files, built);
    for (const auto& [name, value] : files) {
        platform::writeFileAtomically(folder / name, json::indented(support_bundle::redactValue(value)));
    }

    SupportBundleManifest manifest{.bundleId = bundleId,
                                   .tenantId = tenantId,
                                   .storeId = storeId,
                                   .branchId = branchId,
                                   .deviceId = deviceId};
    for (const auto& file : files) {
        const fs::path path = folder / file.first;
        manifest.files.push_back({.relativePath = file.first,
                                  .fileSizeBytes = static_cast<std::int64_t>(fs::file_size(path)),
                                  .sha256 = platform::sha256FileHex(path)});
    }
    manifest.generatedAt = _clock->nowUtc();
    platform::writeFileAtomically(folder / std::string(support_bundle::kManifestName), json::indented(manifest.toMap()));
    support_bundle::verify(folder, manifest);
    return folder;
}

namespace support_bundle {

std::optional<SupportBundleManifest> readManifest(const fs::path& bundleFolder) {
    const fs::path path = bundleFolder / std::string(kManifestName);
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::nullopt;
    const JsonMap map = json::parse(platform::readWholeFile(path).value_or(""));
    if (!map.is_object()) throw StateError("Support bundle manifest at " + path.string() + " is invalid.");
    return SupportBundleManifest::fromMap(map);
}

void verify(const fs::path& bundleFolder, const std::optional<SupportBundleManifest>& expectedManifest) {
    std::error_code ec;
    if (!fs::is_directory(bundleFolder, ec)) throw StateError("Support bundle not found at " + bundleFolder.string());
    const std::optional<SupportBundleManifest> manifest =
        expectedManifest ? expectedManifest : readManifest(bundleFolder);
    if (!manifest) throw StateError("Support bundle manifest is missing at " + bundleFolder.string());
    for (const SupportBundleFileManifest& entry : manifest->files) {
        const std::string name = validatedRelativePath(entry.relativePath);
        const fs::path path = bundleFolder / name;
        if (!fs::is_regular_file(fs::symlink_status(path, ec))) {
            throw StateError("Support bundle file is missing: " + name);
        }
        if (static_cast<std::int64_t>(fs::file_size(path)) != entry.fileSizeBytes) {
            throw StateError("Support bundle file size mismatch for " + name + ".");
        }
        if (platform::sha256FileHex(path) != entry.sha256) {
            throw StateError("Support bundle checksum mismatch for " + name + ".");
        }
    }
}

SupportBundleInspection inspect(const fs::path& bundleFolder, const std::optional<std::string>& branchId,
                                const std::optional<std::string>& deviceId, const std::optional<std::string>& storeId,
                                const std::optional<std::string>& tenantId) {
    verify(bundleFolder);
    std::optional<SupportBundleManifest> manifest = readManifest(bundleFolder);
    if (!manifest) throw StateError("Support bundle manifest is missing at " + bundleFolder.string());

    SupportBundleInspection inspection{.manifest = std::move(*manifest)};
    for (const char* required :
         {"snapshot.json", "queue_reconciliation_report.json", "queue_recovery_guidance.json", "support_context.json"}) {
        const bool listed = std::any_of(inspection.manifest.files.begin(), inspection.manifest.files.end(),
                                        [&](const auto& file) { return file.relativePath == required; });
        if (!listed) inspection.requiredFilesMissing.emplace_back(required);
    }
    inspection.supportContext = readBundleJsonMap(bundleFolder, "support_context.json");
    const JsonMap snapshot = readBundleJsonMap(bundleFolder, "snapshot.json");

    const SupportBundleManifest& m = inspection.manifest;
    const JsonMap& context = inspection.supportContext;
    appendBoundaryWarning("tenant", m.tenantId, fields::optionalText(context, "tenantId"), tenantId,
                          inspection.boundaryWarnings);
    appendBoundaryWarning("store", m.storeId, fields::optionalText(context, "storeId"), storeId,
                          inspection.boundaryWarnings);
    appendBoundaryWarning("branch", m.branchId, fields::optionalText(context, "branchId"), branchId,
                          inspection.boundaryWarnings);
    appendBoundaryWarning("device", m.deviceId, fields::optionalText(context, "deviceId"), deviceId,
                          inspection.boundaryWarnings);

    JsonMap summary = JsonMap::object();
    summary["salesCount"] = listLength(snapshot, "sales");
    summary["syncTaskCount"] = listLength(snapshot, "syncTasks");
    summary["resolvedSyncTaskCount"] = listLength(snapshot, "resolvedSyncTasks");
    summary["auditEventCount"] = listLength(snapshot, "auditEvents");
    const JsonMap* savedAt = fields::findMember(snapshot, "savedAt");
    summary["savedAt"] = savedAt ? *savedAt : JsonMap(nullptr);
    inspection.snapshotSummary = std::move(summary);
    return inspection;
}

}  // namespace support_bundle

}  // namespace pos
