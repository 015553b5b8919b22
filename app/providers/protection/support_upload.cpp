/*
 * Finds a support bundle folder that passes inspection, has one exported when there is none, and
 * uploads it with a case id and a short manifest. The send coroutine drives the rest: it resolves
 * the folder, stops with a status text when something needed is missing, then builds the request
 * and the port, awaits the upload and records an audit event. A folder check that gets as far as
 * inspection leaves its result in _queue, so resolving a path also changes what the queue holds.
 * The context's busy flag keeps runs apart, and the shared _alive flag is read after each
 * suspension, before members are used again.
 */
#include <algorithm>
#include <filesystem>

#include "core_domain/crypto.h"
#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_local/support_bundle/support_bundle_files.h"
#include "data_remote/support_bundle_upload_client.h"
#include "providers/audit_trail.h"
#include "providers/connectivity/connectivity.h"
#include "providers/controller_context.h"
#include "providers/protection/protection.h"
#include "providers/protection/support_bundles.h"

namespace pos {

namespace fs = std::filesystem;

// The cheap checks run first: a blank path, a missing folder or one without the manifest file is
// turned down before inspect() has to read it. Filesystem errors land in ec and count as not
// ready.
bool SupportBundles::_supportBundleDirectoryReady(const std::optional<std::string>& folder) {
    if (!folder || text::isBlank(*folder)) return false;
    std::error_code ec;
    if (!fs::is_directory(*folder, ec) ||
        !fs::exists(fs::path(*folder) / std::string(support_bundle::kManifestName), ec)) {
        return false;
    }
    try {
        SupportBundleInspection inspection = inspect(*folder);
        // Has to be read before the inspection is moved into the queue on the next line.
        const bool ready = inspection.isReadyForHandoff();
        _queue.setLatestSupportBundleInspection(std::move(inspection));
        return ready;
    } catch (const std::exception&) {
        // A bundle that cannot be inspected is just not ready, so callers go on to their next
        // candidate.
        return false;
    }
}

// Returns the most recently modified bundle that passes inspection, so a damaged newest folder
// gives way to an older good one. Bundles older than the chosen one are not inspected.
std::optional<std::string> SupportBundles::_latestSupportBundlePathFromDisk() {
    const fs::path root = supportExportDirectory();
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return std::nullopt;
    std::vector<std::pair<fs::file_time_type, fs::path>> bundles;
    // Built with ec, the iterator starts at its end when the folder cannot be opened, and the loop
    // body never runs.
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        // is_directory follows links, so a linked folder needs the separate symlink test to be
        // left out.
        if (!entry.is_directory(ec) || entry.is_symlink(ec)) continue;
        if (!fs::exists(entry.path() / std::string(support_bundle::kManifestName), ec)) continue;
        bundles.emplace_back(fs::last_write_time(entry.path(), ec), entry.path());
    }
    std::sort(bundles.begin(), bundles.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& bundle : bundles) {
        if (_supportBundleDirectoryReady(bundle.second.string())) return bundle.second.string();
    }
    return std::nullopt;
}

// Candidates go from the most specific to the broadest: the path remembered here, the queue's
// intake, the stored intake record of this device, store and tenant, then the disk. All four are
// gathered before the first is tried, so the inspection left in _queue on success is that of the
// folder returned, not one from the disk scan.
std::optional<std::string> SupportBundles::_resolveLatestSupportBundlePathForUpload() {
    const SyncContext& scope = _context.syncContext;
    std::vector<std::optional<std::string>> candidates;
    candidates.push_back(_lastSupportBundlePath);
    const auto& intake = _queue.latestSupportBundleIntake();
    candidates.push_back(intake ? std::optional<std::string>(intake->bundlePath) : std::nullopt);
    const auto stored =
        _context.repository->getLatestSupportBundleIntakeRecord(scope.deviceId, scope.storeId, scope.tenantId);
    candidates.push_back(stored ? std::optional<std::string>(stored->bundlePath) : std::nullopt);
    candidates.push_back(_latestSupportBundlePathFromDisk());
    for (const auto& candidate : candidates) {
        if (_supportBundleDirectoryReady(candidate)) {
            _rememberLatestSupportBundle(*candidate);
            return candidate;
        }
    }
    // The remembered path was the first candidate and failed, so it is forgotten.
    _lastSupportBundlePath.reset();
    return std::nullopt;
}

