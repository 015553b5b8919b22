#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core_domain/entities/sale_tax_line.h"

namespace pos {
class PosRepository;
}

// Rules shared by sale completion and refunds.
namespace pos::checkout {

inline constexpr int kMaxReceiptLineQuantity = 999'999;

bool isFiniteNonNegative(double value);
// A non-blank code and label, and a rate and amount that are finite and not negative.
bool isSoundTaxLine(const SaleTaxLine& line);

// An empty scope id stands for none.
std::optional<std::string> presentId(const std::string& id);

// a <= b, or a above b by no more than the money match tolerance.
bool notAboveAmount(double a, double b);

struct ShiftScope {
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> tenantId{};
};

// The shift named by the receipt is recorded, open, the operator's and inside the shop and terminal; a scope id
// the shift leaves empty matches any value. Operator and session are expected trimmed.
void requireOpenSession(PosRepository& repository, const ShiftScope& scope, const std::string& operatorId,
                        const std::string& sessionId);

}  // namespace pos::checkout
