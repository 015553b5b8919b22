#pragma once

#include <optional>

#include "data_remote/hotel/hotel_desktop_port.h"

namespace pos {

class CloudHttpClient;

// The hotel port over HTTPS to the cloud hotel API, with the register's bearer token read afresh for each request.
// The client brings the base URL, the token source, the time-out (every wait) and the answer cap.
class HttpHotelDesktopPort : public HotelDesktopPort {
public:
    static constexpr std::int64_t kDefaultResponseByteLimit = 4'194'304;

    explicit HttpHotelDesktopPort(CloudHttpClient& client, const Clock& clock = SystemClock::instance());

    QCoro::Task<HotelDesktopContext> loadContext(HotelDesktopBoundary boundary) override;
    QCoro::Task<JsonMap> requestHotel(std::string path, JsonMap body, std::string permissionCode) override;
    QCoro::Task<HotelPostToRoomResult> postToRoom(HotelPostToRoomRequest request) override;

private:
    QCoro::Task<JsonMap> _request(QByteArray method, std::string path, std::optional<JsonMap> body);

    CloudHttpClient& _client;
    const Clock& _clock;
};

}  // namespace pos
