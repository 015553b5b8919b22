/*
 * Writes one order line as a JSON map, which Purchase::toMap nests under "lines"; the optional
 * fields have their keys written whether or not they hold a value.
 */
#include "core_domain/entities/purchase_line.h"

#include <nlohmann/json.hpp>

#include "core_domain/record_fields.h"

namespace pos {

JsonMap PurchaseLine::toMap() const {
    using fields::nullable;
    JsonMap m = JsonMap::object();
    m["id"] = id;
    m["purchaseId"] = purchaseId;
    m["productId"] = productId;
    m["sku"] = nullable(sku);
    m["productName"] = productName;
    m["quantity"] = quantity;
    m["unitCost"] = unitCost;
    m["sellingPrice"] = nullable(sellingPrice);
    m["expiryDate"] = nullable(expiryDate);
    m["notes"] = nullable(notes);
    return m;
}

}  // namespace pos
