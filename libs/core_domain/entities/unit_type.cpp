/*
 * Reads unit types leniently from maps with several key spellings and writes them back under a
 * single spelling. fromMap() takes the first usable spelling of each field; only an input that is
 * not an object is rejected here.
 */
#include "core_domain/entities/unit_type.h"

#include <initializer_list>

#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/record_fields.h"
#include "core_domain/text.h"

namespace pos {
namespace {

// Key order is priority order. Blank or non-string values are passed over, so {"id": " ",
// "unitTypeId": "kg"} gives "kg", and a numeric id is ignored.
std::optional<std::string> firstNonBlankText(const JsonMap& map, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const auto it = map.find(key);
        if (it != map.end() && it->is_string()) {
            std::string trimmed = text::trim(it->get<std::string>());
            if (!trimmed.empty()) return trimmed;
        }
    }
    return std::nullopt;
}

// Only the listed words, zero and a JSON false give false. " No " is false, while other text, even
// empty, and any array or object count as true.
bool tolerantFlag(const JsonMap& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0.0;
    if (value.is_string()) {
        const std::string word = text::asciiLower(text::trim(value.get<std::string>()));
        return !(word == "false" || word == "0" || word == "no" || word == "n");
    }
    return true;
}

}  // namespace

JsonMap UnitType::toMap() const {
    using fields::nullable;
    JsonMap m = JsonMap::object();
    m["id"] = id;
    m["name"] = name;
    m["tenantId"] = nullable(tenantId);
    m["storeId"] = nullable(storeId);
    m["branchId"] = nullable(branchId);
    m["deviceId"] = nullable(deviceId);
    // Written as 1 or 0, which tolerantFlag() reads back through its number branch.
    m["isStockTrackedByDefault"] = isStockTrackedByDefault ? 1 : 0;
    return m;
}

UnitType UnitType::fromMap(const JsonMap& map) {
    UnitType u;
    if (!map.is_object()) throw FormatException("Record map must be a JSON object");
    const auto id = firstNonBlankText(map, {"id", "unitTypeId", "unit_type_id"});
    const auto name = firstNonBlankText(map, {"name", "unitTypeName", "unit_type_name"});
    u.id = id.value_or("");
    // A unit without a usable name shows its id; if both are missing, both end up empty and no
    // error is raised.
    u.name = name ? *name : u.id;
    u.tenantId = firstNonBlankText(map, {"tenantId", "tenant_id"});
    u.storeId = firstNonBlankText(map, {"storeId", "store_id"});
    u.branchId = firstNonBlankText(map, {"branchId", "branch_id"});
    u.deviceId = firstNonBlankText(map, {"deviceId", "device_id"});
    for (const char* key : {"isStockTrackedByDefault", "is_stock_tracked_by_default", "stockTrackedByDefault",
                            "stock_tracked_by_default"}) {
        const auto it = map.find(key);
        // A null does not decide the flag, so a later spelling still can. The first non-null one
        // ends the search, and if there is none the member keeps its initial value.
        if (it != map.end() && !it->is_null()) {
            u.isStockTrackedByDefault = tolerantFlag(*it);
            break;
        }
    }
    return u;
}

}  // namespace pos
