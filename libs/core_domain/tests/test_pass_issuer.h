/*
 * Makes support passes for tests and signs them with a throwaway key pair. A test starts from
 * basePayload(), changes fields as it needs, hands the result to sign() and turns it into file or
 * text form, while the matching public key is available raw, as PEM or inside a keyring. The
 * signature is made before the checksum, because the checksum takes the signature as one of its
 * inputs.
 */
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <sodium.h>

#include "core_domain/crypto.h"
#include "core_domain/services/offline_support_public_keyring.h"
#include "core_domain/value_objects/offline_support_pass.h"

namespace pos::test {

inline const DateTime kPassIssuedAt = DateTime::utc(2025, 3, 1, 9, 30);

// A support console of the test's own: a fresh Ed25519 key pair that signs passes as the issuer does.
class TestPassIssuer {
public:
    TestPassIssuer() {
        // sodium_init() returns 1 when the library is already set up, as for a second issuer in
        // one process, so only a negative result counts as failure. It has to run before the key
        // pair is made.
        EXPECT_EQ(sodium_init() < 0, false);
        crypto_sign_keypair(_public, _secret);
    }

    std::string rawKey() const { return std::string(reinterpret_cast<const char*>(_public), sizeof _public); }
    OfflineSupportPublicKey key() const {
        // The same id stands in basePayload(); change both together, or the pass names a key that
        // keyring() does not hold.
        return OfflineSupportPublicKey{.keyId = "console-2025", .publicKeyBase64 = crypto::base64Encode(rawKey())};
    }
    std::string pem() const {
        // The 12 prefix bytes and the 32 key bytes make 44, short enough in base64 for a single
        // PEM line of at most 64 characters.
        const std::string spki = *crypto::fromHex("302a300506032b6570032100") + rawKey();
        return "-----BEGIN PUBLIC KEY-----\n" + crypto::base64Encode(spki) + "\n-----END PUBLIC KEY-----\n";
    }
    OfflineSupportPublicKeyring keyring() const { return OfflineSupportPublicKeyring({key()}); }

    static OfflineSupportPassSignedPayload basePayload() {
        // signature and checksum stay unset until sign() fills them. The pass runs for one hour,
        // 09:30 to 10:30 UTC.
        return OfflineSupportPassSignedPayload{.supportPassId = "pass_0001",
                                               .actorPlatformUserId = "platform_user_9",
                                               .actorDisplayName = "Esi Quartey",
                                               .actorEmail = "esi@support.example",
                                               .targetSupportDelegateUserId = "delegate_4",
                                               .authorityRoleAssignmentId = "role_assignment_2",
                                               .tenantId = "tenant_a",
                                               .storeId = "store_a",
                                               .branchId = "branch_a",
                                               .deviceId = "device_a",
                                               .reason = "Till cannot send sales",
                                               .permissionProfile = OfflineSupportPermissionProfile::diagnostics,
                                               .issuedAt = kPassIssuedAt,
                                               .notBefore = kPassIssuedAt,
                                               .expiresAt = kPassIssuedAt.addSeconds(3600),
                                               .keyId = "console-2025"};
    }

    OfflineSupportPassSignedPayload sign(OfflineSupportPassSignedPayload payload) const {
        // The signature covers the payload as it stands here, so a test makes its changes before
        // calling sign().
        const std::string message = offlineSupportPassSigningMessage(canonicalOfflineSupportPayload(payload));
        unsigned char signature[crypto_sign_BYTES];
        // No length is asked for, since an Ed25519 detached signature has the fixed size
        // crypto_sign_BYTES.
        crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                             message.size(), _secret);
        payload.signature =
            crypto::base64UrlEncode(std::string(reinterpret_cast<char*>(signature), sizeof signature), false);
        return withChecksum(payload);
    }

    // Renews the checksum and leaves the signature alone, so a test can alter a signed field and
    // still present a matching checksum, with just the signature out of step.
    static OfflineSupportPassSignedPayload withChecksum(OfflineSupportPassSignedPayload payload) {
        payload.checksum = offlineSupportPassChecksum(canonicalOfflineSupportPayload(payload), payload.signature);
        return payload;
    }

    static std::string fileForm(const OfflineSupportPassSignedPayload& payload) {
        return canonicalOfflineSupportJson(payload.toSignedCanonicalMap());
    }
    // Wraps whatever string it is given, so a test can also build a text pass around malformed
    // JSON.
    static std::string textForm(std::string_view json) {
        return std::string(OfflineSupportPass::kTextPrefix) + crypto::base64UrlEncode(json, false);
    }
    static std::string textForm(const OfflineSupportPassSignedPayload& payload) { return textForm(fileForm(payload)); }

private:
    unsigned char _public[crypto_sign_PUBLICKEYBYTES]{};
    unsigned char _secret[crypto_sign_SECRETKEYBYTES]{};
};

}  // namespace pos::test
