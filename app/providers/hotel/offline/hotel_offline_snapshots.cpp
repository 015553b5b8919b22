/*
 * Keeps hotel answers in the local store and finds them again by a hash of the request body, so
 * the workspace can be read without a connection. hydrateOperationalSnapshots fills the store with
 * downloaded lists, bootstrapLocalProperty with empty ones, and cachedResponse reads them back
 * under the hash of the body they were saved with. The context of a boundary is stored the same
 * way under a reserved path, so persistContext and loadCachedContext have to build its hash alike.
 * The allowed lists follow the context's permissions.
 */
#include <nlohmann/json.hpp>

#include "core_domain/crypto.h"
#include "core_domain/json_text.h"
#include "data_local/repository/pos_repository.h"
#include "providers/hotel/offline/hotel_flush_run.h"
#include "providers/hotel/offline/hotel_offline_workspace_service.h"

// The read side of the offline hotel workspace: snapshots of answers read online and of the last context.
namespace pos {

namespace {

// Takes the place of a request path for stored contexts. It has no leading slash, so it can't
// collide with the list paths in this code.
constexpr const char* kContextPath = "__context__";

// The lists for which a read that misses may fall back to a default first page. The overview list
// is left out because its body has no paging. The vector is built on the first call and lives
// until the program ends, so the reference stays valid.
const std::vector<std::string>& listPathsWithDefaultBody() {
    static const std::vector<std::string> paths = {
        "/domain/hotel/rooms/list",        "/domain/hotel/room-types/list",   "/domain/hotel/guests/list",
        "/domain/hotel/reservations/list", "/domain/hotel/folios/list",       "/domain/hotel/housekeeping/list",
        "/domain/hotel/maintenance/list",  "/domain/hotel/rates/list",        "/domain/hotel/night-audit/list"};
    return paths;
}

}  // namespace

// The repository and the clock are kept by reference and must outlive the service.
HotelOfflineWorkspaceService::HotelOfflineWorkspaceService(PosRepository& repository, const Clock& clock,
                                                           std::chrono::seconds replayBackoff,
                                                           SaleScopeSource ownSales)
    : _repository(repository), _clock(clock), _replayBackoff(replayBackoff), _ownSales(std::move(ownSales)) {}

HotelOfflineWorkspaceService::~HotelOfflineWorkspaceService() = default;

// --- Rules ------------------------------------------------------------------------------------------------------------

std::string HotelOfflineWorkspaceService::canonicalJson(const JsonMap& value) { return json::canonical(value); }

// Two bodies share a snapshot only if their canonical text is identical: a read with pageSize 50
// and one with pageSize 100 get different hashes and so different snapshots.
std::string HotelOfflineWorkspaceService::requestHash(const JsonMap& body) {
    return crypto::sha256Hex(canonicalJson(body));
}

// The device id goes into this hash but has no part of its own in snapshotKey, so the hash is what
// keeps the contexts of two devices in the same branch apart.
std::string HotelOfflineWorkspaceService::contextHash(const HotelDesktopBoundary& boundary) {
    return requestHash(JsonMap{{"tenantId", boundary.tenantId},
                               {"storeId", boundary.storeId},
                               {"branchId", boundary.branchId},
                               {"deviceId", boundary.deviceId}});
}

// Joins the parts with colons: tenant t1, store s1 and branch b1 give "hotel:t1:s1:b1:" followed
// by the path, a colon and the hash.
std::string HotelOfflineWorkspaceService::snapshotKey(const HotelDesktopBoundary& boundary, const std::string& path,
                                                      const std::string& hash) {
    return "hotel:" + boundary.tenantId + ":" + boundary.storeId + ":" + boundary.branchId + ":" + path + ":" + hash;
}

std::optional<JsonMap> HotelOfflineWorkspaceService::defaultListSnapshotBody(const std::string& path,
                                                                             const JsonMap& body) {
    const auto& paths = listPathsWithDefaultBody();
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) return std::nullopt;
    if (body.is_object()) {
        for (auto it = body.begin(); it != body.end(); ++it) {
            const std::string& key = it.key();
            // One other key, such as a search text or a status filter, rules out the fallback: an
            // unfiltered page would be a wrong answer to a filtered question.
            if (key != "targetBoundary" && key != "page" && key != "pageSize" && key != "includeArchived") {
                return std::nullopt;
            }
        }
    }
    JsonMap fallback = JsonMap{{"page", 1}, {"pageSize", 100}};
    if (path == "/domain/hotel/rooms/list" || path == "/domain/hotel/room-types/list" ||
        path == "/domain/hotel/rates/list") {
        fallback["includeArchived"] = false;
    }
    if (body.is_object()) {
        const auto boundary = body.find("targetBoundary");
        // The boundary is part of the hashed body, so it is carried over as it came. A null counts
        // as missing and adds no key.
        if (boundary != body.end() && !boundary->is_null()) fallback["targetBoundary"] = *boundary;
    }
    return fallback;
}

