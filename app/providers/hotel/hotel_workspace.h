#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core_domain/entities/sale.h"
#include "core_domain/entities/user_account.h"
#include "core_domain/enums/staff_permission.h"
#include "core_domain/json.h"
#include "data_remote/hotel/hotel_desktop_port.h"
#include "data_remote/hotel/hotel_records.h"
#include "providers/hotel/offline/hotel_offline_workspace_service.h"
#include "sync_engine/lan/lan_hotel_request.h"

namespace pos {

class BackOffice;
class CloudHttpClient;
class ControllerContext;

// The one gateway between the hotel screens and the hotel system: which boundary this register acts for, which
// transport it uses, whether the operator may ask (local staff rights and the rights the server last granted), and
// whether a request goes online or to the offline snapshots and queue. Holds the current HotelDesktopContext.
class HotelWorkspace {
public:
    struct Options {
        // Queued writes wait this long after a failed replay.
        std::chrono::seconds replayBackoff = std::chrono::seconds(60);
    };

    HotelWorkspace(ControllerContext& context, const BackOffice& backOffice, CloudHttpClient& hotelClient,
                   Options options);
    HotelWorkspace(ControllerContext& context, const BackOffice& backOffice, CloudHttpClient& hotelClient)
        : HotelWorkspace(context, backOffice, hotelClient, Options{}) {}
    ~HotelWorkspace();

    const HotelDesktopContext& desktopContext() const { return _desktopContext; }
    // Back to the unknown context of the active hotel boundary (start-up, sign-out, support session, scope change).
    void resetContext();
    bool hotelDesktopOnline() const { return _desktopContext.isOnline; }
    bool canOpenHotelWorkspace() const;
    std::optional<std::string> hotelWorkspaceDisabledReason() const;
    bool hotelModuleEnabled() const { return _desktopContext.moduleEnabled; }
    // The operator holds the workspace right and the local right behind the code, and the server granted the code.
    bool hotelAllows(std::string_view permissionCode) const;

    // The cloud ids once the shop is linked online (and no LAN pairing serves hotel), else the sync context's.
    HotelDesktopBoundary activeHotelBoundary() const;
    // The Main register's relay while a hotel LAN credential is active (a new port at each read), else the cloud.
    std::shared_ptr<HotelDesktopPort> activeHotelDesktopPort();
    // Some hotel server can be asked: the Main register's relay, or the online service's address is configured.
    // Without one no retry can connect.
    bool hasHotelServer() const;
    // Set by the LAN client runtime: a relay port while a hotel LAN credential is active, else null.
    void setLanPortSource(std::function<std::shared_ptr<HotelDesktopPort>()> source) {
        _lanPortSource = std::move(source);
    }
    // Set by the LAN client runtime: whether a LAN client credential is active, which keeps the boundary on the
    // sync context's ids.
    void setLanCredentialActive(std::function<bool()> active) { _lanCredentialActive = std::move(active); }

    // Loads the context of the active boundary, stores it, downloads the operational lists and replays the queue.
    // A lost connection falls back to the cached context; other hotel refusals pass on (and, when publishing, set
    // the status line).
    QCoro::Task<HotelDesktopContext> refreshHotelDesktopContext(bool publishFailureMessage = true);
    // The same, every failure swallowed and nothing published (after sign-in, support session start).
    QCoro::Task<void> refreshHotelDesktopContextBestEffort();
    // Every hotel action of the workspace page: rights first, then online through the active port (each answer
    // becomes the snapshot of its request), or offline from the snapshots and queue.
    QCoro::Task<JsonMap> requestHotelWorkspace(JsonMap body, bool includeBoundary, std::string path,
                                               std::string permissionCode, bool requireModule);
    // The periodic tick's hotel step: replays the queue while the context is online or offline-ready. Failures are
    // ignored.
    QCoro::Task<void> replayQueueBestEffort();
    // A Hotel-only LAN client's manual sync: the context refreshed through the Main register (failures not
    // published), the queue replayed there and the context kept with its new pending count; the rows replayed.
    QCoro::Task<std::int64_t> syncThroughMainRegister();
    // The context as it stands with its pending count read again.
    void setContext(HotelDesktopContext context);
    // A new shop's offline hotel property: a local context granting the codes the owner's local rights cover,
    // stored with empty lists so that the workspace opens before the shop was ever online.
    void bootstrapLocalWorkspace(const UserAccount& owner);

    // --- Main-register relay -------------------------------------------------------------------------------------
    // One LAN client's hotel request: the client's operator is checked against this register's staff records, a
    // context request is answered from this register's context, and any other request is performed with this
    // register's own hotel access (the cloud while online, else its snapshots and queue). Refusals are
    // HotelDesktopExceptions.
    QCoro::Task<JsonMap> handleLanHotelRequest(LanHotelRequest request);
    // The same as the LAN server's hotel handler: a refusal becomes an answer of status 500 with its code and
    // message.
    LanHotelRequestHandler lanHotelRequestHandler();

    HotelOfflineWorkspaceService& offline() { return _offline; }
    HotelDesktopPort& cloudPort() { return *_cloudPort; }

    // The staff permission behind a server permission code; none for codes without one (tenant.sales.write).
    static std::optional<StaffPermission> localHotelPermission(std::string_view code);
    // The twenty code pairs in their fixed order (the Main register's local rights to server codes).
    static const std::vector<std::pair<std::string, StaffPermission>>& hotelPermissionCodes();

private:
    HotelDesktopContext fallBackToCache(const HotelDesktopBoundary& boundary);

    ControllerContext& _context;
    const BackOffice& _backOffice;
    const CloudHttpClient& _hotelClient;
    std::shared_ptr<HotelDesktopPort> _cloudPort;
    HotelOfflineWorkspaceService _offline;
    HotelDesktopContext _desktopContext{};
    std::function<std::shared_ptr<HotelDesktopPort>()> _lanPortSource{};
    std::function<bool()> _lanCredentialActive{};
};

}  // namespace pos
