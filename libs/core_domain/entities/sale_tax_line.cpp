/*
 * Converts a receipt's tax component to a JSON object and back over the same four keys, so a key
 * renamed in one method must be renamed in the other.
 */
#include "core_domain/entities/sale_tax_line.h"

#include <nlohmann/json.hpp>

#include "core_domain/record_fields.h"

namespace pos {

JsonMap SaleTaxLine::toMap() const {
    JsonMap map = JsonMap::object();
    map["code"] = code;
    map["label"] = label;
    map["ratePercent"] = ratePercent;
    map["amount"] = amount;
    return map;
}

SaleTaxLine SaleTaxLine::fromMap(const JsonMap& map) {
    // Designated initialisers have to follow the order in which the members are declared.
    return SaleTaxLine{
        .code = fields::requiredText(map, "code"),
        .label = fields::requiredText(map, "label"),
        .ratePercent = fields::requiredDouble(map, "ratePercent"),
        .amount = fields::requiredAmount(map, "amount"),
    };
}

}  // namespace pos
