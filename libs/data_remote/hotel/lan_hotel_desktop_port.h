#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core_domain/entities/lan_client_credential.h"
#include "data_remote/cloud_http_client.h"
#include "data_remote/hotel/hotel_desktop_port.h"

namespace pos {

struct LanHotelDesktopPortOptions {
    // Bounds the connection, the answer's head and every wait between chunks of its body.
    std::chrono::milliseconds timeout = std::chrono::seconds(8);
    std::int64_t responseByteLimit = 4'194'304;
};

// The hotel port of a LAN client register: every call is one signed request to the Main register, which performs
// it with its own hotel access. Built afresh for each use; it keeps nothing between calls. Only answers the Main
// register signed for the very request count as answers.
class LanHotelDesktopPort : public HotelDesktopPort {
public:
    using Options = LanHotelDesktopPortOptions;

    // `operatorId` gives the signed-in operator's id, or empty text when nobody is signed in; it is asked at
    // each request.
    LanHotelDesktopPort(LanClientCredential credential, std::function<std::string()> operatorId,
                        const Clock& clock = SystemClock::instance(), Options options = {});
    ~LanHotelDesktopPort() override;

    QCoro::Task<HotelDesktopContext> loadContext(HotelDesktopBoundary boundary) override;
    QCoro::Task<JsonMap> requestHotel(std::string path, JsonMap body, std::string permissionCode) override;
    QCoro::Task<HotelPostToRoomResult> postToRoom(HotelPostToRoomRequest request) override;

    // The credential's tenant, store and branch with this register as the device.
    HotelDesktopBoundary boundary() const;

private:
    QCoro::Task<JsonMap> _request(JsonMap body, std::string path, std::string permissionCode);

    LanClientCredential _credential;
    std::function<std::string()> _operatorId;
    const Clock& _clock;
    Options _options;
    CloudHttpClient _client;
};

}  // namespace pos
