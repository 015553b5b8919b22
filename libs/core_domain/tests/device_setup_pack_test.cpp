/*
 * Exercises a setup pack from creation, through its map, JSON and setup code forms, to the check
 * made before a device joins. The fixture's clock drives both issue and expiry, so tests move it
 * to reach the expiry boundary. Reading and joining are separate steps: reading refuses missing or
 * malformed fields, and validateForDeviceJoin afterwards refuses a wrong mode, a checksum mismatch
 * or an expired pack. Most refusals are compared by exact message, because the wording tells which
 * check fired.
 */
#include "core_domain/entities/device_setup_pack.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>

#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "test_support/fixed_clock.h"

namespace pos {
namespace {

// GoogleTest builds a new fixture for each test, so moving the clock in one test does not reach
// the next.
class DeviceSetupPackTest : public ::testing::Test {
protected:
    test::FixedClock clock{DateTime::utc(2024, 6, 1, 8, 0, 0, 123, 456)};

    // The pack id and both dates come from the clock, so two calls without moving it give packs
    // that differ at most in the edition. Several tests rely on this when they call created()
    // twice. The blanks around the branch name are there to show that create trims it.
    DeviceSetupPack created(std::optional<DesktopProductEdition> edition = std::nullopt) {
        return DeviceSetupPack::create({.branchName = " Accra Main ",
                                        .desktopProductEdition = edition,
                                        .issuerDeviceId = "local_device_1",
                                        .localBranchId = "branch_accra_main",
                                        .localStoreId = "local_store_1",
                                        .localTenantId = "local_tenant_1",
                                        .shopName = "Kofi Mart"},
                                       clock);
    }

    // Returns the message of a StateError, or "no error" when the action completes. Other
    // exception types are not caught and fail the test, which is why FormatException cases use
    // EXPECT_THROW instead.
    static std::string messageOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const StateError& e) {
            return e.message();
        }
        return "no error";
    }

    // Reads and validates in one action, so the message may come from either step. "no error"
    // means that the map passed both.
    std::string joinRefusal(const JsonMap& map) {
        return messageOf([&] { DeviceSetupPack::fromMap(map).validateForDeviceJoin(clock); });
    }
};

