#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/entities/discount_rule.h"
#include "core_domain/entities/tax_component.h"
#include "core_domain/enums/lan_sync_role.h"
#include "core_domain/enums/payment_method.h"
#include "core_domain/enums/tax_mode.h"
#include "core_domain/enums/tax_price_mode.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/clearable.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// The shop's working settings for one scope. Every copyWith brings the values into their bounds, so
// `settings.copyWith()` is how a value read from anywhere is normalised.
struct SystemSettings {
    // Null keeps the current value; the four Clearable fields clear on std::nullopt.
    struct Changes {
        std::optional<std::string> id{};
        std::optional<std::vector<PaymentMethod>> enabledPaymentMethods{};
        std::optional<PaymentMethod> defaultPaymentMethod{};
        std::optional<std::vector<PaymentMethod>> paymentMethodOrder{};
        std::optional<std::string> customPaymentMethodLabel{};
        Clearable<std::string> receiptPrinterName{};
        std::optional<std::string> receiptPrinterConnectionType{};
        std::optional<std::string> receiptPrinterMode{};
        Clearable<std::string> receiptPrinterHost{};
        std::optional<int> receiptPrinterPort{};
        std::optional<std::string> receiptPaperWidth{};
        std::optional<std::string> receiptCodePage{};
        std::optional<bool> receiptCashDrawerKick{};
        std::optional<bool> receiptArchiveFallback{};
        std::optional<double> defaultDiscountRate{};
        std::optional<double> defaultTaxRate{};
        std::optional<TaxMode> taxMode{};
        std::optional<TaxPriceMode> taxPriceMode{};
        std::optional<bool> showTaxOnReceipts{};
        std::optional<std::vector<TaxComponent>> taxComponents{};
        std::optional<bool> showCartItemImages{};
        std::optional<std::vector<DiscountRule>> discountRules{};
        std::optional<std::string> languageCode{};
        std::optional<std::string> themeMode{};
        std::optional<bool> lanSyncEnabled{};
        std::optional<LanSyncRole> lanSyncRole{};
        Clearable<std::string> lanHost{};
        Clearable<int> lanPort{};
        std::optional<bool> autoBackupEnabled{};
        std::optional<bool> autoSyncEnabled{};
        std::optional<int> syncIntervalMinutes{};
        std::optional<int> autoBackupIntervalMinutes{};
        std::optional<DateTime> updatedAt{};
    };

    static constexpr std::array<std::string_view, 10> kThemeModes = {
        "system", "light", "dark", "bright_green", "dark_green", "colorful", "comfort_green", "comfort_blue",
        "soft_gray", "high_contrast"};
    static constexpr std::array<std::string_view, 3> kLanguageCodes = {"en", "tw", "ee"};
    static constexpr std::array<std::string_view, 3> kPrinterConnectionTypes = {"usb", "bluetooth", "ethernet"};
    static constexpr std::array<std::string_view, 3> kPrinterModes = {"archive", "system", "escpos_network"};
    static constexpr std::array<std::string_view, 2> kPaperWidths = {"58mm", "80mm"};

    std::string id{};
    std::optional<std::string> tenantId{};
    std::string storeId{};
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};
    // A set in insertion order.
    std::vector<PaymentMethod> enabledPaymentMethods = {PaymentMethod::cash, PaymentMethod::mobileMoney,
                                                        PaymentMethod::card};
    PaymentMethod defaultPaymentMethod = PaymentMethod::cash;
    std::vector<PaymentMethod> paymentMethodOrder{kAllPaymentMethods.begin(), kAllPaymentMethods.end()};
    std::string customPaymentMethodLabel = "Other";
    std::optional<std::string> receiptPrinterName{};
    std::string receiptPrinterConnectionType = "usb";
    std::string receiptPrinterMode = "archive";
    std::optional<std::string> receiptPrinterHost{};
    int receiptPrinterPort = 9100;
    std::string receiptPaperWidth = "80mm";
    std::string receiptCodePage = "CP437";
    bool receiptCashDrawerKick = false;
    bool receiptArchiveFallback = true;
    double defaultDiscountRate = 0;  // percent
    double defaultTaxRate = 0;       // percent
    TaxMode taxMode = TaxMode::ghana;
    TaxPriceMode taxPriceMode = TaxPriceMode::inclusive;
    bool showTaxOnReceipts = true;
    std::vector<TaxComponent> taxComponents = ghanaTaxComponents();
    bool showCartItemImages = true;
    std::vector<DiscountRule> discountRules = defaultDiscountRules();
    std::string languageCode = "en";
    std::string themeMode = "light";
    bool lanSyncEnabled = false;
    LanSyncRole lanSyncRole = LanSyncRole::disabled;
    std::optional<std::string> lanHost{};  // the Main register's address, used by a client register
    std::optional<int> lanPort{};
    bool autoBackupEnabled = true;
    bool remoteBackupEnabled = true;  // the "Online backup" switch; always on
    bool autoSyncEnabled = true;
    int syncIntervalMinutes = 5;
    int autoBackupIntervalMinutes = 30;
    DateTime updatedAt{};

    static SystemSettings defaults(const std::string& storeId, const std::optional<std::string>& tenantId = {},
                                   const std::optional<std::string>& branchId = {},
                                   const std::optional<std::string>& deviceId = {},
                                   const Clock& clock = SystemClock::instance());
    // "settings_<store>_<branch or store>_<device or terminal>", each word with runs outside A-Za-z0-9 as "_".
    static std::string settingsIdFor(const std::string& storeId, const std::optional<std::string>& branchId,
                                     const std::optional<std::string>& deviceId);
    // VAT 15, NHIL 2.5, GETFund 2.5.
    static std::vector<TaxComponent> ghanaTaxComponents();
    static std::vector<DiscountRule> defaultDiscountRules();
    // "System", "Light", "Dark", "Bright green"... for a key of kThemeModes; nullopt for any other text.
    static std::optional<std::string_view> themeModeLabel(std::string_view key);

    SystemSettings copyWith() const;
    SystemSettings copyWith(const Changes& changes) const;
    JsonMap toMap() const;

    // The stored order without later duplicates, then the missing methods; always all five.
    std::vector<PaymentMethod> orderedPaymentMethods() const;
    bool isPaymentMethodEnabled(PaymentMethod method) const;
    // The custom label stands in for "Other/custom" when it is not blank.
    std::string labelForPaymentMethod(PaymentMethod method) const;
    // The components of the tax mode that are active with a rate above 0, normalised.
    std::vector<TaxComponent> activeTaxComponents() const;
    double effectiveTaxRate() const;
    bool taxEnabled() const;
    std::vector<DiscountRule> activeDiscountRules() const;
    bool hasReceiptPrinterPreference() const;

    bool operator==(const SystemSettings&) const = default;
};

}  // namespace pos
