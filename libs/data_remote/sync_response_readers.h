#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core_domain/json.h"
#include "sync_engine/port/sync_port_records.h"

// The sync client's readers of what the other side sends. A success answer is complete and scoped to its
// request or it is refused: HttpFailure with the request URI, never a partial result.
namespace pos::sync_wire {

// Refuses a pull or receipt-list request before anything is sent (HttpFailure without a URI).
void validateCursorRequest(const RemotePullRequest& request);
// The body as an object, or none when it is blank, not JSON, or another JSON value.
std::optional<JsonMap> decodeResponseObject(std::string_view body);
// A revision string as a number; HttpFailure naming the field otherwise.
std::int64_t parseRevision(const JsonMap* value, const std::string& field, const std::optional<std::string>& uri);

RemotePullResponse readPullResponse(const RemotePullRequest& request, std::optional<JsonMap> body,
                                    const std::string& uri);
RemoteReceiptListResponse readReceiptListResponse(const RemotePullRequest& request,
                                                  const std::optional<JsonMap>& body, std::int64_t statusCode,
                                                  const std::string& uri);

}  // namespace pos::sync_wire
