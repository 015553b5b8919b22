/*
 * Turns a payment into a JSON map, with the method written by its enum name and a key present even
 * for an absent reference or time.
 */
#include "core_domain/entities/payment.h"

#include <nlohmann/json.hpp>

#include "core_domain/record_fields.h"

namespace pos {

JsonMap Payment::toMap() const {
    JsonMap map = JsonMap::object();
    map["id"] = id;
    map["saleId"] = saleId;
    map["method"] = name(method);
    map["amount"] = amount;
    map["reference"] = fields::nullable(reference);
    map["receivedAt"] = fields::nullable(receivedAt);
    return map;
}

}  // namespace pos
