/*
 * Changes the stock alert switch and expiry window and keeps them in a small local JSON file. The
 * new values go into the members first, because the writer takes its content from there, and are
 * put back if the write fails, so memory does not run ahead of the file.
 */
#include <exception>
#include <filesystem>

#include "core_domain/errors.h"
#include "platform/atomic_file.h"
#include "providers/back_office/back_office.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"

namespace pos {

bool BackOffice::persistStockAlertSettings() const {
    // Built by hand, as a bool and an int need no escaping:
    // {"enabled":true,"expiryWarningDays":30}.
    const std::string content = std::string(R"({"enabled":)") + (_stockAlertsEnabled ? "true" : "false") +
                                R"(,"expiryWarningDays":)" + std::to_string(_expiryWarningDays) + "}";
    try {
        // One rename over the old file: a crash at any point leaves the old or the new settings under the main
        // name, which is the only name the reader looks at.
        platform::writeFileAtomically(std::filesystem::path(stockAlertSettingsPath()), content);
        return true;
    } catch (const std::exception&) {
        // Reported as false, not thrown on, so that the caller can restore the members before
        // raising its own error.
        return false;
    }
}

bool BackOffice::updateStockAlertSettings(bool enabled, int expiryWarningDays) {
    const std::string action = "Stock alert settings";
    return runSystemSettingsMutation(action, [&] {
        _context.guard().requireBusinessWriteAllowed(action, true);
        // Both ends are allowed: 1 and 365 pass, 0 and 366 are refused before any member changes.
        if (expiryWarningDays < 1 || expiryWarningDays > 365) {
            throw StateError("Expiry warning window must be between 1 and 365 days.");
        }
        const bool previousEnabled = _stockAlertsEnabled;
        const int previousDays = _expiryWarningDays;
        _stockAlertsEnabled = enabled;
        _expiryWarningDays = expiryWarningDays;
        if (!persistStockAlertSettings()) {
            _stockAlertsEnabled = previousEnabled;
            _expiryWarningDays = previousDays;
            throw StateError("Stock alert settings could not be saved locally.");
        }
        _context.setStatus(enabled ? "Stock login alerts enabled (" + std::to_string(expiryWarningDays) +
                                         " day expiry window)"
                                   : std::string("Stock login alerts disabled"));
        _context.notify();
    });
}

}  // namespace pos
