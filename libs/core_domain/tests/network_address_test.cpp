/*
 * Fixes which host texts and port numbers are accepted as a network address.
 */
#include <gtest/gtest.h>

#include "core_domain/value_objects/network_address.h"

namespace pos {
namespace {

TEST(NetworkAddressTest, HostSyntax) {
    for (const char* host : {"192.168.1.20", "printer", "till-2.local", "SHOP_PC", "fe80::1", "[::1]",
                             "2001:db8::8a2e:370:7334", "::ffff:10.0.0.1", "fe80::1%eth0", "a.b-c.d"}) {
        EXPECT_TRUE(network::isValidHost(host)) << host;
    }
    // Digits and dots must form a full IPv4 address, so 1.2.3 is refused instead of passing as a
    // host name; a scheme, port, path or user part is refused too.
    for (const char* host : {"", "http://10.0.0.1", "10.0.0.1:9100", "printer/path", "my printer", "256.1.1.1",
                             "1.2.3", "10.0.0.01", "-bad.host", "host..local", "1::2::3", "1:2:3:4:5:6:7:8:9",
                             "[::1", "evil.com@10.0.0.1", "host.", "::ffff:999.0.0.1"}) {
        EXPECT_FALSE(network::isValidHost(host)) << host;
    }
    // A host name label holds at most 63 characters.
    EXPECT_FALSE(network::isValidHost(std::string(64, 'a')));
}

TEST(NetworkAddressTest, PortRange) {
    EXPECT_TRUE(network::isValidPort(1));
    EXPECT_TRUE(network::isValidPort(65535));
    EXPECT_FALSE(network::isValidPort(0));
    EXPECT_FALSE(network::isValidPort(70000));
}

}  // namespace
}  // namespace pos
