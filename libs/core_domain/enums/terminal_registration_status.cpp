/*
 * Converts the register's registration status to its stored name and back; writing has a fallback,
 * but reading throws on unknown text.
 */
#include "core_domain/enums/terminal_registration_status.h"

#include "core_domain/errors.h"

namespace pos {

std::string_view name(TerminalRegistrationStatus value) {
    switch (value) {
        case TerminalRegistrationStatus::localOnly:
            return "localOnly";
        case TerminalRegistrationStatus::pendingRegistration:
            return "pendingRegistration";
        case TerminalRegistrationStatus::registered:
            return "registered";
    }
    return "localOnly";
}

std::string toString(TerminalRegistrationStatus value) {
    return "TerminalRegistrationStatus." + std::string(name(value));
}

TerminalRegistrationStatus terminalRegistrationStatusFromName(std::string_view text) {
    // A new status must be listed here as well as in name(), or a row stored with it would throw
    // when read back.
    for (auto value : {TerminalRegistrationStatus::localOnly, TerminalRegistrationStatus::pendingRegistration,
                       TerminalRegistrationStatus::registered}) {
        // The comparison is exact, so "Registered" or a padded name goes on to the throw.
        if (text == name(value)) return value;
    }
    throw ArgumentError("No TerminalRegistrationStatus value with the name \"" + std::string(text) + "\"");
}

}  // namespace pos
