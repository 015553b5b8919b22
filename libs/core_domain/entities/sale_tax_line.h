#pragma once

#include <string>

#include "core_domain/json.h"

namespace pos {

// One tax component as printed on a receipt.
struct SaleTaxLine {
    std::string code{};
    std::string label{};
    double ratePercent = 0;  // 15 for 15 %
    double amount = 0;

    JsonMap toMap() const;
    // Every key is required; a missing key or a value of another type throws FormatException.
    static SaleTaxLine fromMap(const JsonMap& map);
    bool operator==(const SaleTaxLine&) const = default;
};

}  // namespace pos
