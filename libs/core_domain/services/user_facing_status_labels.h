#pragma once

#include <string>
#include <string_view>

namespace pos {

// The short texts screens show for setup, link and sync status codes.
class UserFacingStatusLabels {
public:
    // Looks the code up as given, then folded (trimmed, lower-cased, only a-z and 0-9 kept); any code folding
    // to "lastsynced" is "Last synced"; an unknown code is "Status unavailable".
    static std::string labelFor(std::string_view code);
};

}  // namespace pos
