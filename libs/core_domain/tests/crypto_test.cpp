/*
 * Compares the hash, encoding and random helpers with fixed answers, or with each other where no
 * fixed answer exists.
 */
#include <gtest/gtest.h>

#include "core_domain/crypto.h"

namespace pos {
namespace {

TEST(CryptoTest, KnownDigests) {
    EXPECT_EQ(crypto::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(crypto::sha256Hex("1234"), "03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4");
    // RFC 4231 test case 2.
    EXPECT_EQ(crypto::hmacSha256Hex("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(CryptoTest, Base64RoundTripsInBothAlphabets) {
    // The explicit length keeps the zero byte, which would otherwise end the string, and stops
    // after "dat".
    const std::string bytes("\xfb\xff\x00\x01 data", 8);
    EXPECT_EQ(crypto::base64Encode(bytes), "+/8AASBkYXQ=");
    EXPECT_EQ(crypto::base64UrlEncode("ab", true), "YWI=");
    EXPECT_EQ(crypto::base64UrlEncode("ab", false), "YWI");
    // One decoder takes both alphabets, with or without padding.
    for (const auto& text : {crypto::base64Encode(bytes), crypto::base64UrlEncode(bytes, false)}) {
        EXPECT_EQ(crypto::base64Decode(text), bytes);
    }
    // One character carries 6 bits, too few for a byte, so there is no value rather than an empty
    // one.
    EXPECT_FALSE(crypto::base64Decode("a").has_value());
    EXPECT_FALSE(crypto::base64Decode("@@@@").has_value());
}

TEST(CryptoTest, RandomAndHexHelpers) {
    EXPECT_EQ(crypto::randomBytes(16).size(), 16u);
    // Two equal draws of 128 random bits are too unlikely to disturb the test.
    EXPECT_NE(crypto::randomBytes(16), crypto::randomBytes(16));
    EXPECT_EQ(crypto::fromHex("00ff10"), std::string("\x00\xff\x10", 3));
    EXPECT_FALSE(crypto::fromHex("0g").has_value());
    EXPECT_TRUE(crypto::constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(crypto::constantTimeEquals("abc", "abd"));
}

}  // namespace
}  // namespace pos
