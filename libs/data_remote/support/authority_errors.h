#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "core_domain/value_objects/date_time.h"

namespace pos {

// A redeem refused, or an authority answer or transport that breaks the rules; what() is the message.
class OnlineNelbarSupportRedeemException : public std::runtime_error {
public:
    explicit OnlineNelbarSupportRedeemException(const std::string& message) : std::runtime_error(message) {}
};

// A status check or end that failed. Terminal: the authority refused the session for good; otherwise transport
// trouble, and the session may go on for a while.
class OnlineNelbarSupportStatusException : public std::runtime_error {
public:
    OnlineNelbarSupportStatusException(const std::string& message, bool terminal)
        : std::runtime_error(message), _terminal(terminal) {}
    bool terminal() const { return _terminal; }

private:
    bool _terminal;
};

enum class NelbarSupportRemoteAuthorityState { active, expired, revoked, ended };

std::string_view name(NelbarSupportRemoteAuthorityState value);

struct NelbarSupportRemoteAuthorityStatus {
    NelbarSupportRemoteAuthorityState state = NelbarSupportRemoteAuthorityState::active;
    DateTime serverTime{};

    bool operator==(const NelbarSupportRemoteAuthorityStatus&) const = default;
};

// A network error as one line for a support message: runs of CR, LF and TAB become one blank, trimmed, "network
// error" when nothing is left, cut to 180 characters and "…" when longer.
std::string supportNetworkErrorText(std::string_view error);

}  // namespace pos
