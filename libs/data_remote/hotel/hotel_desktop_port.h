#pragma once

#include <qcoro/qcorotask.h>

#include <string>

#include "core_domain/json.h"
#include "data_remote/hotel/hotel_post_to_room_records.h"
#include "data_remote/hotel/hotel_records.h"

namespace pos {

// The register's way to the server-side hotel system: over HTTPS to the cloud, or through the Main register on the
// LAN. Every failure is a HotelDesktopException, or a FormatException for an answer element of the wrong kind.
class HotelDesktopPort {
public:
    virtual ~HotelDesktopPort() = default;

    virtual QCoro::Task<HotelDesktopContext> loadContext(HotelDesktopBoundary boundary) = 0;
    // `permissionCode` is the server permission the request exercises (the LAN relay needs it).
    virtual QCoro::Task<JsonMap> requestHotel(std::string path, JsonMap body, std::string permissionCode) = 0;
    virtual QCoro::Task<HotelPostToRoomResult> postToRoom(HotelPostToRoomRequest request) = 0;
};

}  // namespace pos
