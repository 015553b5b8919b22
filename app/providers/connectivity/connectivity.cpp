/*
 * Chooses the route by which the till syncs, runs the sync coordinator over it and words the sync
 * state for display. rebuildRuntimeSyncTransport() picks a port and builds a new coordinator on
 * it, while the coroutines below run on whichever coordinator was active when they started.
 * Because a rebuild can happen while such a run is suspended, _busyCoordinators and
 * _retiredCoordinators together keep a replaced coordinator alive. The constructor also hands the
 * command guard its sync runner and its sync-running probe.
 */
#include "providers/connectivity/connectivity.h"

#include <QTimer>

#include "core_domain/services/user_facing_status_labels.h"
#include "core_domain/status_text.h"
#include "core_domain/text.h"
#include "data_local/outbox/live_sync_task_reads.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/snapshot_connection.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_remote/backend_sync_port.h"
#include "data_remote/lan_backend_sync_port.h"
#include "providers/back_office/back_office.h"
#include "providers/command_guard.h"
#include "providers/connectivity/lan_sync.h"
#include "providers/connectivity/shown_sync_counts.h"
#include "providers/controller_context.h"
#include "providers/identity/local_identity.h"
#include "sync_engine/port/unconfigured_sync_port.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

Connectivity::Connectivity(ControllerContext& context, BackOffice& backOffice, LocalIdentity& identity)
    : _context(context),
      _backOffice(backOffice),
      _identity(identity),
      _lan(std::make_unique<LanSync>(context, backOffice)),
      _shownCounts(std::make_unique<ShownSyncCounts>(context)) {
    _context.guard().setSyncRunner([this]() { return runPeriodicSyncProtection(true); });
    // The alive flag is tested before _syncRunning, and the lambda holds its own copy of the
    // handle. A probe made after this object is gone therefore answers false without touching its
    // members.
    _context.guard().setSyncRunningProbe([this, alive = _alive] { return *alive && _syncRunning; });
    _lan->setTransportRebuilder([this] { rebuildRuntimeSyncTransport(); });
}

Connectivity::~Connectivity() {
    *_alive = false;
    if (_repairRead) _repairRead->cancel();
}

// The token from the terminal profile wins over the configured one; a blank one counts as absent.
// The result is trimmed and may be empty.
std::string Connectivity::runtimeSyncAccessToken() const {
    if (auto token = text::trimToNull(_context.terminalProfile.deviceSyncToken)) return *token;
    return text::trim(_context.config.accessToken);
}

std::vector<std::pair<std::string, std::string>> Connectivity::remoteSyncHeaders() const {
    std::vector<std::pair<std::string, std::string>> headers = {{"accept", "application/json"}};
    const std::string token = runtimeSyncAccessToken();
    // With no token the header is left out, so a bare "Bearer " is never sent.
    if (!token.empty()) headers.emplace_back("authorization", "Bearer " + token);
    return headers;
}

SyncOverview Connectivity::syncOverview() const { return overviewOf(liveSyncTaskCounts()); }

SyncOverview Connectivity::shownSyncOverview() const { return overviewOf(shownSyncTaskCounts()); }

// Words the status line by priority, while the queued and failed counts pass through unchanged.
// With 3 tasks awaiting adoption the line speaks of those 3 even if a sale has synced. With no
// synced sale but a cloud link it reads "Last sale synced Not yet".
SyncOverview Connectivity::overviewOf(const LiveSyncTaskCounts& counts) const {
    const SyncContext& scope = _context.syncContext;
    const ScopeFilter filter{
        .branchId = scope.branchId, .deviceId = scope.deviceId, .storeId = scope.storeId, .tenantId = scope.tenantId};
    std::string line;
    if (counts.awaitingAdoption > 0) {
        line = std::to_string(counts.awaitingAdoption) + " restored sync task(s) still require manager adoption";
    } else if (const auto latest = _context.store->latestSaleSyncedAt(filter);
               latest || hasCloudIdentityLink() || _lan->lanClientSyncConfigured() ||
               _context.terminalProfile.cloudProvisioningStatus == CloudProvisioningStatus::localOnly) {
        // Sent through the Main register counts as sent: the cloud setup may never be needed on a paired till.
        line = "Last sale synced " + (latest ? text::relativeTimeLabel(*latest, _context.clock.nowUtc()) : "Not yet");
    } else {
        // Reached only when no sale has synced, there is no cloud link or LAN client setup, and
        // the terminal is not set to local only.
        line = UserFacingStatusLabels::labelFor("pending-cloud-link") +
               "; local data is safe and will sync after setup.";
    }
    return SyncOverview{.pendingSyncCount = counts.queued, .failedSyncCount = counts.failed, .lastSyncLabel = line};
}

std::set<std::string> Connectivity::failedSaleSyncIds() const {
    if (_context.isDisposed()) return {};
    return failedSaleSyncIdsReader()(_context.store->connection());
}

// The returned reader holds its own copy of the scope and takes the connection as an argument. It
// does not use this object, so it can run later or on another connection.
std::function<std::set<std::string>(SQLite::Database&)> Connectivity::failedSaleSyncIdsReader() const {
    const SyncContext& scope = _context.syncContext;
    // Store-wide: the history lists receipts of every register of the store.
    return [scope = ScopeFilter{.storeId = scope.storeId, .tenantId = scope.tenantId}](SQLite::Database& db) {
        return readFailedSyncEntityIds(db, "sale", scope);
    };
}

