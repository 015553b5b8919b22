#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "core_domain/json.h"

namespace pos {

// A hotel request a client register relays through its Main register.
struct LanHotelRequest {
    std::string tenantId{};
    std::string storeId{};
    std::string branchId{};
    std::string deviceId{};
    // The staff member on the client.
    std::string operatorId{};
    // "__context__", or a hotel API path below "/domain/hotel/".
    std::string path{};
    // "__context__", "tenant.sales.write", or a code starting with "tenant.hotel.".
    std::string permissionCode{};
    JsonMap body = JsonMap::object();
};

// The Main register's hotel relay: answers one relayed request with a JSON object, or fails.
using LanHotelRequestHandler = std::function<QCoro::Task<JsonMap>(LanHotelRequest)>;

// The refusal of a Main register that serves no hotel requests.
inline constexpr const char* kLanHotelUnavailableCode = "LAN_HOTEL_UNAVAILABLE";
inline constexpr const char* kLanHotelUnavailableMessage = "Hotel LAN service is not available on this Main register.";

}  // namespace pos
