#include "core_domain/entities/customer.h"

#include <nlohmann/json.hpp>

#include "core_domain/json_members.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"

namespace pos {

JsonMap Customer::toMap() const {
    JsonMap map = JsonMap::object();
    map["id"] = id;
    map["tenantId"] = json::nullable(tenantId);
    map["storeId"] = storeId;
    map["branchId"] = json::nullable(branchId);
    map["deviceId"] = json::nullable(deviceId);
    map["name"] = name;
    map["phone"] = json::nullable(phone);
    map["email"] = json::nullable(email);
    map["address"] = json::nullable(address);
    map["notes"] = json::nullable(notes);
    map["creditEnabled"] = creditEnabled;
    map["creditLimitAmount"] = creditLimitAmount;
    map["creditLimitMinor"] = money::roundedMinorUnits(creditLimitAmount);
    map["creditTermsDays"] = json::nullable(creditTermsDays);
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
