/*
 * Turns the configured keyring text into usable public keys and checks a manifest's signature with
 * one of them. The signing key id in the manifest picks the key, and the signature is checked over
 * the payload that the manifest rebuilds from its own parsed fields. A problem in the keyring is
 * therefore reported before the manifest is looked at.
 */
#include "self_update/manifest_verifier.h"

#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"

namespace pos {

std::map<std::string, std::string> DesktopUpdateManifestVerifier::decodeKeyring(std::string_view keyringText) {
    // The underscore is not in the standard base64 alphabet, so the marker points to a
    // placeholder; upper-casing first also catches "replace_me".
    if (text::isBlank(keyringText) || text::asciiUpper(keyringText).find("REPLACE_ME") != std::string::npos) {
        throw FormatException("Desktop update manifest trust keyring is not configured.");
    }
    const FormatException invalid("Desktop update manifest trust keyring is invalid.");
    const std::string trimmed = text::trim(keyringText);
    const auto decoded = crypto::base64Decode(trimmed);
    if (!decoded || !text::isValidUtf8(*decoded)) throw invalid;
    JsonMap document;
    try {
        document = json::parse(*decoded);
    } catch (const std::exception&) {
        throw invalid;
    }
    if (!document.is_object() || document.empty()) throw invalid;
    std::map<std::string, std::string> keys;
    for (const auto& [keyId, value] : document.items()) {
        if (!isSafeKeyId(keyId) || !value.is_string()) throw invalid;
        const std::string& text = value.get_ref<const std::string&>();
        const auto key = crypto::base64Decode(text);
        // Encoding the key again must give the same text, so each key has one accepted spelling:
        // 32 bytes make 44 characters including one "=".
        if (!key || key->size() != 32 || crypto::base64Encode(*key) != text) throw invalid;
        keys[keyId] = *key;
    }
    return keys;
}

void DesktopUpdateManifestVerifier::verify(const DesktopReleaseManifest& manifest) const {
    // One malformed entry fails the whole keyring, even when the manifest names a different key.
    const auto keys = decodeKeyring(_keyringText);
    const auto key = keys.find(manifest.signingKeyId);
    if (key == keys.end()) throw FormatException("Desktop update manifest uses an untrusted signing key.");
    const auto signature = crypto::base64Decode(manifest.manifestSignature);
    if (!signature || !crypto::ed25519Verify(*signature, manifest.canonicalSignedPayload(), key->second)) {
        throw FormatException("Desktop update manifest signature is invalid.");
    }
}

}  // namespace pos
