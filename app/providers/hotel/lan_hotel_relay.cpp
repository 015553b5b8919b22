// The Main register's side of the hotel relay: a LAN client's request, checked against this register's own staff
// records, answered with this register's hotel access (online, or from its snapshots and queue).
#include <algorithm>
#include <nlohmann/json.hpp>

#include "data_local/repository/pos_repository.h"
#include "providers/back_office/back_office.h"
#include "providers/controller_context.h"
#include "providers/hotel/hotel_catalogue.h"
#include "providers/hotel/hotel_workspace.h"
#include "sync_engine/lan/lan_request_failure.h"

namespace pos {

namespace {

// A marker, not a server path: handleLanHotelRequest answers it from this register's own state and
// does not send it on.
constexpr const char* kRelayContextPath = "__context__";
// localHotelPermission has no staff permission for this code, so it is checked through mayPost
// instead.
constexpr const char* kRelaySalesWrite = "tenant.sales.write";
constexpr const char* kRelayPostToRoomPath = "/domain/hotel/folios/pos/post";

HotelDesktopException rbacRefusal(const char* message) {
    return HotelDesktopException(message, std::string(hotel_code::kLanRbacRejected));
}

// An account without an id at some level is not tied to that level and passes: own "S1" against
// requested "S2" gives true, no own id against "S2" gives false.
bool ownsOtherScope(const std::optional<std::string>& own, const std::string& requested) {
    return own && *own != requested;
}

}  // namespace

// The request is taken by value because the coroutine still uses it after a co_await, when the
// caller's object may be gone. The checks throw before anything reaches the port or the queue, and
// their order decides which refusal the client sees.
QCoro::Task<JsonMap> HotelWorkspace::handleLanHotelRequest(LanHotelRequest request) {
    if (_backOffice.desktopProductEdition() == DesktopProductEdition::pos) {
        // The same answer a Main register gives that serves no hotel requests at all.
        throw HotelDesktopException(kLanHotelUnavailableMessage, std::string(kLanHotelUnavailableCode));
    }
    // Read again for each request, so a right taken away or an account deactivated counts from the
    // client's next request.
    const std::vector<UserAccount> staff =
        _context.repository->listUsers(request.branchId, std::nullopt, request.storeId, request.tenantId);
    const auto account = std::find_if(staff.begin(), staff.end(), [&](const UserAccount& user) {
        return user.id == request.operatorId && user.isActive;
    });
    // The end test must stay first, since the scope tests dereference account.
    if (account == staff.end() || ownsOtherScope(account->tenantId, request.tenantId) ||
        ownsOtherScope(account->storeId, request.storeId) || ownsOtherScope(account->branchId, request.branchId)) {
        throw HotelDesktopException("The Hotel LAN operator is inactive or outside this property scope.",
                                    std::string(hotel_code::kLanOperatorRejected));
    }
    const UserAccount& op = *account;
    if (!op.hasPermission(StaffPermission::hotelWorkspace)) {
        throw rbacRefusal("The Hotel LAN operator no longer has Hotel workspace permission.");
    }
    const HotelDesktopBoundary boundary = activeHotelBoundary();
    // Both rights are needed; an operator who may sell but not post to rooms is refused.
    const bool mayPost = op.hasPermission(StaffPermission::sell) && op.hasPermission(StaffPermission::hotelPostToRoom);

    if (request.path == kRelayContextPath) {
        // The stored context wins; the one in memory serves only when none is stored for this
        // boundary.
        const HotelDesktopContext held = _offline.loadCachedContext(boundary).value_or(_desktopContext);
        // An offline register still passes if it is offlineReady, but a disabled module refuses in
        // either case.
        if (!held.moduleEnabled || (!held.isOnline && !held.offlineReady)) {
            throw HotelDesktopException("The Main register has not hydrated Hotel for offline LAN use.",
                                        std::string(hotel_code::kLanNotHydrated));
        }
        const std::set<StaffPermission> effective = op.effectivePermissions();
        HotelDesktopContext relayed;
        // The codes come from the operator's local rights, not from what the server granted this
        // register.
        for (const auto& [code, local] : hotelPermissionCodes()) {
            if (effective.count(local)) relayed.permissions.allowedPermissions.insert(code);
        }
        relayed.permissions.foliosRead = op.hasPermission(StaffPermission::hotelFoliosRead);
        relayed.permissions.foliosManage = op.hasPermission(StaffPermission::hotelFoliosManage);
        relayed.permissions.guestsRead = op.hasPermission(StaffPermission::hotelGuestsRead);
        relayed.permissions.salesWrite = mayPost;
        relayed.moduleEnabled = true;
        relayed.moduleStatus = held.moduleStatus;
        // Set even while this register is offline, because it can still answer the client from its
        // snapshots and queue.
        relayed.isOnline = true;
        relayed.boundary = HotelDesktopBoundary{.tenantId = request.tenantId,
                                                .storeId = request.storeId,
                                                .branchId = request.branchId,
                                                .deviceId = request.deviceId};
        const HotelDesktopPermissions& rights = relayed.permissions;
        // Targets go only to an operator who can complete a room posting; lacking one of the three
        // rights, the client gets none.
        if (rights.foliosRead && rights.foliosManage && rights.salesWrite) relayed.targets = held.targets;
        relayed.refreshedAt = _context.clock.nowUtc();
        relayed.offlineReady = true;
        relayed.pendingMutationCount = held.pendingMutationCount;
        co_return relayed.toMap();
    }

    // The permission follows from the path, here: a till that names a weaker one for a write gets no further.
    const std::optional<std::string> permission =
        request.path == kRelayPostToRoomPath ? std::optional<std::string>(kRelaySalesWrite)
                                             : hotelPermissionForPath(request.path);
    if (!permission) {
        throw HotelDesktopException("Hotel LAN path is outside the approved Hotel boundary.", "LAN_HOTEL_PATH_REJECTED");
    }
    // The code must match exactly, as it is later passed on with the request or stored in the
    // queued row.
    if (*permission != request.permissionCode) throw rbacRefusal("The Hotel LAN operator no longer has this permission.");
    if (*permission == kRelaySalesWrite) {
        if (!mayPost) throw rbacRefusal("The Hotel LAN operator cannot post POS charges to rooms.");
    } else {
        const std::optional<StaffPermission> local = localHotelPermission(*permission);
        if (!local || !op.hasPermission(*local))
            throw rbacRefusal("The Hotel LAN operator no longer has this permission.");
    }
    // The server judges the request by this register's own access, so it names this register's boundary.
    JsonMap body = request.body.is_object() ? request.body : JsonMap::object();
    // The port, the snapshot and the queue below all get this same body and boundary, so an answer
    // cached online is looked up with the same values offline.
    body["targetBoundary"] = boundary.toMap();
    if (_desktopContext.isOnline) {
        const std::shared_ptr<HotelDesktopPort> cloud = _cloudPort;
        try {
            QCoro::Task<JsonMap> asking = cloud->requestHotel(request.path, body, request.permissionCode);
            JsonMap answer = co_await std::move(asking);
            // The application may have been shut down during the await; the answer is then
            // returned without touching the snapshots.
            if (_context.isDisposed()) co_return answer;
            _offline.cacheResponse(body, boundary, request.path, answer);
            co_return answer;
        } catch (const HotelDesktopException& failure) {
            // Only a lost connection falls through to the offline path. A refusal by the server
            // goes back to the client, otherwise a write it had rejected would be queued and
            // replayed.
            if (!failure.isTransportFailure()) throw;
        }
        if (_context.isDisposed()) throw HotelDesktopException(std::string(kHotelOfflineMessage));
    }
    // A write is queued under this register's boundary, so it joins this register's own queue and
    // not one of the client's.
    co_return _offline.requestOffline(body, boundary, request.path, request.permissionCode);
}

LanHotelRequestHandler HotelWorkspace::lanHotelRequestHandler() {
    // The lambda holds a bare this, and its coroutine reads it through the lambda object, so the
    // workspace and the handler must both outlive a running request.
    return [this](LanHotelRequest request) -> QCoro::Task<JsonMap> {
        try {
            QCoro::Task<JsonMap> relaying = handleLanHotelRequest(std::move(request));
            // Awaited inside the try on purpose: returning the task unawaited would let its
            // exception pass this catch.
            co_return co_await std::move(relaying);
        } catch (const HotelDesktopException& failure) {
            // The client's port turns this answer back into the same failure.
            throw LanRequestFailure(500, failure.code().value_or(hotel_code::kLanRejected), failure.message());
        }
    };
}

}  // namespace pos
