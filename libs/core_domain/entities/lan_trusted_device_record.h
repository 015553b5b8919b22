#pragma once

#include <optional>
#include <string>

#include "core_domain/value_objects/date_time.h"

namespace pos {

// What the Main register keeps about one paired client; only the SHA-256 of the client's token is kept.
struct LanTrustedDeviceRecord {
    std::string trustId{};
    std::string tenantId{};
    std::string storeId{};
    std::string branchId{};
    std::string authorityDeviceId{};
    std::string clientDeviceId{};
    // 64 lower-case hex digits. The LAN server signs and checks the client's requests with it, so it is as
    // secret as the token itself: keep it out of every map form, log line and support snapshot.
    std::string tokenSha256{};
    DateTime issuedAt{};
    DateTime expiresAt{};
    std::optional<DateTime> revokedAt{};
    // Last accepted request from the client.
    std::optional<DateTime> lastSeenAt{};

    // False once revoked; otherwise active up to and including the instant of expiry.
    bool isActiveAt(const DateTime& time) const;

    bool operator==(const LanTrustedDeviceRecord&) const = default;
};

}  // namespace pos