TEST_F(DeviceSetupPackTest, CreatedPackIdExpiryAndFields) {
    const auto pack = created();
    const auto micros = static_cast<std::uint64_t>(clock.now().microsecondsSinceEpoch());
    // Underscores in the branch id become hyphens, so branch_accra_main gives
    // setup-branch-accra-main- followed by the issue time in base 36. An id with no letters or
    // digits, such as "__--!!", leaves the plain word branch in that place.
    EXPECT_EQ(pack.setupPackId, "setup-branch-accra-main-" + text::toBase36(micros));
    EXPECT_EQ(DeviceSetupPack::buildSetupPackId("__--!!", clock.now()), "setup-branch-" + text::toBase36(micros));
    EXPECT_EQ(pack.branchName, "Accra Main");
    EXPECT_EQ(pack.allowedDeviceRole, "cashier");
    EXPECT_EQ(pack.setupMode, DeviceSetupMode::joinExistingShop);
    // A pack is valid for 86,400 seconds, which is 24 hours from its issue time.
    EXPECT_EQ(pack.expiresAt, pack.issuedAt.addSeconds(86'400));
    EXPECT_EQ(pack.integrityChecksum.size(), 8u);

    // The expiry instant itself is still valid. One microsecond later the pack counts as expired,
    // so the comparison must be strictly after and must keep microseconds.
    clock.set(pack.expiresAt);
    EXPECT_NO_THROW(pack.validateForDeviceJoin(clock));
    clock.advanceMicros(1);
    EXPECT_TRUE(pack.isExpired(clock));
    EXPECT_EQ(messageOf([&] { pack.validateForDeviceJoin(clock); }),
              "Setup file has expired. Generate a new setup file from the main device.");
}

TEST_F(DeviceSetupPackTest, ChecksumIsFnv1aOverSortedEntries) {
    // FNV-1a of "a=1|b=" is independent of the order the map holds its keys in.
    JsonMap map = JsonMap::object();
    // Key b goes in first and holds null, so the expected text "a=1|b=" shows two rules at once:
    // entries are sorted by key, and null is hashed as empty text.
    map["b"] = nullptr;
    map["a"] = "1";
    // The hash is worked out here by hand, not through the code under test. The 32-bit unsigned
    // type matters, because each multiplication has to wrap modulo 2^32.
    std::uint32_t hash = 0x811C9DC5u;
    for (char c : std::string("a=1|b=")) hash = (hash ^ static_cast<unsigned char>(c)) * 0x01000193u;
    // Eight hex digits and the terminating zero. The %08x format keeps leading zeros, so the
    // checksum text has a fixed width.
    char expected[9];
    std::snprintf(expected, sizeof expected, "%08x", hash);
    EXPECT_EQ(DeviceSetupPack::checksumFor(map), expected);
    // Non-ASCII text is hashed by UTF-16 code unit: "é" is one unit 0xE9, not two bytes.
    JsonMap accented = JsonMap::object();
    accented["k"] = "\xc3\xa9";
    hash = 0x811C9DC5u;
    for (char16_t unit : std::u16string(u"k=\u00e9")) hash = (hash ^ unit) * 0x01000193u;
    std::snprintf(expected, sizeof expected, "%08x", hash);
    EXPECT_EQ(DeviceSetupPack::checksumFor(accented), expected);
}

TEST_F(DeviceSetupPackTest, FileAndCodeRoundTrip) {
    const auto pack = created();
    const auto fromFile = DeviceSetupPack::fromJson(pack.toJson());
    // Comparing the maps covers the written fields together, including the checksum and the dates.
    EXPECT_EQ(fromFile.toMap(), pack.toMap());

    const std::string code = pack.toSetupCode();
    EXPECT_TRUE(text::startsWith(code, "CORVANSTEL-SETUP:"));
    EXPECT_EQ(DeviceSetupPack::fromSetupCode(code).toMap(), pack.toMap());
    // Lower-case prefix, blanks around and after the prefix, padding lost.
    std::string encoded = code.substr(17);
    while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
    // The reader has to ignore the case of the prefix, trim the blanks on both sides of the
    // encoded part and accept missing padding. The 17 characters cut off above are the length of
    // "CORVANSTEL-SETUP:".
    const auto relaxed = DeviceSetupPack::fromSetupCode("  corvanstel-setup:  " + encoded + " ");
    EXPECT_EQ(relaxed.toMap(), pack.toMap());
    EXPECT_NO_THROW(relaxed.validateForDeviceJoin(clock));

    // fromJoinSource takes either form. JSON is recognised even behind leading blanks and a line
    // break, and a prefixed code is read as a setup code.
    EXPECT_EQ(DeviceSetupPack::fromJoinSource("  \n" + pack.toJson()).setupPackId, pack.setupPackId);
    EXPECT_EQ(DeviceSetupPack::fromJoinSource(code).setupPackId, pack.setupPackId);
}

TEST_F(DeviceSetupPackTest, ChangedCodeCharacterIsRefused) {
    const std::string code = created().toSetupCode();
    // Flip one letter of the shop name inside the encoded JSON.
    std::string json = created().toJson();
    // The replacement has the same length, so the JSON stays well formed and the encoded text
    // keeps its size. The stored checksum is left as it was and no longer matches the shop name.
    json.replace(json.find("Kofi"), 4, "Kofa");
    const std::string tampered = "CORVANSTEL-SETUP:" + crypto::base64UrlEncode(json);
    // Equal sizes show that the refusal below comes from the changed content and not from a
    // different length.
    ASSERT_EQ(tampered.size(), code.size());
    EXPECT_EQ(messageOf([&] { DeviceSetupPack::fromSetupCode(tampered).validateForDeviceJoin(clock); }),
              "Setup file integrity check failed. Generate a new setup file from the main device.");
    // A changed character that breaks the encoding is refused while reading.
    std::string broken = code;
    // Index 20 lies behind the 17-character prefix, inside the encoded part. Neither '*' nor '#'
    // belongs to the base64url alphabet, so decoding itself fails and validation is not reached.
    broken[20] = broken[20] == '*' ? '#' : '*';
    EXPECT_EQ(messageOf([&] { DeviceSetupPack::fromSetupCode(broken); }),
              "Setup code could not be read. Generate a new code from the main device.");
    EXPECT_EQ(messageOf([&] { DeviceSetupPack::fromSetupCode("SETUP:abc"); }),
              "Setup code is not valid. Use a setup file, QR payload, or a code generated from the main device.");
}

TEST_F(DeviceSetupPackTest, ChecksumIsRecomputedFromThePackAsRead) {
    // The stored checksum is compared with one computed from the parsed fields, not from the raw
    // map. Differences that parsing removes therefore do no harm, while a changed store id does.
    JsonMap map = created().toMap();
    // Blanks around a value, an equivalent date form and an unknown key leave the checksum valid.
    map["shopName"] = "  Kofi Mart ";
    map["issuedAt"] = DateTime::parse(map["issuedAt"].get<std::string>()).toLocal().toIso8601();
    map["pinHint"] = "ignored";
    EXPECT_EQ(joinRefusal(map), "no error");

    map["localStoreId"] = "local_store_2";
    EXPECT_EQ(joinRefusal(map), "Setup file integrity check failed. Generate a new setup file from the main device.");
}

// The shop's workspace rides along outside the checksum: a file without it (made before it was carried) still
// joins, and so does a new file read by a register that keeps only the checked keys.
TEST_F(DeviceSetupPackTest, TheWorkspaceTravelsOutsideTheChecksum) {
    // This pack and the plain created() share the clock, and so the id and dates. The edition is
    // the one difference between them, which makes the equal checksums below meaningful.
    const DeviceSetupPack posOnly = created(DesktopProductEdition::pos);
    JsonMap map = posOnly.toMap();
    EXPECT_EQ(map["desktopProductEdition"], "pos");
    EXPECT_EQ(DeviceSetupPack::fromJson(posOnly.toJson()).desktopProductEdition, DesktopProductEdition::pos);
    EXPECT_EQ(DeviceSetupPack::fromSetupCode(posOnly.toSetupCode()).desktopProductEdition, DesktopProductEdition::pos);
    EXPECT_EQ(joinRefusal(map), "no error");
    EXPECT_EQ(posOnly.integrityChecksum, created().integrityChecksum);

    map.erase("desktopProductEdition");
    EXPECT_EQ(DeviceSetupPack::fromMap(map).desktopProductEdition, std::nullopt);
    EXPECT_EQ(joinRefusal(map), "no error");
    // Without an edition the key is left out of the map altogether, not written as null.
    EXPECT_FALSE(created().toMap().contains("desktopProductEdition"));

    map["desktopProductEdition"] = "pos_hotel";
    EXPECT_EQ(DeviceSetupPack::fromMap(map).desktopProductEdition, DesktopProductEdition::posHotel);
    // A missing edition is accepted, but one of the wrong type is a format error and is not read
    // as absent.
    map["desktopProductEdition"] = 3;
    EXPECT_THROW(DeviceSetupPack::fromMap(map), FormatException);
}

TEST_F(DeviceSetupPackTest, ReadingRefusals) {
    JsonMap map = created().toMap();
    map.erase("shopName");
    // The same missing field is reported in two ways. fromJson names the field, while
    // fromSetupCode replaces the detail with its general message that the code could not be read.
    EXPECT_EQ(messageOf([&] { DeviceSetupPack::fromJson(json::compact(map)); }), "Setup file is missing shopName.");
    const std::string code = "CORVANSTEL-SETUP:" + crypto::base64UrlEncode(json::compact(map));
    EXPECT_EQ(messageOf([&] { DeviceSetupPack::fromSetupCode(code); }),
              "Setup code could not be read. Generate a new code from the main device.");

    JsonMap blank = created().toMap();
    // Text is trimmed before the presence check, so a value of blanks counts as missing.
    blank["branchName"] = "   ";
    EXPECT_EQ(messageOf([&] { DeviceSetupPack::fromMap(blank); }), "Setup file is missing branchName.");
    // The second value looks like a timestamp but has a six-digit year without a sign. It must be
    // refused and not read as some far-off date that would keep the pack valid.
    for (const char* expiry : {"tomorrow", "802024-03-22T00:00:00.000Z"}) {
        JsonMap badDate = created().toMap();
        badDate["expiresAt"] = expiry;
        EXPECT_EQ(messageOf([&] { DeviceSetupPack::fromMap(badDate); }), "Setup file has an invalid expiresAt value.")
            << expiry;
    }
    // A wrong JSON type raises FormatException, unlike missing or blank fields, which raise
    // StateError.
    JsonMap numeric = created().toMap();
    numeric["shopName"] = 5;
    EXPECT_THROW(DeviceSetupPack::fromMap(numeric), FormatException);
    EXPECT_THROW(DeviceSetupPack::fromJson("{not json"), FormatException);
    // This is valid JSON, but the top level is an array and not an object, so it gets a StateError
    // message of its own.
    EXPECT_EQ(messageOf([&] { DeviceSetupPack::fromJson("[1]"); }), "Setup file is not a valid device setup pack.");
}

TEST_F(DeviceSetupPackTest, PackWithoutModeIsNotForJoining) {
    JsonMap map = created().toMap();
    // A missing mode reads as createNewShop and does not fail the read. The join is then refused
    // with the mode's message, not with the one for the integrity check.
    map.erase("setupMode");
    EXPECT_EQ(DeviceSetupPack::fromMap(map).setupMode, DeviceSetupMode::createNewShop);
    EXPECT_EQ(joinRefusal(map), "Setup file is not for joining an existing shop.");
}

TEST_F(DeviceSetupPackTest, NamesContainingPrivateWordsStillPass) {
    // The names contain "Pin" and "Secret". Such words inside ordinary values must not cause a
    // refusal, or shops with these names could not add a device.
    auto pack = DeviceSetupPack::create({.branchName = "Pinewood",
                                         .issuerDeviceId = "d",
                                         .localBranchId = "b",
                                         .localStoreId = "s",
                                         .localTenantId = "t",
                                         .shopName = "Secret Garden"},
                                        clock);
    EXPECT_NO_THROW(pack.validateForDeviceJoin(clock));
}

TEST_F(DeviceSetupPackTest, JoinPayloadChecks) {
    auto payload = created().toJoinPayload();
    EXPECT_EQ(payload.localBranchId, "branch_accra_main");
    EXPECT_NO_THROW(payload.validateForDeviceJoin(clock));
    // The payload checks its own fields again, so clearing one after it was made is noticed. A
    // single blank counts as empty.
    payload.localTenantId = " ";
    EXPECT_EQ(messageOf([&] { payload.validateForDeviceJoin(clock); }), "Setup code is missing shop identity details.");
    // The tenant id is still blank here, so both checks could fire. The expected message shows
    // that the pack id is checked first.
    payload.setupPackId = "";
    EXPECT_EQ(messageOf([&] { payload.validateForDeviceJoin(clock); }),
              "Setup code is required to join an existing shop.");
    // The payload has to be made before the clock moves, because its expiry is counted from the
    // clock at creation. 86,401 seconds is one second past the 24 hours.
    payload = created().toJoinPayload();
    clock.advanceSeconds(86'401);
    EXPECT_EQ(messageOf([&] { payload.validateForDeviceJoin(clock); }),
              "Setup code has expired. Generate a new code from the main device.");
}

}  // namespace
}  // namespace pos
