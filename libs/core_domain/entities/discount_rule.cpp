/*
 * Reads, writes and tidies saved discounts. fromMap() and copyWith() both finish in normalized(),
 * so what they return has a non-blank name and a bounded value, while toMap() writes the fields as
 * they stand.
 */
#include "core_domain/entities/discount_rule.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core_domain/record_fields.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"

namespace pos {

JsonMap DiscountRule::toMap() const {
    JsonMap map = JsonMap::object();
    map["id"] = id;
    map["name"] = name;
    map["type"] = pos::name(type);
    map["value"] = value;
    map["isActive"] = isActive;
    return map;
}

DiscountRule DiscountRule::fromMap(const JsonMap& map) {
    std::optional<std::string> id = fields::optionalText(map, "id");
    // Rules read together must not share an id, so the number comes from the process-wide id counter.
    if (text::isBlankOrNull(id)) id = ScopedIdFactory::create("discount");
    return DiscountRule{
        .id = *id,
        .name = text::trim(fields::optionalText(map, "name").value_or("Discount")),
        .type = discountTypeFromName(fields::optionalText(map, "type")),
        .value = fields::optionalAmount(map, "value").value_or(0.0),
        .isActive = fields::flagDefaultTrue(map, "isActive"),
    }.normalized();
}

DiscountRule DiscountRule::normalized() const {
    DiscountRule copy = *this;
    copy.name = text::trim(name);
    if (copy.name.empty()) copy.name = "Discount";
    // A percentage of 120 becomes 100, a fixed 120 stays, and -5 becomes 0 for either type.
    copy.value = type == DiscountType::percentage ? std::clamp(value, 0.0, 100.0) : std::max(value, 0.0);
    const std::string trimmedId = text::trim(id);
    // Needs the name already tidied above. Rules with the same name and no id would get the same
    // id here, which is why fromMap() fills a blank id before calling this.
    copy.id = trimmedId.empty() ? "discount_" + text::collapseNonAsciiAlnum(text::asciiLower(copy.name)) : trimmedId;
    return copy;
}

// An empty argument keeps the current flag, but the copy is still normalised.
DiscountRule DiscountRule::copyWith(std::optional<bool> active) const {
    DiscountRule copy = *this;
    if (active) copy.isActive = *active;
    return copy.normalized();
}

}  // namespace pos
