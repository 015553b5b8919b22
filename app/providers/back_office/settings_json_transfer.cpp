/*
 * Exports the shop's system settings as JSON and imports them back from pasted text. An import
 * first compares the caller's fingerprint with the current settings, then checks the raw document
 * key by key, converts it to a settings object, checks that object as a whole and saves it last,
 * so a refusal at an earlier step leaves nothing saved. The raw pass throws on the first rule
 * broken, which means the user hears of one problem at a time. Export changes no settings and
 * reports its outcome through the shared status text.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "providers/audit_trail.h"
#include "providers/back_office/back_office.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "settings/system_settings_json_service.h"

namespace pos {

namespace {

// Being noreturn, it lets the checks below carry on as if the tested condition holds, for example
// reading a number right after its type was refused or accepted.
[[noreturn]] void refuseDocument(const std::string& message) { throw FormatException(message); }

// The entries in allowed must be lower case, because the document's word is lower-cased before it
// is looked up.
struct ChoiceRule {
    std::string_view key;
    std::string_view label;
    std::vector<std::string_view> allowed;
};

// Key-by-key checks of a pasted settings document, in the order the user is told about them.
class ImportedSettingsDocument {
public:
    // Keeps a reference and copies nothing, so the parsed document must outlive this object.
    explicit ImportedSettingsDocument(const JsonMap& doc) : _doc(doc) {}

    // The member, or nullptr when the document does not hold the key.
    const JsonMap* present(std::string_view key) const {
        // A key that holds JSON null still yields a pointer, so each caller decides for itself
        // whether null counts as absent.
        const auto it = _doc.find(std::string(key));
        return it == _doc.end() ? nullptr : &*it;
    }

    // Absent and null both pass; 0 and 100 are themselves allowed.
    void validateRate(std::string_view key, const std::string& label) const {
        const JsonMap* value = present(key);
        if (!value || value->is_null()) return;
        if (!value->is_number() || !std::isfinite(value->get<double>())) refuseDocument(label + " must be a number.");
        const double rate = value->get<double>();
        if (rate < 0 || rate > 100) refuseDocument(label + " must be between 0 and 100%.");
    }

    // The value is judged as a double, so 5.0 passes as a whole number while 5.5 is refused.
    void validateIntegerRange(std::string_view key, const std::string& label, int minimum, int maximum) const {
        const JsonMap* value = present(key);
        if (!value || value->is_null()) return;
        // NAN stands in for a value of the wrong type, so the text "5" fails the next line with
        // the same message as 5.5.
        const double number = value->is_number() ? value->get<double>() : NAN;
        if (!std::isfinite(number) || std::trunc(number) != number) refuseDocument(label + " must be a whole number.");
        // Comparing before any conversion to int means a huge value such as 1e12 is refused by
        // range and cannot overflow.
        if (number < minimum || number > maximum) {
            refuseDocument(label + " must be between " + std::to_string(minimum) + " and " + std::to_string(maximum) +
                           ".");
        }
    }

    // Unlike the rates, a switch that is present may not be null.
    void validateSwitch(std::string_view key, const std::string& label) const {
        const JsonMap* value = present(key);
        if (value && !value->is_boolean()) refuseDocument(label + " must be true or false.");
    }

    // A single flag covers both cases: allowNull lets null through here and is also handed on as
    // permission for blank text.
    void validateText(std::string_view key, const std::string& label, std::size_t maxLength, bool allowNull) const {
        const JsonMap* value = present(key);
        if (!value || (value->is_null() && allowNull)) return;
        if (!value->is_string()) refuseDocument(label + " must be text.");
        try {
            // Reuses the rule of the settings screens, so length and control characters are judged
            // alike on both routes.
            BackOffice::validateSettingsText(value->get<std::string>(), label, maxLength, allowNull);
        } catch (const StateError& refusal) {
            // Rethrown as a FormatException so that a refused document raises the same type
            // whichever check caught it.
            refuseDocument(refusal.message());
        }
    }

    // An absent key passes, but null does not, since it is not text.
    void validateChoice(const ChoiceRule& rule) const {
        const JsonMap* value = present(rule.key);
        if (!value) return;
        // Trimming and lower-casing first means " USB " is looked up as "usb".
        const std::string word = value->is_string() ? text::asciiLower(text::trim(value->get<std::string>())) : "";
        if (!value->is_string() || std::find(rule.allowed.begin(), rule.allowed.end(), word) == rule.allowed.end()) {
            refuseDocument(std::string(rule.label) + " is not supported.");
        }
    }

    // Checks each entry on its own. Duplicate identities are left to
    // BackOffice::validateDiscountRules, which runs on the converted settings.
    void validateDiscountRules() const {
        const JsonMap* rules = present("discountRules");
        if (!rules || rules->is_null()) return;
        if (!rules->is_array()) refuseDocument("Saved discounts must be a list.");
        if (rules->size() > 50) refuseDocument("No more than 50 saved discounts are supported.");
        for (const JsonMap& rule : *rules) {
            if (!rule.is_object()) refuseDocument("Each saved discount must be an object.");
            if (!isShortText(rule, "id", 80)) {
                refuseDocument("Each saved discount needs an identity of 80 characters or fewer.");
            }
            if (!isShortText(rule, "name", 80))
                refuseDocument("Each saved discount needs a name of 80 characters or fewer.");
            // A missing or non-text type comes back empty and is refused by the next line.
            const std::string type = textMember(rule, "type");
            if (type != "fixed" && type != "percentage") {
                refuseDocument("Saved discount type must be fixed or percentage.");
            }
            if (!isOptionalSwitch(rule, "isActive"))
                refuseDocument("Saved discount active state must be true or false.");
            const double value = numberMember(rule, "value");
            // A missing or non-numeric value arrives as NaN, so the finite test must stay
            // alongside the comparison: NaN <= 0 is false.
            if (!std::isfinite(value) || value <= 0) refuseDocument("Saved discount values must be greater than zero.");
            // Only two types get this far, so "not fixed" means percentage. A fixed value of 250
            // passes, a percentage of 250 does not.
            if (type != "fixed" && value > 100) refuseDocument("Percentage discounts cannot exceed 100%.");
        }
    }

    // Judges lines one at a time; unique codes and the combined rate are checked later, on the
    // converted settings.
    void validateTaxComponents() const {
        const JsonMap* lines = present("taxComponents");
        if (!lines || lines->is_null()) return;
        if (!lines->is_array()) refuseDocument("Custom tax lines must be a list.");
        if (lines->size() > 25) refuseDocument("No more than 25 custom tax lines are supported.");
        for (const JsonMap& line : *lines) {
            if (!line.is_object()) refuseDocument("Each custom tax line must be an object.");
            // isShortText has to come first: it proves the code is present and is text, which the
            // read after it relies on.
            if (!isShortText(line, "code", 16) || !isCodeOnceTrimmed(line["code"].get<std::string>())) {
                refuseDocument("Each custom tax line needs a valid code of 16 characters or fewer.");
            }
            if (!isShortText(line, "label", 80))
                refuseDocument("Each custom tax line needs a name of 80 characters or fewer.");
            if (!isOptionalSwitch(line, "isActive")) refuseDocument("Custom tax active state must be true or false.");
            // A non-null ratePercent wins over rate. With ratePercent null and rate 15 the line
            // counts as 15; with ratePercent "15" it is refused, whatever rate holds.
            const bool hasPercent = line.contains("ratePercent") && !line["ratePercent"].is_null();
            const double rate = numberMember(line, hasPercent ? "ratePercent" : "rate");
            if (!std::isfinite(rate) || rate <= 0 || rate > 100) {
                refuseDocument("Custom tax rates must be greater than 0 and at most 100%.");
            }
        }
    }

private:
    // Requires text that is not blank after trimming, and measures the trimmed length, so
    // surrounding spaces do not use up the limit.
    static bool isShortText(const JsonMap& object, const char* key, std::size_t maxLength) {
        // The contains test guards the lookup: operator[] on a const JSON object must not be given
        // a missing key.
        if (!object.contains(key) || !object[key].is_string()) return false;
        const std::string trimmed = text::trim(object[key].get<std::string>());
        return !trimmed.empty() && text::utf16Length(trimmed) <= maxLength;
    }
    // An empty code would pass here, as all_of is true for an empty range; the caller has already
    // ruled that out.
    static bool isCodeOnceTrimmed(const std::string& code) {
        const std::string trimmed = text::trim(code);
        return std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        });
    }
    // Absent and null are both accepted inside list entries, whereas validateSwitch refuses null
    // for top-level switches.
    static bool isOptionalSwitch(const JsonMap& object, const char* key) {
        return !object.contains(key) || object[key].is_null() || object[key].is_boolean();
    }
    // Trimmed and lower-cased; empty when absent or not text.
    static std::string textMember(const JsonMap& object, const char* key) {
        if (!object.contains(key) || !object[key].is_string()) return "";
        return text::asciiLower(text::trim(object[key].get<std::string>()));
    }
    // NaN when absent or not a number.
    static double numberMember(const JsonMap& object, const char* key) {
        if (!object.contains(key) || !object[key].is_number()) return NAN;
        return object[key].get<double>();
    }

    const JsonMap& _doc;
};

// Built once on the first call and then shared. Several spellings of one tax mode are listed, and
// each is accepted as written.
const std::array<ChoiceRule, 7>& choiceRules() {
    static const std::array<ChoiceRule, 7> rules = {
        ChoiceRule{"receiptPrinterConnectionType", "Printer connection type", {"usb", "bluetooth", "ethernet"}},
        ChoiceRule{"receiptPrinterMode", "Printer mode", {"archive", "system", "escpos_network"}},
        ChoiceRule{"receiptPaperWidth", "Receipt paper width", {"58mm", "80mm"}},
        ChoiceRule{"taxMode",
                   "Tax mode",
                   {"off", "generic", "generictax", "generic_tax", "ghana", "ghanatax", "ghana_tax", "custom",
                    "customtax", "custom_tax"}},
        ChoiceRule{"taxPriceMode", "Tax price mode", {"exclusive", "tax_exclusive", "inclusive", "tax_inclusive"}},
        ChoiceRule{
            "languageCode", "Language", {SystemSettings::kLanguageCodes.begin(), SystemSettings::kLanguageCodes.end()}},
        ChoiceRule{"themeMode", "Theme", {SystemSettings::kThemeModes.begin(), SystemSettings::kThemeModes.end()}},
    };
    return rules;
}

}  // namespace

// Gives the JSON text, or nullopt when another action is running or the export throws; both cases
// leave a status message behind.
std::optional<std::string> BackOffice::exportSystemSettingsJson() {
    const std::string action = "Settings export";
    if (_context.isBusy()) {
        _context.setStatus(action + " paused while another action finishes.");
        _context.notify();
        return std::nullopt;
    }
    try {
        _context.guard().requirePermission(StaffPermission::settings, action);
        // The text is produced before the audit entry, so an export that throws here is not
        // recorded as done.
        std::string document = SystemSettingsJsonService::exportSettings(_systemSettings);
        _context.audit().recordBestEffort({.eventType = "settings.exported",
                                           .entityType = "systemSettings",
                                           .entityId = _systemSettings.id,
                                           .details = JsonMap{{"format", "json"}}});
        return document;
    } catch (const std::exception& error) {
        // A refusal thrown by the permission check ends up here too, so the caller sees nullopt
        // and no exception.
        _context.setStatus(action + " failed: " + CommandGuard::sanitizedReason(error));
        _context.notify();
        return std::nullopt;
    }
}

// The fingerprint is the one the caller took from systemSettingsEditFingerprint when the dialog
// opened.
bool BackOffice::importSystemSettingsJson(const std::string& document, const std::string& fingerprint) {
    return runSystemSettingsMutation("Settings import", [&] {
        // Compared inside the mutation and ahead of everything else, so a stale dialog cannot
        // overwrite settings changed in the meantime.
        if (fingerprint != systemSettingsEditFingerprint()) {
            throw StateError("Settings changed while the import dialog was open. Review the latest values and retry.");
        }
        // Runs on the raw text because wrong types and unknown words have to be caught before
        // conversion to typed fields.
        validateImportedSystemSettingsPayload(document);
        const SystemSettings imported = SystemSettingsJsonService::importSettings(document, _systemSettings);
        // Covers what single keys cannot show, such as a LAN role that disagrees with the LAN
        // switch.
        validateImportedSystemSettings(imported);
        saveSystemSettings(imported, JsonMap{{"format", "json"}}, "settings.imported");
    });
}

void BackOffice::validateImportedSystemSettingsPayload(const std::string& document) {
    // Measured in bytes and tested before parsing, so an oversized text is never decoded.
    if (document.size() > SystemSettingsJsonService::kMaxDocumentBytes) {
        refuseDocument("Settings JSON is larger than 256 KB.");
    }
    const JsonMap decoded = json::parse(document);
    if (!decoded.is_object()) refuseDocument("Settings JSON must be an object.");
    // Refers to decoded, which therefore has to stay in scope until the last check below.
    const ImportedSettingsDocument doc(decoded);

    doc.validateRate("defaultDiscountRate", "Default discount");
    doc.validateRate("defaultTaxRate", "Tax rate");
    doc.validateIntegerRange("receiptPrinterPort", "Network printer port", 1, 65535);
    doc.validateIntegerRange("lanPort", "LAN port", 1, 65535);
    // These two interval ranges match the ones in updateSyncSettings; change them together, or an
    // import would accept values the panel refuses.
    doc.validateIntegerRange("syncIntervalMinutes", "Sync interval", 1, 60);
    doc.validateIntegerRange("autoBackupIntervalMinutes", "Backup interval", 5, 480);
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kSwitches = {{
        {"receiptCashDrawerKick", "Cash drawer setting"},
        {"receiptArchiveFallback", "Receipt archive setting"},
        {"showTaxOnReceipts", "Receipt tax setting"},
        {"showCartItemImages", "Cart image setting"},
        {"lanSyncEnabled", "LAN setting"},
        {"autoBackupEnabled", "Automatic backup setting"},
        {"remoteBackupEnabled", "Remote backup setting"},
        {"autoSyncEnabled", "Automatic sync setting"},
    }};
    for (const auto& [key, label] : kSwitches) doc.validateSwitch(key, std::string(label));
    doc.validateText("customPaymentMethodLabel", "Custom payment label", 60, true);
    doc.validateText("receiptPrinterName", "Printer name", 160, true);
    doc.validateText("receiptPrinterHost", "Network printer address", 253, true);
    // The one text here that may not be null or blank when present; leaving the key out is still
    // fine.
    doc.validateText("receiptCodePage", "Printer code page", 24, false);
    doc.validateText("lanHost", "Main register address", 253, true);
    for (const ChoiceRule& rule : choiceRules()) doc.validateChoice(rule);
    doc.validateDiscountRules();
    doc.validateTaxComponents();
}

// Works on the converted settings, where fields can be compared with each other. The custom
// payment label must hold text by now, although the document itself may give it as null or blank.
void BackOffice::validateImportedSystemSettings(const SystemSettings& settings) {
    validateSettingsText(settings.customPaymentMethodLabel, "Custom payment label", 60, false);
    validateReceiptPrinterCandidate(settings);
    validateLanCandidate(settings);
    validateDiscountRules(settings.discountRules);
    validateTaxComponents(settings.taxMode, settings.taxComponents);
}

}  // namespace pos
