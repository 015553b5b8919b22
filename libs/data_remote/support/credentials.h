#pragma once

#include <string_view>

namespace pos {

// The two credential forms the online support authority hands out. The prefixes are shared with the authority.
struct NelbarSupportCredentials {
    // One-time support credential, as the cashier types it: "<prefix>.<uuid>.<40 to 64 base64url characters>".
    static constexpr std::string_view kOneTimePrefix = "nsup1";
    // Control credential returned by redeem and sent back with status and end: "<prefix>.<40 to 64 characters>".
    static constexpr std::string_view kControlPrefix = "nctl1";

    // The trimmed text, at most 512 characters, of exactly three dot-separated parts.
    static bool isOneTimeCredential(std::string_view text);
    // At most 256 characters, exactly two dot-separated parts.
    static bool isControlCredential(std::string_view text);
};

}  // namespace pos