std::vector<HotelOfflineWorkspaceService::ListSnapshot> HotelOfflineWorkspaceService::allowedListSnapshots(
    const HotelDesktopContext& context) {
    // The bodies built here are hashed when their answers are saved, so a change to a key or a
    // value moves the snapshot to another hash and later lookups with the old body miss it.
    const JsonMap boundary = context.boundary.toMap();
    const auto page = [&](bool withArchived) {
        JsonMap body = JsonMap{{"page", 1}, {"pageSize", 100}};
        if (withArchived) body["includeArchived"] = false;
        body["targetBoundary"] = boundary;
        return body;
    };
    const std::vector<ListSnapshot> all = {
        {"tenant.hotel.read", "/domain/hotel/overview/list", JsonMap{{"targetBoundary", boundary}}},
        {"tenant.hotel.rooms.read", "/domain/hotel/rooms/list", page(true)},
        {"tenant.hotel.rooms.read", "/domain/hotel/room-types/list", page(true)},
        {"tenant.hotel.guests.read", "/domain/hotel/guests/list", page(true)},
        {"tenant.hotel.reservations.read", "/domain/hotel/reservations/list", page(false)},
        {"tenant.hotel.folios.read", "/domain/hotel/folios/list", page(false)},
        {"tenant.hotel.housekeeping.read", "/domain/hotel/housekeeping/list", page(false)},
        {"tenant.hotel.housekeeping.read", "/domain/hotel/maintenance/list", page(false)},
        {"tenant.hotel.rates.read", "/domain/hotel/rates/list", page(true)},
        {"tenant.hotel.night-audit.read", "/domain/hotel/night-audit/list", page(false)},
    };
    std::vector<ListSnapshot> allowed;
    // Keeps the order of the table and drops each row whose permission the context lacks. Rooms
    // and room types share one permission, as do housekeeping and maintenance, so each pair is
    // kept or dropped together. Without a matching permission the result is empty.
    for (const ListSnapshot& row : all) {
        if (context.permissions.allows(row.permission)) allowed.push_back(row);
    }
    return allowed;
}

// --- Snapshots --------------------------------------------------------------------------------------------------------

void HotelOfflineWorkspaceService::saveSnapshot(const HotelDesktopBoundary& boundary, const std::string& path,
                                                const std::string& hash, const JsonMap& response) {
    // The composed key is stored beside its parts, but the lookups here pass the branch, path,
    // hash, store and tenant and never the key.
    _repository.saveHotelOfflineSnapshot(boundary.branchId, path, hash, response, snapshotKey(boundary, path, hash),
                                          boundary.storeId, boundary.tenantId);
}

void HotelOfflineWorkspaceService::cacheResponse(const JsonMap& body, const HotelDesktopBoundary& boundary,
                                                 const std::string& path, const JsonMap& response) {
    saveSnapshot(boundary, path, requestHash(body), response);
}

std::optional<JsonMap> HotelOfflineWorkspaceService::cachedResponse(const JsonMap& body,
                                                                    const HotelDesktopBoundary& boundary,
                                                                    const std::string& path) {
    const std::string hash = requestHash(body);
    // An answer to exactly this request wins over the default page, even if the default page was
    // stored later.
    if (auto exact = _repository.getHotelOfflineSnapshot(boundary.branchId, path, hash, boundary.storeId,
                                                         boundary.tenantId)) {
        return exact;
    }
    const std::optional<JsonMap> fallback = defaultListSnapshotBody(path, body);
    if (!fallback) return std::nullopt;
    const std::string fallbackHash = requestHash(*fallback);
    // The request was already the default body, so a second lookup would repeat the one that just
    // missed.
    if (fallbackHash == hash) return std::nullopt;
    return _repository.getHotelOfflineSnapshot(boundary.branchId, path, fallbackHash, boundary.storeId,
                                               boundary.tenantId);
}

std::int64_t HotelOfflineWorkspaceService::pendingCount(const HotelDesktopBoundary& boundary) {
    return _repository.countHotelOfflinePendingMutations(boundary.branchId, boundary.storeId, boundary.tenantId);
}

