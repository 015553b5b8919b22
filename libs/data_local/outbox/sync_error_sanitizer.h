#pragma once

#include <string>

namespace pos::outbox {

// The failure text as stored in the outbox, its history and support snapshots: the crash log's redactions,
// then bearer tokens and the values of access, refresh, auth, token, password, secret and database URL keys
// (free text "key: value" or "key = value", and JSON members "key": value) replaced by "[redacted]"; at most
// the first 500 UTF-16 code units are kept.
std::string sanitizeSyncError(const std::string& text);

}  // namespace pos::outbox
