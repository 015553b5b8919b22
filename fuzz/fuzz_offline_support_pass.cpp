// An offline support pass pasted at the till, as text or as ".nelsupport" file content: refused with the pass's own
// message or a decoder's format error and nothing else; a pass that is read writes back to both forms and reads the
// same; the verifier turns every input into a result, whatever key material its keyring holds.
#include <optional>
#include <set>
#include <string>

#include <sodium.h>

#include <nlohmann/json.hpp>

#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "core_domain/services/offline_support_pass_verifier.h"
#include "core_domain/value_objects/offline_support_pass.h"
#include "fuzz_check.h"
#include "test_support/fixed_clock.h"

using namespace pos;

namespace {

// The seeds are signed with the key of this seed (32 bytes of 0x2a).
std::string fuzzPublicKey() {
    unsigned char seed[crypto_sign_SEEDBYTES];
    std::fill(std::begin(seed), std::end(seed), 0x2a);
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    if (sodium_init() < 0) std::abort();
    crypto_sign_seed_keypair(publicKey, secretKey, seed);
    return std::string(reinterpret_cast<char*>(publicKey), sizeof publicKey);
}

const OfflineSupportPublicKeyring& fuzzKeyring() {
    static const OfflineSupportPublicKeyring keyring({
        {.keyId = "fuzz-key", .publicKeyBase64 = crypto::base64Encode(fuzzPublicKey())},
        {.keyId = "fuzz-pem", .publicKeyPem = "-----BEGIN PUBLIC KEY-----\nMCow*\n-----END PUBLIC KEY-----"},
        {.keyId = "fuzz-none", .publicKeyBase64 = std::nullopt},
        {.keyId = "fuzz-print", .publicKeyBase64 = crypto::base64Encode(fuzzPublicKey()),
         .publicKeyFingerprint = "NOT-HEX"},
    });
    return keyring;
}

std::optional<OfflineSupportPass> readPass(std::string_view text) {
    try {
        return OfflineSupportPass::parse(text);
    } catch (const OfflineSupportPassParseException&) {
    } catch (const FormatException&) {
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::textOf(data, size);
    const std::optional<OfflineSupportPass> pass = readPass(input);
    if (pass) {
        const std::string json = canonicalOfflineSupportJson(pass->payload().toSignedCanonicalMap());
        const auto fromFile = readPass(json);
        const auto fromText = readPass(std::string(OfflineSupportPass::kTextPrefix) + crypto::base64UrlEncode(json, false));
        FUZZ_CHECK(fromFile && fromFile->payload() == pass->payload());
        FUZZ_CHECK(fromText && fromText->payload() == pass->payload());
    }

    static const test::FixedClock clock(DateTime::utc(2025, 3, 1, 10));
    static const OfflineSupportPassBoundary boundary{
        .tenantId = "tenant_a", .storeId = "store_a", .branchId = "branch_a", .deviceId = "device_a"};
    static const std::set<std::string> used = {"pass_used"};
    const auto result = OfflineSupportPassVerifier(fuzzKeyring(), clock).verify(input, boundary, used);
    FUZZ_CHECK(result.isValid == (result.code == OfflineSupportPassVerificationCode::valid));
    FUZZ_CHECK(result.pass.has_value() == result.isValid);
    FUZZ_CHECK(!result.message.empty());
    FUZZ_CHECK((result.code == OfflineSupportPassVerificationCode::malformed) == !pass.has_value());
    return 0;
}
