/*
 * Converts a tax component to and from its map form. Reading ends in normalized(), whereas toMap()
 * writes the fields unchanged.
 */
#include "core_domain/entities/tax_component.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core_domain/record_fields.h"
#include "core_domain/text.h"

namespace pos {

JsonMap TaxComponent::toMap() const {
    JsonMap map = JsonMap::object();
    map["code"] = code;
    map["label"] = label;
    map["ratePercent"] = ratePercent;
    map["isActive"] = isActive;
    return map;
}

TaxComponent TaxComponent::fromMap(const JsonMap& map) {
    std::optional<double> rate = fields::optionalDouble(map, "ratePercent");
    // The older key is consulted only when "ratePercent" yields no value, so a present rate of 0
    // still wins over "rate".
    if (!rate) rate = fields::optionalDouble(map, "rate");
    return TaxComponent{
        .code = text::trim(fields::optionalText(map, "code").value_or("")),
        .label = text::trim(fields::optionalText(map, "label").value_or("Tax")),
        .ratePercent = rate.value_or(0.0),
        .isActive = fields::flagDefaultTrue(map, "isActive"),
    }.normalized();
}

TaxComponent TaxComponent::normalized() const {
    TaxComponent copy = *this;
    copy.label = text::trim(label);
    if (copy.label.empty()) copy.label = "Tax";
    const std::string trimmedCode = text::trim(code);
    // The label must be settled before this line, since a blank code is built from it: "Health
    // levy" gives "HEALTH_LEVY", and a blank label and code give "TAX".
    copy.code = trimmedCode.empty() ? text::collapseNonAsciiAlnum(text::asciiUpper(copy.label))
                                    : text::asciiUpper(trimmedCode);
    copy.ratePercent = std::clamp(ratePercent, 0.0, 100.0);
    return copy;
}

}  // namespace pos
