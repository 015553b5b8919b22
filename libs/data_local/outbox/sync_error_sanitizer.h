#pragma once

#include <string>

namespace pos::outbox {

// The failure text as stored in the outbox, its history and support snapshots: the first 2048 UTF-16 code units
// with the shared redactions (redactSecrets: database URLs, bearer tokens, authorization headers, and the values
// of password, secret, token, api key, access, refresh, auth and database URL keys in free text and in JSON),
// then at most the first 500 UTF-16 code units of that.
std::string sanitizeSyncError(const std::string& text);

}  // namespace pos::outbox
