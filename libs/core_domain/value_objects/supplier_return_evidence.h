#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core_domain/enums/supplier_return_reason.h"

namespace pos {

// The parsed evidence reference of a supplier-return stock movement:
// "Supplier return v1 [" fingerprint "] " order reference " [" reason code "]: " reason label [" | " detail].
struct SupplierReturnEvidence {
    static constexpr std::string_view kPrefix = "Supplier return v1 [";
    static constexpr std::size_t kMaxLength = 240;
    static constexpr std::size_t kMaxPurchaseReferenceLength = 60;
    static constexpr std::size_t kMaxDetailLength = 80;

    // 24 lower-case hex digits naming one line of one order.
    std::string fingerprint{};
    // The order's reference as the evidence carries it (see purchaseReferenceFor).
    std::string purchaseReference{};

    struct BuildArgs {
        std::optional<std::string> detail{};
        std::string purchaseId{};
        std::string purchaseLineId{};
        std::string purchaseReference{};
        SupplierReturnReason reason = SupplierReturnReason::other;
    };

    // Throws StateError "Purchase reference must contain normal text",
    // "Supplier return detail must be 1-80 normal-text characters" or "Other supplier return requires factual detail".
    static std::string build(const BuildArgs& args);
    // Never throws; null when the text is not in the form above. Every text build writes reads back.
    static std::optional<SupplierReturnEvidence> tryParse(const std::optional<std::string>& text);
    // First 24 hex digits of SHA-256(trimmed purchase id, U+001F, trimmed line id).
    static std::string fingerprintFor(std::string_view purchaseId, std::string_view purchaseLineId);
    // The form of an order's reference that evidence carries: trimmed and cut to its first 60 characters
    // (whole characters only).
    static std::string purchaseReferenceFor(std::string_view orderReference);
    // Whether this evidence names an order with this reference. Compare through this rather than with the
    // order's reference itself: an order reference over 60 characters is carried cut.
    bool matchesPurchaseReference(std::string_view orderReference) const;

    bool operator==(const SupplierReturnEvidence&) const = default;
};

}  // namespace pos
