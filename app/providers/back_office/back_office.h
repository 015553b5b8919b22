#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core_domain/entities/product.h"
#include "core_domain/entities/system_settings.h"
#include "core_domain/entities/user_account.h"
#include "core_domain/enums/desktop_product_edition.h"
#include "core_domain/json.h"
#include "providers/back_office/settings_inputs.h"
#include "providers/back_office/shown_stock_alerts.h"

namespace pos {

class ControllerContext;
class LocalIdentity;
struct PreparedMutableSyncMutation;

// The back office's part of the controller that the frame needs: the scope's system settings, the register's
// stock-alert preferences, the settings change frame and the workspace choice.
class BackOffice {
public:
    static constexpr int kDefaultExpiryWarningDays = 30;
    static constexpr std::string_view kStockAlertSettingsFileName = "corvanstel_stock_alert_settings.json";
    static constexpr std::string_view kNoStockAlerts = StockAlertCounts::kNone;

    BackOffice(ControllerContext& context, const LocalIdentity& identity)
        : _context(context), _identity(identity), _shownAlerts(context) {}

    const SystemSettings& systemSettings() const { return _systemSettings; }
    const std::optional<std::string>& selectedReceiptPrinterName() const { return _selectedReceiptPrinterName; }
    // The receipt printer chosen for this session only (not saved); blank means the default printer.
    void setSelectedReceiptPrinterName(const std::optional<std::string>& name);
    // Start-up only: settings restored from a local file, kept and stored without a sync task or audit.
    void adoptRestoredSystemSettings(const SystemSettings& settings);
    // The settings and printer choice held in memory replaced, nothing stored (a shop recovery takes them over
    // inside its transaction and puts the old ones back when that fails).
    void replaceSettingsInMemory(const SystemSettings& settings, const std::optional<std::string>& selectedPrinter) {
        _systemSettings = settings;
        _selectedReceiptPrinterName = selectedPrinter;
    }
    // Settings another writer already committed (the cloud's business settings) become the current ones.
    void adoptCommittedSystemSettings(const SystemSettings& settings);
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
    // SHA-256 hex of the exported settings document: changes only when a configuration value changes.
    std::string systemSettingsEditFingerprint() const;

    // --- Settings mutators (settings_mutators.cpp); each runs in the change frame -----------------------------
    bool updateLanguageTheme(const std::string& languageCode, const std::string& themeKey);
    bool updateDiscountTaxSettings(const DiscountTaxSettingsInput& input);
    bool updateCartItemImagesSetting(bool show);
    bool updateDiscountRules(const std::vector<DiscountRule>& rules);
    bool updatePaymentMethodOrder(const std::vector<PaymentMethod>& order);
    bool updateCustomPaymentMethodLabel(const std::string& label);
    bool updateDefaultPaymentMethod(PaymentMethod method);
    bool updatePaymentMethodEnabled(PaymentMethod method, bool enabled);
    bool updateSyncSettings(const SyncSettingsInput& input);
    bool updateBackupSettings(bool autoBackupEnabled);
    int syncIntervalMinutes() const { return _systemSettings.syncIntervalMinutes; }
    bool autoSyncEnabled() const { return _systemSettings.autoSyncEnabled; }

    // --- Validators (settings_validation.cpp); each throws a validation error with the sentence to show ----------
    // Trimmed (null as empty): required unless allowBlank, at most maxLength UTF-16 units, no control character
    // other than TAB, LF and CR.
    static void validateSettingsText(const std::optional<std::string>& value, const std::string& label,
                                     std::size_t maxLength, bool allowBlank = true);
    // Required, at most 253 characters, no white space.
    static void validateNetworkAddress(const std::optional<std::string>& value, const std::string& label);
    // Throws a validation error for a printer setting the receipt printer cannot use.
    static void validateReceiptPrinterCandidate(const SystemSettings& settings,
                                                std::optional<int> requestedPort = std::nullopt);
    // Only the custom mode's lines are checked.
    static void validateTaxComponents(TaxMode taxMode, const std::vector<TaxComponent>& components);
    static void validateDiscountRules(const std::vector<DiscountRule>& rules);
    // The role, address and port a LAN setting needs (or the disabled role without LAN sync).
    static void validateLanCandidate(const SystemSettings& settings);
    // Position by position, the normalised lines agree in code, label, rate and active state.
    static bool sameTaxComponents(const std::vector<TaxComponent>& first, const std::vector<TaxComponent>& second);

    // --- Settings JSON copy (settings_json_transfer.cpp) ----------------------------------------------------------
    // The current settings' document; nullopt (with the failure status) when refused.
    std::optional<std::string> exportSystemSettingsJson();
    // Applies a pasted document over the current settings as one change, bound to the fingerprint taken when the
    // import dialog opened.
    bool importSystemSettingsJson(const std::string& document, const std::string& fingerprint);
    // Throws a format error for the first rule the document breaks, before anything is built from it.
    static void validateImportedSystemSettingsPayload(const std::string& document);
    // Throws a validation error for the first rule the settings built from a document break.
    static void validateImportedSystemSettings(const SystemSettings& settings);

