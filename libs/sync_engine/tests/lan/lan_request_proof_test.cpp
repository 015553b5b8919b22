/*
 * Checks how a LAN request proof is built, verified and used up, and how an answer is signed in
 * turn. headersFor signs the method, target, timestamp, nonce and body with the hash of the till's
 * token; verify repeats that calculation from the stored hash and hands the nonce to a claim
 * callback. Time comes from fixed clocks and claims from local lambdas, so no test needs a
 * database. One signing instant and the token "tok" run through most of the cases, and changing a
 * single input is what makes a proof fail.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "sync_engine/lan/lan_request_failure.h"
#include "sync_engine/lan/lan_request_proof.h"
#include "test_support/fixed_clock.h"

namespace pos {
namespace {

// The same instant as a number for clocks and as text for headers; the two have to be changed
// together.
const std::int64_t kSignedAtMillis = 1714557600000;
const char* const kSignedAt = "1714557600000";
const char* const kFixedNonce = "AAAAAAAAAAAAAAAAAAAAAAAA";

LanTrustedDeviceRecord trustFor(const std::string& token) {
    // The record holds the token's hash and not the token, which is enough to verify because the
    // hash itself is the signing key.
    return LanTrustedDeviceRecord{.trustId = "lan_trust_1", .tokenSha256 = crypto::sha256Hex(token)};
}

TEST(LanRequestProofTest, SignsTheCanonicalRequestWithTheTokenHashAsKey) {
    const std::string tokenHash = crypto::sha256Hex("tok");
    // Computed apart from the code under test.
    EXPECT_EQ(LanRequestProof::signatureForTokenHash("{}", "POST", kFixedNonce, kSignedAt, tokenHash, "/api/sync/push"),
              "bcb6b819cfb354154c501aef92003f16f9f546597bf577b56f889a2295414ae0");
    EXPECT_EQ(LanRequestProof::signatureForTokenHash("", "GET", kFixedNonce, kSignedAt, tokenHash,
                                                     "http://192.168.1.20:8080/api/sync/pull?x=1"),
              "8d33d82c79d378d90d5ed3ba949f7825667da15e62c508a7b624288266b61bcf");
    // Shows the signed text line by line: method in upper case, target, timestamp, nonce and the
    // SHA-256 of the body. The target keeps its percent-encoding as sent, so decoding it anywhere
    // on the way would break the signature.
    EXPECT_EQ(LanRequestProof::canonicalRequest("", "get", "n", "1", "/a?b=%20~"),
              "GET\n/a?b=%20~\n1\nn\ne3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(LanRequestProofTest, HeadersComeInOrderWithAFreshNonceAndTheClockInMilliseconds) {
    // The clock stands 999 microseconds past the millisecond. The timestamp has to be cut down to
    // kSignedAt; rounding would give a value one higher.
    const test::FixedClock clock(DateTime::fromMicros(kSignedAtMillis * 1000 + 999));
    const auto headers = LanRequestProof::headersFor("{}", "POST", "tok", "/api/sync/push", clock);
    ASSERT_EQ(headers.size(), 4u);
    EXPECT_EQ(headers[0], (std::pair<std::string, std::string>{"x-lan-proof-version", "1"}));
    EXPECT_EQ(headers[1], (std::pair<std::string, std::string>{"x-lan-timestamp", kSignedAt}));
    EXPECT_EQ(headers[2].first, "x-lan-nonce");
    EXPECT_EQ(headers[2].second.size(), 24u);
    // The nonce is random, so the expected signature is worked out from the one in the headers.
    EXPECT_EQ(headers[3].second, LanRequestProof::signatureForTokenHash("{}", "POST", headers[2].second, kSignedAt,
                                                                         crypto::sha256Hex("tok"), "/api/sync/push"));
    std::set<std::string> nonces;
    // A set drops repeats, so 20 entries mean 20 different nonces.
    for (int i = 0; i < 20; ++i) nonces.insert(LanRequestProof::newNonce());
    EXPECT_EQ(nonces.size(), 20u);
}

// One way to present a proof to verify(). Status 0 stands for acceptance, in which case code and
// message are not compared.
struct VerifyCase {
    const char* name;
    // Changes one of the signed headers, the body, or the clock before verification.
    std::function<void(LanRequestProof::Headers&, std::string& body, std::int64_t& nowMillis)> change;
    int status;
    const char* code;
    const char* message;
    // Goes to the verifying side only; the headers are signed for "POST" in every case.
    const char* method = "POST";
};

void setHeader(LanRequestProof::Headers& headers, const std::string& name, const std::string& value) {
    // Overwrites a header that is already there and adds none, so a misspelt name would leave the
    // proof unchanged.
    for (auto& [key, current] : headers) {
        if (key == name) current = value;
    }
}

// Re-signs with a chosen nonce, so only the nonce's form decides.
void withNonce(LanRequestProof::Headers& headers, const std::string& nonce) {
    setHeader(headers, "x-lan-nonce", nonce);
    // The signature covers the nonce, so replacing the nonce alone would fail as a wrong signature
    // and hide the check of its form. It is computed for kSignedAt, so the timestamp header has to
    // stay as it was.
    setHeader(headers, "x-lan-signature",
              LanRequestProof::signatureForTokenHash("{}", "POST", nonce, kSignedAt, crypto::sha256Hex("tok"),
                                                     "/api/sync/push"));
}

TEST(LanRequestProofTest, VerificationRefusesEachFaultWithItsOwnAnswer) {
    // The clock window is 300 s to both sides with the ends included: 300'000 ms passes and
    // 300'001 is refused. A nonce may have 16 to 256 characters, and '=' and '+' are not among
    // them, while '_' is. "Malformed" is the answer to a wrong form, "invalid" to a well-formed
    // signature that does not match.
    const std::vector<VerifyCase> cases = {
        {"accepted", [](auto&, auto&, auto&) {}, 0, "", ""},
        {"300 s early", [](auto&, auto&, std::int64_t& now) { now -= 300'000; }, 0, "", ""},
        {"300 s late", [](auto&, auto&, std::int64_t& now) { now += 300'000; }, 0, "", ""},
        {"300.001 s late", [](auto&, auto&, std::int64_t& now) { now += 300'001; }, 401, "LAN_PROOF_EXPIRED",
         "LAN request proof is outside the allowed clock window."},
        {"300.001 s early", [](auto&, auto&, std::int64_t& now) { now -= 300'001; }, 401, "LAN_PROOF_EXPIRED",
         "LAN request proof is outside the allowed clock window."},
        {"version 2", [](auto& h, auto&, auto&) { setHeader(h, "x-lan-proof-version", "2"); }, 401,
         "LAN_PROOF_REQUIRED", "A signed LAN request proof is required."},
        {"no nonce", [](auto& h, auto&, auto&) { std::erase_if(h, [](auto& p) { return p.first == "x-lan-nonce"; }); },
         401, "LAN_PROOF_REQUIRED", "A signed LAN request proof is required."},
        {"timestamp not a number", [](auto& h, auto&, auto&) { setHeader(h, "x-lan-timestamp", "12a"); }, 401,
         "LAN_PROOF_TIMESTAMP_INVALID", "LAN request timestamp is invalid."},
        {"negative timestamp", [](auto& h, auto&, auto&) { setHeader(h, "x-lan-timestamp", "-1"); }, 401,
         "LAN_PROOF_TIMESTAMP_INVALID", "LAN request timestamp is invalid."},
        {"15-character nonce", [](auto& h, auto&, auto&) { withNonce(h, std::string(15, 'A')); }, 401,
         "LAN_PROOF_INVALID", "LAN request proof is malformed."},
        {"nonce with '='", [](auto& h, auto&, auto&) { withNonce(h, std::string(20, 'A') + "="); }, 401,
         "LAN_PROOF_INVALID", "LAN request proof is malformed."},
        {"nonce with '+'", [](auto& h, auto&, auto&) { withNonce(h, std::string(20, 'A') + "+"); }, 401,
         "LAN_PROOF_INVALID", "LAN request proof is malformed."},
        {"16-character nonce", [](auto& h, auto&, auto&) { withNonce(h, std::string(16, 'A')); }, 0, "", ""},
        {"256-character nonce", [](auto& h, auto&, auto&) { withNonce(h, std::string(256, '_')); }, 0, "", ""},
        {"257-character nonce", [](auto& h, auto&, auto&) { withNonce(h, std::string(257, '-')); }, 401,
         "LAN_PROOF_INVALID", "LAN request proof is malformed."},
        {"upper-case signature",
         [](auto& h, auto&, auto&) {
             // The hex digits keep their value in upper case, yet the signature is refused as
             // malformed: its form is checked as text, not just its value.
             for (auto& [key, value] : h) {
                 if (key == "x-lan-signature") {
                     for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                 }
             }
         },
         401, "LAN_PROOF_INVALID", "LAN request proof is malformed."},
        {"one body byte changed", [](auto&, std::string& body, auto&) { body = "{ }"; }, 401, "LAN_PROOF_INVALID",
         "LAN request proof is invalid."},
        {"the method sent in lower case", [](auto&, auto&, auto&) {}, 401, "LAN_PROOF_INVALID",
         "LAN request proof is invalid.", "post"},
    };
    for (const VerifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Signing uses a clock of its own, so a case that moves nowMillis changes the age of the
        // proof and not its timestamp.
        const test::FixedClock signingClock(DateTime::fromMillis(kSignedAtMillis));
        LanRequestProof::Headers headers = LanRequestProof::headersFor("{}", "POST", "tok", "/api/sync/push", signingClock);
        std::string body = "{}";
        std::int64_t nowMillis = kSignedAtMillis;
        c.change(headers, body, nowMillis);
        // Only the till's own request, stale or not, may get a signed refusal.
        EXPECT_EQ(LanRequestProof::signatureHolds(c.method, "/api/sync/push", headers, body, crypto::sha256Hex("tok")),
                  c.status == 0 || std::string(c.code) == "LAN_PROOF_EXPIRED");
        // Counts calls of the claim callback, which accepts the first one. The nonce has to be
        // claimed last: if a failed proof could claim it, a bad copy would use up the nonce of the
        // genuine request.
        int claims = 0;
        try {
            LanRequestProof::verify(c.method, "/api/sync/push", headers, body, trustFor("tok"),
                                    DateTime::fromMillis(nowMillis),
                                    [&](const std::string&, const std::string&, const DateTime&) { return ++claims == 1; });
            // Reached when verify returned without throwing, so a case that expected a refusal
            // fails here.
            EXPECT_EQ(c.status, 0);
            EXPECT_EQ(claims, 1);
        } catch (const LanRequestFailure& failure) {
            EXPECT_EQ(failure.statusCode(), c.status);
            EXPECT_EQ(failure.code(), c.code);
            EXPECT_EQ(failure.message(), c.message);
            EXPECT_EQ(claims, 0) << "a failed proof consumes no nonce";
        }
    }
}

TEST(LanRequestProofTest, ANonceIsClaimedOnceAndARepeatedHeaderIsNoProof) {
    const test::FixedClock clock(DateTime::fromMillis(kSignedAtMillis));
    const auto headers = LanRequestProof::headersFor("", "GET", "tok", "/api/sync/pull?a=1", clock);
    // Stands in for the nonce store. The key is the pair of trust id and nonce, so the same nonce
    // under another trust would be a new entry.
    std::set<std::pair<std::string, std::string>> seen;
    const auto claim = [&](const std::string& trust, const std::string& nonce, const DateTime&) {
        // The second member of insert's result is false when the pair was already there, which
        // tells verify that the nonce is used.
        return seen.insert({trust, nonce}).second;
    };
    const DateTime now = DateTime::fromMillis(kSignedAtMillis);
    // The first use has to pass; it puts the nonce into the set that the second call then runs
    // into.
    LanRequestProof::verify("GET", "/api/sync/pull?a=1", headers, "", trustFor("tok"), now, claim);
    try {
        LanRequestProof::verify("GET", "/api/sync/pull?a=1", headers, "", trustFor("tok"), now, claim);
        // Without this line a replay that was let through would pass the test, since the checks in
        // the catch block would not run.
        ADD_FAILURE() << "replay accepted";
    } catch (const LanRequestFailure& failure) {
        EXPECT_EQ(failure.statusCode(), 409);
        EXPECT_EQ(failure.code(), "LAN_PROOF_REPLAYED");
        EXPECT_EQ(failure.message(), "LAN request proof was already used.");
    }
    // A query encoded otherwise than signed is another request.
    EXPECT_THROW(LanRequestProof::verify("GET", "/api/sync/pull?a=%31", headers, "", trustFor("tok"), now, claim),
                 LanRequestFailure);
    // Repeats the version header with an equal value, so the repetition alone is at fault. The
    // nonce is used up by now, yet a StateError is expected and not the replay failure, so the
    // headers are examined before the claim.
    auto twice = headers;
    twice.push_back(headers[0]);
    EXPECT_THROW(LanRequestProof::verify("GET", "/api/sync/pull?a=1", twice, "", trustFor("tok"), now, claim),
                 StateError);
}

TEST(LanRequestProofTest, AnAnswerSignatureBindsNonceStatusAndBody) {
    // Signed with the token's hash, as the register stores it, while answerIsSigned takes the
    // token itself, as the till holds it. Each false case below changes one input: the nonce,
    // which ties an answer to its request, the status, the body by one space, or the token.
    const std::string signature = LanRequestProof::answerSignature(crypto::sha256Hex("tok"), "nonce-1", 200, "{}");
    EXPECT_TRUE(LanRequestProof::answerIsSigned("tok", "nonce-1", 200, "{}", signature));
    EXPECT_FALSE(LanRequestProof::answerIsSigned("tok", "nonce-2", 200, "{}", signature));
    EXPECT_FALSE(LanRequestProof::answerIsSigned("tok", "nonce-1", 201, "{}", signature));
    EXPECT_FALSE(LanRequestProof::answerIsSigned("tok", "nonce-1", 200, "{ }", signature));
    EXPECT_FALSE(LanRequestProof::answerIsSigned("other", "nonce-1", 200, "{}", signature));
    // An answer that carries no signature counts as unsigned and does not throw.
    EXPECT_FALSE(LanRequestProof::answerIsSigned("tok", "nonce-1", 200, "{}", std::nullopt));
}

}  // namespace
}  // namespace pos
