/*
 * Maps the support permission profiles to their three texts, and back from one of them. The wire
 * code is the form written into support passes, and offlineSupportPermissionProfileParse compares
 * against wireCode itself, so reading and writing use one table. Changing a code makes passes
 * already written with it unreadable.
 */
#include "core_domain/value_objects/offline_support_permission_profile.h"

#include <array>

namespace pos {

std::string_view name(OfflineSupportPermissionProfile value) {
    switch (value) {
        case OfflineSupportPermissionProfile::diagnostics: return "diagnostics";
        case OfflineSupportPermissionProfile::operationalReadOnly: return "operationalReadOnly";
        case OfflineSupportPermissionProfile::assistedOperations: return "assistedOperations";
        case OfflineSupportPermissionProfile::recoveryElevated: return "recoveryElevated";
    }
    // Reached only by a value outside the enumeration, as the switch has a case for each profile.
    return "diagnostics";
}

std::string_view wireCode(OfflineSupportPermissionProfile value) {
    switch (value) {
        case OfflineSupportPermissionProfile::diagnostics: return "DIAGNOSTICS";
        case OfflineSupportPermissionProfile::operationalReadOnly: return "OPERATIONAL_READ_ONLY";
        case OfflineSupportPermissionProfile::assistedOperations: return "ASSISTED_OPERATIONS";
        case OfflineSupportPermissionProfile::recoveryElevated: return "RECOVERY_ELEVATED";
    }
    return "DIAGNOSTICS";
}

std::string_view label(OfflineSupportPermissionProfile value) {
    switch (value) {
        case OfflineSupportPermissionProfile::diagnostics: return "Diagnostics";
        case OfflineSupportPermissionProfile::operationalReadOnly: return "Operational read-only";
        case OfflineSupportPermissionProfile::assistedOperations: return "Assisted operations";
        case OfflineSupportPermissionProfile::recoveryElevated: return "Recovery / elevated";
    }
    return "Diagnostics";
}

// Lists the read-only profiles, so a profile added later counts as able to change data until it is
// named here.
bool isReadOnly(OfflineSupportPermissionProfile value) {
    return value == OfflineSupportPermissionProfile::diagnostics ||
           value == OfflineSupportPermissionProfile::operationalReadOnly;
}

OfflineSupportPermissionProfile offlineSupportPermissionProfileParse(std::string_view code) {
    // The list must name each profile: one left out is refused on reading even though wireCode can
    // write it.
    static constexpr std::array kProfiles = {
        OfflineSupportPermissionProfile::diagnostics, OfflineSupportPermissionProfile::operationalReadOnly,
        OfflineSupportPermissionProfile::assistedOperations, OfflineSupportPermissionProfile::recoveryElevated};
    for (auto profile : kProfiles) {
        if (wireCode(profile) == code) return profile;
    }
    throw OfflineSupportPassParseException("Offline support pass permission profile is invalid.");
}

}  // namespace pos
