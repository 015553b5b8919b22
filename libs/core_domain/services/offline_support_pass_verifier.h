#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core_domain/services/offline_support_public_keyring.h"
#include "core_domain/value_objects/date_time.h"
#include "core_domain/value_objects/offline_support_pass.h"

namespace pos {

enum class OfflineSupportPassVerificationCode {
    valid,
    malformed,
    alreadyActivated,
    boundaryMismatch,
    notYetValid,
    expired,
    unknownSigningKey,
    invalidSigningKey,
    checksumMismatch,
    signatureInvalid,
};

// The bare value name, under which a rejection is audited.
std::string_view name(OfflineSupportPassVerificationCode value);

struct OfflineSupportPassVerificationResult {
    bool isValid = false;
    OfflineSupportPassVerificationCode code = OfflineSupportPassVerificationCode::malformed;
    std::string message{};
    // Present only when valid.
    std::optional<OfflineSupportPass> pass{};

    static OfflineSupportPassVerificationResult valid(OfflineSupportPass pass);
    static OfflineSupportPassVerificationResult invalid(OfflineSupportPassVerificationCode code, std::string message);
};

// Checks one pasted pass against this register, the used pass ids, the clock and the trusted keys. Never throws for
// a bad pass or bad key material: every failure is a result the caller can audit and show. Touches neither the
// database nor the network.
class OfflineSupportPassVerifier {
public:
    OfflineSupportPassVerifier(OfflineSupportPublicKeyring keyring, const Clock& clock)
        : _keyring(std::move(keyring)), _clock(clock) {}

    OfflineSupportPassVerificationResult verify(std::string_view passText, const OfflineSupportPassBoundary& boundary,
                                                const std::set<std::string>& activatedPassIds) const;

private:
    OfflineSupportPassVerificationResult _checkKey(const OfflineSupportPass& pass, const DateTime& now) const;

    OfflineSupportPublicKeyring _keyring;
    const Clock& _clock;
};

}  // namespace pos
