/*
 * Carries out one background sync pass: hotel replay, cloud provisioning if due, queue repair,
 * flush, pull and a settings refresh. A LAN client skips the provisioning, repair and settings
 * steps. The pass suspends at many points, so it tests for disposal again after its awaits, and
 * _syncRunning keeps a second pass out until finishSyncPass is reached. Only a pass that gets
 * through its route's steps moves _lastProtectionAt, while _lastSyncAttemptAt moves for each pass
 * that starts.
 */
#include <exception>
#include <optional>

#include "core_domain/text.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/back_office/back_office.h"
#include "providers/connectivity/connectivity.h"
#include "providers/connectivity/lan_sync.h"
#include "providers/controller_context.h"

namespace pos {

namespace {

constexpr std::string_view kCloudPassFailed =
    "Background sync retry failed. Sales remain saved locally and queued for later retry.";
constexpr std::string_view kLanPassFailed =
    "Background LAN/Wi-Fi sync failed. Sales remain saved locally and queued for the next Main-register connection.";
constexpr std::string_view kLanTrustWaiting =
    "LAN/Wi-Fi sync is waiting for valid Main-register trust; local work remains saved.";

}  // namespace

// Forcing skips only the interval test and is handed on to provisioning. An open transaction, a
// missing route or a running pass still stops the call.
QCoro::Task<void> Connectivity::runPeriodicSyncProtection(bool force) {
    // A transaction held open across awaits (a shop recovery writing its baseline) would take in this pass's
    // writes and roll them back with its own.
    if (_context.isDisposed() || _context.store->transactionDepth() > 0) co_return;
    // The hotel queue replays on every run, whatever the sync route; it guards its own overlap.
    if (_hotelReplay) co_await _hotelReplay();
    // Tested after the hotel replay, because another pass may have started during that await. No
    // await lies between here and setting _syncRunning, so two passes on this thread cannot both
    // get through.
    if (_context.isDisposed() || !hasSyncRoute() || _syncRunning) co_return;
    const DateTime start = _context.clock.nowUtc();
    const SystemSettings& settings = _backOffice.systemSettings();
    // With automatic sync off, a pass still becomes due once a day. The minutes are widened to 64
    // bits before multiplying: 5 minutes give 300 s, compared below as 300,000,000 microseconds.
    const std::int64_t intervalSeconds =
        settings.autoSyncEnabled ? std::int64_t(settings.syncIntervalMinutes) * 60 : std::int64_t(86'400);
    if (!force && _lastSyncAttemptAt &&
        start.microsecondsSinceEpoch() - _lastSyncAttemptAt->microsecondsSinceEpoch() < intervalSeconds * 1'000'000) {
        co_return;
    }
    // Noted before any work, so a pass that fails also waits out the full interval unless the next
    // one is forced.
    _lastSyncAttemptAt = start;
    _syncRunning = true;
    // The route chosen at the start holds for the whole pass.
    const bool lanClient = _lan->activeLanClientCredential().has_value();
    try {
        // A hotel edition on a configured LAN client counts as protected here and takes none of
        // the queue steps below.
        if (_backOffice.desktopProductEdition() == DesktopProductEdition::hotel && _lan->hotelLanClientSyncConfigured()) {
            _lastProtectionAt = start;
            finishSyncPass();
            co_return;
        }
        const CloudProvisioningStatus status = _context.terminalProfile.cloudProvisioningStatus;
        // The syncing state counts as due too, so provisioning left in that state is tried again.
        const bool provisioningDue = status == CloudProvisioningStatus::pending ||
                                     status == CloudProvisioningStatus::failed ||
                                     status == CloudProvisioningStatus::syncing;
        if (!lanClient && !backendIsLocalOnly() && (provisioningDue || linkedCloudTerminalMissingSyncToken())) {
            co_await provisionCloudTenant(force);
        }
        if (_context.isDisposed()) co_return;
        // A pass with no partner to sync with protects nothing: "Last saved" keeps to syncs that ran.
        if (!operationalSyncConfigured()) {
            // The user is told about waiting only when there is work in the queue that waits.
            if (hasLiveSyncTasks()) {
                const SystemSettings& now = _backOffice.systemSettings();
                if (now.lanSyncEnabled && now.lanSyncRole == LanSyncRole::client) {
                    _context.setStatus(std::string(kLanTrustWaiting));
                } else if (hasCloudIdentityLink()) {
                    _context.setStatus(std::string(kLinkedTokenNotRefreshed));
                }
            }
            finishSyncPass();
            co_return;
        }
        if (!lanClient && !hasCloudIdentityLink() && _context.config.cloudTenantProvisioningCanRun()) {
            // The queued work waits for the cloud link.
            finishSyncPass();
            co_return;
        }
        rebuildRuntimeSyncTransport();
        if (!lanClient && !_repairedThisScope) {
            // Its reads run aside: on a large shop they take seconds.
            const std::optional<int> repaired = co_await repairMissingLocalSyncTasksAside();
            if (_context.isDisposed()) co_return;
            // A count of 0 also settles the repair for this scope. No value means the repair was
            // given up, and the next pass tries again.
            if (repaired) _repairedThisScope = true;
        }
        // Comes after the repair and before the flush, so that one flush takes both the new tasks
        // and the earlier failures.
        makeFailedSyncTasksRetryableNow();
        co_await flushActiveCoordinator();
        if (_context.isDisposed()) co_return;
        if (lanClient && _lan->failedSyncTasksHaveLanAuthorityRejection()) {
            _lan->invalidateVerifiedLanDelegation();
            _context.setStatus(_lan->lanCredentialError().value_or(""));
            finishSyncPass();
            co_return;
        }
        // When authorisation errors account for all the failures, the token is dropped,
        // provisioning is forced and the queue is flushed once more. There is no loop, so a
        // renewed token that is refused as well waits for a later pass.
        if (!lanClient && failedSyncTasksAllHaveAuthErrors()) {
            invalidateStaleSyncToken();
            const bool renewed = co_await provisionCloudTenant(true);
            if (renewed && onlineSyncConfigured()) {
                makeFailedSyncTasksRetryableNow();
                co_await flushActiveCoordinator();
            }
        }
        // The failure is kept and judged after the disposal check, so a pull that fails during
        // shutdown touches no LAN state or status.
        std::exception_ptr pullFailure;
        try {
            co_await pullActiveMaterializedChanges();
        } catch (...) {
            pullFailure = std::current_exception();
        }
        if (_context.isDisposed()) co_return;
        if (pullFailure) {
            if (lanClient && LanSync::isLanAuthorityRejection(pullFailure)) {
                _lan->invalidateVerifiedLanDelegation();
                _context.setStatus(_lan->lanCredentialError().value_or(""));
                finishSyncPass();
                co_return;
            }
            // Goes to the outer handler, which sets the route's failure message and leaves
            // _lastProtectionAt as it was.
            std::rethrow_exception(pullFailure);
        }
        if (!lanClient) co_await refreshRemoteBusinessSettingsCache();
        // The start time is recorded, not the finish, so changes made while the pass ran are not
        // claimed as covered.
        _lastProtectionAt = start;
    } catch (...) {
        _context.setStatus(std::string(lanClient ? kLanPassFailed : kCloudPassFailed));
    }
    if (_context.isDisposed()) co_return;
    finishSyncPass();
}

}  // namespace pos
