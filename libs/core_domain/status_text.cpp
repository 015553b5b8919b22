/*
 * Checks the shape of an e-mail address and words the age of a moment, both as pure functions of
 * their arguments.
 */
#include "core_domain/status_text.h"

#include "core_domain/text.h"

namespace pos::text {

bool isEmailForm(std::string_view s) {
    const std::size_t at = s.find('@');
    if (at == std::string_view::npos || at == 0 || s.find('@', at + 1) != std::string_view::npos) return false;
    if (containsWhitespace(s)) return false;
    const std::string_view domain = s.substr(at + 1);
    for (std::size_t dot = domain.find('.'); dot != std::string_view::npos; dot = domain.find('.', dot + 1)) {
        // A dot at either end of the domain doesn't count: in "a@.b.c" the dot at 0 is passed over
        // and the one at 2 accepts.
        if (dot > 0 && dot + 1 < domain.size()) return true;
    }
    return false;
}

std::string relativeTimeLabel(const DateTime& time, const DateTime& now) {
    // Division truncates, so 119 seconds gives "1m ago"; a future time is negative and lands in
    // "just now".
    const std::int64_t seconds = (now.microsecondsSinceEpoch() - time.microsecondsSinceEpoch()) / 1'000'000;
    if (seconds < 60) return "just now";
    const std::int64_t minutes = seconds / 60;
    if (minutes < 60) return std::to_string(minutes) + "m ago";
    const std::int64_t hours = minutes / 60;
    if (hours >= 24) return std::to_string(hours / 24) + "d ago";
    return std::to_string(hours) + "h ago";
}

}  // namespace pos::text
