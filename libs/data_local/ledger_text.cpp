/*
 * Validates ledger text by funnelling each variant through requireSafeText, which returns a
 * trimmed copy or throws StateError.
 */
#include "data_local/ledger_text.h"

#include "core_domain/errors.h"
#include "core_domain/text.h"

namespace pos::ledger {

namespace {
constexpr std::size_t kLedgerIdentityMaxLength = 1024;
}

std::string requireSafeText(std::string_view value, std::string_view label, std::size_t maxLength) {
    std::string trimmed = text::trim(value);
    // Measured after trimming, in UTF-16 units: one emoji beyond U+FFFF counts as 2, not its 4
    // UTF-8 bytes.
    const std::size_t length = text::utf16Length(trimmed);
    if (length < 1 || length > maxLength || text::hasControlCharacters(trimmed)) {
        throw StateError(std::string(label) + " must contain 1-" + std::to_string(maxLength) +
                         " normal-text characters");
    }
    return trimmed;
}

std::optional<std::string> optionalSafeText(const std::optional<std::string>& value, std::string_view label,
                                            std::size_t maxLength) {
    // Must come first, since requireSafeText would throw on blank text.
    if (text::isBlankOrNull(value)) return std::nullopt;
    return requireSafeText(*value, label, maxLength);
}

std::string requireCanonicalIdentity(std::string_view value, std::string_view label) {
    std::string trimmed = requireSafeText(value, label, kLedgerIdentityMaxLength);
    // Compares against the untrimmed input: " A1" trims to a valid "A1" but is refused, so callers
    // never get an altered identity.
    if (trimmed != value) {
        throw StateError(std::string(label) + " must already be canonical without surrounding whitespace");
    }
    return trimmed;
}

}  // namespace pos::ledger
