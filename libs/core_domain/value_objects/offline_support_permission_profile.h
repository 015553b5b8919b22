#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace pos {

// A support pass that cannot be read; what() is the message itself, shown to the cashier as it is.
class OfflineSupportPassParseException : public std::runtime_error {
public:
    explicit OfflineSupportPassParseException(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// What a support person may do on this register during a support session.
enum class OfflineSupportPermissionProfile { diagnostics, operationalReadOnly, assistedOperations, recoveryElevated };

std::string_view name(OfflineSupportPermissionProfile value);
// "DIAGNOSTICS", "OPERATIONAL_READ_ONLY", "ASSISTED_OPERATIONS", "RECOVERY_ELEVATED"
std::string_view wireCode(OfflineSupportPermissionProfile value);
// "Diagnostics", "Operational read-only", "Assisted operations", "Recovery / elevated"
std::string_view label(OfflineSupportPermissionProfile value);
// Diagnostics and operational read-only may not change business data.
bool isReadOnly(OfflineSupportPermissionProfile value);
// The profile whose wire code is exactly the text, case included; throws OfflineSupportPassParseException.
OfflineSupportPermissionProfile offlineSupportPermissionProfileParse(std::string_view code);

}  // namespace pos
