/*
 * Writes the settings as JSON text for export and reads such a text back as changes to the current
 * settings. An import checks size and shape, wraps the document in a typed reader, and lets three
 * functions collect values into one Changes object, which is applied in a single step at the end.
 * The first bad value throws FormatException, so a refused document yields no partly changed
 * settings. A missing key keeps the current value, except where payment, tax or LAN keys depend on
 * each other. Keys that no reader asks for are ignored.
 */
#include "settings/system_settings_json_service.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/network_address.h"

namespace pos {
namespace {

// Left out of the export because they tell which record this is and when it changed, not how it is
// set up. The import readers do not look at them either, so naming one in a document has no
// effect.
constexpr std::array<std::string_view, 6> kNotExported = {"id",       "tenantId", "storeId",
                                                          "branchId", "deviceId", "updatedAt"};
constexpr std::array<std::string_view, 3> kLanSyncRoles = {"disabled", "authority", "client"};

// Being noreturn lets the word functions below end in a refusal without a return value.
[[noreturn]] void refuse(const std::string& message) { throw FormatException(message); }

// Drops everything but letters and digits before comparing, so "Mobile Money", "mobile-money" and
// " MOBILE_MONEY " all become "mobilemoney". The refusal quotes the text as the user gave it.
PaymentMethod paymentMethodWord(const std::string& given) {
    const std::string w = text::keepAsciiAlnum(text::asciiLower(text::trim(given)));
    if (w == "cash") return PaymentMethod::cash;
    if (w == "momo" || w == "mobilemoney") return PaymentMethod::mobileMoney;
    if (w == "pos" || w == "cardpos" || w == "card") return PaymentMethod::card;
    if (w == "bank" || w == "banktransfer") return PaymentMethod::bankTransfer;
    if (w == "other" || w == "custom") return PaymentMethod::other;
    refuse("Unknown payment method: " + given + ".");
}

// Separators are not stripped here, unlike in payment words: a mode's name is accepted bare or
// followed by "tax" or "_tax", but not with a space between. "off" has no such longer forms.
TaxMode taxModeWord(const std::string& given) {
    const std::string w = text::asciiLower(text::trim(given));
    if (w == "off") return TaxMode::off;
    for (TaxMode mode : {TaxMode::generic, TaxMode::ghana, TaxMode::custom}) {
        const std::string base(name(mode));
        if (w == base || w == base + "tax" || w == base + "_tax") return mode;
    }
    refuse("Unknown tax mode: " + given + ".");
}

TaxPriceMode taxPriceModeWord(const std::string& given) {
    const std::string w = text::asciiLower(text::trim(given));
    if (w == "exclusive" || w == "tax_exclusive") return TaxPriceMode::exclusive;
    if (w == "inclusive" || w == "tax_inclusive") return TaxPriceMode::inclusive;
    refuse("Unknown tax price mode: " + given + ".");
}

// Typed reads of the members of one settings document, with the messages the user sees.
class SettingsDocument {
public:
    explicit SettingsDocument(const JsonMap& doc) : _doc(doc) {}

    bool has(const std::string& key) const { return _doc.contains(key); }
    // Throws the JSON library's own exception for a missing key, not a message meant for the user.
    // The typed reads below all go through it, so callers ask has() first.
    const JsonMap& at(const std::string& key) const { return _doc.at(key); }

    std::string requiredText(const std::string& key) const {
        if (!at(key).is_string()) refuse(key + " must be text.");
        return at(key).get<std::string>();
    }

    std::optional<std::string> optionalText(const std::string& key) const {
        if (at(key).is_null()) return std::nullopt;
        if (!at(key).is_string()) refuse(key + " must be text or null.");
        return at(key).get<std::string>();
    }

    // Trimmed text; null or blank give nullopt.
    std::optional<std::string> optionalTrimmed(const std::string& key) const {
        return text::trimToNull(optionalText(key));
    }

    bool requiredBool(const std::string& key) const {
        if (!at(key).is_boolean()) refuse(key + " must be true or false.");
        return at(key).get<bool>();
    }

    // A null gives nullopt, which is not the same as zero. Text such as "15" is refused, not
    // converted.
    std::optional<double> optionalNumber(const std::string& key) const {
        const JsonMap& v = at(key);
        if (v.is_null()) return std::nullopt;
        if (!v.is_number() || !std::isfinite(v.get<double>())) refuse(key + " must be a number.");
        return v.get<double>();
    }

