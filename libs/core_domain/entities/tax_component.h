#pragma once

#include <string>

#include "core_domain/json.h"

namespace pos {

// One tax of the shop's tax setup ("VAT" at 15 %).
struct TaxComponent {
    std::string code{};  // upper-case identifier
    std::string label{};
    double ratePercent = 0;
    bool isActive = true;

    JsonMap toMap() const;
    // Reads "code", "label", "ratePercent" (or the older "rate") and "isActive", and normalises. A member of the
    // wrong JSON type throws FormatException.
    static TaxComponent fromMap(const JsonMap& map);
    // Label trimmed ("Tax" when blank), code upper-cased or derived from the label, rate clamped to 0..100.
    TaxComponent normalized() const;

    bool operator==(const TaxComponent&) const = default;
};

}  // namespace pos
