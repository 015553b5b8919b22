#pragma once

#include <cstdint>
#include <string_view>

namespace pos::network {

// A host name (dot-separated labels of letters, digits, "-" and "_", at most 63 each and 253 in all), a dotted
// IPv4 address, or an IPv6 address, optionally in brackets and with a zone. No scheme, port, path or blanks.
bool isValidHost(std::string_view host);
// 1 to 65535.
bool isValidPort(std::int64_t port);

}  // namespace pos::network
