/*
 * Applies a set of changes to a shop profile and writes the profile as a JSON object. copyWith
 * starts from a full copy and sets each field from the change or the current value, so the
 * original stays untouched. A field added to the profile needs a line in both methods, or it can
 * be neither changed nor sent.
 */
#include "core_domain/entities/store_profile.h"

#include <nlohmann/json.hpp>

#include "core_domain/record_fields.h"

namespace pos {

StoreProfile StoreProfile::copyWith(const Changes& c) const {
    StoreProfile out = *this;
    out.id = keepOr(c.id, id);
    // For the tenant, branch and device ids a null change means keep, so an id once set can be
    // replaced here but not removed.
    out.tenantId = c.tenantId ? c.tenantId : tenantId;
    out.branchId = c.branchId ? c.branchId : branchId;
    // A Clearable change is applied to the current value and may give back null, which lets a
    // caller erase optional text such as the phone or footer as well as keep or replace it.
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
    // The list itself is not optional, so a cleared value falls back to an empty vector; an
    // untouched change hands back the current list.
    out.selectedModules = c.selectedModules.apply(selectedModules).value_or(std::vector<std::string>{});
    out.desktopProductEdition = keepOr(c.desktopProductEdition, desktopProductEdition);
    return out;
}

JsonMap StoreProfile::toMap() const {
    JsonMap map = JsonMap::object();
    map["id"] = id;
    map["tenantId"] = fields::nullable(tenantId);
    map["branchId"] = fields::nullable(branchId);
    map["branchName"] = fields::nullable(branchName);
    map["deviceId"] = fields::nullable(deviceId);
    map["name"] = name;
    map["currencyCode"] = currencyCode;
    map["countryCode"] = countryCode;
    map["timeZone"] = timeZone;
    map["phone"] = fields::nullable(phone);
    map["email"] = fields::nullable(email);
    map["address"] = fields::nullable(address);
    map["mobileMoneyNumber"] = fields::nullable(mobileMoneyNumber);
    map["receiptFooter"] = fields::nullable(receiptFooter);
    map["taxDisplayName"] = fields::nullable(taxDisplayName);
    map["taxRegistrationNumber"] = fields::nullable(taxRegistrationNumber);
    map["cloudTenantId"] = fields::nullable(cloudTenantId);
    map["cloudStoreId"] = fields::nullable(cloudStoreId);
    map["cloudBranchId"] = fields::nullable(cloudBranchId);
    // Written as a JSON array; with no modules selected it is an empty array, not null.
    map["selectedModules"] = selectedModules;
    map["desktopProductEdition"] = std::string(code(desktopProductEdition));
    return map;
}

}  // namespace pos
