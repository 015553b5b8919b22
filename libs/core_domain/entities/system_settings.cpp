/*
 * Builds, normalises and serialises the settings of one scope. defaults() lays the scope and time
 * over the field initialisers, copyWith() merges changes into a copy and brings the result into
 * range, and toMap() writes the fields without running that pass. A value assigned directly to a
 * field therefore has to go through copyWith() before it is written in normal form. The payment
 * helpers at the top serve both copyWith() and the queries, while the tax queries chain from
 * activeTaxComponents() to effectiveTaxRate() to taxEnabled().
 */
#include "core_domain/entities/system_settings.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core_domain/record_fields.h"
#include "core_domain/text.h"

namespace pos {
namespace {

// Matches trimmed, lower-cased text against the choices, so the entries of a choices array must
// themselves be lower case or they can never match. With the printer connection types, " USB "
// gives "usb" and "wifi" gives the fallback.
template <std::size_t N>
std::string settingsChoice(const std::string& value, const std::array<std::string_view, N>& choices,
                           std::string_view fallback) {
    const std::string word = text::asciiLower(text::trim(value));
    return std::find(choices.begin(), choices.end(), word) != choices.end() ? word : std::string(fallback);
}

bool methodListed(const std::vector<PaymentMethod>& methods, PaymentMethod method) {
    return std::find(methods.begin(), methods.end(), method) != methods.end();
}

// Keeps the first occurrence of each method, so {card, cash, card} becomes {card, cash}.
std::vector<PaymentMethod> withoutDuplicates(const std::vector<PaymentMethod>& methods) {
    std::vector<PaymentMethod> out;
    for (PaymentMethod m : methods) {
        if (!methodListed(out, m)) out.push_back(m);
    }
    return out;
}

// Appends the methods missing from the given order in the sequence of kAllPaymentMethods. An empty
// order thus yields that whole sequence, and {card} yields card followed by the rest.
std::vector<PaymentMethod> completedOrder(const std::vector<PaymentMethod>& order) {
    std::vector<PaymentMethod> out = withoutDuplicates(order);
    for (PaymentMethod m : kAllPaymentMethods) {
        if (!methodListed(out, m)) out.push_back(m);
    }
    return out;
}

// T needs a const normalized() that returns the corrected copy; the items passed in stay as they
// were.
template <class T>
std::vector<T> normalizedAll(const std::vector<T>& items) {
    std::vector<T> out;
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(item.normalized());
    return out;
}

JsonMap methodNames(const std::vector<PaymentMethod>& methods) {
    JsonMap list = JsonMap::array();
    for (PaymentMethod m : methods) list.push_back(name(m));
    return list;
}

}  // namespace

// The rates add up to 20 percent, which is what effectiveTaxRate() returns in ghana mode.
std::vector<TaxComponent> SystemSettings::ghanaTaxComponents() {
    return {
        {.code = "VAT", .label = "VAT", .ratePercent = 15.0, .isActive = true},
        {.code = "NHIL", .label = "NHIL", .ratePercent = 2.5, .isActive = true},
        {.code = "GETFL", .label = "GETFund", .ratePercent = 2.5, .isActive = true},
    };
}

std::vector<DiscountRule> SystemSettings::defaultDiscountRules() {
    return {
        {.id = "staff_discount", .name = "Staff discount", .type = DiscountType::percentage, .value = 5.0,
         .isActive = true},
        {.id = "loyalty_discount", .name = "Loyalty discount", .type = DiscountType::percentage, .value = 2.0,
         .isActive = true},
    };
}

// Labels are paired with kThemeModes by position, so both arrays must be edited together and in
// the same order. The array size follows kThemeModes: a surplus label does not compile, but a
// forgotten one leaves an empty label at the end. The key is compared exactly, without trimming or
// case folding.
std::optional<std::string_view> SystemSettings::themeModeLabel(std::string_view key) {
    static constexpr std::array<std::string_view, kThemeModes.size()> kLabels = {
        "System", "Light", "Dark", "Bright green", "Dark green", "Colorful", "Comfort green", "Comfort blue",
        "Soft gray", "High contrast"};
    for (std::size_t i = 0; i < kThemeModes.size(); ++i) {
        if (kThemeModes[i] == key) return kLabels[i];
    }
    return std::nullopt;
}

// Depends on the scope alone, so the same store, branch and device give the same id again. Store
// "main" without branch or device gives "settings_main_store_terminal".
std::string SystemSettings::settingsIdFor(const std::string& storeId, const std::optional<std::string>& branchId,
                                          const std::optional<std::string>& deviceId) {
    return "settings_" + text::collapseNonAsciiAlnum(storeId) + "_" +
           text::collapseNonAsciiAlnum(branchId.value_or("store")) + "_" +
           text::collapseNonAsciiAlnum(deviceId.value_or("terminal"));
}

// Everything not set here comes from the field initialisers in the struct. The time is read from
// the clock passed in, so a fixed clock makes the result repeatable.
SystemSettings SystemSettings::defaults(const std::string& storeId, const std::optional<std::string>& tenantId,
                                        const std::optional<std::string>& branchId,
                                        const std::optional<std::string>& deviceId, const Clock& clock) {
    SystemSettings settings;
    settings.id = settingsIdFor(storeId, branchId, deviceId);
    settings.tenantId = tenantId;
    settings.storeId = storeId;
    settings.branchId = branchId;
    settings.deviceId = deviceId;
    settings.updatedAt = clock.nowUtc();
    return settings;
}

// An empty Changes still runs every clamp, fallback and duplicate removal of the other overload.
SystemSettings SystemSettings::copyWith() const { return copyWith(Changes{}); }

// Starts from a full copy, so the tenant, store, branch and device, which Changes does not offer,
// carry over. The payment steps must stay in this order: the enabled set and the complete order
// are settled first, because the default method is then checked against one and picked from the
// other.
SystemSettings SystemSettings::copyWith(const Changes& c) const {
    SystemSettings s = *this;
    s.id = keepOr(c.id, id);
    s.enabledPaymentMethods = withoutDuplicates(keepOr(c.enabledPaymentMethods, enabledPaymentMethods));
    // At least one method stays enabled; the search for a default below relies on it.
    if (s.enabledPaymentMethods.empty()) s.enabledPaymentMethods = {PaymentMethod::cash};
    s.paymentMethodOrder = completedOrder(keepOr(c.paymentMethodOrder, paymentMethodOrder));
    s.defaultPaymentMethod = keepOr(c.defaultPaymentMethod, defaultPaymentMethod);
    if (!methodListed(s.enabledPaymentMethods, s.defaultPaymentMethod)) {
        const auto enabled = [&](PaymentMethod m) { return methodListed(s.enabledPaymentMethods, m); };
        // The result is dereferenced without an end check. That holds because the enabled list is
        // not empty and completedOrder() has put every method of kAllPaymentMethods into the
        // order, so a new enum value must be added to that array too. With cash as default, {card,
        // mobileMoney} enabled and an order of cash, mobileMoney, card, the new default is
        // mobileMoney.
        s.defaultPaymentMethod = *std::find_if(s.paymentMethodOrder.begin(), s.paymentMethodOrder.end(), enabled);
    }
    s.customPaymentMethodLabel = text::trim(keepOr(c.customPaymentMethodLabel, customPaymentMethodLabel));
    if (s.customPaymentMethodLabel.empty()) s.customPaymentMethodLabel = "Other";
    // Stored as given, without trimming; hasReceiptPrinterPreference() is what treats a blank name
    // as no printer.
    s.receiptPrinterName = c.receiptPrinterName.apply(receiptPrinterName);
    s.receiptPrinterConnectionType = settingsChoice(
        keepOr(c.receiptPrinterConnectionType, receiptPrinterConnectionType), kPrinterConnectionTypes, "usb");
    s.receiptPrinterMode = settingsChoice(keepOr(c.receiptPrinterMode, receiptPrinterMode), kPrinterModes, "archive");
    s.receiptPrinterHost = c.receiptPrinterHost.apply(receiptPrinterHost);
    // Port 0 becomes 1 and 70000 becomes 65535; an out-of-range port is moved to the nearest
    // bound, not replaced by the default 9100.
    s.receiptPrinterPort = std::clamp(keepOr(c.receiptPrinterPort, receiptPrinterPort), 1, 65535);
    // Folded like the other choices, so "58MM" keeps the narrow paper instead of falling back to 80mm.
    s.receiptPaperWidth = settingsChoice(keepOr(c.receiptPaperWidth, receiptPaperWidth), kPaperWidths, "80mm");
    s.receiptCodePage = text::trim(keepOr(c.receiptCodePage, receiptCodePage));
    if (s.receiptCodePage.empty()) s.receiptCodePage = "CP437";
    s.receiptCashDrawerKick = keepOr(c.receiptCashDrawerKick, receiptCashDrawerKick);
    s.receiptArchiveFallback = keepOr(c.receiptArchiveFallback, receiptArchiveFallback);
    // Rates are percentages, not fractions: 7.5 means 7.5 %, and 120 is cut to 100.
    s.defaultDiscountRate = std::clamp(keepOr(c.defaultDiscountRate, defaultDiscountRate), 0.0, 100.0);
    s.defaultTaxRate = std::clamp(keepOr(c.defaultTaxRate, defaultTaxRate), 0.0, 100.0);
    s.taxMode = keepOr(c.taxMode, taxMode);
    s.taxPriceMode = keepOr(c.taxPriceMode, taxPriceMode);
    s.showTaxOnReceipts = keepOr(c.showTaxOnReceipts, showTaxOnReceipts);
    s.taxComponents = normalizedAll(keepOr(c.taxComponents, taxComponents));
    s.showCartItemImages = keepOr(c.showCartItemImages, showCartItemImages);
    s.discountRules = normalizedAll(keepOr(c.discountRules, discountRules));
    s.languageCode = settingsChoice(keepOr(c.languageCode, languageCode), kLanguageCodes, "en");
    s.themeMode = settingsChoice(keepOr(c.themeMode, themeMode), kThemeModes, "light");
    s.lanSyncEnabled = keepOr(c.lanSyncEnabled, lanSyncEnabled);
    s.lanSyncRole = keepOr(c.lanSyncRole, lanSyncRole);
    s.lanHost = c.lanHost.apply(lanHost);
    s.lanPort = c.lanPort.apply(lanPort);
    s.autoBackupEnabled = keepOr(c.autoBackupEnabled, autoBackupEnabled);
    // Set regardless of the copied value, and Changes has no member for it, so a copy always comes
    // out with it on.
    s.remoteBackupEnabled = true;
    s.autoSyncEnabled = keepOr(c.autoSyncEnabled, autoSyncEnabled);
    s.syncIntervalMinutes = std::clamp(keepOr(c.syncIntervalMinutes, syncIntervalMinutes), 1, 60);
    // Minutes, so the upper bound is eight hours; 2 becomes 5 and 600 becomes 480.
    s.autoBackupIntervalMinutes = std::clamp(keepOr(c.autoBackupIntervalMinutes, autoBackupIntervalMinutes), 5, 480);
    // The time does not advance by itself. A caller that records a real edit has to pass the new
    // updatedAt, while a purely normalising copy keeps the old one.
    s.updatedAt = keepOr(c.updatedAt, updatedAt);
    return s;
}

// Enums are written by name and absent optionals through fields::nullable. Values go out as they
// stand, apart from the payment order.
JsonMap SystemSettings::toMap() const {
    JsonMap map = JsonMap::object();
    map["id"] = id;
    map["tenantId"] = fields::nullable(tenantId);
    map["storeId"] = storeId;
    map["branchId"] = fields::nullable(branchId);
    map["deviceId"] = fields::nullable(deviceId);
    map["enabledPaymentMethods"] = methodNames(enabledPaymentMethods);
    map["defaultPaymentMethod"] = name(defaultPaymentMethod);
    // Written through orderedPaymentMethods(), so the map holds a complete order even if the field
    // was assigned a partial one.
    map["paymentMethodOrder"] = methodNames(orderedPaymentMethods());
    map["customPaymentMethodLabel"] = customPaymentMethodLabel;
    map["receiptPrinterName"] = fields::nullable(receiptPrinterName);
    map["receiptPrinterConnectionType"] = receiptPrinterConnectionType;
    map["receiptPrinterMode"] = receiptPrinterMode;
    map["receiptPrinterHost"] = fields::nullable(receiptPrinterHost);
    map["receiptPrinterPort"] = receiptPrinterPort;
    map["receiptPaperWidth"] = receiptPaperWidth;
    map["receiptCodePage"] = receiptCodePage;
    map["receiptCashDrawerKick"] = receiptCashDrawerKick;
    map["receiptArchiveFallback"] = receiptArchiveFallback;
    map["defaultDiscountRate"] = defaultDiscountRate;
    map["defaultTaxRate"] = defaultTaxRate;
    map["taxMode"] = name(taxMode);
    map["taxPriceMode"] = name(taxPriceMode);
    map["showTaxOnReceipts"] = showTaxOnReceipts;
    map["taxComponents"] = fields::mapList(taxComponents);
    map["showCartItemImages"] = showCartItemImages;
    map["discountRules"] = fields::mapList(discountRules);
    map["languageCode"] = languageCode;
    map["themeMode"] = themeMode;
    map["lanSyncEnabled"] = lanSyncEnabled;
    map["lanSyncRole"] = name(lanSyncRole);
    map["lanHost"] = fields::nullable(lanHost);
    map["lanPort"] = fields::nullable(lanPort);
    map["autoBackupEnabled"] = autoBackupEnabled;
    map["remoteBackupEnabled"] = remoteBackupEnabled;
    map["autoSyncEnabled"] = autoSyncEnabled;
    map["syncIntervalMinutes"] = syncIntervalMinutes;
    map["autoBackupIntervalMinutes"] = autoBackupIntervalMinutes;
    map["updatedAt"] = updatedAt.toIso8601();
    return map;
}

// Completes the order on each call instead of trusting the field, which is public and can be set
// without copyWith().
std::vector<PaymentMethod> SystemSettings::orderedPaymentMethods() const {
    return completedOrder(paymentMethodOrder);
}

bool SystemSettings::isPaymentMethodEnabled(PaymentMethod method) const {
    return methodListed(enabledPaymentMethods, method);
}

// Blank text is checked and trimmed here again because the field may not have passed through
// copyWith(). With a blank custom label, the built-in label of the method is used.
std::string SystemSettings::labelForPaymentMethod(PaymentMethod method) const {
    if (method == PaymentMethod::other && !text::isBlank(customPaymentMethodLabel)) {
        return text::trim(customPaymentMethodLabel);
    }
    return std::string(label(method));
}

// The mode alone picks the source: defaultTaxRate counts only in generic mode and the stored
// taxComponents only in custom mode. Off leaves the candidates empty, so the result is empty too.
std::vector<TaxComponent> SystemSettings::activeTaxComponents() const {
    std::vector<TaxComponent> candidates;
    switch (taxMode) {
        case TaxMode::off: break;
        case TaxMode::generic:
            candidates = {{.code = "TAX", .label = "Tax", .ratePercent = defaultTaxRate, .isActive = true}};
            break;
        case TaxMode::ghana: candidates = ghanaTaxComponents(); break;
        case TaxMode::custom: candidates = taxComponents; break;
    }
    std::vector<TaxComponent> active;
    // Normalising comes before the filter, so a rate of -3 is first raised to 0 and then dropped,
    // and a generic rate of 130 counts as 100.
    for (const auto& component : normalizedAll(candidates)) {
        if (component.isActive && component.ratePercent > 0) active.push_back(component);
    }
    return active;
}

// Rates are added, not compounded: 15 + 2.5 + 2.5 gives 20. Without active components the result
// is 0.
double SystemSettings::effectiveTaxRate() const {
    double rate = 0.0;
    for (const auto& component : activeTaxComponents()) rate += component.ratePercent;
    return rate;
}

// A mode other than off is not enough: generic with a defaultTaxRate of 0, or custom with every
// component inactive, reports false.
bool SystemSettings::taxEnabled() const { return taxMode != TaxMode::off && effectiveTaxRate() > 0; }

// Returns the active rules in stored order and, unlike activeTaxComponents(), does not normalise
// them.
std::vector<DiscountRule> SystemSettings::activeDiscountRules() const {
    std::vector<DiscountRule> active;
    for (const auto& rule : discountRules) {
        if (rule.isActive) active.push_back(rule);
    }
    return active;
}

bool SystemSettings::hasReceiptPrinterPreference() const { return !text::isBlankOrNull(receiptPrinterName); }

}  // namespace pos
