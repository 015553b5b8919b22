/*
 * Holds the signing keys and turns their stored text into the 32 raw bytes that signature
 * verification needs. A key may carry base64 or a PEM block; rawPublicKeyBytes and spkiDerBytes
 * each fall back on the other when their own form is absent, and fingerprint hashes whichever form
 * it picks. fromKeyList builds a keyring from one line of text, and find looks a key up by id.
 */
#include "core_domain/services/offline_support_public_keyring.h"

#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "core_domain/services/offline_support_signing_keys.h"
#include "core_domain/text.h"

namespace pos {
namespace {

constexpr std::string_view kEd25519SpkiPrefixHex = "302a300506032b6570032100";
// The prefix is 24 hex digits, so 12 bytes, and 12 + 32 key bytes make 44.
constexpr std::size_t kEd25519SpkiLength = 44;
constexpr std::size_t kEd25519KeyLength = 32;

[[noreturn]] void unsupportedKeyEncoding() { throw StateError("Unsupported Ed25519 public key encoding."); }

// Blank text counts as absent, so an empty field falls through to the other key form.
bool hasText(const std::optional<std::string>& s) { return s && !text::isBlank(*s); }

// The base64 body of a PEM block: marker lines dropped, white space removed.
std::string pemBody(std::string_view pem) {
    std::string body;
    std::size_t start = 0;
    while (start <= pem.size()) {
        std::size_t end = pem.find('\n', start);
        if (end == std::string_view::npos) end = pem.size();
        const std::string line = text::trim(pem.substr(start, end - start));
        if (!text::startsWith(line, "-----BEGIN ") && !text::startsWith(line, "-----END ")) {
            for (char c : line) {
                if (!text::isUnicodeWhiteSpace(static_cast<unsigned char>(c))) body += c;
            }
        }
        // Moves past the newline; on the last line, end is pem.size(), so start exceeds it and the
        // loop stops.
        start = end + 1;
    }
    return body;
}

}  // namespace

std::string OfflineSupportPublicKey::spkiDerBytes() const {
    if (!hasText(publicKeyPem)) return rawPublicKeyBytes();
    auto bytes = crypto::base64Decode(pemBody(*publicKeyPem));
    if (!bytes) unsupportedKeyEncoding();
    return *bytes;
}

// The base64 form wins when both are present. The PEM form must have the exact SPKI length and
// prefix, so a key of another algorithm is refused rather than cut to 32 bytes.
std::string OfflineSupportPublicKey::rawPublicKeyBytes() const {
    if (hasText(publicKeyBase64)) {
        auto bytes = crypto::base64Decode(text::trim(*publicKeyBase64));
        if (!bytes || bytes->size() != kEd25519KeyLength) unsupportedKeyEncoding();
        return *bytes;
    }
    // Without either form there is nothing to read; asking the SPKI form would come straight back here.
    if (!hasText(publicKeyPem)) unsupportedKeyEncoding();
    const std::string spki = spkiDerBytes();
    const std::string prefix = *crypto::fromHex(kEd25519SpkiPrefixHex);
    if (spki.size() != kEd25519SpkiLength || spki.compare(0, prefix.size(), prefix) != 0) unsupportedKeyEncoding();
    return spki.substr(prefix.size());
}

// The hash covers the SPKI bytes for a PEM key and the bare 32 bytes otherwise, so one key has a
// different fingerprint in each form. An expected publicKeyFingerprint must be computed over the
// same form.
std::string OfflineSupportPublicKey::fingerprint() const {
    return crypto::sha256Hex(hasText(publicKeyPem) ? spkiDerBytes() : rawPublicKeyBytes());
}

OfflineSupportPublicKeyring OfflineSupportPublicKeyring::builtIn() {
    return fromKeyList(kBuiltInOfflineSupportSigningKeys);
}

OfflineSupportPublicKeyring OfflineSupportPublicKeyring::fromKeyList(std::string_view list) {
    std::vector<OfflineSupportPublicKey> keys;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string_view::npos) end = list.size();
        const std::string entry = text::trim(list.substr(start, end - start));
        // Has to advance before the continue below, or an empty entry would loop forever. Empty
        // entries are skipped, so a trailing ';' is fine and an empty list gives an empty keyring.
        start = end + 1;
        if (entry.empty()) continue;
        // Splits at the first '=', because the base64 of a 32-byte key itself ends in one.
        const auto equals = entry.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == entry.size()) {
            throw ArgumentError("Offline support signing key entry must read keyId=base64 key.");
        }
        OfflineSupportPublicKey key{.keyId = text::trim(entry.substr(0, equals)),
                                    .publicKeyBase64 = text::trim(entry.substr(equals + 1))};
        // Decoded only to reject a bad key at load time; the entry keeps the base64 text, and
        // rawPublicKeyBytes decodes it again on use.
        const auto raw = crypto::base64Decode(*key.publicKeyBase64);
        if (key.keyId.empty() || !raw || raw->size() != kEd25519KeyLength) {
            throw ArgumentError("Offline support signing key " + key.keyId + " is not a base64 Ed25519 key.");
        }
        keys.push_back(std::move(key));
    }
    return OfflineSupportPublicKeyring(std::move(keys));
}

// The pointer refers into _keys, so it must not outlive the keyring.
const OfflineSupportPublicKey* OfflineSupportPublicKeyring::find(std::string_view keyId) const {
    for (const auto& key : _keys) {
        if (key.keyId == keyId) return &key;
    }
    return nullptr;
}

}  // namespace pos
