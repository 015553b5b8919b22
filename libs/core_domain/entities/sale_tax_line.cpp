#include "core_domain/entities/sale_tax_line.h"

#include <nlohmann/json.hpp>

#include "core_domain/json_members.h"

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
    return SaleTaxLine{
        .code = json::requireText(map, "code"),
        .label = json::requireText(map, "label"),
        .ratePercent = json::requireNumber(map, "ratePercent"),
        .amount = json::requireNumber(map, "amount"),
    };
}

}  // namespace pos
