#include "providers/connectivity/connectivity.h"

#include <QTimer>

#include "core_domain/services/user_facing_status_labels.h"
#include "core_domain/text.h"
#include "core_domain/status_text.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_remote/backend_sync_port.h"
#include "providers/back_office/back_office.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/identity/local_identity.h"
#include "sync_engine/port/unconfigured_sync_port.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

Connectivity::Connectivity(ControllerContext& context, BackOffice& backOffice, LocalIdentity& identity)
    : _context(context), _backOffice(backOffice), _identity(identity) {
    _context.guard().setSyncRunner([this]() { return runPeriodicSyncProtection(true); });
}

Connectivity::~Connectivity() = default;

std::string Connectivity::runtimeSyncAccessToken() const {
    if (auto token = text::trimToNull(_context.terminalProfile.deviceSyncToken)) return *token;
    return text::trim(_context.config.accessToken);
}

std::vector<std::pair<std::string, std::string>> Connectivity::remoteSyncHeaders() const {
    std::vector<std::pair<std::string, std::string>> headers = {{"accept", "application/json"}};
    const std::string token = runtimeSyncAccessToken();
    if (!token.empty()) headers.emplace_back("authorization", "Bearer " + token);
    return headers;
}

SyncOverview Connectivity::syncOverview() const {
    const SyncContext& scope = _context.syncContext;
    const ScopeFilter filter{
        .branchId = scope.branchId, .deviceId = scope.deviceId, .storeId = scope.storeId, .tenantId = scope.tenantId};
    const LiveSyncTaskCounts counts = liveSyncTaskCounts();
    std::string line;
    if (counts.awaitingAdoption > 0) {
        line = std::to_string(counts.awaitingAdoption) + " restored sync task(s) still require manager adoption";
    } else if (hasCloudIdentityLink() ||
               _context.terminalProfile.cloudProvisioningStatus == CloudProvisioningStatus::localOnly) {
        const auto latest = _context.store->latestSaleSyncedAt(filter);
        line = "Last sale synced " + (latest ? text::relativeTimeLabel(*latest, _context.clock.nowUtc()) : "Not yet");
    } else {
        line = UserFacingStatusLabels::labelFor("pending-cloud-link") +
               "; local data is safe and will sync after setup.";
    }
    return SyncOverview{.pendingSyncCount = counts.queued, .failedSyncCount = counts.failed, .lastSyncLabel = line};
}

std::set<std::string> Connectivity::failedSaleSyncIds() const {
    std::set<std::string> ids;
    if (_context.isDisposed()) return ids;
    const SyncContext& scope = _context.syncContext;
    // Store-wide: the history lists receipts of every register of the store.
    for (const SyncTask& task :
         _context.store->getAllSyncTasks({.storeId = scope.storeId, .tenantId = scope.tenantId})) {
        if (task.state == SyncState::failed && task.entityType == "sale") ids.insert(task.entityId);
    }
    return ids;
}

bool Connectivity::hasSyncRoute() const {
    // No LAN client pairing exists before LAN sync lands.
    if (hasRemoteSyncCredentials() && !backendIsLocalOnly()) return true;
    return _context.config.cloudTenantProvisioningCanRun() || hasCloudIdentityLink();
}

void Connectivity::rebuildRuntimeSyncTransport() {
    // The cloud when an API is configured, with the current token; no LAN client pairing exists yet.
    if (text::isBlank(_context.config.backendBaseUrl)) {
        _context.syncPort = std::make_shared<UnconfiguredSyncPort>();
    } else {
        _context.syncPort = std::make_shared<BackendSyncPort>(std::make_shared<HttpRemoteBackend>(
            QUrl(QString::fromStdString(text::trim(_context.config.backendBaseUrl))), remoteSyncHeaders()));
    }
    std::unique_ptr<SyncCoordinator> replaced = std::move(_context.syncCoordinator);
    if (replaced && _busyCoordinators.contains(replaced.get())) _retiredCoordinators.push_back(std::move(replaced));
    _context.syncCoordinator =
        std::make_unique<SyncCoordinator>(*_context.store, _context.syncPort, _context.syncContext, _context.clock);
}

namespace {

// Marks a coordinator busy for one run; at the end, replaced coordinators whose runs are over are let go.
struct CoordinatorRun {
    std::set<const SyncCoordinator*>& busy;
    std::vector<std::unique_ptr<SyncCoordinator>>& retired;
    const SyncCoordinator* coordinator;
    CoordinatorRun(std::set<const SyncCoordinator*>& b, std::vector<std::unique_ptr<SyncCoordinator>>& r,
                   const SyncCoordinator* c)
        : busy(b), retired(r), coordinator(c) {
        busy.insert(c);
    }
    ~CoordinatorRun() {
        busy.erase(coordinator);
        std::erase_if(retired, [&](const auto& old) { return !busy.contains(old.get()); });
    }
};

}  // namespace

