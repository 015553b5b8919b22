/*
 * Follows a LAN pairing grant from creation to its code and map forms and back. The proof is an
 * HMAC over the other fields, keyed with the grant's own token, so a changed field needs a new
 * proof before its own check can be reached. The fingerprint depends on the main register's
 * details and not on the client, token or dates. Each refusal is identified by its message.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/value_objects/lan_pairing_grant.h"

namespace pos {
namespace {

// The blanks around the first argument and the host are there to show that create trims them. Each
// call gets a new token, so two grants made with the same arguments still differ.
LanPairingGrant issueGrant() {
    return LanPairingGrant::create(" main ", "b1", "d2", " 192.168.1.20 ", DateTime::utc(2024, 5, 1, 10), 8787, "s1",
                                   "t1", std::chrono::hours(24 * 30));
}

// An empty result means that no StateError was thrown. Other exceptions pass through and fail the
// test.
std::string stateErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const StateError& error) {
        return error.message();
    }
    return "";
}

// The map re-proved with its own token, so only the changed field decides.
JsonMap reproved(JsonMap map) {
    // The old proof has to go before the copy is taken, because the proof covers the fields
    // without itself. The canonical form sorts the keys, so their order in the map does not affect
    // the result.
    map.erase("proof");
    JsonMap unsigned_ = map;
    map["proof"] = crypto::hmacSha256Hex(map["token"].get<std::string>(), json::canonical(unsigned_));
    return map;
}

TEST(LanPairingGrantTest, ACodeReadsBackAsTheSameGrant) {
    const LanPairingGrant grant = issueGrant();
    EXPECT_EQ(grant.authorityDeviceId(), "main");
    EXPECT_EQ(grant.host(), "192.168.1.20");
    // 30 days after 1 May at 10:00 is 31 May at 10:00.
    EXPECT_EQ(grant.expiresAt(), DateTime::utc(2024, 5, 31, 10));
    EXPECT_EQ(grant.token().size(), 43u);
    EXPECT_EQ(grant.tokenSha256(), crypto::sha256Hex(grant.token()));
    EXPECT_TRUE(grant.grantId().starts_with("lan_"));
    // The id ends in the first ten hex digits of the token's hash, which ties it to the token
    // without showing the token.
    EXPECT_TRUE(grant.grantId().ends_with("_" + grant.tokenSha256().substr(0, 10)));
    std::vector<std::string> keys;
    for (const auto& [key, value] : grant.toMap().items()) keys.push_back(key);
    // The exact order is checked, so adding, removing or moving a field in toMap has to be matched
    // here.
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "grantId", "tenantId", "storeId", "branchId",
                                              "authorityDeviceId", "clientDeviceId", "host", "port", "token",
                                              "issuedAt", "expiresAt", "proof"}));

    const std::string code = grant.toCode();
    EXPECT_TRUE(code.starts_with("NELBAR-LAN1:"));
    // The code has no padding, blanks or line breaks, so it can be copied as one unbroken word.
    EXPECT_EQ(code.find_first_of("= \n\t"), std::string::npos);
    EXPECT_EQ(LanPairingGrant::fromCode(code), grant);
    // The prefix is 12 characters long. Blanks before it, behind it and at the end are ignored,
    // but the case of the prefix does matter, as the refusal test shows.
    EXPECT_EQ(LanPairingGrant::fromCode("  NELBAR-LAN1:  " + code.substr(12) + " \n"), grant);
    EXPECT_NE(issueGrant().grantId(), grant.grantId()) << "same microsecond, another token";
}

TEST(LanPairingGrantTest, TheFingerprintNamesTheMainRegisterACodePointsAt) {
    const LanPairingGrant grant = issueGrant();
    const std::string fingerprint = grant.mainRegisterFingerprint();
    // 14 characters made of upper-case hex digits and hyphens, the first hyphen after four digits.
    EXPECT_EQ(fingerprint.size(), 14u);
    EXPECT_EQ(fingerprint.find_first_not_of("0123456789ABCDEF-"), std::string::npos);
    EXPECT_EQ(fingerprint[4], '-');
    // Every code of one Main register shows its fingerprint, whatever the client, token or window.
    const LanPairingGrant other = LanPairingGrant::create("main", "b1", "another-till", "192.168.1.20",
                                                          DateTime::utc(2025, 1, 2), 8787, "s1", "t1",
                                                          std::chrono::hours(1));
    EXPECT_EQ(other.mainRegisterFingerprint(), fingerprint);
    // The static form must agree with the one on a grant. Its text arguments run t1, s1, b1,
    // whereas create takes b1 well before s1 and t1; they share a type, so the compiler does not
    // notice a swap.
    EXPECT_EQ(LanPairingGrant::mainRegisterFingerprint("main", "t1", "s1", "b1", "192.168.1.20", 8787), fingerprint);

    // A made-up code passes its own proof; pointing elsewhere, it shows another fingerprint.
    for (const auto& [key, value] : std::vector<std::pair<std::string, JsonMap>>{
             {"host", "192.168.1.66"}, {"port", 8788}, {"authorityDeviceId", "rogue"}, {"storeId", "s2"}}) {
        JsonMap forged = grant.toMap();
        forged[key] = value;
        // Without a new proof fromMap would refuse the changed map, and there would be no
        // fingerprint to compare.
        const LanPairingGrant read = LanPairingGrant::fromMap(reproved(forged));
        EXPECT_NE(read.mainRegisterFingerprint(), fingerprint) << key;
    }
}

TEST(LanPairingGrantTest, BadCodesAndMapsAreRefusedWithTheirOwnText) {
    const LanPairingGrant grant = issueGrant();
    const std::string code = grant.toCode();
    std::string tampered = code;
    // The new letter differs from the old one in either case and belongs to the encoding's
    // alphabet, so the character itself is legal and the changed content causes the refusal.
    tampered[40] = tampered[40] == 'A' ? 'B' : 'A';
    EXPECT_EQ(stateErrorOf([&] { LanPairingGrant::fromCode("nelbar-lan1:" + code.substr(12)); }),
              "LAN pairing code is not recognized.");
    EXPECT_EQ(stateErrorOf([&] { LanPairingGrant::fromCode(tampered); }), "LAN pairing code could not be decoded.");
    EXPECT_EQ(stateErrorOf([&] { LanPairingGrant::fromCode("NELBAR-LAN1:!!!"); }),
              "LAN pairing code could not be decoded.");

    // Changes one field of a good grant and renews the proof, so the message comes from the check
    // on that field.
    const auto with = [&](const char* key, const JsonMap& value) {
        JsonMap map = grant.toMap();
        map[key] = value;
        return reproved(map);
    };
    // The rows mark the edges. An expiry equal to the issue time leaves no valid window, and ports
    // 0 and 65536 lie just outside 1 to 65535. A host with a trailing blank is refused here,
    // although create would trim it. A version given as text is refused, while an unknown extra
    // field is accepted once the proof covers it.
    const struct {
        JsonMap map;
        const char* message;
    } cases[] = {
        {with("expiresAt", grant.toMap()["issuedAt"]), "LAN pairing validity window is invalid."},
        {with("expiresAt", "not a date"), "LAN pairing validity window is invalid."},
        {with("port", 0), "LAN pairing port is invalid."},
        {with("port", 65536), "LAN pairing port is invalid."},
        {with("host", "192.168.1.20 "), "LAN pairing field host is invalid."},
        {with("version", 1), "LAN pairing code version is unsupported."},
        {with("version", "2"), "LAN pairing code version is unsupported."},
        {with("extra", "covered too"), ""},
    };
    for (const auto& c : cases) {
        // Adds the expected message to a failure, so the row can be found.
        SCOPED_TRACE(c.message);
        EXPECT_EQ(stateErrorOf([&] { LanPairingGrant::fromMap(c.map); }), c.message);
    }
    JsonMap unproved = grant.toMap();
    // Port 9000 is within range, so the old proof is the one thing wrong with this map.
    unproved["port"] = 9000;
    EXPECT_EQ(stateErrorOf([&] { LanPairingGrant::fromMap(unproved); }), "LAN pairing code integrity proof is invalid.");
}

}  // namespace
}  // namespace pos
