/*
 * Decides which hotel property this register acts for, which server it talks to, and what the
 * current operator may do, then sends hotel requests online or through the offline store. The
 * shared state is _desktopContext, the last known module status, permissions and readiness of the
 * property, which refreshes replace and the gates read. A request passes the local permission
 * checks, refreshes that context, passes the server's permission and module checks, and then goes
 * to the port or to _offline. A transport failure leads to cached data, while a refusal from the
 * server is thrown to the caller. Coroutines test isDisposed() after an await before they write
 * state or notify.
 */
#include "providers/hotel/hotel_workspace.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "data_local/identity/offline_first_identity_service.h"
#include "data_remote/cloud_http_client.h"
#include "data_remote/hotel/http_hotel_desktop_port.h"
#include "providers/back_office/back_office.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"

namespace pos {

namespace {

// A successful request on this path changes moduleEnabled on the server, so requestHotelWorkspace
// refreshes the context after it.
constexpr const char* kModuleTogglePath = "/domain/hotel/module/toggle";

// GCC 12 moves from a member named in co_return; a copy is returned instead.
HotelDesktopContext copyOf(const HotelDesktopContext& context) { return context; }

}  // namespace

// The offline store receives a callback instead of a fixed scope, so the ids are read from
// syncContext whenever it asks. The callback and _context both hold the controller context by
// reference, so that context must outlive this object.
HotelWorkspace::HotelWorkspace(ControllerContext& context, const BackOffice& backOffice, CloudHttpClient& hotelClient,
                               Options options)
    : _context(context),
      _backOffice(backOffice),
      _hotelClient(hotelClient),
      _cloudPort(std::make_shared<HttpHotelDesktopPort>(hotelClient, context.clock)),
      _offline(*context.repository, context.clock, options.replayBackoff, [&context] {
          // As the checkout stores them: an empty id is none.
          const SyncContext& scope = context.syncContext;
          return ScopeFilter{.branchId = text::trimToNull(scope.branchId),
                             .deviceId = text::trimToNull(scope.deviceId),
                             .storeId = text::trimToNull(scope.storeId),
                             .tenantId = text::trimToNull(scope.tenantId)};
      }) {}

HotelWorkspace::~HotelWorkspace() = default;

// Pairs the server's permission codes with local staff permissions. The codes are unique but the
// permissions are not: hotelSettingsManage stands behind both tenant.hotel.manage and
// tenant.hotel.settings.manage, so a lookup from permission to code can give two answers.
const std::vector<std::pair<std::string, StaffPermission>>& HotelWorkspace::hotelPermissionCodes() {
    using P = StaffPermission;
    static const std::vector<std::pair<std::string, StaffPermission>> codes = {
        {"tenant.hotel.read", P::hotelOverviewRead},
        {"tenant.hotel.manage", P::hotelSettingsManage},
        {"tenant.hotel.rooms.read", P::hotelRoomsRead},
        {"tenant.hotel.rooms.manage", P::hotelRoomsManage},
        {"tenant.hotel.guests.read", P::hotelGuestsRead},
        {"tenant.hotel.guests.manage", P::hotelGuestsManage},
        {"tenant.hotel.reservations.read", P::hotelReservationsRead},
        {"tenant.hotel.reservations.manage", P::hotelReservationsManage},
        {"tenant.hotel.checkin.manage", P::hotelCheckInManage},
        {"tenant.hotel.folios.read", P::hotelFoliosRead},
        {"tenant.hotel.folios.manage", P::hotelFoliosManage},
        {"tenant.hotel.checkout.manage", P::hotelCheckoutManage},
        {"tenant.hotel.housekeeping.read", P::hotelHousekeepingRead},
        {"tenant.hotel.housekeeping.manage", P::hotelHousekeepingManage},
        {"tenant.hotel.rates.read", P::hotelRatesRead},
        {"tenant.hotel.rates.manage", P::hotelRatesManage},
        {"tenant.hotel.reports.read", P::hotelReportsRead},
        {"tenant.hotel.night-audit.read", P::hotelNightAuditRead},
        {"tenant.hotel.night-audit.manage", P::hotelNightAuditManage},
        {"tenant.hotel.settings.manage", P::hotelSettingsManage},
    };
    return codes;
}

// Exact, case-sensitive match. Callers treat nullopt as a refusal, so a new server code stays
// denied until it is added to the table.
std::optional<StaffPermission> HotelWorkspace::localHotelPermission(std::string_view code) {
    for (const auto& [server, local] : hotelPermissionCodes()) {
        if (server == code) return local;
    }
    return std::nullopt;
}

// --- State ------------------------------------------------------------------------------------------------------------

HotelDesktopBoundary HotelWorkspace::activeHotelBoundary() const {
    const SyncContext& scope = _context.syncContext;
    // When the credential callback is set, its answer alone decides. Only without it does the
    // presence of a relay port mark this register as a LAN client.
    const bool lanClient = _lanCredentialActive ? _lanCredentialActive() : _lanPortSource && _lanPortSource();
    if (!lanClient) {
        const std::optional<LocalCloudIdentityMapping> mapping =
            _context.identityService ? _context.identityService->currentMapping() : std::nullopt;
        // Only a cloudLinked mapping is used, and it is used whole: a missing cloud id becomes an
        // empty string and is not filled in from the sync scope, so ids from the two sources never
        // mix in one boundary.
        if (mapping && mapping->mappingStatus == LocalCloudMappingStatus::cloudLinked) {
            return HotelDesktopBoundary{.tenantId = mapping->cloudTenantId.value_or(""),
                                        .storeId = mapping->cloudStoreId.value_or(""),
                                        .branchId = mapping->cloudBranchId.value_or(""),
                                        .deviceId = mapping->cloudDeviceId.value_or("")};
        }
    }
    // Reached by LAN clients and by registers without a linked identity, which both use the ids of
    // their own sync scope.
    return HotelDesktopBoundary{
        .tenantId = scope.tenantId, .storeId = scope.storeId, .branchId = scope.branchId, .deviceId = scope.deviceId};
}

// The relay is asked for on each call, so a register that gains or loses it switches on its next
// request. The returned shared_ptr keeps the port alive while a coroutine is suspended on it.
std::shared_ptr<HotelDesktopPort> HotelWorkspace::activeHotelDesktopPort() {
    if (_lanPortSource) {
        if (std::shared_ptr<HotelDesktopPort> relay = _lanPortSource()) return relay;
    }
    return _cloudPort;
}

bool HotelWorkspace::hasHotelServer() const {
    return (_lanPortSource && _lanPortSource() != nullptr) || _hotelClient.isConfigured();
}

// Forgets the permissions and readiness held in memory for the previous boundary; the offline
// store is not touched.
void HotelWorkspace::resetContext() { _desktopContext = HotelDesktopContext::unknown(activeHotelBoundary()); }

// The incoming pending count is overwritten with the queue's own count for the active boundary, so
// call this after a flush or an offline request, not before.
void HotelWorkspace::setContext(HotelDesktopContext context) {
    context.pendingMutationCount = _offline.pendingCount(activeHotelBoundary());
    _desktopContext = std::move(context);
}

// Builds a context from the owner's local rights alone, with no server call, so that a property
// can be used before its first refresh. The permissions use server codes because hotelAllows and
// requestHotelWorkspace compare those.
void HotelWorkspace::bootstrapLocalWorkspace(const UserAccount& owner) {
    const std::set<StaffPermission> rights = owner.effectivePermissions();
    HotelDesktopPermissions permissions;
    for (const auto& [code, right] : hotelPermissionCodes()) {
        // An owner with hotelSettingsManage gets two codes here, one for each table row that names
        // it.
        if (rights.count(right) > 0) permissions.allowedPermissions.insert(code);
    }
    // These flags are derived from the code set just filled, so they must come after the loop.
    // salesWrite has no code of its own and follows foliosManage.
    permissions.foliosRead = permissions.allows("tenant.hotel.folios.read");
    permissions.foliosManage = permissions.allows("tenant.hotel.folios.manage");
    permissions.salesWrite = permissions.foliosManage;
    permissions.guestsRead = permissions.allows("tenant.hotel.guests.read");
    HotelDesktopContext local = HotelDesktopContext::unknown(activeHotelBoundary());
    local.moduleEnabled = true;
    local.moduleStatus = "local_offline_ready";
    local.permissions = std::move(permissions);
    local.refreshedAt = _context.clock.nowUtc();
    // Without a right to read the workspace the property is not marked ready, and offline requests
    // are then refused.
    local.offlineReady = local.permissions.canReadWorkspace();
    setContext(_offline.bootstrapLocalProperty(local));
}

// Looks only at the build and the operator. Connection, readiness and module state are left to
// hotelWorkspaceDisabledReason, so the workspace may open and still have a reason to show.
bool HotelWorkspace::canOpenHotelWorkspace() const {
    const auto& op = _context.currentOperator();
    return op && _backOffice.desktopIncludesHotel() && op->hasPermission(StaffPermission::hotelWorkspace);
}

// Returns the first obstacle found, and nullopt when there is none. Readiness is tested before the
// module flag, because moduleEnabled means little while the context is neither online nor
// hydrated.
std::optional<std::string> HotelWorkspace::hotelWorkspaceDisabledReason() const {
    if (!_backOffice.desktopIncludesHotel()) return "This desktop build does not include Hotel Management.";
    const auto& op = _context.currentOperator();
    if (!op || !op->hasPermission(StaffPermission::hotelWorkspace)) {
        return "Your local operator account does not have Hotel workspace permission.";
    }
    if (!_desktopContext.isOnline && !_desktopContext.offlineReady) {
        return "Connect once to hydrate this property for offline Hotel operations.";
    }
    if (!_desktopContext.moduleEnabled) {
        return "Hotel Management is disabled for this tenant. An authorized owner can enable it in Hotel settings.";
    }
    return std::nullopt;
}

// The operator's local right and the server's grant must both hold; neither can widen the other. A
// code missing from the table is refused.
bool HotelWorkspace::hotelAllows(std::string_view permissionCode) const {
    const auto& op = _context.currentOperator();
    if (!op || !op->hasPermission(StaffPermission::hotelWorkspace)) return false;
    const std::optional<StaffPermission> local = localHotelPermission(permissionCode);
    return local && op->hasPermission(*local) && _desktopContext.permissions.allows(permissionCode);
}

// --- Refresh ----------------------------------------------------------------------------------------------------------

HotelDesktopContext HotelWorkspace::fallBackToCache(const HotelDesktopBoundary& boundary) {
    // Replaces the current context even when nothing is cached, so permissions from another
    // boundary cannot linger after a failed refresh.
    std::optional<HotelDesktopContext> cached = _offline.loadCachedContext(boundary);
    _desktopContext = cached ? std::move(*cached) : HotelDesktopContext::unknown(boundary);
    return _desktopContext;
}

QCoro::Task<HotelDesktopContext> HotelWorkspace::refreshHotelDesktopContext(bool publishFailureMessage) {
    // Boundary and port are fixed before the first await, so the answer is checked against the
    // property that was asked about, even if the active one changes meanwhile.
    const HotelDesktopBoundary boundary = activeHotelBoundary();
    const std::shared_ptr<HotelDesktopPort> port = activeHotelDesktopPort();
    std::string failureMessage;
    try {
        HotelDesktopContext loaded = co_await port->loadContext(boundary);
        if (_context.isDisposed()) co_return copyOf(_desktopContext);
        // Thrown inside the try, so the HotelDesktopException handler below decides what happens
        // to it, and nothing from the wrong property is stored.
        if (!loaded.boundary.matches(boundary)) {
            throw HotelDesktopException("Hotel access belongs to a different active property.",
                                        std::string(hotel_code::kScopeMismatch));
        }
        if (!loaded.moduleEnabled && _backOffice.desktopProductEdition() != DesktopProductEdition::pos) {
            // A property bootstrapped locally or verified earlier stays usable while the server says disabled.
            if (std::optional<HotelDesktopContext> cached = _offline.loadCachedContext(boundary)) {
                _desktopContext = std::move(*cached);
                co_return copyOf(_desktopContext);
            }
        }
        // Stored before hydration so that a failed snapshot load still leaves a context to
        // publish; a successful hydration replaces it.
        HotelDesktopContext current = _offline.persistContext(loaded, false);
        try {
            current = co_await _offline.hydrateOperationalSnapshots(loaded, *port);
        } catch (const std::exception&) {
            // The stored, not offline-ready context stands; the queue waits for the next refresh.
            if (_context.isDisposed()) co_return copyOf(_desktopContext);
            setContext(std::move(current));
            _context.notify();
            co_return copyOf(_desktopContext);
        }
        try {
            co_await _offline.flush(boundary, port);
        } catch (const std::exception&) {
            // Replay failures are recorded on their rows.
        }
        if (_context.isDisposed()) co_return copyOf(_desktopContext);
        // Runs after the flush so that the pending count leaves out the rows just replayed.
        setContext(std::move(current));
        _context.notify();
        co_return copyOf(_desktopContext);
    } catch (const HotelDesktopException& failure) {
        if (_context.isDisposed()) co_return copyOf(_desktopContext);
        // A refusal is an answer, so cached permissions must not hide it. Only a transport failure
        // goes on to the cache below.
        if (!failure.isTransportFailure()) {
            if (publishFailureMessage) _context.setStatus(failure.message());
            throw;
        }
        failureMessage = failure.message();
    } catch (const std::exception&) {
        if (_context.isDisposed()) co_return copyOf(_desktopContext);
        failureMessage = std::string(kHotelOfflineMessage);
    }
    const HotelDesktopContext fallback = fallBackToCache(boundary);
    if (publishFailureMessage) {
        // With three rows waiting the status ends in "3 pending sync."; the escaped bytes are a
        // middle dot in UTF-8.
        _context.setStatus(fallback.offlineReady ? "Hotel offline ready \xC2\xB7 " +
                                                       std::to_string(fallback.pendingMutationCount) + " pending sync."
                                                 : failureMessage);
    }
    _context.notify();
    co_return fallback;
}

QCoro::Task<void> HotelWorkspace::refreshHotelDesktopContextBestEffort() {
    try {
        co_await refreshHotelDesktopContext(false);
    } catch (const std::exception&) {
        // Best effort: the page and the sell screen refresh again when they need the context.
    }
}

QCoro::Task<std::int64_t> HotelWorkspace::syncThroughMainRegister() {
    const HotelDesktopBoundary boundary = activeHotelBoundary();
    // Counted before the refresh, since the refresh may already empty the queue.
    const std::int64_t before = _offline.pendingCount(boundary);
    // An online refresh replays the queue already; the replay after it sends what is left (or nothing).
    HotelDesktopContext refreshed = co_await refreshHotelDesktopContext(false);
    if (_context.isDisposed()) co_return 0;
    co_await _offline.flush(boundary, activeHotelDesktopPort());
    if (_context.isDisposed()) co_return 0;
    setContext(std::move(refreshed));
    // Five rows before and two after gives 3. If work queued meanwhile leaves more rows than
    // before, the result is 0, not a negative number.
    co_return std::max<std::int64_t>(0, before - _desktopContext.pendingMutationCount);
}

QCoro::Task<void> HotelWorkspace::replayQueueBestEffort() {
    if (_context.isDisposed() || _backOffice.desktopProductEdition() == DesktopProductEdition::pos) co_return;
    if (!_desktopContext.isOnline && !_desktopContext.offlineReady) co_return;
    try {
        const HotelDesktopBoundary boundary = activeHotelBoundary();
        const std::shared_ptr<HotelDesktopPort> port = activeHotelDesktopPort();
        co_await _offline.flush(boundary, port);
        if (_context.isDisposed()) co_return;
        // Only the count is updated; the rest of the context stays as the last refresh left it,
        // and no notification is sent.
        _desktopContext.pendingMutationCount = _offline.pendingCount(boundary);
    } catch (const std::exception&) {
        // The failed row keeps its error and retry time; the next tick tries again.
    }
}

// --- Requests ---------------------------------------------------------------------------------------------------------

QCoro::Task<JsonMap> HotelWorkspace::requestHotelWorkspace(JsonMap body, bool includeBoundary, std::string path,
                                                           std::string permissionCode, bool requireModule) {
    // The local checks come first, so an operator without the right causes no network traffic.
    _context.guard().requirePermission(StaffPermission::hotelWorkspace, "Hotel workspace");
    if (_backOffice.desktopProductEdition() == DesktopProductEdition::pos) {
        throw StateError(hotelWorkspaceDisabledReason().value_or(
            "This desktop build does not include Hotel Management."));
    }
    const std::optional<StaffPermission> local = localHotelPermission(permissionCode);
    const auto& op = _context.currentOperator();
    if (!local || !op || !op->hasPermission(*local)) {
        throw HotelDesktopException("Your local operator account does not have " +
                                        (local ? std::string(label(*local)) : permissionCode) + ".",
                                    std::string(hotel_code::kLocalPermissionDenied));
    }
    // Every request works from a fresh context. A refusal during this refresh ends the request; a
    // transport failure returns the cached context, which the checks below then use.
    const HotelDesktopContext context = co_await refreshHotelDesktopContext(false);
    if (!context.permissions.allows(permissionCode)) {
        throw HotelDesktopException("Your last verified server authority does not permit " + permissionCode + ".",
                                    std::string(hotel_code::kPermissionDenied));
    }
    // A request that has to work while the module is off, such as the one that turns it on, must
    // pass requireModule as false.
    if (requireModule && !context.moduleEnabled) {
        throw HotelDesktopException("Hotel Management is disabled for this tenant.",
                                    std::string(hotel_code::kModuleDisabled));
    }
    // Rejected even when includeBoundary is false, so a caller can never choose the property
    // itself.
    if (body.is_object() && body.contains("targetBoundary")) {
        throw HotelDesktopException("Hotel request body cannot override the active terminal boundary.",
                                    std::string(hotel_code::kBoundaryOverrideRejected));
    }
    // A body that is not an object, null included, is sent as an empty object.
    JsonMap request = body.is_object() ? body : JsonMap::object();
    const HotelDesktopBoundary boundary = activeHotelBoundary();
    if (includeBoundary) request["targetBoundary"] = boundary.toMap();

    if (!context.isOnline) {
        if (!context.offlineReady) {
            throw HotelDesktopException("This property is not hydrated for offline Hotel operation.",
                                        std::string(hotel_code::kOfflineNotReady));
        }
        JsonMap answer = _offline.requestOffline(request, boundary, path, permissionCode);
        // Set after the offline request so that the recount includes a row it may have queued.
        setContext(context);
        _context.notify();
        co_return answer;
    }
    const std::shared_ptr<HotelDesktopPort> port = activeHotelDesktopPort();
    // Declared outside the try because the offline fallback runs after the handler has ended.
    std::optional<HotelDesktopContext> cached;
    try {
        JsonMap answer = co_await port->requestHotel(path, request, permissionCode);
        _offline.cacheResponse(request, boundary, path, answer);
        if (path == kModuleTogglePath) co_await refreshHotelDesktopContext(false);
        co_return answer;
    } catch (const HotelDesktopException& failure) {
        // A server refusal is passed on and never retried offline. Without a cached context the
        // transport failure is thrown as well.
        if (!failure.isTransportFailure()) throw;
        cached = _offline.loadCachedContext(boundary);
        if (!cached) throw;
    }
    _desktopContext = std::move(*cached);
    JsonMap answer = _offline.requestOffline(request, boundary, path, permissionCode);
    _context.notify();
    co_return answer;
}

}  // namespace pos
