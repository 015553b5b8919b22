#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pos {

// Life of a supplier order.
enum class PurchaseStatus { draft, ordered, received, cancelled };

inline constexpr std::array<PurchaseStatus, 4> kPurchaseStatuses = {PurchaseStatus::draft, PurchaseStatus::ordered,
                                                                    PurchaseStatus::received,
                                                                    PurchaseStatus::cancelled};

std::string_view name(PurchaseStatus value);
// "PurchaseStatus.received"
std::string toString(PurchaseStatus value);
// Tolerant: trimmed and lower-cased name; anything else gives draft.
PurchaseStatus purchaseStatusFromName(const std::optional<std::string>& text);

}  // namespace pos