    // Saturated to the int range; callers clamp or range-check.
    std::optional<int> optionalWhole(const std::string& key) const {
        const JsonMap& v = at(key);
        if (v.is_null()) return std::nullopt;
        // Starts at a value that is not whole, so text, booleans and other non-numbers fail the
        // whole-number test below with the same message as 2.5 does.
        double whole = 0.5;
        if (v.is_number_unsigned()) {
            // Capped as an integer before the conversion: 3000000000 becomes 2147483647.
            whole = static_cast<double>(std::min<std::uint64_t>(v.get<std::uint64_t>(), INT_MAX));
        } else if (v.is_number()) {
            whole = v.get<double>();
        }
        // Judges the value and not its spelling: 5.0 passes as 5, while 5.5 is refused.
        if (!std::isfinite(whole) || std::trunc(whole) != whole) refuse(key + " must be a whole number.");
        // The clamp must come before the cast, because converting a double outside the int range
        // is undefined behaviour.
        return static_cast<int>(std::clamp(whole, double{INT_MIN}, double{INT_MAX}));
    }

    // Relies on optionalWhole saturating: 4294967376 arrives as 2147483647 and is refused, where a
    // wrapping conversion would have turned it into port 80.
    std::optional<int> optionalPort(const std::string& key) const {
        const std::optional<int> port = optionalWhole(key);
        if (port && !network::isValidPort(*port)) refuse(key + " must be between 1 and 65535.");
        return port;
    }

    // Blank text counts as no host and skips the check; only a host that is really given has to be
    // valid.
    std::optional<std::string> optionalHost(const std::string& key) const {
        const std::optional<std::string> host = optionalTrimmed(key);
        if (host && !network::isValidHost(*host)) {
            refuse(key + " must be a host name or IP address, without a scheme, port or path.");
        }
        return host;
    }

    template <std::size_t N>
    std::string choice(const std::string& key, const std::array<std::string_view, N>& words,
                       const std::string& label) const {
        // Trimmed and lower-cased before the search, so the word lists must be in lower case to
        // match. The caller gets the list's spelling back, not the user's.
        const std::string w = text::asciiLower(text::trim(requiredText(key)));
        if (std::find(words.begin(), words.end(), w) == words.end()) refuse(label + " is not supported.");
        return w;
    }

    // Keeps the order of the document. Duplicates are found after the words are translated, so
    // "card" and "pos" in one list are refused as the same method. An empty list is returned as it
    // is, and the caller decides whether that is allowed.
    std::vector<PaymentMethod> methodList(const std::string& key, const std::string& notListMessage,
                                          const std::string& notTextMessage) const {
        const JsonMap& v = at(key);
        if (!v.is_array()) refuse(notListMessage);
        std::vector<PaymentMethod> methods;
        for (const JsonMap& element : v) {
            if (!element.is_string()) refuse(notTextMessage);
            const PaymentMethod m = paymentMethodWord(element.get<std::string>());
            if (std::find(methods.begin(), methods.end(), m) != methods.end()) {
                refuse("Payment method " + std::string(name(m)) + " is duplicated.");
            }
            methods.push_back(m);
        }
        return methods;
    }

