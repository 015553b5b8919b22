/*
 * Decides whether a text can be a network host and whether a number can be a port, by syntax alone
 * and with no lookup. isValidHost picks the form from brackets and colons, then hands over to the
 * IPv6 or the host name check. Both of those split the text with splitOn and use the same IPv4
 * check for dotted numbers.
 */
#include "core_domain/value_objects/network_address.h"

#include <string>
#include <vector>

namespace pos::network {
namespace {

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isLabelChar(char c) {
    return isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

// Keeps empty parts and yields at least one, so "a..b" gives "a", "" and "b" and the callers can
// refuse the empty middle.
std::vector<std::string_view> splitOn(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto end = s.find(separator, start);
        parts.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) if (!isAsciiDigit(c)) return false;
    return true;
}

bool isIpv4(std::string_view s) {
    const auto parts = splitOn(s, '.');
    if (parts.size() != 4) return false;
    for (std::string_view part : parts) {
        // The three-digit cap comes before std::stoi, so the conversion cannot overflow. "0"
        // passes, "01" does not.
        if (!allDigits(part) || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
        if (std::stoi(std::string(part)) > 255) return false;
    }
    return true;
}

bool isHostName(std::string_view s) {
    if (s.empty() || s.size() > 253) return false;
    const auto labels = splitOn(s, '.');
    for (std::string_view label : labels) {
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label) if (!isLabelChar(c)) return false;
    }
    // A numeric last label only makes sense as part of an IPv4 address.
    return !allDigits(labels.back()) || isIpv4(s);
}

// Hex groups separated by ":" (possibly none); counts the 16-bit groups, or -1 when malformed.
int ipv6GroupCount(std::string_view s, bool allowIpv4Tail) {
    if (s.empty()) return 0;
    const auto groups = splitOn(s, ':');
    int count = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const std::string_view g = groups[i];
        if (allowIpv4Tail && i + 1 == groups.size() && g.find('.') != std::string_view::npos) {
            if (!isIpv4(g)) return -1;
            // A dotted tail fills 32 bits, hence two groups: without "::" it needs six hex groups
            // before it.
            count += 2;
            continue;
        }
        if (g.empty() || g.size() > 4) return -1;
        for (char c : g) if (!isHexDigit(c)) return -1;
        ++count;
    }
    return count;
}

bool isIpv6(std::string_view s) {
    if (const auto zone = s.find('%'); zone != std::string_view::npos) {
        const std::string_view id = s.substr(zone + 1);
        if (id.empty()) return false;
        for (char c : id) if (!isLabelChar(c) && c != '.') return false;
        s = s.substr(0, zone);
    }
    const auto gap = s.find("::");
    if (gap == std::string_view::npos) return ipv6GroupCount(s, true) == 8;
    // Searching from one character further on also catches ":::".
    if (s.find("::", gap + 1) != std::string_view::npos) return false;
    const int head = ipv6GroupCount(s.substr(0, gap), false);
    const int tail = ipv6GroupCount(s.substr(gap + 2), true);
    // The "::" must stand for at least one group: "1::2" counts 1 + 1 and passes, eight written
    // groups plus a gap do not.
    return head >= 0 && tail >= 0 && head + tail <= 7;
}

}  // namespace

bool isValidHost(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return isIpv6(host.substr(1, host.size() - 2));
    // A colon rules out a host name, so "shop:80" is refused here as a malformed IPv6 address.
    if (host.find(':') != std::string_view::npos) return isIpv6(host);
    return isHostName(host);
}

bool isValidPort(std::int64_t port) { return port >= 1 && port <= 65535; }

}  // namespace pos::network
