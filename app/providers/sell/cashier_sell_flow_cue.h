#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pos {

// What the latest sell-flow event was; the declaration order is the record's own.
enum class CashierSellFlowCueType {
    ready,
    scanIgnored,
    scanNotFound,
    itemAdded,
    checkoutStarted,
    checkoutCompleted,
    checkoutFailed,
    receiptPrintSucceeded,
    receiptPrintFailed,
    receiptReprintSucceeded,
    receiptReprintFailed,
};

std::string_view name(CashierSellFlowCueType value);
// The type of that name; ready for a name no type has.
CashierSellFlowCueType cashierSellFlowCueTypeFromName(std::string_view name);

// The latest sell-flow event as the controller publishes it and the sell screen shows it. Every cue replaces the
// previous one whole; fields a publisher does not name stay empty.
struct CashierSellFlowCue {
    CashierSellFlowCueType type = CashierSellFlowCueType::ready;
    std::string message = "Ready";
    std::optional<std::string> productId{};
    // The scanned code, or the product's barcode.
    std::optional<std::string> scannedCode{};
    std::optional<std::int64_t> quantity{};
    std::optional<std::string> saleId{};
    // GHS: the basket subtotal, the amount due or the sale total, depending on the event.
    std::optional<double> amount{};
    // A payment method's name, or "split", "credit" or "postToRoom".
    std::optional<std::string> methodKey{};

    // The cue of a fresh controller, a cleared basket and a cancelled payment entry.
    static CashierSellFlowCue readyCue() { return {}; }
    // Scan refusals, failed checkouts and failed prints.
    bool needsOperatorAttention() const;
    bool operator==(const CashierSellFlowCue&) const = default;
};

}  // namespace pos
