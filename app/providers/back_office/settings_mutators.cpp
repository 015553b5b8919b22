/*
 * Applies the changes made on the settings screens, one function per card or switch. Each update
 * runs its body through runSystemSettingsMutation, throws StateError when a value is refused, and
 * otherwise saves a modified copy of the current settings with a small set of details and an event
 * name. Because saving is the last step, a refused change leaves the stored settings as they were.
 * The payment functions also keep the default method among the enabled ones. The fingerprint
 * function lets an editor detect that settings moved on while it was open.
 */
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "providers/back_office/back_office.h"
#include "providers/identity/local_identity.h"
#include "settings/system_settings_json_service.h"

namespace pos {

namespace {

// The finite test turns away NaN and infinity; both ends of the range are allowed.
bool isPercentRate(double rate) { return std::isfinite(rate) && rate >= 0 && rate <= 100; }

bool containsMethod(const std::vector<PaymentMethod>& methods, PaymentMethod method) {
    return std::find(methods.begin(), methods.end(), method) != methods.end();
}

// Templated on the length so that the language and theme lists can differ in size. The match is
// exact, so callers normalise the value first.
template <std::size_t N>
bool isOneOf(const std::array<std::string_view, N>& choices, const std::string& value) {
    return std::find(choices.begin(), choices.end(), value) != choices.end();
}

}  // namespace

// Hashes the exported JSON, so a change to any exported setting gives a different fingerprint. It
// relies on equal settings exporting to identical text; otherwise importSystemSettingsJson would
// refuse an import although nothing had changed.
std::string BackOffice::systemSettingsEditFingerprint() const {
    return crypto::sha256Hex(SystemSettingsJsonService::exportSettings(_systemSettings));
}

bool BackOffice::updateLanguageTheme(const std::string& languageCode, const std::string& themeKey) {
    return runSystemSettingsMutation("Language and theme settings", [&] {
        // Normalised before the lookup, and the normalised form is what gets saved: " EN " is
        // checked and stored as "en".
        const std::string language = text::asciiLower(text::trim(languageCode));
        const std::string theme = text::asciiLower(text::trim(themeKey));
        if (!isOneOf(SystemSettings::kLanguageCodes, language)) throw StateError("Selected language is not supported.");
        // Both values are checked before the single save, so a bad theme does not leave a new
        // language behind.
        if (!isOneOf(SystemSettings::kThemeModes, theme)) throw StateError("Selected theme is not supported.");
        saveSystemSettings(_systemSettings.copyWith({.languageCode = language, .themeMode = theme}),
                           JsonMap{{"languageCode", languageCode}, {"themeMode", themeKey}},
                           "settings.languageTheme.updated");
    });
}

// Saves the whole card at once: discount, tax rate, modes, receipt switch and tax lines.
bool BackOffice::updateDiscountTaxSettings(const DiscountTaxSettingsInput& input) {
    return runSystemSettingsMutation("Discount and tax settings", [&] {
        if (!isPercentRate(input.discountRate)) throw StateError("Default discount must be between 0 and 100%.");
        if (!isPercentRate(input.taxRate)) throw StateError("Tax rate must be between 0 and 100%.");
        const SystemSettings& current = _systemSettings;
        if (_identity.hasCloudIdentityLink()) {
            // The cloud owns the tax setup of a linked shop; only the default discount stays local.
            const bool taxUnchanged = input.taxRate == current.defaultTaxRate && input.taxMode == current.taxMode &&
                                      input.taxPriceMode == current.taxPriceMode &&
                                      input.showTaxOnReceipts == current.showTaxOnReceipts &&
                                      sameTaxComponents(input.taxComponents, current.taxComponents);
            // The card always sends its tax fields, so a linked shop is refused only if one of
            // them differs. Changing the discount from 0 to 5 with the tax fields untouched goes
            // through.
            if (!taxUnchanged) throw StateError("Tax settings for a cloud-linked shop are managed in Tenant Admin.");
        }
        // Applies to linked shops as well, after the comparison above, and looks at the lines only
        // in custom mode.
        validateTaxComponents(input.taxMode, input.taxComponents);
        saveSystemSettings(current.copyWith({.defaultDiscountRate = input.discountRate,
                                             .defaultTaxRate = input.taxRate,
                                             .taxMode = input.taxMode,
                                             .taxPriceMode = input.taxPriceMode,
                                             .showTaxOnReceipts = input.showTaxOnReceipts,
                                             .taxComponents = input.taxComponents}),
                           JsonMap{{"discountRate", input.discountRate},
                                   {"taxRate", input.taxRate},
                                   {"taxMode", std::string(name(input.taxMode))},
                                   {"taxPriceMode", std::string(name(input.taxPriceMode))},
                                   {"showTaxOnReceipts", input.showTaxOnReceipts}},
                           "settings.discountTax.updated");
    });
}

bool BackOffice::updateCartItemImagesSetting(bool show) {
    return runSystemSettingsMutation("Cart item image setting", [&] {
        saveSystemSettings(_systemSettings.copyWith({.showCartItemImages = show}),
                           JsonMap{{"showCartItemImages", show}}, "settings.cartItemImages.updated");
    });
}

// Replaces the whole list, so callers pass every rule they want to keep; an empty list is valid
// and clears the saved discounts.
bool BackOffice::updateDiscountRules(const std::vector<DiscountRule>& rules) {
    return runSystemSettingsMutation("Predefined discounts", [&] {
        validateDiscountRules(rules);
        // The details hold just the number of rules, not their names or values.
        saveSystemSettings(_systemSettings.copyWith({.discountRules = rules}), JsonMap{{"count", rules.size()}},
                           "settings.discountRules.updated");
    });
}

// The new order has to be a complete permutation of the known methods, whether or not each one is
// enabled.
bool BackOffice::updatePaymentMethodOrder(const std::vector<PaymentMethod>& order) {
    return runSystemSettingsMutation("Payment method order", [&] {
        // Equal length plus every method present rules out duplicates: a list of the right length
        // that repeats one method must lack another, and the second test then fails.
        const bool eachOnce = order.size() == kAllPaymentMethods.size() &&
                              std::all_of(kAllPaymentMethods.begin(), kAllPaymentMethods.end(),
                                          [&](PaymentMethod method) { return containsMethod(order, method); });
        if (!eachOnce) throw StateError("Payment method order must contain each method once.");
        JsonMap names = JsonMap::array();
        for (const PaymentMethod method : order) names.push_back(std::string(name(method)));
        saveSystemSettings(_systemSettings.copyWith({.paymentMethodOrder = order}), JsonMap{{"order", names}},
                           "settings.paymentMethods.reordered");
    });
}

bool BackOffice::updateCustomPaymentMethodLabel(const std::string& label) {
    return runSystemSettingsMutation("Custom payment method label", [&] {
        const std::string trimmed = text::trim(label);
        // A blank label falls back to "Other", so clearing the field resets it and does not trip
        // the required-text check below.
        const std::string stored = trimmed.empty() ? std::string("Other") : trimmed;
        validateSettingsText(stored, "Custom payment label", 60, false);
        // The details tell whether a label was typed, not what it says; for a blank entry labelSet
        // is false even though "Other" is stored.
        saveSystemSettings(_systemSettings.copyWith({.customPaymentMethodLabel = stored}),
                           JsonMap{{"labelSet", !trimmed.empty()}}, "settings.paymentMethods.customLabel.updated");
    });
}

// Choosing a default also enables it.
bool BackOffice::updateDefaultPaymentMethod(PaymentMethod method) {
    return runSystemSettingsMutation("Default payment method", [&] {
        std::vector<PaymentMethod> enabled = _systemSettings.enabledPaymentMethods;
        // Without this the default could be a method that is switched off; the test beforehand
        // avoids listing a method twice.
        if (!containsMethod(enabled, method)) enabled.push_back(method);
        saveSystemSettings(_systemSettings.copyWith({.enabledPaymentMethods = enabled, .defaultPaymentMethod = method}),
                           JsonMap{{"defaultPaymentMethod", std::string(name(method))}},
                           "settings.defaultPayment.updated");
    });
}

// Switches one method on or off and moves the default when the change would leave it disabled.
bool BackOffice::updatePaymentMethodEnabled(PaymentMethod method, bool enabled) {
    return runSystemSettingsMutation("Payment method settings", [&] {
        const SystemSettings& current = _systemSettings;
        std::vector<PaymentMethod> methods = current.enabledPaymentMethods;
        // Enabling a method that is already on leaves the list as it is.
        if (enabled && !containsMethod(methods, method)) methods.push_back(method);
        if (!enabled) {
            // Refuses to switch off the last method, since checkout needs one and the search for a
            // new default below needs a match. With two enabled, the first can be switched off and
            // the second cannot.
            if (methods.size() == 1 && methods.front() == method) {
                throw StateError("At least one payment method must remain enabled.");
            }
            // Does nothing if the method was already off, so repeating the request is harmless.
            std::erase(methods, method);
        }
        PaymentMethod defaultMethod = current.defaultPaymentMethod;
        // True only when the current default is no longer enabled; otherwise the default is kept.
        if (!containsMethod(methods, defaultMethod)) {
            const auto order = current.orderedPaymentMethods();
            // Takes the first enabled method in the shop's own order. With order A, B, C and
            // default A, switching off A while B and C are on makes B the default. The result is
            // dereferenced directly, so the order must contain an enabled method.
            defaultMethod = *std::find_if(order.begin(), order.end(),
                                          [&](PaymentMethod candidate) { return containsMethod(methods, candidate); });
        }
        // List and default are saved together, so no saved state has a default that is missing
        // from the list.
        saveSystemSettings(current.copyWith({.enabledPaymentMethods = methods, .defaultPaymentMethod = defaultMethod}),
                           JsonMap{{"method", std::string(name(method))}, {"enabled", enabled}},
                           "settings.paymentMethods.updated");
    });
}

// Both intervals are checked even when automatic sync is off, because they are stored either way.
bool BackOffice::updateSyncSettings(const SyncSettingsInput& input) {
    return runSystemSettingsMutation("Sync settings", [&] {
        // The limits are inclusive and repeated in validateImportedSystemSettingsPayload, so both
        // places need the same change.
        if (input.syncIntervalMinutes < 1 || input.syncIntervalMinutes > 60) {
            throw StateError("Sync interval must be between 1 and 60 minutes.");
        }
        if (input.autoBackupIntervalMinutes < 5 || input.autoBackupIntervalMinutes > 480) {
            throw StateError("Backup interval must be between 5 and 480 minutes.");
        }
        saveSystemSettings(_systemSettings.copyWith({.autoSyncEnabled = input.autoSyncEnabled,
                                                     .syncIntervalMinutes = input.syncIntervalMinutes,
                                                     .autoBackupIntervalMinutes = input.autoBackupIntervalMinutes}),
                           JsonMap{{"autoSyncEnabled", input.autoSyncEnabled},
                                   {"syncIntervalMinutes", input.syncIntervalMinutes},
                                   {"autoBackupIntervalMinutes", input.autoBackupIntervalMinutes}},
                           "settings.sync.updated");
    });
}

bool BackOffice::updateBackupSettings(bool autoBackupEnabled) {
    return runSystemSettingsMutation("Backup settings", [&] {
        saveSystemSettings(_systemSettings.copyWith({.autoBackupEnabled = autoBackupEnabled}),
                           JsonMap{{"autoBackupEnabled", autoBackupEnabled}, {"remoteBackupEnabled", true}},
                           "settings.backup.updated");
    });
}

}  // namespace pos
