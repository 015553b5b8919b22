#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pos {

enum class DiscountType { fixed, percentage };

std::string_view name(DiscountType value);
// "DiscountType.fixed"
std::string toString(DiscountType value);
// "fixed" (trimmed, any case) gives fixed; anything else, null included, percentage.
DiscountType discountTypeFromName(const std::optional<std::string>& text);

}  // namespace pos
