#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core_domain/json.h"
#include "providers/protection/protection_queue.h"

namespace pos {

class Connectivity;
class ControllerContext;
class Protection;
class SupportBundleUploadPort;

// Support bundles of this register: exporting one, inspecting and recording it for hand-off, re-checking the
// recorded ones at start-up, and sending the latest usable one to the maker's support storage. Commands never
// throw: they end in the status message.
class SupportBundles {
public:
    static constexpr std::string_view kExportFallback = "Support bundle was not exported. Check the destination and retry.";
    static constexpr std::string_view kUploadFallback =
        "Support upload failed. The local bundle is still saved; check online support setup and retry.";
    static constexpr std::string_view kUploadNote = "Uploaded from desktop Recovery tools after explicit manager action.";
    static constexpr std::string_view kNoBundle = "Support bundle was not created. Export a support bundle first.";
    static constexpr std::string_view kServiceTokenMissing =
        "Support upload service endpoint is configured, but TOLSA_POS_SUPPORT_UPLOAD_TOKEN is missing. Add the VPS "
        "support upload token or use authenticated upload settings.";
    static constexpr std::string_view kUploadNotConfigured =
        "Support upload is not configured. Add TOLSA_POS_SUPPORT_UPLOAD_URL plus TOLSA_POS_SUPPORT_UPLOAD_TOKEN, or "
        "sign in/link the terminal so it has online support upload access.";
    static constexpr std::string_view kRefusal = "Support export requires Backup permission";

    SupportBundles(ControllerContext& context, Protection& protection, Connectivity& connectivity);
    ~SupportBundles();
    SupportBundles(const SupportBundles&) = delete;
    SupportBundles& operator=(const SupportBundles&) = delete;

    ProtectionQueue& queue() { return _queue; }
    const ProtectionQueue& queue() const { return _queue; }

    // A bundle into the folder, or into supportExportDirectory without one.
    QCoro::Task<void> exportSupportBundle(std::optional<std::string> destination = std::nullopt);
    // The latest ready bundle (exported first when there is none) to the support upload endpoint.
    QCoro::Task<void> sendSupportBundleToSupport();

    // During a support session, or a manager-level operator holding the Backup permission.
    bool canExportSupportBundles() const;
    bool isSupportSessionActive() const;
    std::string supportExportDirectory() const;
    const std::optional<std::string>& lastSupportBundlePath() const { return _lastSupportBundlePath; }
    // The intake records of the active tenant, store and device, newest first.
    std::vector<SupportBundleIntakeRecord> supportBundleIntakeRecords() const;

    // Start-up: the recorded bundles of this scope re-inspected, the others and the unreadable ones deleted.
    void _restoreLastSupportBundleIntake();
    void _rememberLatestSupportBundle(const std::string& folder);
    SupportBundleIntakeRecord _buildSupportBundleIntakeRecord(const SupportBundleInspection& inspection,
                                                              const std::string& folder,
                                                              const QueueSupportIntakePacket& packet,
                                                              const std::optional<std::string>& recordId = {}) const;
    void _requireSupportExportPermission();

    // Upload (support_upload.cpp).
    std::optional<std::string> _resolveLatestSupportBundlePathForUpload();
    bool _supportBundleDirectoryReady(const std::optional<std::string>& folder);
    std::optional<std::string> _latestSupportBundlePathFromDisk();
    std::string _supportCaseIdForUpload() const;
    JsonMap _supportUploadManifest(const std::string& folder);
    std::unique_ptr<SupportBundleUploadPort> _activeSupportBundleUploadPort() const;

private:
    SupportBundleInspection inspect(const std::string& folder) const;
    QCoro::Task<bool> exportInto(std::optional<std::string> destination);

    ControllerContext& _context;
    Protection& _protection;
    Connectivity& _connectivity;
    ProtectionQueue _queue;
    std::optional<std::string> _lastSupportBundlePath{};
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace pos
