#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include "core_domain/entities/category.h"
#include "core_domain/entities/customer.h"
#include "core_domain/entities/product.h"
#include "core_domain/entities/sync_context.h"
#include "core_domain/entities/unit_type.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"
#include "data_local/ledgers/stock_conflict_reviews.h"
#include "data_local/outbox/live_sync_task_counts.h"
#include "sync_engine/pull/pull_drain_report.h"
#include "sync_engine/sync_overview.h"

class QTimer;

namespace SQLite {
class Database;
}

namespace pos {

class ShownSyncCounts;
class SnapshotConnection;

class ControllerContext;
class BackOffice;
class LanSync;
class LocalIdentity;
class SyncCoordinator;

// The controller's link to its sync partner: the shop's cloud, or the Main register over the LAN. It chooses the
// transport, runs the automatic sync pass, repairs the outbox and applies the cloud's business settings. Support
// sessions are SupportSession's.
class Connectivity {
public:
    static constexpr std::string_view kLinkedTokenNotRefreshed =
        "Online sync is linked. The app could not refresh this device sync permission yet; local work remains saved "
        "and will retry automatically.";

    Connectivity(ControllerContext& context, BackOffice& backOffice, LocalIdentity& identity);
    ~Connectivity();

    // The automatic sync pass: links the shop to its cloud tenant when that is due, pushes the outbox and pulls
    // the cloud's changes. Never throws and never sets the busy flag; a pass already running makes another return.
    // Unforced, it waits the settings' sync interval after the last attempt.
    QCoro::Task<void> runPeriodicSyncProtection(bool force = false);
    bool isSyncRunning() const { return _syncRunning; }
    const std::optional<DateTime>& lastSyncAttemptAt() const { return _lastSyncAttemptAt; }
    // The pass's entry gate: a usable sync credential on a cloud backend, provisioning allowed, or a cloud link.
    bool hasSyncRoute() const;
    // The hotel queue's replay, run by every sync run whatever its route (its own failures are ignored).
    void setHotelReplay(std::function<QCoro::Task<void>()> replay) { _hotelReplay = std::move(replay); }
    // How the outbox of the active scope stands, with the line on the last synced sale, read now.
    SyncOverview syncOverview() const;
    // The same for the screens: a large outbox's counts as last counted, counted again beside the screens after a
    // write (ShownSyncCounts).
    SyncOverview shownSyncOverview() const;
    // The time of the last sync protection (this pass, the manual roads); in memory only.
    const std::optional<DateTime>& lastProtectionAt() const { return _lastProtectionAt; }
    void setLastProtectionAt(const DateTime& time) { _lastProtectionAt = time; }

    // --- Readiness (sync_readiness.cpp) -----------------------------------------------------------------------
    // A blank backend, or one whose host is localhost, 127.0.0.1 or 0.0.0.0: nothing leaves this computer.
    static bool isLocalOnlyBackend(const std::string& url);
    bool backendIsLocalOnly() const;
    // The device sync token expires within the next 60 seconds (false without an expiry time).
    bool terminalSyncTokenExpired() const;
    bool hasRemoteSyncCredentials() const;
    bool hasCloudIdentityLink() const;
    bool linkedCloudTerminalMissingSyncToken() const;
    bool onlineSyncConfigured() const;
    // Online sync, or an active LAN client credential (for the POS or the hotel workspace).
    bool operationalSyncConfigured() const;
    // "cloud_materialized", or "lan_materialized:<Main register device id>" on a LAN client.
    std::string activeMaterializedPullTransportKey() const;
    // Every failed task of a linked shop with a token was refused for its credential.
    bool failedSyncTasksAllHaveAuthErrors() const;
    // Forgets the device sync token, saves the terminal and rebuilds the runtime over the current scope.
    void invalidateStaleSyncToken();
    // The runtime rebuilt over the current scope ids (the controller's scope switch).
    void rebuildRuntimeScope();
    void setScopeRebuilder(std::function<void(const SyncContext&)> rebuilder) { _scopeRebuilder = std::move(rebuilder); }
    // Pulls the cloud's changes from the stored checkpoint and moves it on after a complete, clean drain only.
    // Returns the items applied; 0 without usable credentials.
    QCoro::Task<int> pullActiveMaterializedChanges();
    // Failed tasks of the scope become due now (manager-review tasks stay as they are).
    void makeFailedSyncTasksRetryableNow();
    // The live outbox of the scope, counted by state.
    LiveSyncTaskCounts liveSyncTaskCounts() const;
    // The same for the screens (ShownSyncCounts).
    LiveSyncTaskCounts shownSyncTaskCounts() const;
    // Looks at the outbox now, a large one's first count started beside the screens (start-up).
    void prepareShownSyncCounts() const { (void)shownSyncTaskCounts(); }
    // Whether any task of the scope is live, without counting the outbox (a pass asks after every command).
    bool hasLiveSyncTasks() const;
    // Live tasks marked for manager review.
    std::int64_t reviewRequiredSyncTaskCount() const;
    // One delivery run of the active coordinator; the count it synced. A coordinator replaced meanwhile is kept
    // until its run ends.
    QCoro::Task<int> flushActiveCoordinator();
    // Hands the tasks quarantined for another scope back to delivery, adopted by the operator; returns how many.
    int repairScopeRejectedSyncTasksForRetry();
    // Provisioning as the pass runs it (set by the controller: the onboarding family owns it).
    void setProvisioner(std::function<QCoro::Task<bool>(bool force)> provisioner) {
        _provisioner = std::move(provisioner);
    }
    QCoro::Task<bool> provisionCloudTenant(bool force);