// Keeps the digits of the UTC time and cuts them to 14, year to second, then adds 12 hex
// characters of the scope's hash. A time written 2024-03-05T14:07:09.123Z gives
// case_20240305140709_ and the hash part. Two calls within one second on the same till therefore
// give the same id.
std::string SupportBundles::_supportCaseIdForUpload() const {
    std::string digits;
    for (const char c : _context.clock.nowUtc().toIso8601()) {
        if (c >= '0' && c <= '9') digits.push_back(c);
    }
    const SyncContext& scope = _context.syncContext;
    // The separators keep neighbouring ids apart: "ab" and "c" hash differently from "a" and "bc".
    const std::string hash =
        crypto::sha256Hex(scope.tenantId + "|" + scope.storeId + "|" + scope.branchId + "|" + scope.deviceId);
    return "case_" + digits.substr(0, 14) + "_" + hash.substr(0, 12);
}

JsonMap SupportBundles::_supportUploadManifest(const std::string& folder) {
    JsonMap manifest = JsonMap::object();
    try {
        SupportBundleInspection inspection = inspect(folder);
        const SupportBundleManifest& m = inspection.manifest;
        const JsonMap bundle = m.toMap();
        manifest["bundleId"] = m.bundleId;
        manifest["generatedAt"] = bundle["generatedAt"];
        manifest["tenantId"] = bundle["tenantId"];
        manifest["storeId"] = bundle["storeId"];
        manifest["branchId"] = bundle["branchId"];
        manifest["deviceId"] = bundle["deviceId"];
        manifest["fileCount"] = static_cast<std::int64_t>(m.files.size());
        manifest["requiredFilesMissing"] = inspection.requiredFilesMissing;
        manifest["boundaryWarnings"] = inspection.boundaryWarnings;
        manifest["snapshotSummary"] = inspection.snapshotSummary;
        // Comes last because m refers into inspection, and the move would empty what it points at.
        _queue.setLatestSupportBundleInspection(std::move(inspection));
    } catch (const std::exception&) {
        const SyncContext& scope = _context.syncContext;
        // Starts again from an empty object, so that keys filled in before the exception do not
        // mix with the fallback ones.
        manifest = JsonMap::object();
        manifest["tenantId"] = scope.tenantId;
        manifest["storeId"] = scope.storeId;
        manifest["branchId"] = scope.branchId;
        manifest["deviceId"] = scope.deviceId;
        manifest["bundlePath"] = folder;
        manifest["inspection"] = "not_available";
    }
    return manifest;
}

std::unique_ptr<SupportBundleUploadPort> SupportBundles::_activeSupportBundleUploadPort() const {
    const AppConfig& config = _context.config;
    HttpSupportBundleUploadPort::Settings settings{.uploadUri = config.supportBundleUploadUri(),
                                                   .accessToken = text::trim(config.supportUploadToken),
                                                   .apiBaseUri = config.backendBaseUri()};
    // The cloud bearer goes only to the cloud API's own origin: the client checks that before sending it.
    if (settings.accessToken.empty() && !config.supportUploadUsesServiceToken()) {
        // Used only when no upload token is set and the config does not ask for a service token.
        settings.deviceSyncToken = _connectivity.runtimeSyncAccessToken();
    }
    if (!text::isBlank(config.authEmail) && !config.authPassword.empty()) {
        // The email is trimmed but the password goes as entered, since spaces can be part of it.
        settings.credentials = RemoteAuthCredentials{.tenantId = _context.syncContext.tenantId,
                                                     .email = text::trim(config.authEmail),
                                                     .password = config.authPassword,
                                                     .deviceId = _context.syncContext.deviceId};
    }
    return std::make_unique<HttpSupportBundleUploadPort>(std::move(settings));
}

