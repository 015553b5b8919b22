/*
 * Judges a pasted support pass by a fixed chain of checks and returns the first failure as a
 * result with its own code. verify parses the text, then tests reuse, binding and the validity
 * window; _checkKey goes on with the signing key, the checksum and finally the signature. The
 * order decides which code a pass with several faults reports. A valid result, the only one
 * carrying the pass, is made after the last check.
 */
#include "core_domain/services/offline_support_pass_verifier.h"

#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "core_domain/text.h"

namespace pos {
namespace {

using Code = OfflineSupportPassVerificationCode;
using Result = OfflineSupportPassVerificationResult;

}  // namespace

std::string_view name(OfflineSupportPassVerificationCode value) {
    switch (value) {
        case Code::valid: return "valid";
        case Code::malformed: return "malformed";
        case Code::alreadyActivated: return "alreadyActivated";
        case Code::boundaryMismatch: return "boundaryMismatch";
        case Code::notYetValid: return "notYetValid";
        case Code::expired: return "expired";
        case Code::unknownSigningKey: return "unknownSigningKey";
        case Code::invalidSigningKey: return "invalidSigningKey";
        case Code::checksumMismatch: return "checksumMismatch";
        case Code::signatureInvalid: return "signatureInvalid";
    }
    // Reached only by a value outside the named ones. Having no default label lets compilers warn
    // when a new code lacks a case.
    return "malformed";
}

Result Result::valid(OfflineSupportPass pass) {
    return Result{.isValid = true,
                  .code = Code::valid,
                  .message = "Offline Nelbar support pass is valid for this device.",
                  .pass = std::move(pass)};
}

Result Result::invalid(OfflineSupportPassVerificationCode code, std::string message) {
    return Result{.isValid = false, .code = code, .message = std::move(message)};
}

Result OfflineSupportPassVerifier::verify(std::string_view passText, const OfflineSupportPassBoundary& boundary,
                                          const std::set<std::string>& activatedPassIds) const {
    std::optional<OfflineSupportPass> parsed;
    try {
        parsed = OfflineSupportPass::parse(passText);
    } catch (const OfflineSupportPassParseException& e) {
        // The parser's own text becomes the message shown for a malformed pass.
        return Result::invalid(Code::malformed, e.what());
    } catch (const FormatException& e) {
        return Result::invalid(Code::malformed, e.what());
    }
    // The clock is read once and handed on to _checkKey, so the pass and its key are judged at the
    // same instant.
    const DateTime now = _clock.nowUtc();
    const auto& payload = parsed->payload();
    // Tested before the dates, so a used pass that has since expired still reports
    // alreadyActivated. Nothing here records an activation; the caller must add the id to the set
    // it passes next time.
    if (activatedPassIds.contains(payload.supportPassId)) {
        return Result::invalid(Code::alreadyActivated,
                               "This one-time offline support pass has already been activated on this installation.");
    }
    if (!payload.isBoundTo(boundary)) {
        return Result::invalid(Code::boundaryMismatch,
                               "Offline support pass is not issued for this tenant/store/branch/device.");
    }
    // The window includes its start and excludes its end: a pass running from 10:00 to 11:00 is
    // accepted at exactly 10:00 and refused at exactly 11:00.
    if (now.isBefore(payload.notBefore)) return Result::invalid(Code::notYetValid, "Offline support pass is not valid yet.");
    if (!now.isBefore(payload.expiresAt)) return Result::invalid(Code::expired, "Offline support pass has expired.");
    return _checkKey(*parsed, now);
}

Result OfflineSupportPassVerifier::_checkKey(const OfflineSupportPass& pass, const DateTime& now) const {
    const auto& payload = pass.payload();
    const OfflineSupportPublicKey* key = _keyring.find(payload.keyId);
    if (key == nullptr) {
        return Result::invalid(Code::unknownSigningKey, "Unknown offline support signing key id: " + payload.keyId + ".");
    }
    // The algorithm may be in any letter case, but the status must match exactly, so "Active" is
    // refused.
    if (text::asciiUpper(key->algorithm) != "ED25519" || key->status != "active") {
        return Result::invalid(Code::invalidSigningKey, "Offline support signing key is not an active Ed25519 key.");
    }
    // A missing bound leaves that side of the key's window open; a given one follows the same
    // inclusive start and exclusive end as the pass.
    if (key->notBefore && now.isBefore(*key->notBefore)) {
        return Result::invalid(Code::invalidSigningKey, "Offline support signing key is not active yet.");
    }
    if (key->expiresAt && !now.isBefore(*key->expiresAt)) {
        return Result::invalid(Code::invalidSigningKey, "Offline support signing key has expired.");
    }
    // Key material that cannot be read is a rejected pass like any other, so the activation is audited.
    try {
        // The comparison runs only when the key states a fingerprint. Computing the actual one
        // reads the key material, which throws StateError if unusable.
        if (key->publicKeyFingerprint && !text::isBlank(*key->publicKeyFingerprint) &&
            text::asciiLower(text::trim(*key->publicKeyFingerprint)) != text::asciiLower(key->fingerprint())) {
            return Result::invalid(Code::invalidSigningKey, "Offline support signing key fingerprint mismatch.");
        }
    } catch (const StateError& e) {
        return Result::invalid(Code::invalidSigningKey, e.message());
    }
    const std::string payloadJson = canonicalOfflineSupportPayload(payload);
    // Checksum and signature are both tested over the payload written out again in canonical form,
    // not over the pasted text. The checksum also covers the signature text, so a damaged
    // signature is normally reported here. It takes no key and says nothing about who issued the
    // pass; that is left to the signature.
    if (offlineSupportPassChecksum(payloadJson, payload.signature) != payload.checksum) {
        return Result::invalid(Code::checksumMismatch, "Offline support pass checksum mismatch.");
    }
    std::string rawKey;
    // For a key without a stated fingerprint this is the first time its material is read, so the
    // failure needs its own handler.
    try {
        rawKey = key->rawPublicKeyBytes();
    } catch (const StateError& e) {
        return Result::invalid(Code::invalidSigningKey, e.message());
    }
    // Restores base64 padding the pass may omit. A 64-byte Ed25519 signature takes 86 characters
    // unpadded, so two "=" bring it to 88.
    std::string padded = payload.signature;
    while (padded.size() % 4 != 0) padded += '=';
    const auto signature = crypto::base64Decode(padded);
    if (!signature || !crypto::ed25519Verify(*signature, offlineSupportPassSigningMessage(payloadJson), rawKey)) {
        return Result::invalid(Code::signatureInvalid, "Offline support pass signature verification failed.");
    }
    return Result::valid(pass);
}

}  // namespace pos