    // Receipts of the store whose sync task failed (entity type "sale"); the receipts desk and reports flag them.
    std::set<std::string> failedSaleSyncIds() const;
    // The same as a read on another connection (a page reader's), holding nothing of the controller.
    std::function<std::set<std::string>(SQLite::Database&)> failedSaleSyncIdsReader() const;
    // Stock conflicts a pull left for a manager (a product the shop's tills sold below zero between them), of this
    // register's shop, oldest first.
    std::vector<StockConflictReview> openStockConflicts() const;
    // The name of a conflict's product as this register holds it; its id when the product is not here.
    std::string stockConflictProductName(const StockConflictReview& conflict) const;
    // A new port and coordinator for the active scope: the Main register's LAN port with an active LAN client
    // credential, else the cloud's port with the current token when a cloud API is configured, else the
    // unconfigured one, which sends nothing and says so.
    void rebuildRuntimeSyncTransport();
    // The terminal's device sync token (trimmed), else the configured access token, else empty. A secret.
    std::string runtimeSyncAccessToken() const;
    // "accept" and, with a token, "authorization: Bearer <token>".
    std::vector<std::pair<std::string, std::string>> remoteSyncHeaders() const;

    // The LAN listener, credentials and pairing commands.
    LanSync& lan() { return *_lan; }
    const LanSync& lan() const { return *_lan; }
    // Starts the Main-register listener when the settings ask for one; not awaited by the controller.
    QCoro::Task<void> refreshLanAuthorityRuntime();
    // A scope change: the business-settings revision starts again and any LAN pairing of the old scope is dropped.
    void resetForScopeChange();
    std::int64_t businessSettingsRevision() const { return _businessSettingsRevision; }
    const std::optional<std::string>& businessSettingsFingerprint() const { return _businessSettingsFingerprint; }
    bool lanListenerRunning() const;

    // --- Queue repair (sync_queue_repair.cpp) ---------------------------------------------------------------------
    // Where the repair reads the records other families own (set by the controller).
    struct RepairSources {
        std::function<std::vector<Category>()> categories{};
        std::function<std::vector<UnitType>()> unitTypes{};
        // Each staff account's id and its "user" sync payload.
        std::function<std::vector<std::pair<std::string, JsonMap>>()> staff{};
        std::function<std::vector<Product>()> products{};
        std::function<std::vector<Customer>()> customers{};
    };
    void setRepairSources(RepairSources sources) { _repairSources = std::move(sources); }
    // Queues a create task (an update for a refund) for each local record the outbox and its history do not know;
    // returns how many. One batch: a failure writes nothing and passes.
    int repairMissingLocalSyncTasks();
    // The same with its reads on a thread of their own over a read-only connection; only the new tasks are written
    // here, leaving out keys the outbox learned meanwhile. nullopt when the scope changed or the controller was
    // disposed or destroyed during the read (nothing written); destroying this object cuts the read short.
    QCoro::Task<std::optional<int>> repairMissingLocalSyncTasksAside();

    // --- Business settings (business_settings_snapshot.cpp) -------------------------------------------------------
    // Fetches the cloud's business settings of a linked shop and applies them; every failure is swallowed.
    QCoro::Task<void> refreshRemoteBusinessSettingsCache();
    // Checks and applies one snapshot (store profile and settings, one batch, no task or audit); throws a format
    // or state error for a refused one, which changes nothing.
    void applyRemoteBusinessSettingsSnapshot(const JsonMap& snapshot);
    // Disposal: stops the listener.
    void dispose();

private:
    QCoro::Task<PosMaterializedPullDrainReport> pullOnActiveCoordinator(std::string sinceRevision);
    QCoro::Task<std::optional<JsonMap>> businessSettingsOnActiveCoordinator();
    // The small lists a repair walks, read once so that its reads and its walk see the same records.
    struct RepairLists {
        std::vector<Category> categories{};
        std::vector<UnitType> unitTypes{};
        std::vector<std::pair<std::string, JsonMap>> staff{};
    };
    struct RepairKnowledge;
    RepairLists repairLists() const;
    int queueUnknownRecords(const RepairLists& lists, const RepairKnowledge& knowledge);
    void finishSyncPass();
    SyncOverview overviewOf(const LiveSyncTaskCounts& counts) const;

    ControllerContext& _context;
    BackOffice& _backOffice;
    LocalIdentity& _identity;
    std::int64_t _businessSettingsRevision = -1;
    std::optional<std::string> _businessSettingsFingerprint{};
    std::optional<DateTime> _lastProtectionAt{};
    std::optional<DateTime> _lastSyncAttemptAt{};
    bool _syncRunning = false;
    std::function<void(const SyncContext&)> _scopeRebuilder{};
    std::function<QCoro::Task<bool>(bool)> _provisioner{};
    // Coordinators with a run going on, and replaced ones kept alive until their run ends.
    std::set<const SyncCoordinator*> _busyCoordinators{};
    std::vector<std::unique_ptr<SyncCoordinator>> _retiredCoordinators{};
    std::function<QCoro::Task<void>()> _hotelReplay{};
    std::unique_ptr<LanSync> _lan;
    std::unique_ptr<ShownSyncCounts> _shownCounts;
    RepairSources _repairSources{};
    // The missing-task repair ran over this scope in this run of the program (the automatic pass repeats it only
    // after a scope change; the manual roads always run it).
    bool _repairedThisScope = false;
    // The repair read under way, cancelled when this object goes (quitting does not wait for it).
    std::shared_ptr<SnapshotConnection> _repairRead{};
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace pos
