#pragma once

#include <string>
#include <string_view>

#include "core_domain/json.h"

// What a support bundle may not carry: the rules that strip secrets from every value written into one.
namespace pos::support_bundle {

// Lower-cased and cut down to a-z and 0-9, the key names a secret ("deviceSyncToken", "device_sync_token",
// "Authorization", "pinHash", "pin"); "pinned", "keyId" and "status" do not.
bool keyIsSensitive(std::string_view key);

// PEM private-key blocks, bearer tokens and "name: value" secrets replaced by "[redacted]".
std::string redactText(std::string_view text);

// A copy of the value with every secret replaced: values under a sensitive key, texts through redactText, and
// texts holding JSON decoded, redacted and written back compactly.
JsonMap redactValue(const JsonMap& value, std::string_view parentKey = {});

inline constexpr std::string_view kRedacted = "[redacted]";

}  // namespace pos::support_bundle
