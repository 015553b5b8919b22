/*
 * Decides whether this register can sync and by which route, from the sync token, the backend
 * address, the cloud identity link and the LAN pairing. The checks build on one another: sync is
 * possible through a LAN pairing, or online with an unexpired token and a backend that is not this
 * computer. The pull asks the same questions, picks a checkpoint key for the route, drains the
 * coordinator from that checkpoint and then saves the new one. The queue methods take their scope
 * from the shared controller context on each call, so they follow a change of scope.
 */
#include <QUrl>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/connectivity/connectivity.h"
#include "providers/connectivity/lan_sync.h"
#include "providers/connectivity/shown_sync_counts.h"
#include "providers/controller_context.h"
#include "providers/identity/local_identity.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

constexpr std::string_view kCloudTransportKey = "cloud_materialized";

ScopeFilter scopeOf(const SyncContext& scope) {
    return {.branchId = scope.branchId, .deviceId = scope.deviceId, .storeId = scope.storeId, .tenantId = scope.tenantId};
}

}  // namespace

bool Connectivity::isLocalOnlyBackend(const std::string& url) {
    const std::string trimmed = text::trim(url);
    // No cloud API configured: nothing can leave this computer either.
    if (trimmed.empty()) return true;
    const QUrl parsed(QString::fromStdString(trimmed));
    const std::string host = parsed.isValid() && !parsed.host().isEmpty() ? parsed.host().toStdString() : trimmed;
    const std::string lower = text::asciiLower(host);
    return lower == "localhost" || lower == "127.0.0.1" || lower == "0.0.0.0";
}

bool Connectivity::backendIsLocalOnly() const { return isLocalOnlyBackend(_context.config.backendBaseUrl); }

// A token in its last minute already counts as expired, which leaves a request time to arrive. At
// 12:00:00 a token ending at 12:01:00 is expired and one ending at 12:01:01 is not. A token
// without an expiry does not expire here.
bool Connectivity::terminalSyncTokenExpired() const {
    const auto& expiresAt = _context.terminalProfile.deviceSyncTokenExpiresAt;
    return expiresAt && *expiresAt <= _context.clock.nowUtc().addSeconds(60);
}

bool Connectivity::hasRemoteSyncCredentials() const {
    return !text::isBlankOrNull(_context.terminalProfile.deviceSyncToken) && !terminalSyncTokenExpired();
}

bool Connectivity::hasCloudIdentityLink() const { return _identity.hasCloudIdentityLink(); }

// Not the plain opposite of hasRemoteSyncCredentials: a register that was never linked to a cloud
// identity is not missing a token.
bool Connectivity::linkedCloudTerminalMissingSyncToken() const {
    if (!hasCloudIdentityLink()) return false;
    return text::isBlankOrNull(_context.terminalProfile.deviceSyncToken) || terminalSyncTokenExpired();
}

bool Connectivity::onlineSyncConfigured() const { return hasRemoteSyncCredentials() && !backendIsLocalOnly(); }

bool Connectivity::operationalSyncConfigured() const {
    return _lan->lanClientSyncConfigured() || onlineSyncConfigured();
}

// True when at least one task has failed and each failed task was refused for its credentials. A
// single other error, or a task with no error text, makes it false, because a new token would not
// explain that failure.
bool Connectivity::failedSyncTasksAllHaveAuthErrors() const {
    if (!hasCloudIdentityLink() || text::isBlankOrNull(_context.terminalProfile.deviceSyncToken)) return false;
    bool anyFailed = false;
    for (const SyncTask& task : _context.store->getFailedSyncTasks(scopeOf(_context.syncContext))) {
        anyFailed = true;
        const std::string error = text::asciiLower(task.lastError.value_or(""));
        const bool refused = error.find("statuscode: 401") != std::string::npos ||
                             error.find("access_token") != std::string::npos ||
                             error.find("unauthorized") != std::string::npos;
        if (!refused) return false;
    }
    return anyFailed;
}

void Connectivity::rebuildRuntimeScope() {
    if (_scopeRebuilder) {
        _scopeRebuilder(_context.syncContext);
    } else {
        rebuildRuntimeSyncTransport();
    }
}

// The shared profile changes first, then the stored one, and the rebuild comes last so that it
// starts from the updated profile.
void Connectivity::invalidateStaleSyncToken() {
    _context.terminalProfile = _context.terminalProfile.copyWith(
        {.deviceSyncToken = std::nullopt, .deviceSyncTokenIssuedAt = std::nullopt, .deviceSyncTokenExpiresAt = std::nullopt});
    _context.repository->saveTerminalProfile(_context.terminalProfile);
    rebuildRuntimeScope();
}

