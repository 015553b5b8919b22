/*
 * Checks identity texts against one set of rules, with faultOf as the single place that decides.
 * isCanonical reduces its answer to yes or no, and require turns each fault into a StateError.
 */
#include "core_domain/services/canonical_identity.h"

#include "core_domain/errors.h"
#include "core_domain/text.h"

namespace pos::canonical_id {

Fault faultOf(std::string_view value, std::size_t maxLength) {
    if (value.empty() || text::trim(value) != value) return Fault::blankOrPadded;
    // The limit is inclusive: with 512, a text of 512 units passes and one of 513 fails.
    if (text::utf16Length(value) > maxLength) return Fault::tooLong;
    if (text::hasControlCharacters(value)) return Fault::controlCharacter;
    return Fault::none;
}

bool isCanonical(std::string_view value, std::size_t maxLength) { return faultOf(value, maxLength) == Fault::none; }

// Returns the argument itself, not a copy, so the result must not outlive the string passed in.
const std::string& require(const std::string& value, std::string_view label, std::size_t maxLength) {
    switch (faultOf(value, maxLength)) {
        case Fault::none:
            return value;
        case Fault::blankOrPadded:
            throw StateError(std::string(label) + " must be a canonical non-empty identity");
        case Fault::tooLong:
            throw StateError(std::string(label) + " exceeds the supported length");
        case Fault::controlCharacter:
            throw StateError(std::string(label) + " contains unsupported characters");
    }
    return value;
}

}  // namespace pos::canonical_id
