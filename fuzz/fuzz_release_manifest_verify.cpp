// A release manifest from the feed, read and then verified as the updater does before it acts on one. The input is
// the document the release tool signs, then optionally a NUL byte and the document that reaches the till, in which
// "@SIGNATURE@" stands for the tool's signature (without a NUL the signed document arrives unchanged). Any text is
// refused with a format error or read; a manifest that reads comes back the same from its own signed payload; and
// one that arrives, reads and verifies holds exactly the payload that was signed.
#include <optional>
#include <string>

#include <sodium.h>

#include <nlohmann/json.hpp>

#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "fuzz_check.h"
#include "self_update/manifest_verifier.h"
#include "self_update/release_manifest.h"

using namespace pos;

namespace {

constexpr std::string_view kHost = "updates.nelbar-pos.test";
constexpr std::string_view kSignaturePlaceholder = "@SIGNATURE@";

// The release tool's key, from a seed of 32 bytes of 0x2a.
struct ReleaseKey {
    std::string publicKey = std::string(crypto_sign_PUBLICKEYBYTES, '\0');
    std::string secretKey = std::string(crypto_sign_SECRETKEYBYTES, '\0');
};

const ReleaseKey& releaseKey() {
    static const ReleaseKey key = [] {
        if (sodium_init() < 0) std::abort();
        ReleaseKey made;
        unsigned char seed[crypto_sign_SEEDBYTES];
        std::fill(std::begin(seed), std::end(seed), 0x2a);
        crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(made.publicKey.data()),
                                 reinterpret_cast<unsigned char*>(made.secretKey.data()), seed);
        return made;
    }();
    return key;
}

std::string signatureOf(std::string_view payload) {
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                         reinterpret_cast<const unsigned char*>(releaseKey().secretKey.data()));
    return crypto::base64Encode(signature);
}

std::optional<DesktopReleaseManifest> read(std::string_view text) {
    try {
        return DesktopReleaseManifest::fromJsonString(text, kHost);
    } catch (const FormatException&) {
        return std::nullopt;
    }
}

bool verifies(const DesktopReleaseManifest& manifest, const std::string& keyring) {
    try {
        DesktopUpdateManifestVerifier(keyring).verify(manifest);
        return true;
    } catch (const FormatException&) {
        return false;
    }
}

std::string withSignature(std::string_view text, const std::string& signature) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(kSignaturePlaceholder); at != std::string_view::npos;
         at = text.find(kSignaturePlaceholder, from)) {
        out.append(text.substr(from, at - from)).append(signature);
        from = at + kSignaturePlaceholder.size();
    }
    return out.append(text.substr(from));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::textOf(data, size);
    const std::size_t split = input.find('\0');
    const std::optional<DesktopReleaseManifest> original = read(input.substr(0, split));
    if (!original) return 0;

    // Nothing the manifest holds lies outside its signed payload.
    JsonMap payload = json::parse(original->canonicalSignedPayload());
    payload["manifestSignature"] = original->manifestSignature;
    const std::optional<DesktopReleaseManifest> fromPayload = read(json::compact(payload));
    FUZZ_CHECK(fromPayload && fromPayload->toJson() == original->toJson());

    DesktopReleaseManifest released = *original;
    released.manifestSignature = signatureOf(original->canonicalSignedPayload());
    JsonMap keys = JsonMap::object();
    keys[original->signingKeyId] = crypto::base64Encode(releaseKey().publicKey);
    const std::string keyring = crypto::base64Encode(json::compact(keys));
    FUZZ_CHECK(verifies(released, keyring));

    std::string arrivedText;
    if (split == std::string_view::npos) {
        JsonMap document = json::parse(input);
        document["manifestSignature"] = released.manifestSignature;
        arrivedText = json::compact(document);
    } else {
        arrivedText = withSignature(input.substr(split + 1), released.manifestSignature);
    }
    const std::optional<DesktopReleaseManifest> arrived = read(arrivedText);
    FUZZ_CHECK(split != std::string_view::npos || (arrived && verifies(*arrived, keyring)));
    if (arrived && verifies(*arrived, keyring)) {
        FUZZ_CHECK(arrived->canonicalSignedPayload() == released.canonicalSignedPayload());
        FUZZ_CHECK(arrived->toJson() == released.toJson());
    }
    return 0;
}
