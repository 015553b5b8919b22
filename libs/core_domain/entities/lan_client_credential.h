#pragma once

#include <cstdint>
#include <string>

#include "core_domain/value_objects/date_time.h"

namespace pos {

// What a client register keeps about the Main register it syncs with over the LAN.
// token is the pairing secret from which request proofs are derived: never log, show or export it.
struct LanClientCredential {
    std::string authorityDeviceId{};
    std::string clientDeviceId{};
    std::string tenantId{};
    std::string storeId{};
    std::string branchId{};
    std::string host{};
    std::int64_t port = 0;
    std::string token{};
    DateTime installedAt{};
    DateTime expiresAt{};

    // Compared as instants; the instant of expiry itself is still active.
    bool isActiveAt(const DateTime& time) const;

    bool operator==(const LanClientCredential&) const = default;
};

}  // namespace pos
