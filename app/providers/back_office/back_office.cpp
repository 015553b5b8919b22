#include "providers/back_office/back_office.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "platform/atomic_file.h"
#include "platform/path_join.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"

namespace pos {

namespace {

void requireText(const std::string& value, const std::string& label, std::size_t maxLength, bool required) {
    if (required && text::isBlank(value)) throw StateError(label + " is required.");
    if (text::utf16Length(value) > maxLength) {
        throw StateError(label + " cannot exceed " + std::to_string(maxLength) + " characters.");
    }
    // Tab, LF and CR are left to the other checks; every other control character is refused.
    for (const unsigned char c : value) {
        if ((c <= 0x08) || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || c == 0x7F) {
            throw StateError(label + " contains unsupported control characters.");
        }
    }
}

}  // namespace

// --- Start-up loads -------------------------------------------------------------------------------------------------

void BackOffice::loadSystemSettings() {
    const SyncContext& scope = _context.syncContext;
    const auto stored =
        _context.repository->getSystemSettings(scope.branchId, scope.deviceId, scope.storeId, scope.tenantId);
    SystemSettings settings = stored ? stored->copyWith()
                                     : SystemSettings::defaults(scope.storeId, scope.tenantId, scope.branchId,
                                                                scope.deviceId, _context.clock);
    settings.remoteBackupEnabled = true;
    _context.repository->saveSystemSettings(settings);
    _systemSettings = settings;
    _selectedReceiptPrinterName = text::trimToNull(settings.receiptPrinterName);
}

std::string BackOffice::stockAlertSettingsPath() const {
    return platform::joinPath(_context.config.resolvedReceiptDirectory(), kStockAlertSettingsFileName);
}

void BackOffice::restoreStockAlertSettings() {
    _stockAlertsEnabled = true;
    _expiryWarningDays = kDefaultExpiryWarningDays;
    try {
        const std::filesystem::path path(stockAlertSettingsPath());
        if (!std::filesystem::exists(path)) return;
        const std::string content = text::trim(platform::readWholeFile(path).value_or(""));
        if (content.empty()) return;
        const JsonMap value = json::parse(content);
        if (!value.is_object()) return;
        if (const auto enabled = value.find("enabled"); enabled != value.end() && enabled->is_boolean()) {
            _stockAlertsEnabled = enabled->get<bool>();
        }
        if (const auto days = value.find("expiryWarningDays"); days != value.end() && days->is_number()) {
            const double whole = std::trunc(days->get<double>());
            _expiryWarningDays = static_cast<int>(std::clamp(whole, 1.0, 365.0));
        }
    } catch (const std::exception&) {
        _stockAlertsEnabled = true;
        _expiryWarningDays = kDefaultExpiryWarningDays;
    }
}

// --- Settings changes -----------------------------------------------------------------------------------------------

bool BackOffice::runSystemSettingsMutation(const std::string& action, const std::function<void()>& change) {
    if (_context.isBusy()) {
        _context.setStatus(action + " paused while another action finishes.");
        _context.notify();
        return false;
    }
    try {
        _context.guard().requirePermission(StaffPermission::settings, action);
        change();
        return true;
    } catch (const std::exception& error) {
        _context.setStatus(action + " failed: " + CommandGuard::sanitizedReason(error));
        _context.notify();
        return false;
    }
}

void BackOffice::validateReceiptPrinterCandidate(const SystemSettings& settings, std::optional<int> requestedPort) {
    requireText(settings.receiptPrinterName.value_or(""), "Printer name", 160, false);
    requireText(settings.receiptCodePage, "Printer code page", 24, true);
    for (const char c : settings.receiptCodePage) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                             c == '_' || c == '-';
        if (!allowed) throw StateError("Printer code page contains unsupported characters.");
    }
    if (settings.receiptPrinterMode != "escpos_network") return;
    const std::string host = settings.receiptPrinterHost.value_or("");
    requireText(host, "Network printer address", 253, true);
    if (std::any_of(host.begin(), host.end(), [](unsigned char c) { return std::isspace(c); })) {
        throw StateError("Network printer address cannot contain spaces.");
    }
    const int port = requestedPort.value_or(settings.receiptPrinterPort);
    if (port < 1 || port > 65535) throw StateError("Network printer port must be between 1 and 65535.");
}

// --- Workspace and labels -------------------------------------------------------------------------------------------

DesktopProductEdition BackOffice::desktopProductEdition() const { return _context.storeProfile.desktopProductEdition; }

std::string BackOffice::environmentLabel() const { return _context.config.environmentLabel(); }

std::string BackOffice::themeLabel() const {
    static const std::pair<std::string_view, std::string_view> kLabels[] = {
        {"light", "Light"},
        {"dark", "Dark"},
        {"bright_green", "Bright green"},
        {"dark_green", "Dark green"},
        {"colorful", "Colorful"},
        {"comfort_green", "Comfort green"},
        {"comfort_blue", "Comfort blue"},
        {"soft_gray", "Soft gray"},
        {"high_contrast", "High contrast"},
    };
    for (const auto& [key, label] : kLabels) {
        if (_systemSettings.themeMode == key) return std::string(label);
    }
    return "System";
}

}  // namespace pos
