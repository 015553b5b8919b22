/*
 * Writes and reads back the text that ties a supplier return to its purchase line: prefix,
 * fingerprint, "] ", order reference, " [", reason code, "]: ", reason label and, if given, " | "
 * and the detail. build and tryParse share this layout and its limits, so the two must change
 * together. The purchase and its line appear only as a hash, so a reader has to compare
 * fingerprints to recognise them.
 */
#include "core_domain/value_objects/supplier_return_evidence.h"

#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "core_domain/text.h"

namespace pos {
namespace {

// Lengths count UTF-16 units, not bytes, and an empty text fails.
bool isNormalText(std::string_view value, std::size_t maxLength) {
    const std::size_t length = text::utf16Length(value);
    return length >= 1 && length <= maxLength && !text::hasControlCharacters(value);
}

bool isLowerHexFingerprint(std::string_view value) {
    if (value.size() != 24) return false;
    for (char c : value) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// The reason section after the order reference: code "]: " label, then " | " detail when present.
std::optional<SupplierReturnReason> parseReturnReasonSection(std::string_view section) {
    const std::size_t codeEnd = section.find("]: ");
    if (codeEnd == std::string_view::npos) return std::nullopt;
    const auto reason = supplierReturnReasonTryParseCode(section.substr(0, codeEnd));
    if (!reason) return std::nullopt;
    const std::string_view rest = section.substr(codeEnd + 3);
    const std::size_t bar = rest.find(" | ");
    // The label must be the one belonging to the code, so rewording a label makes texts already
    // written with the old one unreadable. With no bar, substr takes the whole rest.
    if (rest.substr(0, bar) != label(*reason)) return std::nullopt;
    if (bar == std::string_view::npos) {
        if (*reason == SupplierReturnReason::other) return std::nullopt;
        return reason;
    }
    // Only the first bar splits, so a detail may itself hold " | ".
    if (!isNormalText(rest.substr(bar + 3), SupplierReturnEvidence::kMaxDetailLength)) return std::nullopt;
    return reason;
}

}  // namespace

std::string SupplierReturnEvidence::purchaseReferenceFor(std::string_view orderReference) {
    return text::truncateUtf16(text::trim(orderReference), kMaxPurchaseReferenceLength);
}

// Applies the same trim and cut as build, so an order reference longer than the limit still
// matches its shortened copy.
bool SupplierReturnEvidence::matchesPurchaseReference(std::string_view orderReference) const {
    return purchaseReference == purchaseReferenceFor(orderReference);
}

std::string SupplierReturnEvidence::fingerprintFor(std::string_view purchaseId, std::string_view purchaseLineId) {
    // The separator keeps the pairs "ab", "c" and "a", "bc" apart, which would otherwise hash
    // alike.
    return crypto::sha256Hex(text::trim(purchaseId) + '\x1f' + text::trim(purchaseLineId)).substr(0, 24);
}

std::string SupplierReturnEvidence::build(const BuildArgs& args) {
    const std::string trimmedReference = text::trim(args.purchaseReference);
    if (trimmedReference.empty() || text::hasControlCharacters(trimmedReference)) {
        throw StateError("Purchase reference must contain normal text");
    }
    const std::string reference = purchaseReferenceFor(trimmedReference);
    const std::optional<std::string> detail = text::trimToNull(args.detail);
    if (detail && !isNormalText(*detail, kMaxDetailLength)) {
        throw StateError("Supplier return detail must be 1-80 normal-text characters");
    }
    if (args.reason == SupplierReturnReason::other && !detail) {
        throw StateError("Other supplier return requires factual detail");
    }
    std::string out(kPrefix);
    out += fingerprintFor(args.purchaseId, args.purchaseLineId);
    out += "] " + reference + " [" + std::string(code(args.reason)) + "]: " + std::string(label(args.reason));
    if (detail) out += " | " + *detail;
    return out;
}

std::optional<SupplierReturnEvidence> SupplierReturnEvidence::tryParse(const std::optional<std::string>& textValue) {
    const std::string t = text::trim(textValue.value_or(""));
    if (!text::startsWith(t, kPrefix) || text::utf16Length(t) > kMaxLength) return std::nullopt;
    const std::size_t fingerprintEnd = t.find("] ", kPrefix.size());
    if (fingerprintEnd == std::string::npos) return std::nullopt;
    std::string fingerprint = t.substr(kPrefix.size(), fingerprintEnd - kPrefix.size());
    if (!isLowerHexFingerprint(fingerprint)) return std::nullopt;
    const std::size_t referenceStart = fingerprintEnd + 2;
    // An order reference may itself hold " [": take the first split whose remainder is a valid reason section,
    // so every text build writes reads back.
    for (std::size_t open = t.find(" [", referenceStart); open != std::string::npos; open = t.find(" [", open + 1)) {
        // With the order reference "PO [7]" the first split leaves a section whose code reads "7]
        // [" plus the real code, which is no reason, so the loop goes on to the next " [" and
        // succeeds there.
        const std::string_view reference = std::string_view(t).substr(referenceStart, open - referenceStart);
        if (!isNormalText(reference, kMaxPurchaseReferenceLength)) continue;
        if (parseReturnReasonSection(std::string_view(t).substr(open + 2))) {
            // Reason and detail have only proved the text well formed; neither is passed on to the
            // result.
            return SupplierReturnEvidence{std::move(fingerprint), std::string(reference)};
        }
    }
    return std::nullopt;
}

}  // namespace pos
