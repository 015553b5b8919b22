/*
 * Exercises the life of a signed support pass: a test issuer signs a payload and writes it as a
 * JSON file form or a prefixed text form, the parser enforces the format rules, and the verifier
 * then judges the pass against a register, the set of used pass ids, a fixed clock and a keyring.
 * Parser tests go through parseFailure and need no key, while verifier tests go through verifyAt
 * and read a result code and message. A payload edited after signing needs withChecksum before a
 * check later than the checksum can be reached.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "core_domain/services/offline_support_pass_verifier.h"
#include "core_domain/value_objects/offline_support_pass.h"
#include "core_domain/tests/test_pass_issuer.h"
#include "test_support/fixed_clock.h"

namespace pos {
namespace {

using Code = OfflineSupportPassVerificationCode;

using test::kPassIssuedAt;
using test::TestPassIssuer;
// The register that verifyAt presents for each pass. It names no organisation, so a pass that
// carries an organizationId does not match it.
const OfflineSupportPassBoundary kRegister{
    .tenantId = "tenant_a", .storeId = "store_a", .branchId = "branch_a", .deviceId = "device_a"};

// Changes the first match only. A missing needle is recorded as a test failure, since the
// unchanged text would otherwise leave a case testing nothing; EXPECT is used because ASSERT
// cannot return from a function with a value.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The clock stands still at now, so limits can be tested to the microsecond. It is local to this
// function, so the verifier is built and used before it goes out of scope.
OfflineSupportPassVerificationResult verifyAt(const OfflineSupportPublicKeyring& keyring, const std::string& text,
                                              const DateTime& now, const std::set<std::string>& used = {}) {
    const test::FixedClock clock(now);
    return OfflineSupportPassVerifier(keyring, clock).verify(text, kRegister, used);
}

// Turns the parse outcome into one comparable string: the rule's message, the what() text of a
// FormatException, or "parsed". An expected text that starts with "FormatException: " therefore
// also shows which kind of exception was thrown.
std::string parseFailure(std::string_view text) {
    try {
        OfflineSupportPass::parse(text);
    } catch (const OfflineSupportPassParseException& e) {
        return e.message();
    } catch (const FormatException& e) {
        return e.what();
    }
    return "parsed";
}

TEST(OfflineSupportPassTest, BothFormsOfASignedPassVerifyAndReadBackTheSamePayload) {
    const TestPassIssuer issuer;
    const auto payload = issuer.sign(TestPassIssuer::basePayload());
    for (const auto& text : {TestPassIssuer::fileForm(payload), TestPassIssuer::textForm(payload),
                             "  \n" + TestPassIssuer::textForm(payload) + "\n"}) {
        const auto result = verifyAt(issuer.keyring(), text, kPassIssuedAt.addSeconds(60));
        EXPECT_TRUE(result.isValid) << result.message;
        EXPECT_EQ(result.code, Code::valid);
        EXPECT_EQ(result.message, "Offline Nelbar support pass is valid for this device.");
        ASSERT_TRUE(result.pass.has_value());
        EXPECT_EQ(result.pass->payload(), payload);
    }
}

TEST(OfflineSupportPassTest, SignedDocumentKeepsTheIssuersMemberOrderAndOmitsAbsentOptionals) {
    auto payload = TestPassIssuer::basePayload();
    payload.signature = std::string(86, 'A');
    payload.checksum = "0123456789abcdef";
    const std::string json = TestPassIssuer::fileForm(payload);
    const JsonMap document = JsonMap::parse(json);
    std::vector<std::string> keys;
    for (auto it = document.begin(); it != document.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "actorDisplayName", "actorEmail", "actorPlatformUserId", "artifactType",
                        "authorityRoleAssignmentId", "branchId", "checksum", "deviceId", "expiresAt", "issuedAt",
                        "keyId", "notBefore", "oneTime", "permissionProfile", "productCode", "reason", "signature",
                        "signatureAlgorithm", "storeId", "supportPassId", "targetSupportDelegateUserId", "tenantId",
                        "version"}));
    EXPECT_EQ(json.find("organizationId"), std::string::npos);
    EXPECT_NE(json.find(R"("issuedAt":"2025-03-01T09:30:00.000Z")"), std::string::npos);
    EXPECT_EQ(json.substr(json.size() - 12), R"("version":1})");
    // Canonical JSON sorts the members and drops those that are null, but keeps a null inside an
    // array, where dropping it would shift the later elements.
    EXPECT_EQ(canonicalOfflineSupportJson(JsonMap{{"b", nullptr}, {"a", JsonMap::array({nullptr, 1})}}),
              R"({"a":[null,1]})");
    EXPECT_EQ(OfflineSupportPass::kDomainTag.size(), 30u);
}

TEST(OfflineSupportPassTest, ParserRefusesEachBrokenRuleWithItsMessage) {
    const TestPassIssuer issuer;
    const auto payload = issuer.sign(TestPassIssuer::basePayload());
    const std::string json = TestPassIssuer::fileForm(payload);
    auto assisted = TestPassIssuer::basePayload();
    assisted.permissionProfile = OfflineSupportPermissionProfile::assistedOperations;
    assisted.expiresAt = kPassIssuedAt.addSeconds(-5);  // the case rule is checked before any time rule
    auto withOrganization = TestPassIssuer::basePayload();
    withOrganization.organizationId = "org_1";
    const std::string orgJson = TestPassIssuer::fileForm(issuer.sign(withOrganization));
    // A single space after one colon leaves the JSON value the same and only breaks the canonical
    // form, which the parser reports differently for the text and file forms.
    const std::string spaced = replaced(json, R"("reason":)", R"("reason": )");
    // Absent optionals must be left out, so writing one as null is valid JSON but not canonical.
    const std::string nullOrganization = replaced(json, R"("permissionProfile")", R"("organizationId":null,"permissionProfile")");

    // Rows built with replaced() keep the old signature and still report the rule they break,
    // because parsing checks the format without verifying the signature. NSP1.A uses an allowed
    // character, but one base64url character carries 6 bits, less than a byte, so it fails on
    // decoding and not on the encoding rule. An empty organizationId is refused instead of being
    // read as absent.
    const struct {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"blank", " \t\n", "Offline support pass is empty."},
        {"prefix only", "NSP1.", "Offline support pass encoding is invalid."},
        {"padding in text form", TestPassIssuer::textForm(json) + "=", "Offline support pass encoding is invalid."},
        {"text form not JSON", TestPassIssuer::textForm(std::string_view("[1,2]")), "Offline support pass JSON is invalid."},
        {"file form not object", "[1,2]", ".nelsupport JSON is invalid."},
        {"space in text form", TestPassIssuer::textForm(spaced), "Offline support pass encoding is not canonical."},
        {"space in file form", spaced, ".nelsupport JSON must be canonical without extra whitespace."},
        {"spelled-out null", nullOrganization, ".nelsupport JSON must be canonical without extra whitespace."},
        {"issuedAt without milliseconds",
         replaced(json, R"("issuedAt":"2025-03-01T09:30:00.000Z")", R"("issuedAt":"2025-03-01T09:30:00Z")"),
         "Offline support pass issuedAt must be canonical UTC ISO-8601."},
        {"expiresAt with offset",
         replaced(json, R"("expiresAt":"2025-03-01T10:30:00.000Z")", R"("expiresAt":"2025-03-01T10:30:00.000+00:00")"),
         "Offline support pass expiresAt must be canonical UTC ISO-8601."},
        {"assisted without case", TestPassIssuer::fileForm(issuer.sign(assisted)),
         "Assisted or recovery offline support pass requires a support case."},
        {"wrong product", replaced(json, R"("POS_HOTEL")", R"("POS_OTHER")"),
         "Offline support pass contract identity is invalid."},
        {"oneTime false", replaced(json, R"("oneTime":true)", R"("oneTime":false)"),
         "Offline support pass contract identity is invalid."},
        {"lower-case profile", replaced(json, R"("DIAGNOSTICS")", R"("diagnostics")"),
         "Offline support pass permission profile is invalid."},
        {"short signature", replaced(json, payload.signature, payload.signature.substr(0, 63)),
         "Offline support pass signature/checksum encoding is invalid."},
        {"upper-case checksum", replaced(json, payload.checksum, "ABCDEF0123456789"),
         "Offline support pass signature/checksum encoding is invalid."},
        {"padded reason", replaced(json, R"("Till cannot send sales")", R"(" Till cannot send sales")"),
         "Missing or invalid offline support pass field: reason."},
        {"missing device", replaced(json, R"("deviceId":"device_a",)", ""),
         "Missing or invalid offline support pass field: deviceId."},
        {"empty optional", replaced(orgJson, R"("organizationId":"org_1")", R"("organizationId":"")"),
         "Invalid offline support pass field: organizationId."},
        {"not base64url", "NSP1.A", "FormatException: Invalid base64url data in offline support pass."},
        {"not UTF-8", TestPassIssuer::textForm(std::string_view("{\"a\":\"\xff\"}")),
         "FormatException: Invalid UTF-8 data in offline support pass."},
    };
    for (const auto& c : cases) EXPECT_EQ(parseFailure(c.text), c.message) << c.name;
    EXPECT_EQ(parseFailure("{not json").rfind("FormatException: ", 0), 0u);
}

// The window runs from notBefore and not from issuedAt: a pass that starts one minute after issue
// may still last 7,200,000,000 microseconds, ending 2 h 1 min after issue. One microsecond more,
// an empty window and a start before issue are each refused.
TEST(OfflineSupportPassTest, ValidityWindowIsAtMostTwoHoursFromNotBefore) {
    const TestPassIssuer issuer;
    const struct {
        std::int64_t notBeforeAfterIssueMicros;
        std::int64_t windowMicros;
        bool accepted;
    } cases[] = {
        {0, 7'200'000'000, true},
        {0, 7'200'000'001, false},
        {60'000'000, 7'200'000'000, true},
        {0, 0, false},
        {-1, 3'600'000'000, false},
    };
    for (const auto& c : cases) {
        auto payload = TestPassIssuer::basePayload();
        // Set notBefore first, because expiresAt is counted from it. The odd microsecond must
        // survive being written to the file form, or the window of 7,200,000,001 would parse.
        payload.notBefore = kPassIssuedAt.addMicros(c.notBeforeAfterIssueMicros);
        payload.expiresAt = payload.notBefore.addMicros(c.windowMicros);
        const std::string failure = parseFailure(TestPassIssuer::fileForm(issuer.sign(payload)));
        EXPECT_EQ(failure, c.accepted ? "parsed" : "Offline support pass validity window is invalid.")
            << c.notBeforeAfterIssueMicros << " " << c.windowMicros;
    }
}

// Rows that break two rules at once fix the order of the checks: a used pass is reported as used
// even if it has expired or belongs to another device, and the checksum is judged before the
// signature.
TEST(OfflineSupportPassTest, VerifierChecksRegisterUseTimeAndKeyInOrder) {
    const TestPassIssuer issuer;
    const auto payload = issuer.sign(TestPassIssuer::basePayload());
    const std::string text = TestPassIssuer::textForm(payload);
    auto withOrganization = TestPassIssuer::basePayload();
    withOrganization.organizationId = "org_1";
    auto otherDevice = TestPassIssuer::basePayload();
    otherDevice.deviceId = "device_b";
    auto badBoth = payload;
    badBoth.signature = std::string(86, 'B');
    badBoth.checksum = "0000000000000000";
    auto longSignature = payload;
    longSignature.signature += "A";  // 87 characters: decodes, but not to 64 bytes
    auto undecodableSignature = payload;
    // 65 characters leave one over after 16 groups of four, which cannot be decoded, yet the
    // parser accepts the length. The verifier must answer signatureInvalid here and not let a
    // decoding error escape.
    undecodableSignature.signature = std::string(65, 'A');
    // Signed with the issuer's own key, so only the lookup by key id can fail.
    auto otherKey = TestPassIssuer::basePayload();
    otherKey.keyId = "console-2019";
    const DateTime inside = kPassIssuedAt.addSeconds(60);

    // The time limits are half open: a pass is valid exactly at notBefore, refused one microsecond
    // earlier, and expired exactly at expiresAt. Rows with a changed signature go through
    // withChecksum, except the one that is meant to fail on the checksum.
    const struct {
        const char* name;
        std::string text;
        DateTime now;
        std::set<std::string> used;
        Code code;
        std::string message;
    } cases[] = {
        {"at notBefore", text, kPassIssuedAt, {}, Code::valid, "Offline Nelbar support pass is valid for this device."},
        {"before notBefore", text, kPassIssuedAt.addMicros(-1), {}, Code::notYetValid, "Offline support pass is not valid yet."},
        {"at expiresAt", text, payload.expiresAt, {}, Code::expired, "Offline support pass has expired."},
        {"reused and expired", text, payload.expiresAt.addSeconds(60), {"pass_0001"}, Code::alreadyActivated,
         "This one-time offline support pass has already been activated on this installation."},
        {"reused for another register", TestPassIssuer::textForm(issuer.sign(otherDevice)), inside, {"pass_0001"},
         Code::alreadyActivated,
         "This one-time offline support pass has already been activated on this installation."},
        {"another device", TestPassIssuer::textForm(issuer.sign(otherDevice)), inside, {"pass_0002"},
         Code::boundaryMismatch, "Offline support pass is not issued for this tenant/store/branch/device."},
        {"names an organisation", TestPassIssuer::textForm(issuer.sign(withOrganization)), inside, {},
         Code::boundaryMismatch, "Offline support pass is not issued for this tenant/store/branch/device."},
        {"unknown key", TestPassIssuer::textForm(issuer.sign(otherKey)), inside, {}, Code::unknownSigningKey,
         "Unknown offline support signing key id: console-2019."},
        {"wrong checksum and signature", TestPassIssuer::textForm(badBoth), inside, {}, Code::checksumMismatch,
         "Offline support pass checksum mismatch."},
        {"signature of 87 characters", TestPassIssuer::textForm(TestPassIssuer::withChecksum(longSignature)),
         inside, {}, Code::signatureInvalid, "Offline support pass signature verification failed."},
        {"signature of 65 characters", TestPassIssuer::textForm(TestPassIssuer::withChecksum(undecodableSignature)),
         inside, {}, Code::signatureInvalid, "Offline support pass signature verification failed."},
        {"bad encoding", "NSP1.***", inside, {}, Code::malformed, "Offline support pass encoding is invalid."},
    };
    for (const auto& c : cases) {
        const auto result = verifyAt(issuer.keyring(), c.text, c.now, c.used);
        EXPECT_EQ(name(result.code), name(c.code)) << c.name;
        EXPECT_EQ(result.message, c.message) << c.name;
        EXPECT_EQ(result.isValid, c.code == Code::valid) << c.name;
        // A refused result carries no pass, even when the text parsed and only a later check
        // failed, so the outcome must be looked at before the pass is read.
        EXPECT_EQ(result.pass.has_value(), c.code == Code::valid) << c.name;
    }
}

// Relies on each TestPassIssuer having its own key pair while both use the same key id: the key is
// found, the checksum fits, and only the signature tells the two apart.
TEST(OfflineSupportPassTest, SignatureFromAnotherKeyPairIsRefused) {
    const TestPassIssuer issuer;
    const TestPassIssuer impostor;
    const std::string text = TestPassIssuer::textForm(impostor.sign(TestPassIssuer::basePayload()));
    const auto result = verifyAt(issuer.keyring(), text, kPassIssuedAt.addSeconds(60));
    EXPECT_EQ(result.code, Code::signatureInvalid);
}

TEST(OfflineSupportPassTest, KeyringEntriesDecideWhichKeysVerify) {
    const TestPassIssuer issuer;
    const std::string text = TestPassIssuer::textForm(issuer.sign(TestPassIssuer::basePayload()));
    const DateTime now = kPassIssuedAt.addSeconds(60);
    const std::string rawFingerprint = crypto::sha256Hex(issuer.rawKey());
    // Copies the issuer's working key, changes the copy and wraps it in a keyring of one, so rows
    // cannot affect each other.
    const auto withKey = [&](auto change) {
        OfflineSupportPublicKey key = issuer.key();
        change(key);
        return OfflineSupportPublicKeyring({key});
    };
    const std::string notActive = "Offline support signing key is not an active Ed25519 key.";
    const std::string unsupported = "Unsupported Ed25519 public key encoding.";

    // Algorithm and fingerprint are matched without regard to case, and spaces around the
    // fingerprint are ignored, but the status must match exactly. A key's own dates follow the
    // same half-open rule as the pass: it is refused one microsecond before notBefore and at
    // expiresAt itself.
    const struct {
        const char* name;
        OfflineSupportPublicKeyring keyring;
        Code code;
        std::string message;
    } cases[] = {
        {"raw base64 key", issuer.keyring(), Code::valid, "Offline Nelbar support pass is valid for this device."},
        {"lower-case algorithm", withKey([](auto& k) { k.algorithm = "ed25519"; }), Code::valid,
         "Offline Nelbar support pass is valid for this device."},
        {"PEM key",
         withKey([&](auto& k) {
             k.publicKeyBase64.reset();
             k.publicKeyPem = issuer.pem();
         }),
         Code::valid, "Offline Nelbar support pass is valid for this device."},
        {"upper-case fingerprint",
         withKey([&](auto& k) { k.publicKeyFingerprint = " " + text::asciiUpper(rawFingerprint) + " "; }), Code::valid,
         "Offline Nelbar support pass is valid for this device."},
        {"PEM fingerprint covers the SPKI bytes",
         withKey([&](auto& k) {
             // The base64 key is still set here, yet the raw fingerprint does not match: with a
             // PEM present, the fingerprint is taken over the decoded PEM bytes, which hold more
             // than the raw key.
             k.publicKeyPem = issuer.pem();
             k.publicKeyFingerprint = rawFingerprint;
         }),
         Code::invalidSigningKey, "Offline support signing key fingerprint mismatch."},
        {"status Active", withKey([](auto& k) { k.status = "Active"; }), Code::invalidSigningKey, notActive},
        {"other algorithm", withKey([](auto& k) { k.algorithm = "RSA"; }), Code::invalidSigningKey, notActive},
        {"key not yet active", withKey([&](auto& k) { k.notBefore = now.addMicros(1); }), Code::invalidSigningKey,
         "Offline support signing key is not active yet."},
        {"key expired now", withKey([&](auto& k) { k.expiresAt = now; }), Code::invalidSigningKey,
         "Offline support signing key has expired."},
        {"no key material", withKey([](auto& k) { k.publicKeyBase64.reset(); }), Code::invalidSigningKey, unsupported},
        {"short raw key", withKey([](auto& k) { k.publicKeyBase64 = crypto::base64Encode("short"); }),
         Code::invalidSigningKey, unsupported},
        {"PEM of another algorithm",
         withKey([](auto& k) {
             k.publicKeyBase64.reset();
             k.publicKeyPem = "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VuAyEA" + std::string(43, 'A') +
                              "=\n-----END PUBLIC KEY-----";
         }),
         Code::invalidSigningKey, unsupported},
        {"unreadable PEM behind a fingerprint",
         withKey([&](auto& k) {
             // The raw key and its fingerprint would fit each other, but a PEM that cannot be read
             // must end in a refusal and not in a fall back to the base64 key.
             k.publicKeyPem = "-----BEGIN PUBLIC KEY-----\n*\n-----END PUBLIC KEY-----";
             k.publicKeyFingerprint = rawFingerprint;
         }),
         Code::invalidSigningKey, unsupported},
    };
    for (const auto& c : cases) {
        const auto result = verifyAt(c.keyring, text, now);
        EXPECT_EQ(name(result.code), name(c.code)) << c.name;
        EXPECT_EQ(result.message, c.message) << c.name;
    }
}

TEST(OfflineSupportPassTest, KeyListNamesBuiltInKeysAndRefusesMalformedEntries) {
    const TestPassIssuer issuer;
    const std::string key = crypto::base64Encode(issuer.rawKey());
    // Padded base64 of a 32-byte key ends in an equals sign itself, so an entry has to be split at
    // its first one. Spaces around entries and the closing semicolon are ignored.
    const auto keyring = OfflineSupportPublicKeyring::fromKeyList(" console-2025=" + key + " ; console-2026=" + key + ";");
    ASSERT_EQ(keyring.keys().size(), 2u);
    ASSERT_NE(keyring.find("console-2026"), nullptr);
    EXPECT_EQ(keyring.find("console-2026")->publicKeyBase64, key);
    EXPECT_EQ(keyring.find("Console-2026"), nullptr);
    EXPECT_TRUE(OfflineSupportPublicKeyring::fromKeyList("").keys().empty());
    // The three entries lack a separator, lack an id, and hold too short a key: eight base64
    // characters give at most six bytes.
    for (const std::string& bad : std::vector<std::string>{"console-2025", "=" + key, "console-2025=c2hvcnQ="}) {
        EXPECT_THROW(OfflineSupportPublicKeyring::fromKeyList(bad), ArgumentError) << bad;
    }
    EXPECT_NO_THROW(OfflineSupportPublicKeyring::builtIn());
}

}  // namespace
}  // namespace pos