// Each Main register has its own key, for example "lan_materialized:till_main", apart from the
// cloud's. A revision reached with one source is therefore not used to resume from another.
std::string Connectivity::activeMaterializedPullTransportKey() const {
    if (const auto credential = _lan->activeLanClientCredential()) {
        return "lan_materialized:" + credential->authorityDeviceId;
    }
    return std::string(kCloudTransportKey);
}

QCoro::Task<int> Connectivity::pullActiveMaterializedChanges() {
    if (_context.storeProfile.desktopProductEdition == DesktopProductEdition::hotel) co_return 0;
    if (!_lan->lanClientSyncConfigured() && (!hasRemoteSyncCredentials() || backendIsLocalOnly())) co_return 0;
    // Scope and key are fixed before the first suspension. The context may change while the pull
    // waits, and the checkpoint must be saved under the same scope and key it was read with.
    const SyncContext scope = _context.syncContext;
    const std::string key = activeMaterializedPullTransportKey();
    const std::string since =
        _context.repository->getSyncPullCheckpoint(scope.branchId, scope.deviceId, scope.storeId, scope.tenantId, key);
    PosMaterializedPullDrainReport report;
    try {
        report = co_await pullOnActiveCoordinator(since);
    } catch (const PosMaterializedPullIncompleteDrainException& stopped) {
        // A drain stopped by the page cap after clean pages only: its last page's next revision is a safe place to
        // resume from (no item passes it), so a backlog larger than one drain arrives over the next passes instead
        // of being read again from the same place for ever.
        if (!stopped.progress().pageLimitReached || stopped.progress().rejectedCount > 0) throw;
        report = stopped.progress();
    }
    // Without the page cap as the reason, the drain must be complete and free of rejections.
    // Throwing here keeps the old checkpoint, so a complete drain with one rejected item is read
    // again next time instead of being skipped.
    if (!report.pageLimitReached && (!report.completed || report.rejectedCount > 0)) {
        throw StateError("Materialized sync pull did not reach a safe complete checkpoint.");
    }
    if (!text::isBlank(report.nextRevision)) {
        _context.repository->saveSyncPullCheckpoint(scope.branchId, scope.deviceId, report.nextRevision, scope.storeId,
                                                    scope.tenantId, key);
    }
    co_return report.appliedCount;
}

void Connectivity::makeFailedSyncTasksRetryableNow() {
    const DateTime now = _context.clock.nowUtc();
    for (const SyncTask& task : _context.store->getFailedSyncTasks(scopeOf(_context.syncContext))) {
        if (task.requiresManagerReview) continue;
        // A task without a retry time, or whose time has come, is already due and needs no write.
        if (!task.nextAttemptAt || *task.nextAttemptAt <= now) continue;
        _context.store->updateTask(task.copyWith({.nextAttemptAt = std::nullopt}));
    }
}

LiveSyncTaskCounts Connectivity::liveSyncTaskCounts() const {
    return _context.store->countLiveSyncTasks(scopeOf(_context.syncContext));
}

LiveSyncTaskCounts Connectivity::shownSyncTaskCounts() const {
    return _shownCounts->counts(scopeOf(_context.syncContext));
}

bool Connectivity::hasLiveSyncTasks() const { return _context.store->hasLiveSyncTasks(scopeOf(_context.syncContext)); }

std::int64_t Connectivity::reviewRequiredSyncTaskCount() const { return liveSyncTaskCounts().reviewRequired; }

int Connectivity::repairScopeRejectedSyncTasksForRetry() {
    // The mapping's metadata is filled in before the repair so that the repaired tasks can use it.
    // Without a mapping the repair still runs.
    if (const auto mapping = _context.repository->getLocalCloudIdentityMapping()) {
        _context.repository->backfillCloudSyncMetadata(*mapping);
    }
    const auto& op = _context.currentOperator();
    return _context.syncCoordinator->repairScopeRejectedTasksForRetry(
        op ? std::optional<std::string>(std::string(name(op->role))) : std::nullopt,
        op ? std::optional<std::string>(op->id) : std::nullopt);
}

QCoro::Task<bool> Connectivity::provisionCloudTenant(bool force) {
    if (!_provisioner) co_return false;
    const bool linked = co_await _provisioner(force);
    co_return linked;
}

}  // namespace pos
