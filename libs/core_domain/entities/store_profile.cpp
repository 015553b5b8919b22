#include "core_domain/entities/store_profile.h"

#include <nlohmann/json.hpp>

#include "core_domain/map_fields.h"

namespace pos {

StoreProfile StoreProfile::copyWith(const Changes& c) const {
    StoreProfile out = *this;
    out.id = keepOr(c.id, id);
    out.tenantId = c.tenantId ? c.tenantId : tenantId;
    out.branchId = c.branchId ? c.branchId : branchId;
    out.branchName = c.branchName.apply(branchName);
    out.deviceId = c.deviceId ? c.deviceId : deviceId;
    out.name = keepOr(c.name, name);
    out.currencyCode = keepOr(c.currencyCode, currencyCode);
    out.countryCode = keepOr(c.countryCode, countryCode);
    out.timeZone = keepOr(c.timeZone, timeZone);
    out.phone = c.phone.apply(phone);
    out.email = c.email.apply(email);
    out.address = c.address.apply(address);
    out.mobileMoneyNumber = c.mobileMoneyNumber.apply(mobileMoneyNumber);
    out.receiptFooter = c.receiptFooter.apply(receiptFooter);
    out.taxDisplayName = c.taxDisplayName.apply(taxDisplayName);
    out.taxRegistrationNumber = c.taxRegistrationNumber.apply(taxRegistrationNumber);
    out.cloudTenantId = c.cloudTenantId.apply(cloudTenantId);
    out.cloudStoreId = c.cloudStoreId.apply(cloudStoreId);
    out.cloudBranchId = c.cloudBranchId.apply(cloudBranchId);
    out.selectedModules = c.selectedModules.apply(selectedModules).value_or(std::vector<std::string>{});
    out.desktopProductEdition = keepOr(c.desktopProductEdition, desktopProductEdition);
    return out;
}

JsonMap StoreProfile::toMap() const {
    JsonMap map = JsonMap::object();
    map["id"] = id;
    map["tenantId"] = nullableText(tenantId);
    map["branchId"] = nullableText(branchId);
    map["branchName"] = nullableText(branchName);
    map["deviceId"] = nullableText(deviceId);
    map["name"] = name;
    map["currencyCode"] = currencyCode;
    map["countryCode"] = countryCode;
    map["timeZone"] = timeZone;
    map["phone"] = nullableText(phone);
    map["email"] = nullableText(email);
    map["address"] = nullableText(address);
    map["mobileMoneyNumber"] = nullableText(mobileMoneyNumber);
    map["receiptFooter"] = nullableText(receiptFooter);
    map["taxDisplayName"] = nullableText(taxDisplayName);
    map["taxRegistrationNumber"] = nullableText(taxRegistrationNumber);
    map["cloudTenantId"] = nullableText(cloudTenantId);
    map["cloudStoreId"] = nullableText(cloudStoreId);
    map["cloudBranchId"] = nullableText(cloudBranchId);
    map["selectedModules"] = selectedModules;
    map["desktopProductEdition"] = std::string(code(desktopProductEdition));
    return map;
}

}  // namespace pos
