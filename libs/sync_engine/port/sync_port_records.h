#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

// What the sync port exchanges with the other side, shared by the cloud and LAN ports and the LAN server.
namespace pos {

// One pull or receipt-list page to ask for.
struct RemotePullRequest {
    std::string tenantId{};
    std::string storeId{};
    std::string branchId{};
    std::string deviceId{};
    // "0" for a full read.
    std::string sinceRevision = "0";
    // Sent instead of the revision when present.
    std::optional<std::string> cursor{};
    std::int64_t limit = 200;
    // Only for a targeted receipt lookup.
    std::optional<std::string> idempotencyKey{};

    bool operator==(const RemotePullRequest&) const = default;
};

// One pulled page, validated and scoped to its request by the client.
struct RemotePullResponse {
    std::vector<JsonMap> items{};
    // Exactly as received.
    std::string nextRevision{};
    bool hasMore = false;
    std::optional<std::string> nextCursor{};
    std::optional<JsonMap> posSync{};
    std::optional<JsonMap> businessSettings{};

    // posSync holds "materializedPull": true.
    bool materializedPull() const;
};

// One page of the other side's receipts for earlier pushes.
struct RemoteReceiptListResponse {
    std::int64_t statusCode = 0;
    std::vector<JsonMap> receipts{};
    bool hasMore = false;
    std::optional<std::string> nextCursor{};
};

// The acknowledgement of one pushed task.
struct SyncPushResult {
    DateTime syncedAt{};
    std::string responseBody{};
    std::string receiptId{};
    std::int64_t statusCode = 0;
};

}  // namespace pos
