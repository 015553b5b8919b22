/*
 * Turns one receipt line into a JSON object of six keys, keeping the quantity's sign, so a refund
 * line stays negative.
 */
#include "core_domain/entities/sale_line.h"

#include <nlohmann/json.hpp>

namespace pos {

JsonMap SaleLine::toMap() const {
    JsonMap map = JsonMap::object();
    map["id"] = id;
    map["saleId"] = saleId;
    map["productId"] = productId;
    map["productName"] = productName;
    map["quantity"] = quantity;
    map["unitPrice"] = unitPrice;
    return map;
}

}  // namespace pos
