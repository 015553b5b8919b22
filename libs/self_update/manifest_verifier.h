#pragma once

#include <map>
#include <string>
#include <string_view>

#include "self_update/release_manifest.h"

namespace pos {

// Checks a release manifest's Ed25519 signature against the trust keyring: the base64 text of a JSON object that
// maps key ids to base64 32-byte public keys. Nothing else holds key material; the keyring is decoded on every
// verification.
class DesktopUpdateManifestVerifier {
public:
    explicit DesktopUpdateManifestVerifier(std::string keyringText) : _keyringText(std::move(keyringText)) {}

    // Returns normally when the signature is valid; otherwise throws FormatException.
    void verify(const DesktopReleaseManifest& manifest) const;
    // Key id -> 32 key bytes; throws FormatException for a blank, REPLACE_ME or malformed keyring.
    static std::map<std::string, std::string> decodeKeyring(std::string_view keyringText);

private:
    std::string _keyringText;
};

}  // namespace pos
