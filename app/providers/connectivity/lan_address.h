#pragma once

#include <optional>
#include <string>

namespace pos {

// The port a Main register offers when none was saved yet.
inline constexpr int kDefaultLanPort = 8787;

// The IPv4 address other registers of the shop can reach this PC at: the first address of an interface that is up,
// not a loopback, preferring private (RFC 1918) ranges; none when the PC has no such interface.
std::optional<std::string> suggestedLanAddress();

}  // namespace pos