QCoro::Task<void> SupportBundles::sendSupportBundleToSupport() {
    if (_context.isBusy()) co_return;
    // This copy lives in the coroutine frame, so the flag can still be read once the object itself
    // is gone.
    const std::shared_ptr<bool> alive = _alive;
    _context.setBusy(true);
    _context.notify();
    try {
        _requireSupportExportPermission();
        std::optional<std::string> folder = _resolveLatestSupportBundlePathForUpload();
        if (!folder) {
            // Busy is released for the length of the export and claimed again afterwards.
            _context.setBusy(false);
            _context.notify();
            QCoro::Task<void> automaticExport = exportSupportBundle();
            co_await std::move(automaticExport);
            if (!*alive) co_return;
            // Another action took the flag in the meantime; it is that action's to clear, so this
            // one leaves without touching it.
            if (_context.isBusy()) co_return;
            _context.setBusy(true);
            _context.notify();
            // The exported folder has to pass the same readiness check as any other candidate.
            folder = _resolveLatestSupportBundlePathForUpload();
        }
        const AppConfig& config = _context.config;
        if (!folder) {
            _context.setStatus(std::string(kNoBundle));
        } else if (config.supportUploadUsesServiceToken() && text::isBlank(config.supportUploadToken)) {
            _context.setStatus(std::string(kServiceTokenMissing));
        } else if (!config.hasSupportUploadCredentials() &&
                   text::isBlankOrNull(_context.terminalProfile.deviceSyncToken)) {
            _context.setStatus(std::string(kUploadNotConfigured));
        } else {
            // The request takes its scope ids from BackupAccess, while the case id and the
            // fallback manifest use those of the sync context.
            BackupAccess& access = _protection.access();
            SupportBundleUploadRequest request{.tenantId = access._backupCloudTenantId(),
                                               .storeId = access._backupCloudStoreId(),
                                               .branchId = access._backupCloudBranchId(),
                                               .deviceId = access._backupCloudDeviceId(),
                                               .bundlePath = *folder,
                                               .supportCaseId = _supportCaseIdForUpload(),
                                               .notifyEmail = text::trim(config.supportNotifyEmail),
                                               .note = std::string(kUploadNote),
                                               .manifest = _supportUploadManifest(*folder)};
            // Held in the coroutine frame so that the port outlives the upload running on it.
            const std::unique_ptr<SupportBundleUploadPort> port = _activeSupportBundleUploadPort();
            QCoro::Task<SupportBundleUploadResult> upload = port->uploadSupportBundle(std::move(request));
            const SupportBundleUploadResult result = co_await std::move(upload);
            if (!*alive) co_return;
            JsonMap details = JsonMap::object();
            details["supportCaseId"] = result.supportCaseId;
            details["storageKey"] = result.storageKey;
            details["checksumSha256"] = result.checksumSha256;
            details["sizeBytes"] = result.sizeBytes;
            details["emailQueued"] = result.emailQueued;
            _context.audit().record({.eventType = "support_bundle.uploaded",
                                     .entityType = "supportBundle",
                                     .entityId = result.supportBundleId,
                                     .details = details});
            _context.setStatus(std::string("Support bundle uploaded to secure support storage.") +
                               (result.emailQueued ? " Support email queued." : "") + " Case " +
                               result.supportCaseId + ".");
        }
    } catch (const std::exception& error) {
        // The exception may come out of an await during which the object was destroyed.
        if (!*alive) co_return;
        _context.setStatus(BackupAccess::_safeBackupActionFailure(error, std::string(kUploadFallback)));
    }
    // Reached after an upload, a status-only branch and a caught error alike, so busy does not
    // stay set.
    _context.setBusy(false);
    _context.notify();
}

}  // namespace pos
