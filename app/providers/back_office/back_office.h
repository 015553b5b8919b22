#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "core_domain/entities/product.h"
#include "core_domain/entities/system_settings.h"
#include "core_domain/enums/desktop_product_edition.h"
#include "core_domain/json.h"

namespace pos {

class ControllerContext;
class LocalIdentity;

// The stock risks shown once per sign-in, each list in catalogue order.
struct StockLoginAlerts {
    std::vector<Product> outOfStock{};
    std::vector<Product> lowStock{};
    std::vector<Product> expired{};
    std::vector<Product> expiring{};

    bool empty() const { return outOfStock.empty() && lowStock.empty() && expired.empty() && expiring.empty(); }
    // The non-zero counts ("2 low stock • 1 expired"), or "No stock alerts".
    std::string summary() const;
};

// The back office's part of the controller that the frame needs: the scope's system settings, the register's
// stock-alert preferences, the settings change frame and the workspace choice.
class BackOffice {
public:
    static constexpr int kDefaultExpiryWarningDays = 30;
    static constexpr std::string_view kStockAlertSettingsFileName = "corvanstel_stock_alert_settings.json";
    static constexpr std::string_view kNoStockAlerts = "No stock alerts";

    BackOffice(ControllerContext& context, const LocalIdentity& identity) : _context(context), _identity(identity) {}

    const SystemSettings& systemSettings() const { return _systemSettings; }
    const std::optional<std::string>& selectedReceiptPrinterName() const { return _selectedReceiptPrinterName; }
    bool stockAlertsEnabled() const { return _stockAlertsEnabled; }
    int expiryWarningDays() const { return _expiryWarningDays; }

    // Start-up: the scope's settings, or the defaults, saved back (online backup stays on); the receipt printer
    // name comes from them. Database errors pass.
    void loadSystemSettings();
    // Start-up: reads the register's stock-alert file; anything unreadable leaves alerts on with 30 days.
    void restoreStockAlertSettings();
    std::string stockAlertSettingsPath() const;
    // The catalogue's non-zero counts of low stock, out of stock, expiring soon and expired, joined with " • ";
    // "No stock alerts" when all are zero. Built whether or not alerts are on.
    std::string stockLoginAlertSummary() const;

    // Shared administration (staff, the store profile) happens on the Main register: on a LAN client this
    // audits "lan.shared_admin.main_required" (best effort) and refuses.
    void requireLanMainForSharedAdministration(const std::string& action);

    // The synchronous settings change frame: busy refusal, the Settings permission, then the change; a failure
    // sets "<action> failed: <sanitised reason>". Never throws.
    bool runSystemSettingsMutation(const std::string& action, const std::function<void()>& change);
    // Business-write guard "System settings", sync task unless cloud-linked or a LAN client, one scoped batch,
    // audit, "System settings saved".
    void saveSystemSettings(const SystemSettings& settings, const JsonMap& auditDetails, const std::string& eventType);
    // Throws a validation error for a printer setting the receipt printer cannot use.
    static void validateReceiptPrinterCandidate(const SystemSettings& settings,
                                                std::optional<int> requestedPort = std::nullopt);
    bool updateLanguageTheme(const std::string& languageCode, const std::string& themeKey);

    DesktopProductEdition desktopProductEdition() const;
    bool desktopIncludesPos() const { return desktopProductEdition() != DesktopProductEdition::hotel; }
    bool desktopIncludesHotel() const { return desktopProductEdition() != DesktopProductEdition::pos; }
    std::string environmentLabel() const;
    std::string themeLabel() const;

    // The scope's products that are out of stock, low (above zero, at or under the reorder level), expired, or
    // expiring within expiryWarningDays, read in one pass.
    StockLoginAlerts stockLoginAlerts() const;
    // The selected printer name when not blank, else "Windows default printer".
    std::string receiptPrinterLabel() const;
    // Where receipts go with the current settings, in one line.
    std::string printerSummary() const;

private:
    ControllerContext& _context;
    const LocalIdentity& _identity;
    SystemSettings _systemSettings{};
    std::optional<std::string> _selectedReceiptPrinterName{};
    bool _stockAlertsEnabled = true;
    int _expiryWarningDays = kDefaultExpiryWarningDays;
};

}  // namespace pos