// The filter has no device id, so conflicts are not narrowed to this terminal.
std::vector<StockConflictReview> Connectivity::openStockConflicts() const {
    if (_context.isDisposed()) return {};
    const SyncContext& scope = _context.syncContext;
    return _context.repository->listOpenStockConflictReviews(
        {.branchId = scope.branchId, .storeId = scope.storeId, .tenantId = scope.tenantId});
}

// Falls back to the product id when the context is disposed or the product is not found, so a
// conflict still has something to show.
std::string Connectivity::stockConflictProductName(const StockConflictReview& conflict) const {
    if (_context.isDisposed()) return conflict.productId;
    const SyncContext& scope = _context.syncContext;
    const std::optional<Product> product = _context.repository->getProductById(
        conflict.productId, {.branchId = scope.branchId, .storeId = scope.storeId, .tenantId = scope.tenantId});
    return product ? product->name : conflict.productId;
}

// One possible route is enough. A cloud link or provisioning that can run counts even before sync
// credentials exist.
bool Connectivity::hasSyncRoute() const {
    if (_lan->lanClientSyncConfigured()) return true;
    if (hasRemoteSyncCredentials() && !backendIsLocalOnly()) return true;
    return _context.config.cloudTenantProvisioningCanRun() || hasCloudIdentityLink();
}

void Connectivity::rebuildRuntimeSyncTransport() {
    // A LAN credential takes precedence over a configured backend address. With neither, the
    // unconfigured port is used, so the coordinator below still gets a port.
    if (const std::optional<LanClientCredential> credential = _lan->activeLanClientCredential()) {
        _context.syncPort = std::make_shared<LanBackendSyncPort>(*credential, _context.clock);
    } else if (text::isBlank(_context.config.backendBaseUrl)) {
        _context.syncPort = std::make_shared<UnconfiguredSyncPort>();
    } else {
        _context.syncPort = std::make_shared<BackendSyncPort>(std::make_shared<HttpRemoteBackend>(
            QUrl(QString::fromStdString(text::trim(_context.config.backendBaseUrl))), remoteSyncHeaders()));
    }
    std::unique_ptr<SyncCoordinator> replaced = std::move(_context.syncCoordinator);
    // A suspended run still holds a raw pointer to the old coordinator, so a busy one is parked,
    // not destroyed. An idle one is freed when this method returns.
    if (replaced && _busyCoordinators.contains(replaced.get())) _retiredCoordinators.push_back(std::move(replaced));
    // Built last because it takes the port chosen above.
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
        // Erased first, so that the sweep below can release this very coordinator if it was
        // replaced during its run. As a destructor this also happens when the run ends in an
        // exception.
        busy.erase(coordinator);
        std::erase_if(retired, [&](const auto& old) { return !busy.contains(old.get()); });
    }
};

}  // namespace

QCoro::Task<int> Connectivity::flushActiveCoordinator() {
    // The pointer is read once, before the await: _context.syncCoordinator may name another
    // coordinator by the time flush() returns. The run marker after it keeps this one from being
    // destroyed meanwhile.
    SyncCoordinator* coordinator = _context.syncCoordinator.get();
    CoordinatorRun run(_busyCoordinators, _retiredCoordinators, coordinator);
    const int synced = co_await coordinator->flush();
    co_return synced;
}

// The revision is taken by value so that it lives in the coroutine frame for as long as the pull
// is suspended.
QCoro::Task<PosMaterializedPullDrainReport> Connectivity::pullOnActiveCoordinator(std::string sinceRevision) {
    SyncCoordinator* coordinator = _context.syncCoordinator.get();
    CoordinatorRun run(_busyCoordinators, _retiredCoordinators, coordinator);
    PosMaterializedPullDrainReport report = co_await coordinator->pullAndApplyAllMaterializedChanges(sinceRevision);
    co_return report;
}

QCoro::Task<std::optional<JsonMap>> Connectivity::businessSettingsOnActiveCoordinator() {
    SyncCoordinator* coordinator = _context.syncCoordinator.get();
    CoordinatorRun run(_busyCoordinators, _retiredCoordinators, coordinator);
    std::optional<JsonMap> snapshot = co_await coordinator->refreshBusinessSettingsSnapshot();
    co_return snapshot;
}

void Connectivity::finishSyncPass() {
    // Cleared before the notification, so that listeners already see the pass as ended.
    _syncRunning = false;
    _context.notify();
}

QCoro::Task<void> Connectivity::refreshLanAuthorityRuntime() { return _lan->refreshLanAuthorityRuntime(); }

bool Connectivity::lanListenerRunning() const { return _lan->lanAuthorityRunning(); }

void Connectivity::resetForScopeChange() {
    // -1 lies below any accepted revision, so the new scope's first valid snapshot is applied even
    // at revision 0. If the old store's 9 were kept, a new store at 3 would be ignored as
    // outdated.
    _businessSettingsRevision = -1;
    _businessSettingsFingerprint.reset();
    _repairedThisScope = false;
    _lan->resetForScopeChange();
}

void Connectivity::dispose() {
    _lan->dispose();
}

}  // namespace pos
