#pragma once

#include <string>
#include <string_view>

namespace pos {

// What a support person may do on this register during a support session.
enum class OfflineSupportPermissionProfile { diagnostics, operationalReadOnly, assistedOperations, recoveryElevated };

std::string_view name(OfflineSupportPermissionProfile value);
// "DIAGNOSTICS", "OPERATIONAL_READ_ONLY", "ASSISTED_OPERATIONS", "RECOVERY_ELEVATED"
std::string_view wireCode(OfflineSupportPermissionProfile value);
// "Diagnostics", "Operational read-only", "Assisted operations", "Recovery / elevated"
std::string_view label(OfflineSupportPermissionProfile value);
// Diagnostics and operational read-only may not change business data.
bool isReadOnly(OfflineSupportPermissionProfile value);

enum class NelbarSupportAuthorizationSource { onlineCredential, offlinePass };

std::string_view name(NelbarSupportAuthorizationSource value);

}  // namespace pos
