/*
 * Writes a category as a JSON object in which the keys of unset scope ids still appear, by way of
 * nullable().
 */
#include "core_domain/entities/category.h"

#include <nlohmann/json.hpp>

#include "core_domain/record_fields.h"

namespace pos {

JsonMap Category::toMap() const {
    using fields::nullable;
    JsonMap m = JsonMap::object();
    m["id"] = id;
    m["name"] = name;
    m["tenantId"] = nullable(tenantId);
    m["storeId"] = nullable(storeId);
    m["branchId"] = nullable(branchId);
    m["deviceId"] = nullable(deviceId);
    return m;
}

}  // namespace pos
