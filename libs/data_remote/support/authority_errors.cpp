/*
 * Turns authority states into their wire words and network errors into one short line for support
 * messages.
 */
#include "data_remote/support/authority_errors.h"

#include "core_domain/text.h"

namespace pos {

std::string_view name(NelbarSupportRemoteAuthorityState value) {
    switch (value) {
        case NelbarSupportRemoteAuthorityState::active: return "active";
        case NelbarSupportRemoteAuthorityState::expired: return "expired";
        case NelbarSupportRemoteAuthorityState::revoked: return "revoked";
        case NelbarSupportRemoteAuthorityState::ended: return "ended";
    }
    return "active";
}

std::string supportNetworkErrorText(std::string_view error) {
    constexpr std::size_t kMaxLength = 180;
    const std::string line = text::oneLine(error);
    if (line.empty()) return "network error";
    // Lengths are UTF-16 units: a line of exactly 180 passes uncut, and a longer one gets the
    // ellipsis on top of the 180 it keeps.
    if (text::utf16Length(line) <= kMaxLength) return line;
    return text::truncateUtf16(line, kMaxLength) + "\u2026";
}

}  // namespace pos
