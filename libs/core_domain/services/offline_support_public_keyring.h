#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/value_objects/date_time.h"

namespace pos {

// One key the support console signs passes with. Public material, not a secret.
struct OfflineSupportPublicKey {
    std::string keyId{};
    // "Ed25519" is expected; compared without regard to case.
    std::string algorithm = "Ed25519";
    // PEM block of an X.509 SubjectPublicKeyInfo.
    std::optional<std::string> publicKeyPem{};
    // The raw 32-byte key in base64.
    std::optional<std::string> publicKeyBase64{};
    // Expected hex fingerprint; any letter case.
    std::optional<std::string> publicKeyFingerprint{};
    std::optional<DateTime> notBefore{};
    std::optional<DateTime> expiresAt{};
    // Only "active" keys verify.
    std::string status = "active";

    // The SPKI bytes of the PEM block, else the raw key. Throws StateError "Unsupported Ed25519 public key
    // encoding." when the key carries no usable material.
    std::string spkiDerBytes() const;
    // The 32 raw key bytes, from the base64 form or the tail of an Ed25519 SPKI. Throws StateError as above.
    std::string rawPublicKeyBytes() const;
    // Lower-case hex SHA-256 of the SPKI bytes (PEM form) or of the raw key.
    std::string fingerprint() const;
};

// The signing keys a verifier trusts, in order.
class OfflineSupportPublicKeyring {
public:
    OfflineSupportPublicKeyring() = default;
    explicit OfflineSupportPublicKeyring(std::vector<OfflineSupportPublicKey> keys) : _keys(std::move(keys)) {}

    // The keys compiled into this program (the POS_OFFLINE_SUPPORT_SIGNING_KEYS build setting). Nothing at run
    // time adds one: whoever could add a key could sign in as support without a PIN.
    static OfflineSupportPublicKeyring builtIn();
    // Reads "keyId=base64 raw key" entries separated by ';' (blanks around them ignored); throws ArgumentError
    // for a malformed entry.
    static OfflineSupportPublicKeyring fromKeyList(std::string_view list);

    // The first key whose id equals the text exactly.
    const OfflineSupportPublicKey* find(std::string_view keyId) const;
    const std::vector<OfflineSupportPublicKey>& keys() const { return _keys; }

private:
    std::vector<OfflineSupportPublicKey> _keys;
};

}  // namespace pos
