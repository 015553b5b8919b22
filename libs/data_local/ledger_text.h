#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Text rules of the append-only payment ledgers (customer and supplier payments).
namespace pos::ledger {

// The trimmed value when it holds 1 to maxLength UTF-16 units and no control character (U+0000-001F, U+007F);
// otherwise StateError "<label> must contain 1-<maxLength> normal-text characters".
std::string requireSafeText(std::string_view value, std::string_view label, std::size_t maxLength);
// Null when absent or blank after trimming; otherwise requireSafeText.
std::optional<std::string> optionalSafeText(const std::optional<std::string>& value, std::string_view label,
                                            std::size_t maxLength);
// requireSafeText with 1024, and the value must already be trimmed: otherwise StateError
// "<label> must already be canonical without surrounding whitespace".
std::string requireCanonicalIdentity(std::string_view value, std::string_view label);

}  // namespace pos::ledger