    // --- Store profile and workspace (store_profile.cpp) ----------------------------------------------------------
    QCoro::Task<bool> saveStoreProfile(StoreProfileInput input);
    // SHA-256 hex of the compact map form of the stored profile; every field counts.
    std::string storeProfileEditFingerprint() const;
    QCoro::Task<bool> setDesktopProductEdition(DesktopProductEdition edition);
    DesktopProductEdition selectedDesktopProductEdition() const { return desktopProductEdition(); }
    static std::vector<DesktopProductEdition> availableDesktopProductEditions();
    bool canConfigureDesktopEdition() const;

    DesktopProductEdition desktopProductEdition() const;
    bool desktopIncludesPos() const { return desktopProductEdition() != DesktopProductEdition::hotel; }
    bool desktopIncludesHotel() const { return desktopProductEdition() != DesktopProductEdition::pos; }
    bool desktopShowsPosWorkspace() const { return desktopIncludesPos(); }
    bool desktopShowsHotelWorkspace() const { return desktopIncludesHotel(); }
    std::string environmentLabel() const;
    // "English", "Twi", "Ewe", else the code in upper case.
    std::string languageLabel() const;
    std::string themeLabel() const;

    // The scope's products that are out of stock, low (above zero, at or under the reorder level), expired, or
    // expiring within expiryWarningDays, read in one pass.
    StockLoginAlerts stockLoginAlerts() const;
    // The same lists for the sign-in alert: answered at once in a small shop, else once read beside the screens
    // (ShownStockAlerts::readLoginAlerts).
    void readStockLoginAlerts(std::function<void(StockLoginAlerts)> answer);
    // The sizes of stockLoginAlerts()'s lists, kept in step with the store's writes (StockAlertTally): a
    // notification that wrote nothing, or wrote a few products, redraws them without a pass over the catalogue.
    // In a large shop the whole read runs beside the screens (ShownStockAlerts): the last counts meanwhile, none
    // before the first read arrived.
    StockAlertCounts stockAlertCounts() const;
    // The counts only when up to the store; nullopt while a whole read runs beside the screens, whose arrival
    // calls whenStockAlertsRead's calls and notifies (and inside a transaction, when only a whole read would do).
    std::optional<StockAlertCounts> currentStockAlertCounts() const;
    void whenStockAlertsRead(std::function<void()> call) { _shownAlerts.whenRead(std::move(call)); }
    // Start-up: starts the whole read of a large catalogue, so that the first sign-in finds the counts read.
    void prepareStockAlerts();
    // The first `limit` low and out-of-stock products, least stock first (the order of
    // report_figures::stockAlerts), read without a pass over the catalogue.
    std::vector<Product> shortestStockAlerts(std::size_t limit) const;
    // Each list on its own, in catalogue order (stock_alerts.cpp).
    std::vector<Product> lowStockProducts() const { return stockLoginAlerts().lowStock; }
    std::vector<Product> outOfStockProducts() const { return stockLoginAlerts().outOfStock; }
    std::vector<Product> expiringProducts() const { return stockLoginAlerts().expiring; }
    std::vector<Product> expiredProducts() const { return stockLoginAlerts().expired; }
    // This register's own alert switch and expiry window, saved to its local file only (no row, task or audit).
    bool updateStockAlertSettings(bool enabled, int expiryWarningDays);
    // The selected printer name when not blank, else "<platform> default printer" ("Windows default printer").
    std::string receiptPrinterLabel() const;
    // Where receipts go with the current settings, in one line.
    std::string printerSummary() const;

private:
    void followShopNameInTerminalLabel(const std::string& oldName, const std::string& newName);
    // The signed-in operator, read in one place.
    const std::optional<UserAccount>& signedInOperator() const;
    // An update task for the entity that supersedes its still-queued ones, resolved as the signed-in operator.
    PreparedMutableSyncMutation prepareUpdateTask(const std::string& entityId, const std::string& entityType,
                                                  const JsonMap& payload) const;
    // Replaces the alert file in one rename; false when it could not be written.
    bool persistStockAlertSettings() const;

    ControllerContext& _context;
    const LocalIdentity& _identity;
    SystemSettings _systemSettings{};
    std::optional<std::string> _selectedReceiptPrinterName{};
    bool _stockAlertsEnabled = true;
    int _expiryWarningDays = kDefaultExpiryWarningDays;
    // The register's branch of its store: the products the stock alerts look at.
    ScopeFilter alertScope() const;
    // Brings the tally to the store under this register's scope, window and local day.
    ShownStockAlerts::Shown refreshedAlertTally() const;
    mutable ShownStockAlerts _shownAlerts;
};

}  // namespace pos
