#include "providers/onboarding/sync_commands.h"

#include "core_domain/services/user_facing_status_labels.h"
#include "providers/audit_trail.h"
#include "providers/back_office/back_office.h"
#include "providers/command_guard.h"
#include "providers/connectivity/connectivity.h"
#include "providers/connectivity/lan_sync.h"
#include "providers/controller_context.h"
#include "providers/hotel/hotel_workspace.h"
#include "providers/onboarding/cloud_provisioning.h"
#include "providers/onboarding/online_setup_status.h"
#include "providers/onboarding/onboarding_text.h"

namespace pos {

namespace {


std::string count(std::int64_t value) { return std::to_string(value); }

}  // namespace

bool SyncCommands::canRepairRestoredSyncTasks() const {
    return _provisioning.canRunCloudSetupActions() || _context.operatorHasPermission(StaffPermission::settings);
}

// --- Manual sync -----------------------------------------------------------------------------------------------------

QCoro::Task<void> SyncCommands::retrySync() {
    if (_context.isBusy()) co_return;
    _context.setBusy(true);
    _context.notify();
    try {
        co_await runManualSync();
    } catch (...) {
        _context.setStatus(UserFacingStatusLabels::labelFor("sync-failed") +
                           ". Sales remain saved locally; retry when the LAN/Wi-Fi main register or online service is "
                           "available.");
    }
    _context.setBusy(false);
    _context.notify();
}

QCoro::Task<void> SyncCommands::runManualSync() {
    // A Hotel-only register paired with a Main register has no POS outbox to send: it replays its hotel queue there.
    if (_backOffice.desktopProductEdition() == DesktopProductEdition::hotel &&
        _connectivity.lan().activeHotelLanClientCredential()) {
        const std::int64_t replayed = co_await _hotel.syncThroughMainRegister();
        _connectivity.setLastProtectionAt(_context.clock.nowUtc());
        _context.setStatus("Hotel LAN sync completed · " + count(replayed) + " replayed.");
        co_return;
    }
    const std::int64_t reviewBefore = _connectivity.reviewRequiredSyncTaskCount();
    int adopted = 0;
    if (reviewBefore > 0) {
        if (!canRepairRestoredSyncTasks()) {
            _context.setStatus(count(reviewBefore) +
                               " restored sync task(s) still require manager adoption by a manager/admin.");
            co_return;
        }
        adopted = _connectivity.repairScopeRejectedSyncTasksForRetry();
        if (adopted == 0) {
            _context.setStatus(count(reviewBefore) + " restored sync task(s) still require support review before upload.");
            co_return;
        }
    }
    _connectivity.rebuildRuntimeSyncTransport();
    LanSync& lan = _connectivity.lan();
    const bool lanClient = lan.activeLanClientCredential().has_value();
    if (!lanClient) {
        const CloudProvisioningStatus status = _context.terminalProfile.cloudProvisioningStatus;
        if (status == CloudProvisioningStatus::pending || status == CloudProvisioningStatus::failed ||
            status == CloudProvisioningStatus::syncing || _connectivity.linkedCloudTerminalMissingSyncToken()) {
            co_await _provisioning.provisionCloudTenantNow(true);
        }
        if (!_connectivity.hasCloudIdentityLink() && _context.config.cloudTenantProvisioningCanRun()) {
            _context.setStatus(UserFacingStatusLabels::labelFor("pending-cloud-link") +
                               "; local data is safe and will sync after setup.");
            co_return;
        }
        if (!_connectivity.onlineSyncConfigured()) {
            _context.setStatus(_connectivity.linkedCloudTerminalMissingSyncToken()
                                   ? std::string(Connectivity::kLinkedTokenNotRefreshed)
                                   : "Sync needs either a trusted Main register on LAN/Wi-Fi or terminal online sync "
                                     "access. Local work remains queued safely.");
            co_return;
        }
    }
    // The repair's read runs aside: on a long history it takes seconds.
    const int repaired = lanClient ? 0 : (co_await _connectivity.repairMissingLocalSyncTasksAside()).value_or(0);
    if (_context.isDisposed()) co_return;
    _connectivity.makeFailedSyncTasksRetryableNow();
    int uploaded = co_await _connectivity.flushActiveCoordinator();
    if (lanClient && lan.failedSyncTasksHaveLanAuthorityRejection()) {
        lan.invalidateVerifiedLanDelegation();
        _context.setStatus(lan.lanCredentialError().value_or(""));
        co_return;
    }
    if (!lanClient && _connectivity.failedSyncTasksAllHaveAuthErrors()) {
        _connectivity.invalidateStaleSyncToken();
        const bool renewed = co_await _provisioning.provisionCloudTenantNow(true);
        if (renewed && _connectivity.onlineSyncConfigured()) {
            _connectivity.makeFailedSyncTasksRetryableNow();
            uploaded += co_await _connectivity.flushActiveCoordinator();
        }
    }
    int received = 0;
    std::exception_ptr pullFailure;
    try {
        received = co_await _connectivity.pullActiveMaterializedChanges();
    } catch (...) {
        pullFailure = std::current_exception();
    }
    if (pullFailure) {
        if (lanClient && LanSync::isLanAuthorityRejection(pullFailure)) {
            lan.invalidateVerifiedLanDelegation();
            _context.setStatus(lan.lanCredentialError().value_or(""));
            co_return;
        }
        std::rethrow_exception(pullFailure);
    }
    if (!lanClient) co_await _connectivity.refreshRemoteBusinessSettingsCache();
    // Sent and received: the only road of this command that counts as a sync for "Last saved".
    _connectivity.setLastProtectionAt(_context.clock.nowUtc());
    const std::int64_t reviewNow = _connectivity.reviewRequiredSyncTaskCount();
    const std::int64_t failed = _connectivity.liveSyncTaskCounts().failed;
    if (uploaded == 0 && (reviewBefore > 0 || reviewNow > 0)) {
        _context.setStatus(count(reviewNow > 0 ? reviewNow : reviewBefore) +
                           " restored sync task(s) still require manager adoption");
    } else if (uploaded == 0 && failed > 0) {
        _context.setStatus("Sync still has " + count(failed) + " failed task(s). Open Backup & Sync for details.");
    } else if (uploaded == 0 && (repaired > 0 || adopted > 0)) {
        _context.setStatus("Recovered " + count(adopted + repaired) + " local sync task(s); retrying online upload.");
    } else if (uploaded == 0 && received == 0) {
        _context.setStatus("No sync work completed");
    } else {
        std::string line = "Sync completed: ";
        if (uploaded > 0) line += count(uploaded) + " uploaded";
        if (uploaded > 0 && received > 0) line += ", ";
        if (received > 0) line += count(received) + " received";
        if (adopted > 0) line += " after adopting " + count(adopted) + " restored task(s)";
        _context.setStatus(line);
    }
}

QCoro::Task<void> SyncCommands::retrySyncProtectionNow() {
    if (_context.isBusy()) co_return;
    if (!_connectivity.backendIsLocalOnly()) {
        const bool due = _connectivity.hasCloudIdentityLink() ? _connectivity.linkedCloudTerminalMissingSyncToken()
                                                              : _context.config.cloudTenantProvisioningCanRun();
        if (due) co_await _provisioning.provisionCloudTenantNow(true);
    }
    if (_connectivity.operationalSyncConfigured()) {
        co_await retrySync();
    } else {
        const SystemSettings& settings = _backOffice.systemSettings();
        if (settings.lanSyncEnabled && settings.lanSyncRole == LanSyncRole::client) {
            _context.setStatus("LAN/Wi-Fi sync needs a valid Main-register pairing code. Local work remains queued safely.");
        } else if (_connectivity.linkedCloudTerminalMissingSyncToken()) {
            _context.setStatus(std::string(Connectivity::kLinkedTokenNotRefreshed));
        } else if (_status.onlineSyncReadyOutOfBox()) {
            _context.setStatus("VPS sync is ready. Online sync will upload waiting work when sync runs.");
        } else {
            _context.setStatus(std::string(onboarding_text::kLocalProtection));
        }
    }
    _context.notify();
}

// --- Online setup ---------------------------------------------------------------------------------------------------

QCoro::Task<void> SyncCommands::runCloudSetup(bool repair) {
    if (_context.isBusy()) co_return;
    const bool linked = _connectivity.hasCloudIdentityLink();
    if (_connectivity.backendIsLocalOnly() || (!_context.config.cloudTenantProvisioningCanRun() && !linked)) {
        _context.setStatus(std::string(onboarding_text::kLocalProtection));
    } else if (!_provisioning.canRunCloudSetupActions()) {
        _context.setStatus(repair ? "Online setup repair requires a manager, admin, or owner with backup permission."
                                  : "Online setup requires a manager, admin, or owner with backup permission.");
    } else if (!repair && linked && _connectivity.onlineSyncConfigured()) {
        _context.setStatus("Online setup is already complete. Sync now will upload queued work.");
    } else {
        const bool provisioned = co_await _provisioning.provisionCloudTenantNow(true);
        if (provisioned && _connectivity.onlineSyncConfigured()) {
            co_await retrySync();
        } else if (provisioned) {
            _context.setStatus(repair ? "Online setup repair completed, but sync cannot upload until terminal sync "
                                        "access is active."
                                      : "Online setup completed, but sync cannot upload until terminal sync access "
                                        "is active.");
        }
    }
    _context.notify();
}

// --- Restored work ---------------------------------------------------------------------------------------------------

QCoro::Task<void> SyncCommands::repairAndAdoptRestoredSyncTasks() {
    if (_context.isBusy()) co_return;
    _context.setBusy(true);
    _context.notify();
    try {
        if (!canRepairRestoredSyncTasks()) {
            _context.setStatus("Restored sync repair requires a manager/admin with backup or settings permission.");
        } else {
            const std::int64_t reviewBefore = _connectivity.reviewRequiredSyncTaskCount();
            // A LAN client's records reach the cloud through its Main register: nothing to re-create here.
            const bool lanClient = _connectivity.lan().activeLanClientCredential().has_value();
            const int repaired =
                lanClient ? 0 : (co_await _connectivity.repairMissingLocalSyncTasksAside()).value_or(0);
            if (_context.isDisposed()) co_return;
            if (reviewBefore == 0) {
                _connectivity.makeFailedSyncTasksRetryableNow();
                _context.setStatus(repaired > 0 ? "Recovered " + count(repaired) +
                                                      " missing local sync task(s). Run Sync now."
                                                : "No restored sync work needs adoption.");
            } else {
                const int adopted = _connectivity.repairScopeRejectedSyncTasksForRetry();
                _connectivity.makeFailedSyncTasksRetryableNow();
                int uploaded = 0;
                if (_connectivity.operationalSyncConfigured() && adopted > 0) {
                    _connectivity.rebuildRuntimeSyncTransport();
                    uploaded = co_await _connectivity.flushActiveCoordinator();
                }
                JsonMap details = JsonMap::object();
                details["reviewRequiredBefore"] = reviewBefore;
                details["repairedReviewCount"] = adopted;
                details["repairedMissingCount"] = repaired;
                details["uploadedCount"] = uploaded;
                _context.audit().recordAfterCommit({.eventType = "sync_queue.restored_scope_repaired",
                                                    .entityType = "syncTasks",
                                                    .entityId = "restored_scope_repair",
                                                    .details = std::move(details)});
                if (adopted == 0) {
                    _context.setStatus(count(reviewBefore) +
                                       " restored sync task(s) still require support review before upload.");
                } else if (uploaded == 0) {
                    _context.setStatus("Adopted " + count(adopted) +
                                       " restored sync task(s). Run Sync now after online setup is ready.");
                } else {
                    _context.setStatus("Adopted and retried " + count(adopted) + " restored sync task(s); uploaded " +
                                       count(uploaded) + " task(s).");
                }
            }
        }
    } catch (const std::exception& error) {
        // One line, and no database or file detail: the reason as every other command gives it.
        _context.setStatus("Restored sync repair failed: " + CommandGuard::sanitizedReason(error));
    } catch (...) {
        _context.setStatus("Restored sync repair failed: The change could not be saved.");
    }
    _context.setBusy(false);
    _context.notify();
}

}  // namespace pos
