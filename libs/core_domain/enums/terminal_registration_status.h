#pragma once

#include <string>
#include <string_view>

namespace pos {

// Backend registration of this register; stored by name.
enum class TerminalRegistrationStatus { localOnly, pendingRegistration, registered };

std::string_view name(TerminalRegistrationStatus value);
// "TerminalRegistrationStatus.registered"
std::string toString(TerminalRegistrationStatus value);
// Exact name; anything else throws ArgumentError, so a damaged row is never read as a guess.
TerminalRegistrationStatus terminalRegistrationStatusFromName(std::string_view text);

}  // namespace pos