HotelDesktopContext HotelOfflineWorkspaceService::persistContext(const HotelDesktopContext& context,
                                                                 bool offlineReady) {
    HotelDesktopContext copy = context;
    // The caller's wish is only one of three conditions: with the module off or no readable
    // workspace the flag is stored as false even if true was passed.
    copy.offlineReady = offlineReady && context.moduleEnabled && context.permissions.canReadWorkspace();
    copy.pendingMutationCount = pendingCount(context.boundary);
    // An online context has no reason to explain a failure, so an old one is dropped before
    // saving; an offline context keeps its reason.
    if (context.isOnline) copy.failureReason.reset();
    // What is saved is the adjusted copy that is returned, so the caller and the store hold the
    // same state.
    saveSnapshot(context.boundary, kContextPath, contextHash(context.boundary), copy.toMap());
    return copy;
}

std::optional<HotelDesktopContext> HotelOfflineWorkspaceService::loadCachedContext(
    const HotelDesktopBoundary& boundary) {
    const std::optional<JsonMap> stored = _repository.getHotelOfflineSnapshot(
        boundary.branchId, kContextPath, contextHash(boundary), boundary.storeId, boundary.tenantId);
    if (!stored) return std::nullopt;
    HotelDesktopContext context;
    try {
        // A stored map that can't be parsed is treated like a missing one, so a damaged snapshot
        // doesn't stop the workspace from opening.
        context = HotelDesktopContext::fromMap(*stored);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!context.boundary.matches(boundary) || !context.moduleEnabled) return std::nullopt;
    context.isOnline = false;
    context.offlineReady = true;
    // Counted again, since the stored number dates from the save and writes may have been queued
    // or delivered after it.
    context.pendingMutationCount = pendingCount(boundary);
    context.failureReason = std::string(kHotelOfflineMessage);
    return context;
}

QCoro::Task<HotelDesktopContext> HotelOfflineWorkspaceService::hydrateOperationalSnapshots(HotelDesktopContext context,
                                                                                          HotelDesktopPort& port) {
    // Offline or with the module off nothing is requested, but the context is still stored, marked
    // not ready. The context is taken by value because the coroutine suspends; the port is a
    // reference and must live until the task ends.
    if (!context.isOnline || !context.moduleEnabled) co_return persistContext(context, false);
    const std::vector<ListSnapshot> rows = allowedListSnapshots(context);
    // With no rows the loop below would leave complete at true and report readiness although
    // nothing was downloaded.
    if (rows.empty()) co_return persistContext(context, false);
    bool complete = true;
    for (const ListSnapshot& row : rows) {
        try {
            const JsonMap answer = co_await port.requestHotel(row.path, row.body, row.permission);
            saveSnapshot(context.boundary, row.path, requestHash(row.body), answer);
        } catch (const std::exception&) {
            // One failed list doesn't end the run: the others are still fetched, and an earlier
            // snapshot of the failed list isn't touched. With nine of ten lists stored, the
            // context is still saved as not ready.
            complete = false;
        }
    }
    co_return persistContext(context, complete);
}

HotelDesktopContext HotelOfflineWorkspaceService::bootstrapLocalProperty(const HotelDesktopContext& context) {
    HotelDesktopContext local = context;
    local.isOnline = false;
    local.moduleEnabled = true;
    local.moduleStatus = "local_offline_ready";
    local.failureReason.reset();
    local.refreshedAt = _clock.nowUtc();
    // Persisted before the lists so that the pages below are built from the stored context and its
    // permissions.
    const HotelDesktopContext stored = persistContext(local, true);
    const std::string now = _clock.nowUtc().toIso8601();
    for (const ListSnapshot& row : allowedListSnapshots(stored)) {
        const JsonMap empty = JsonMap{{"rows", JsonMap::array()},
                                      {"items", JsonMap::array()},
                                      {"total", 0},
                                      {"page", 1},
                                      {"pageSize", 100},
                                      {"path", row.path},
                                      {"permissionCode", row.permission},
                                      {"targetBoundary", stored.boundary.toMap()},
                                      {"offlineReady", true},
                                      {"localBootstrap", true},
                                      {"refreshedAt", now}};
        // Saved under the hash of the same body a download would use, so the same read finds this
        // empty page while there is no server.
        saveSnapshot(stored.boundary, row.path, requestHash(row.body), empty);
    }
    return stored;
}

}  // namespace pos
