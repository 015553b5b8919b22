/*
 * Fixes the accepted forms of the two support credentials and the way network errors are cut down
 * for display. A one-time credential is a prefix, a UUID and a secret joined by dots, while a
 * control credential has no UUID. Both are judged by their text alone, so no server or clock is
 * needed.
 */
#include "data_remote/support/credentials.h"

#include <gtest/gtest.h>

#include "core_domain/text.h"
#include "data_remote/support/authority_errors.h"

namespace pos {
namespace {

const std::string kUuid = "5f0c2a9e-1b7d-4c3e-9a8f-0d6e4b2c1a7f";
// 38 letters and two signs make 40 characters, the shortest secret accepted; the signs show that
// "_" and "-" may occur in it.
const std::string kSecret40 = std::string(38, 'a') + "_-";

// The secret may have 40 to 64 characters, and both ends are tried along with 39 and 65. Blanks
// around the whole text are ignored, since the check allows for them itself.
TEST(NelbarSupportCredentialsTest, OneTimeCredentialHasExactlyThreeParts) {
    const struct {
        const char* name;
        std::string text;
        bool valid;
    } cases[] = {
        {"typical", "nsup1." + kUuid + "." + kSecret40, true},
        {"blanks around", "  nsup1." + kUuid + "." + std::string(64, 'Z') + "\n", true},
        {"upper-case uuid", "nsup1." + text::asciiUpper(kUuid) + "." + kSecret40, true},
        {"fourth part", "nsup1." + kUuid + "." + kSecret40 + ".x", false},
        {"39-character secret", "nsup1." + kUuid + "." + std::string(39, 'a'), false},
        {"65-character secret", "nsup1." + kUuid + "." + std::string(65, 'a'), false},
        {"other prefix", "nctl1." + kUuid + "." + kSecret40, false},
        {"short uuid", "nsup1." + kUuid.substr(1) + "." + kSecret40, false},
        {"uuid with letters past f", "nsup1." + std::string(36, 'g') + "." + kSecret40, false},
        {"secret with a plus", "nsup1." + kUuid + "." + std::string(39, 'a') + "+", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(NelbarSupportCredentials::isOneTimeCredential(c.text), c.valid) << c.name;
}

TEST(NelbarSupportCredentialsTest, ControlCredentialHasExactlyTwoParts) {
    EXPECT_TRUE(NelbarSupportCredentials::isControlCredential("nctl1." + kSecret40));
    // Unlike the one-time form, a leading blank is enough to fail here.
    EXPECT_FALSE(NelbarSupportCredentials::isControlCredential(" nctl1." + kSecret40));
    EXPECT_FALSE(NelbarSupportCredentials::isControlCredential("nctl1." + kSecret40 + ".x"));
    EXPECT_FALSE(NelbarSupportCredentials::isControlCredential("nsup1." + kSecret40));
    EXPECT_FALSE(NelbarSupportCredentials::isControlCredential(""));
}

TEST(NelbarSupportCredentialsTest, NetworkErrorsReadOnOneShortLine) {
    EXPECT_EQ(supportNetworkErrorText("Connection refused\r\n\tby host\n"), "Connection refused by host");
    EXPECT_EQ(supportNetworkErrorText(" \r\n "), "network error");
    // The limit applies to the text before the ellipsis: 180 characters pass unchanged, while 181
    // become the first 180 plus the ellipsis. Runs of blanks and line breaks shrink to one space,
    // and a text with nothing else gets a fixed wording.
    EXPECT_EQ(supportNetworkErrorText(std::string(180, 'x')), std::string(180, 'x'));
    EXPECT_EQ(supportNetworkErrorText(std::string(181, 'x')), std::string(180, 'x') + "\u2026");
    EXPECT_EQ(name(NelbarSupportRemoteAuthorityState::revoked), "revoked");
    const OnlineNelbarSupportStatusException terminal("Support session is no longer active.", true);
    EXPECT_TRUE(terminal.terminal());
    EXPECT_STREQ(terminal.what(), "Support session is no longer active.");
}

}  // namespace
}  // namespace pos
