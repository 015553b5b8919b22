/*
 * Holds a shop's business profile together with the set of changes that can be applied to it. A
 * caller fills in only the fields of Changes it wants to alter and passes it to copyWith, which
 * returns a new profile and leaves the old one as it was. toMap then turns a profile into its sync
 * payload. The types chosen in Changes decide whether a field can be erased or merely replaced.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core_domain/enums/desktop_product_edition.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/clearable.h"

namespace pos {

// The shop's business profile as printed on receipts and sent to the cloud; id is the store id.
struct StoreProfile {
    std::string id{};
    std::optional<std::string> tenantId{};
    std::optional<std::string> branchId{};
    std::optional<std::string> branchName{};
    // Device that owns the profile.
    std::optional<std::string> deviceId{};
    std::string name{};
    // Currency, country and time zone are plain strings: unset means empty, and toMap writes them
    // as empty text, not null.
    std::string currencyCode{};
    std::string countryCode{};
    std::string timeZone{};
    std::optional<std::string> phone{};
    std::optional<std::string> email{};
    std::optional<std::string> address{};
    std::optional<std::string> mobileMoneyNumber{};
    std::optional<std::string> receiptFooter{};
    std::optional<std::string> taxDisplayName{};
    std::optional<std::string> taxRegistrationNumber{};
    // Cloud ids are held apart from the local tenant, store and branch ids above, so setting one
    // does not alter the other.
    std::optional<std::string> cloudTenantId{};
    std::optional<std::string> cloudStoreId{};
    std::optional<std::string> cloudBranchId{};
    std::vector<std::string> selectedModules{};
    DesktopProductEdition desktopProductEdition = DesktopProductEdition::posHotel;

    // A default-constructed Changes alters nothing. Plain optionals can only keep or replace a
    // value; Clearable fields can also remove it.
    struct Changes {
        std::optional<std::string> id{};
        // Not Clearable although the profile's own field is optional: a null here keeps the
        // current tenant, and the same holds for branchId and deviceId.
        std::optional<std::string> tenantId{};
        std::optional<std::string> branchId{};
        Clearable<std::string> branchName{};
        std::optional<std::string> deviceId{};
        std::optional<std::string> name{};
        std::optional<std::string> currencyCode{};
        std::optional<std::string> countryCode{};
        std::optional<std::string> timeZone{};
        Clearable<std::string> phone{};
        Clearable<std::string> email{};
        Clearable<std::string> address{};
        Clearable<std::string> mobileMoneyNumber{};
        Clearable<std::string> receiptFooter{};
        Clearable<std::string> taxDisplayName{};
        Clearable<std::string> taxRegistrationNumber{};
        Clearable<std::string> cloudTenantId{};
        Clearable<std::string> cloudStoreId{};
        Clearable<std::string> cloudBranchId{};
        // Cleared to an empty list.
        Clearable<std::vector<std::string>> selectedModules{};
        std::optional<DesktopProductEdition> desktopProductEdition{};
    };

    StoreProfile copyWith(const Changes& changes) const;
    // The payload of the "store" sync task; the workspace choice by code ("pos", "hotel", "pos_hotel").
    JsonMap toMap() const;
};

}  // namespace pos
