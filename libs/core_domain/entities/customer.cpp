/*
 * Writes a customer as a JSON object and builds the one-line label that tells buyers of the same
 * name apart by their contacts.
 */
#include "core_domain/entities/customer.h"

#include <nlohmann/json.hpp>

#include "core_domain/record_fields.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"

namespace pos {

JsonMap Customer::toMap() const {
    JsonMap map = JsonMap::object();
    map["id"] = id;
    map["tenantId"] = fields::nullable(tenantId);
    map["storeId"] = storeId;
    map["branchId"] = fields::nullable(branchId);
    map["deviceId"] = fields::nullable(deviceId);
    map["name"] = name;
    map["phone"] = fields::nullable(phone);
    map["email"] = fields::nullable(email);
    map["address"] = fields::nullable(address);
    map["notes"] = fields::nullable(notes);
    map["creditEnabled"] = creditEnabled;
    map["creditLimitAmount"] = creditLimitAmount;
    // Derived from the amount on each write, so the two forms of the limit cannot drift apart.
    map["creditLimitMinor"] = money::roundedMinorUnits(creditLimitAmount);
    map["creditTermsDays"] = fields::nullable(creditTermsDays);
    map["createdAt"] = createdAt.toIso8601();
    map["updatedAt"] = updatedAt.toIso8601();
    return map;
}

std::string Customer::displayLabel() const {
    std::string contact;
    for (const auto* value : {&phone, &email}) {
        if (text::isBlankOrNull(*value)) continue;
        if (!contact.empty()) contact += " • ";
        contact += **value;
    }
    return contact.empty() ? name : name + " — " + contact;
}

}  // namespace pos
