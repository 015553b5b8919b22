#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pos {

enum class SaleStatus { draft, completed, voided, refunded };

std::string_view name(SaleStatus value);
// "SaleStatus.completed"
std::string toString(SaleStatus value);
// Exact name only (stored rows are read back strictly); nullopt otherwise.
std::optional<SaleStatus> saleStatusTryParse(std::string_view text);

}  // namespace pos