    template <class T>
    std::vector<T> recordList(const std::string& key, const std::string& notListMessage,
                              const std::string& notObjectMessage) const {
        const JsonMap& v = at(key);
        if (!v.is_array()) refuse(notListMessage);
        std::vector<T> records;
        for (const JsonMap& element : v) {
            if (!element.is_object()) refuse(notObjectMessage);
            // Only the outer shape is checked here. What a record must hold is up to its fromMap,
            // and whatever that throws goes on to the caller.
            records.push_back(T::fromMap(element));
        }
        return records;
    }

private:
    // A reference, not a copy: the parsed document must outlive this reader.
    const JsonMap& _doc;
};

bool methodIn(const std::vector<PaymentMethod>& methods, PaymentMethod m) {
    return std::find(methods.begin(), methods.end(), m) != methods.end();
}

JsonMap parseSettingsDocument(std::string_view text) {
    // Checked before parsing, so an oversized text costs no parsing work. The limit counts bytes,
    // not characters.
    if (text.size() > SystemSettingsJsonService::kMaxDocumentBytes) refuse("Settings JSON is larger than 256 KB.");
    JsonMap doc = json::parse(text);
    if (!doc.is_object()) refuse("Settings JSON must be an object.");
    return doc;
}

// Payment methods, tax and LAN keys: the ones whose effect depends on other keys.
void readLinkedKeys(const SettingsDocument& d, const SystemSettings& current, SystemSettings::Changes& c) {
    // The methods that will be enabled after the import: the document's list if it has one, else
    // the current list. The default method below is checked against this, so it has to be settled
    // first.
    const auto enabled = d.has("enabledPaymentMethods")
                             ? d.methodList("enabledPaymentMethods", "Enabled payment methods must be a list.",
                                            "Payment method names must be text.")
                             : current.enabledPaymentMethods;
    if (enabled.empty()) refuse("At least one payment method must remain enabled.");
    c.enabledPaymentMethods = enabled;

    if (d.has("defaultPaymentMethod")) {
        c.defaultPaymentMethod = paymentMethodWord(d.requiredText("defaultPaymentMethod"));
        // A default named in the document is refused when it is not enabled, whereas a current
        // default that drops out is replaced below. Only the first is a contradiction the user
        // wrote.
        if (!methodIn(enabled, *c.defaultPaymentMethod)) refuse("Default payment method must also be enabled.");
    } else if (!methodIn(enabled, current.defaultPaymentMethod)) {
        // Takes the first enabled method in the current order. With the order cash, card, bank
        // transfer and only bank transfer and card enabled, a cash default becomes card. A new
        // paymentMethodOrder in the same document plays no part.
        const auto order = current.orderedPaymentMethods();
        c.defaultPaymentMethod = *std::find_if(order.begin(), order.end(),
                                               [&](PaymentMethod m) { return methodIn(enabled, m); });
    }

    if (d.has("defaultTaxRate")) c.defaultTaxRate = d.optionalNumber("defaultTaxRate");
    if (d.has("taxMode")) {
        c.taxMode = taxModeWord(d.requiredText("taxMode"));
    } else if (d.has("defaultTaxRate")) {
        // A rate without a mode implies one: 15 gives generic and 0 gives off. A null rate leaves
        // the change empty, so the current rate decides. An explicit taxMode is taken as given,
        // whatever the rate.
        c.taxMode = c.defaultTaxRate.value_or(current.defaultTaxRate) > 0 ? TaxMode::generic : TaxMode::off;
    }
    if (d.has("taxComponents")) {
        // The list replaces the current one as a whole and is not merged with it, so an empty list
        // removes all lines.
        c.taxComponents = d.recordList<TaxComponent>("taxComponents", "Custom tax lines must be a list.",
                                                     "Each custom tax line must be an object.");
    }
    if (d.has("discountRules")) {
        c.discountRules = d.recordList<DiscountRule>("discountRules", "Saved discounts must be a list.",
                                                     "Each saved discount must be an object.");
    }

    if (d.has("lanSyncEnabled")) c.lanSyncEnabled = d.requiredBool("lanSyncEnabled");
    if (d.has("lanSyncRole")) {
        c.lanSyncRole = lanSyncRoleFromName(d.choice("lanSyncRole", kLanSyncRoles, "LAN sync role"));
    } else if (current.lanSyncRole == LanSyncRole::disabled && c.lanSyncEnabled.value_or(false)) {
        // Turning sync on without naming a role, where the current role is disabled, makes this
        // device a client. Otherwise sync would be on with a role that does nothing.
        c.lanSyncRole = LanSyncRole::client;
    }
    // Runs after the role has been read so that it has the last word: lanSyncEnabled false with
    // lanSyncRole "authority" ends as disabled. It also applies when neither key is present and
    // sync is already off.
    if (!c.lanSyncEnabled.value_or(current.lanSyncEnabled)) c.lanSyncRole = LanSyncRole::disabled;

    // Duplicates are refused as in the enabled list, but an empty list is accepted here.
    if (d.has("paymentMethodOrder")) {
        c.paymentMethodOrder = d.methodList("paymentMethodOrder", "Payment method order must be a list.",
                                            "Payment method order entries must be text.");
    }
}

// None of these keys depends on another or on the current settings, so their order only decides
// which bad value is reported first.
void readReceiptKeys(const SettingsDocument& d, SystemSettings::Changes& c) {
    if (d.has("customPaymentMethodLabel")) {
        // Null or blank text falls back to "Other", so the custom method is not left without a
        // label.
        c.customPaymentMethodLabel = d.optionalTrimmed("customPaymentMethodLabel").value_or("Other");
    }
    if (d.has("receiptPrinterName")) c.receiptPrinterName = d.optionalTrimmed("receiptPrinterName");
    if (d.has("receiptPrinterConnectionType")) {
        c.receiptPrinterConnectionType = d.choice("receiptPrinterConnectionType",
                                                  SystemSettings::kPrinterConnectionTypes, "Printer connection type");
    }
    if (d.has("receiptPrinterMode")) {
        c.receiptPrinterMode = d.choice("receiptPrinterMode", SystemSettings::kPrinterModes, "Printer mode");
    }
    if (d.has("receiptPrinterHost")) c.receiptPrinterHost = d.optionalHost("receiptPrinterHost");
    if (d.has("receiptPrinterPort")) c.receiptPrinterPort = d.optionalPort("receiptPrinterPort");
    if (d.has("receiptPaperWidth")) {
        c.receiptPaperWidth = d.choice("receiptPaperWidth", SystemSettings::kPaperWidths, "Receipt paper width");
    }
    // Taken exactly as given: not trimmed, not lower-cased and, unlike the choices above, not
    // compared with a list here.
    if (d.has("receiptCodePage")) c.receiptCodePage = d.requiredText("receiptCodePage");
    if (d.has("receiptCashDrawerKick")) c.receiptCashDrawerKick = d.requiredBool("receiptCashDrawerKick");
    if (d.has("receiptArchiveFallback")) c.receiptArchiveFallback = d.requiredBool("receiptArchiveFallback");
}

void readRemainingKeys(const SettingsDocument& d, SystemSettings::Changes& c, std::vector<std::string>& notices) {
    if (d.has("defaultDiscountRate")) c.defaultDiscountRate = d.optionalNumber("defaultDiscountRate");
    if (d.has("taxPriceMode")) c.taxPriceMode = taxPriceModeWord(d.requiredText("taxPriceMode"));
    if (d.has("showTaxOnReceipts")) c.showTaxOnReceipts = d.requiredBool("showTaxOnReceipts");
    if (d.has("showCartItemImages")) c.showCartItemImages = d.requiredBool("showCartItemImages");
    if (d.has("languageCode")) c.languageCode = d.choice("languageCode", SystemSettings::kLanguageCodes, "Language");
    if (d.has("themeMode")) c.themeMode = d.choice("themeMode", SystemSettings::kThemeModes, "Theme");
    if (d.has("lanHost")) c.lanHost = d.optionalHost("lanHost");
    if (d.has("lanPort")) c.lanPort = d.optionalPort("lanPort");
    if (d.has("autoBackupEnabled")) c.autoBackupEnabled = d.requiredBool("autoBackupEnabled");
    // The value is read even though it is never stored, so text such as "no" is still refused.
    // True passes silently; false adds a notice and the rest of the import goes on.
    if (d.has("remoteBackupEnabled") && !d.requiredBool("remoteBackupEnabled")) {
        notices.push_back("Online backup always stays on, so remoteBackupEnabled false was not applied.");
    }
    if (d.has("autoSyncEnabled")) c.autoSyncEnabled = d.requiredBool("autoSyncEnabled");
    if (d.has("syncIntervalMinutes")) c.syncIntervalMinutes = d.optionalWhole("syncIntervalMinutes");
    if (d.has("autoBackupIntervalMinutes")) {
        c.autoBackupIntervalMinutes = d.optionalWhole("autoBackupIntervalMinutes");
    }
}

}  // namespace

std::string SystemSettingsJsonService::exportSettings(const SystemSettings& settings) {
    JsonMap map = settings.toMap();
    // Erasing by key does nothing when the key is absent, so the map need not hold all of them.
    for (std::string_view key : kNotExported) map.erase(std::string(key));
    return json::indented(map);
}

SystemSettings SystemSettingsJsonService::importSettings(std::string_view text, const SystemSettings& current) {
    // Drops the notices, so a caller that should tell the user about ignored values needs the
    // other function.
    return importSettingsWithNotices(text, current).settings;
}

SystemSettingsJsonService::ImportResult SystemSettingsJsonService::importSettingsWithNotices(
    std::string_view text, const SystemSettings& current) {
    // Kept in a named local because the reader on the next line only refers to it.
    const JsonMap doc = parseSettingsDocument(text);
    const SettingsDocument d(doc);
    SystemSettings::Changes changes;
    std::vector<std::string> notices;
    // Nothing is applied while the three readers run. If one throws, copyWith is not reached and
    // the caller still has its current settings.
    readLinkedKeys(d, current, changes);
    readReceiptKeys(d, changes);
    readRemainingKeys(d, changes, notices);
    return ImportResult{.settings = current.copyWith(changes), .notices = std::move(notices)};
}

}  // namespace pos
