#pragma once

#include <optional>
#include <string>

#include "core_domain/entities/sale.h"
#include "core_domain/json.h"

namespace pos {

class ControllerContext;
class BackOffice;

// The hotel boundary's state as the desktop knows it: before any refresh the module is off, offline, with no
// permissions and no targets.
struct HotelDesktopContext {
    std::string tenantId{};
    std::string storeId{};
    std::string branchId{};
    bool moduleEnabled = false;
    bool online = false;
    bool preparedOffline = false;

    static HotelDesktopContext unknown(std::string tenantId, std::string storeId, std::string branchId) {
        return HotelDesktopContext{.tenantId = std::move(tenantId),
                                   .storeId = std::move(storeId),
                                   .branchId = std::move(branchId)};
    }
};

// The hotel workspace's members the frame reads. Refreshing the context from the hotel service arrives with the
// hotel workspace; until then the context stays unknown and the workspace says why it cannot open.
class HotelWorkspace {
public:
    HotelWorkspace(ControllerContext& context, const BackOffice& backOffice);

    const HotelDesktopContext& desktopContext() const { return _desktopContext; }
    // Back to the unknown context of the active hotel boundary (start-up, sign-out, scope change).
    void resetContext();
    bool hotelDesktopOnline() const { return _desktopContext.online; }
    bool canOpenHotelWorkspace() const;
    std::optional<std::string> hotelWorkspaceDisabledReason() const;

    // The room posting a sale carries in its notes ("HOTEL_POST_TO_ROOM|" and a JSON object): roomNumber,
    // folioNumber, reservationCode, guestName, sourceSaleId, sourceSaleNumber...; none for any other notes.
    static std::optional<JsonMap> postToRoomReceiptMetadata(const Sale& sale);

private:
    ControllerContext& _context;
    const BackOffice& _backOffice;
    HotelDesktopContext _desktopContext{};
};

}  // namespace pos
