#pragma once

#include <optional>
#include <string>

#include "core_domain/entities/lan_trusted_device_record.h"
#include "sync_engine/lan/lan_http_request.h"
#include "sync_engine/lan/lan_sync_authority.h"

namespace pos {

// One request on its way through the router, with the client's trust record once it passed authorization.
struct LanSyncAuthority::Exchange {
    LanHttpRequest request;
    std::optional<LanTrustedDeviceRecord> trust;
    std::optional<std::string> nonce;
    // The record of the client the request names, found before its trust and proof were checked: a refusal of
    // that trust or proof is signed with it, so the paired client can tell the Main register's refusal from one
    // anybody on the network could send.
    std::optional<LanTrustedDeviceRecord> claimed;
};

}  // namespace pos
