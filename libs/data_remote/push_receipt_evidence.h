#pragma once

#include <optional>
#include <string>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"
#include "sync_engine/port/remote_sync_request.h"

namespace pos {

// What a push answer's receipt proves: this exact mutation was applied.
struct ValidatedRemoteSyncReceipt {
    std::string receiptId{};
    DateTime syncedAt{};
};

// The response headers the receipt may repeat.
struct PushReceiptHeaders {
    std::optional<std::string> syncReceiptId{};  // "x-sync-receipt-id"
    std::optional<std::string> syncedAt{};       // "x-synced-at"
};

// Proves a 2xx push answer against the pushed request. Any mismatch is an HttpFailure with the URI; a
// "CONFLICT" receipt with sound evidence raises RemoteSyncRejectedException::conflictReceipt.
ValidatedRemoteSyncReceipt requirePushReceiptEvidence(const RemoteSyncRequest& request,
                                                      const std::optional<JsonMap>& body,
                                                      const PushReceiptHeaders& headers, const std::string& uri);

}  // namespace pos
