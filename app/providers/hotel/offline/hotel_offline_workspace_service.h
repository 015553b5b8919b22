#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core_domain/entities/hotel_offline_mutation.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"
#include "data_remote/hotel/hotel_desktop_port.h"
#include "data_remote/hotel/hotel_records.h"
#include "data_local/store/scope_filter.h"

namespace pos {

class PosRepository;
struct HotelFlushRun;

// A queued hotel write not stored yet, with the answer the workspace shows meanwhile.
struct HotelOfflinePreparedMutation {
    HotelOfflineMutation mutation;
    JsonMap optimisticResponse;
};

// The offline layer of the hotel workspace. Reads: every answer read online is kept as a snapshot keyed by its
// request, and the last context of each boundary, so the property still shows without a connection. Writes: a
// fixed set of approved writes is queued with an optimistic answer and replayed later in strict order, once per
// idempotency key. All state is in the store; nothing is kept in memory but the run in progress.
class HotelOfflineWorkspaceService {
public:
    // Where this register's own sales are stored: its local ids, which a cloud-linked shop's hotel boundary does
    // not carry. Without one, the boundary's ids.
    using SaleScopeSource = std::function<ScopeFilter()>;

    HotelOfflineWorkspaceService(PosRepository& repository, const Clock& clock,
                                 std::chrono::seconds replayBackoff = std::chrono::seconds(60),
                                 SaleScopeSource ownSales = {});
    ~HotelOfflineWorkspaceService();
    HotelOfflineWorkspaceService(const HotelOfflineWorkspaceService&) = delete;
    HotelOfflineWorkspaceService& operator=(const HotelOfflineWorkspaceService&) = delete;

    // --- Snapshots ----------------------------------------------------------------------------------------------
    void cacheResponse(const JsonMap& body, const HotelDesktopBoundary& boundary, const std::string& path,
                       const JsonMap& response);
    // The exact snapshot, else (for a plain first-page list read) the downloaded first page.
    std::optional<JsonMap> cachedResponse(const JsonMap& body, const HotelDesktopBoundary& boundary,
                                          const std::string& path);
    // Queued writes of the boundary's tenant, store and branch not yet delivered.
    std::int64_t pendingCount(const HotelDesktopBoundary& boundary);
    // Stores the context (offline-ready only with the module on and a readable workspace) and returns it so.
    HotelDesktopContext persistContext(const HotelDesktopContext& context, bool offlineReady);
    // The last stored context of the boundary as seen offline; none when missing, unreadable, foreign or disabled.
    std::optional<HotelDesktopContext> loadCachedContext(const HotelDesktopBoundary& boundary);
    // Downloads the operational lists the context's rights allow, one at a time; offline-ready only when all
    // arrived.
    QCoro::Task<HotelDesktopContext> hydrateOperationalSnapshots(HotelDesktopContext context, HotelDesktopPort& port);
    // A property with no server yet: an offline-ready context and an empty page for every allowed list.
    HotelDesktopContext bootstrapLocalProperty(const HotelDesktopContext& context);

    // --- Write queue ----------------------------------------------------------------------------------------------
    // A cached read, or an approved write queued (in its own immediate transaction) with its optimistic answer.
    // Must not be called inside an open transaction.
    JsonMap requestOffline(const JsonMap& body, const HotelDesktopBoundary& boundary, const std::string& path,
                           const std::string& permissionCode);
    // The queued write without storing it: the caller stores the mutation in its own transaction.
    HotelOfflinePreparedMutation prepareOfflineMutationForAtomicCommit(const JsonMap& body,
                                                                       const HotelDesktopBoundary& boundary,
                                                                       const std::string& path,
                                                                       const std::string& permissionCode);
    // Replays the boundary's queue through the port in sequence order and gives how many rows were delivered. One
    // run per scope at a time: a call while a run goes on waits for it and gets its count, so no row is sent twice.
    // A delivered room charge marks its sale synced when the sale is one of this register's (a Main register's
    // queue also holds charges relayed for other registers' sales).
    QCoro::Task<std::int64_t> flush(HotelDesktopBoundary boundary, std::shared_ptr<HotelDesktopPort> port);

    // --- Rules (pure) --------------------------------------------------------------------------------------------
    static std::string canonicalJson(const JsonMap& value);
    static std::string requestHash(const JsonMap& body);
    static std::string contextHash(const HotelDesktopBoundary& boundary);
    static std::string snapshotKey(const HotelDesktopBoundary& boundary, const std::string& path,
                                   const std::string& hash);
    static std::optional<JsonMap> defaultListSnapshotBody(const std::string& path, const JsonMap& body);
    static bool isApprovedOfflineWrite(const std::string& path);
    // An integer as minor units; a real number x100 rounded half away from zero; anything else 0.
    static std::int64_t minor(const JsonMap& value);

private:
    struct ListSnapshot {
        std::string permission;
        std::string path;
        JsonMap body;
    };
    static std::vector<ListSnapshot> allowedListSnapshots(const HotelDesktopContext& context);
    void saveSnapshot(const HotelDesktopBoundary& boundary, const std::string& path, const std::string& hash,
                      const JsonMap& response);
    QCoro::Task<std::int64_t> runFlush(HotelDesktopBoundary boundary, std::shared_ptr<HotelDesktopPort> port);
    JsonMap optimisticResponse(const HotelDesktopBoundary& boundary, const std::string& idempotencyKey,
                               const std::string& mutationId, const DateTime& queuedAt, const std::string& path,
                               const JsonMap& request) const;

    PosRepository& _repository;
    const Clock& _clock;
    std::chrono::seconds _replayBackoff;
    SaleScopeSource _ownSales;
    // The run in progress per queue scope.
    std::map<std::string, std::shared_ptr<HotelFlushRun>> _runs;
};

}  // namespace pos