QCoro::Task<int> Connectivity::flushActiveCoordinator() {
    SyncCoordinator* coordinator = _context.syncCoordinator.get();
    CoordinatorRun run(_busyCoordinators, _retiredCoordinators, coordinator);
    const int synced = co_await coordinator->flush();
    co_return synced;
}

QCoro::Task<PosMaterializedPullDrainReport> Connectivity::pullOnActiveCoordinator(std::string sinceRevision) {
    SyncCoordinator* coordinator = _context.syncCoordinator.get();
    CoordinatorRun run(_busyCoordinators, _retiredCoordinators, coordinator);
    PosMaterializedPullDrainReport report = co_await coordinator->pullAndApplyAllMaterializedChanges(sinceRevision);
    co_return report;
}

void Connectivity::finishSyncPass() {
    _syncRunning = false;
    _context.notify();
}

QCoro::Task<void> Connectivity::runPeriodicSyncProtection(bool force) {
    if (_context.isDisposed()) co_return;
    // The hotel queue replays on every run, whatever the sync route; it guards its own overlap.
    if (_hotelReplay) co_await _hotelReplay();
    if (_context.isDisposed() || !hasSyncRoute() || _syncRunning) co_return;
    const DateTime start = _context.clock.nowUtc();
    const SystemSettings& settings = _backOffice.systemSettings();
    const std::int64_t intervalSeconds =
        settings.autoSyncEnabled ? std::int64_t(settings.syncIntervalMinutes) * 60 : std::int64_t(86'400);
    if (!force && _lastSyncAttemptAt &&
        start.microsecondsSinceEpoch() - _lastSyncAttemptAt->microsecondsSinceEpoch() < intervalSeconds * 1'000'000) {
        co_return;
    }
    _lastSyncAttemptAt = start;
    _syncRunning = true;
    // LAN trust arrives with its subsystem; this register syncs with the cloud only.
    try {
        const CloudProvisioningStatus status = _context.terminalProfile.cloudProvisioningStatus;
        const bool provisioningDue = status == CloudProvisioningStatus::pending ||
                                     status == CloudProvisioningStatus::failed ||
                                     status == CloudProvisioningStatus::syncing;
        if (!backendIsLocalOnly() && (provisioningDue || linkedCloudTerminalMissingSyncToken())) {
            co_await provisionCloudTenant(force);
        }
        if (_context.isDisposed()) co_return;
        if (!operationalSyncConfigured()) {
            _lastProtectionAt = start;
            if (liveSyncTaskCounts().all > 0 && hasCloudIdentityLink()) {
                _context.setStatus(std::string(kLinkedTokenNotRefreshed));
            }
            finishSyncPass();
            co_return;
        }
        if (!hasCloudIdentityLink() && _context.config.cloudTenantProvisioningCanRun()) {
            // The queued work waits for the cloud link.
            _lastProtectionAt = start;
            finishSyncPass();
            co_return;
        }
        rebuildRuntimeSyncTransport();
        makeFailedSyncTasksRetryableNow();
        co_await flushActiveCoordinator();
        if (failedSyncTasksAllHaveAuthErrors()) {
            invalidateStaleSyncToken();
            const bool renewed = co_await provisionCloudTenant(true);
            if (renewed && onlineSyncConfigured()) {
                makeFailedSyncTasksRetryableNow();
                co_await flushActiveCoordinator();
            }
        }
        co_await pullActiveMaterializedChanges();
        _lastProtectionAt = start;
    } catch (...) {
        _context.setStatus("Background sync retry failed. Sales remain saved locally and queued for later retry.");
    }
    finishSyncPass();
}

QCoro::Task<void> Connectivity::refreshLanAuthorityRuntime() {
    const SystemSettings& settings = _backOffice.systemSettings();
    if (_context.isDisposed() || !settings.lanSyncEnabled || settings.lanSyncRole != LanSyncRole::authority ||
        !settings.lanPort) {
        co_return;
    }
    _context.setStatus("Main register LAN/Wi-Fi listener could not start: LAN sync is not available in this build.");
    _context.notify();
    co_return;
}

void Connectivity::resetForScopeChange() {
    _businessSettingsRevision = -1;
    _businessSettingsFingerprint.reset();
}

void Connectivity::dispose() {
}

}  // namespace pos
