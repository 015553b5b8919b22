/*
 * Decides whether a sync failure means that the Main register refused this client's trust or
 * proof, from a structured refusal or from plain text.
 */
#include "sync_engine/lan/lan_trust_refusal.h"

#include <array>
#include <string>

#include "core_domain/text.h"
#include "sync_engine/port/remote_sync_errors.h"

namespace pos {

namespace {

constexpr std::array<std::string_view, 7> kTrustRefusalCodes = {
    "LAN_TRUST_REJECTED", "LAN_SCOPE_FORBIDDEN", "LAN_PROOF_REQUIRED",         "LAN_PROOF_INVALID",
    "LAN_PROOF_EXPIRED",  "LAN_PROOF_REPLAYED",  "LAN_PROOF_TIMESTAMP_INVALID"};

// Trims and upper-cases first, so " lan_proof_expired " matches.
bool isTrustRefusalCode(const std::string& code) {
    const std::string normalized = text::asciiUpper(text::trim(code));
    for (const std::string_view known : kTrustRefusalCodes) {
        if (normalized == known) return true;
    }
    return false;
}

}  // namespace

bool isLanTrustRefusal(const RemoteSyncRejectedException& refusal) {
    // Either code is enough: an unknown structured code still falls through to the plain one.
    if (refusal.structuredError() && isTrustRefusalCode(refusal.structuredError()->code)) return true;
    return isTrustRefusalCode(refusal.code().value_or(""));
}

// Searches for a code anywhere inside the text, so a longer word containing one matches too.
bool mentionsLanTrustRefusal(std::string_view text) {
    const std::string upper = text::asciiUpper(text);
    for (const std::string_view known : kTrustRefusalCodes) {
        if (upper.find(known) != std::string::npos) return true;
    }
    return false;
}

}  // namespace pos
