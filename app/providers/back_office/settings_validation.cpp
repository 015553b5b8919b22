/*
 * Holds the rules that settings must meet before they are saved, shared by the settings screens
 * and the JSON import. The validate functions read only their arguments, throw StateError at the
 * first broken rule and return nothing when all is well. They change no value, so trimming or
 * normalising done here serves the check alone. The text check is the base that the address,
 * printer, tax and discount checks build on.
 */
#include <algorithm>
#include <cmath>
#include <set>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "providers/back_office/back_office.h"

namespace pos {

namespace {

// TAB, LF and CR pass: a receipt footer may span lines.
bool holdsUnsupportedControlCharacter(std::string_view value) {
    // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 letters with
    // accents, would turn negative and count as control characters.
    return std::any_of(value.begin(), value.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
    });
}

// True for empty text, so callers refuse blanks first. The extra characters differ by use: code
// pages may also hold a dot, tax codes may not.
bool isCodeCharacters(std::string_view value, std::string_view extra) {
    return std::all_of(value.begin(), value.end(), [&](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               extra.find(c) != std::string_view::npos;
    });
}

// Rates that add up to exactly 100 in decimal (0.2 + 83.9 + 15.9) may land a hair above it in binary.
constexpr double kRateSumTolerance = 1e-9;

}  // namespace

// An absent value is treated as empty text, and the length is taken after trimming. With a limit
// of 60, 60 units pass and 61 are refused.
void BackOffice::validateSettingsText(const std::optional<std::string>& value, const std::string& label,
                                      std::size_t maxLength, bool allowBlank) {
    const std::string trimmed = text::trim(value.value_or(""));
    if (!allowBlank && trimmed.empty()) throw StateError(label + " is required.");
    if (text::utf16Length(trimmed) > maxLength) {
        throw StateError(label + " cannot exceed " + std::to_string(maxLength) + " characters.");
    }
    if (holdsUnsupportedControlCharacter(trimmed))
        throw StateError(label + " contains unsupported control characters.");
}

// The address is required, and spaces around it are tolerated; only whitespace inside it is
// refused.
void BackOffice::validateNetworkAddress(const std::optional<std::string>& value, const std::string& label) {
    validateSettingsText(value, label, 253, false);
    if (text::containsWhitespace(text::trim(value.value_or("")))) throw StateError(label + " cannot contain spaces.");
}

void BackOffice::validateReceiptPrinterCandidate(const SystemSettings& settings, std::optional<int> requestedPort) {
    validateSettingsText(settings.receiptPrinterName, "Printer name", 160);
    validateSettingsText(settings.receiptCodePage, "Printer code page", 24, false);
    if (!isCodeCharacters(text::trim(settings.receiptCodePage), "._-")) {
        throw StateError("Printer code page contains unsupported characters.");
    }
    // Host and port matter only to a network printer, so other modes may keep an empty or outdated
    // address.
    if (settings.receiptPrinterMode != "escpos_network") return;
    validateNetworkAddress(settings.receiptPrinterHost, "Network printer address");
    // A port given by the caller takes precedence over the stored one and is the one checked.
    const int port = requestedPort.value_or(settings.receiptPrinterPort);
    if (port < 1 || port > 65535) throw StateError("Network printer port must be between 1 and 65535.");
}

void BackOffice::validateTaxComponents(TaxMode taxMode, const std::vector<TaxComponent>& components) {
    // Lines kept while another tax mode is active do not block a save.
    if (taxMode != TaxMode::custom) return;
    if (components.size() > 25) throw StateError("No more than 25 custom tax lines are supported.");
    std::set<std::string> codes;
    double sum = 0;
    for (const TaxComponent& given : components) {
        if (!std::isfinite(given.ratePercent) || given.ratePercent <= 0 || given.ratePercent > 100) {
            throw StateError("Custom tax rates must be greater than 0 and at most 100%.");
        }
        const TaxComponent component = given.normalized();
        validateSettingsText(component.code, "Tax code", 16, false);
        validateSettingsText(component.label, "Tax name", 80, false);
        if (!isCodeCharacters(text::trim(component.code), "_-")) {
            throw StateError("Tax codes may use letters, numbers, underscores, and hyphens only.");
        }
        // Codes are compared in upper case, so "vat" and "VAT" count as the same code.
        if (!codes.insert(text::asciiUpper(component.code)).second) {
            throw StateError("Custom tax lines must use unique codes.");
        }
        sum += given.ratePercent;  // inactive lines count too
    }
    // The tolerance absorbs binary rounding only: 100.5 is refused, while 100.0000000001 passes.
    if (sum > 100 + kRateSumTolerance) throw StateError("Combined custom tax cannot exceed 100%.");
}

// Identities must be unique, names may repeat.
void BackOffice::validateDiscountRules(const std::vector<DiscountRule>& rules) {
    if (rules.size() > 50) throw StateError("No more than 50 saved discounts are supported.");
    std::set<std::string> identities;
    for (const DiscountRule& given : rules) {
        if (!std::isfinite(given.value) || given.value <= 0) {
            throw StateError("Saved discount values must be greater than zero.");
        }
        // The upper limit is for percentages; a fixed discount of 250 is valid.
        if (given.type == DiscountType::percentage && given.value > 100) {
            throw StateError("Percentage discounts cannot exceed 100%.");
        }
        const DiscountRule rule = given.normalized();
        validateSettingsText(rule.id, "Discount identity", 80, false);
        validateSettingsText(rule.name, "Discount name", 80, false);
        // Case and surrounding spaces are ignored, so "A1" and " a1" clash.
        if (!identities.insert(text::asciiLower(text::trim(rule.id))).second) {
            throw StateError("Saved discounts must use unique identities.");
        }
    }
}

// The switch and the role must agree: off goes with the disabled role, on with either of the
// others.
void BackOffice::validateLanCandidate(const SystemSettings& settings) {
    if (!settings.lanSyncEnabled) {
        if (settings.lanSyncRole != LanSyncRole::disabled) {
            throw StateError("Disabled LAN sync must use the disabled role.");
        }
        // With LAN sync off, the address and port are not looked at.
        return;
    }
    if (settings.lanSyncRole == LanSyncRole::disabled) {
        throw StateError("Choose Main register or Client register for LAN sync.");
    }
    // Both roles need an address; the role only changes how the message names it.
    validateNetworkAddress(settings.lanHost, settings.lanSyncRole == LanSyncRole::authority
                                                 ? "Advertised main register address"
                                                 : "Main register address");
    // The port is optional, so its presence is tested before it is read.
    if (!settings.lanPort || *settings.lanPort < 1 || *settings.lanPort > 65535) {
        throw StateError("LAN port must be between 1 and 65535.");
    }
}

// Compares position by position, so the same lines in another order count as a change. Differences
// that normalized() removes do not, which lets a linked shop save its discount while the tax lines
// are merely written differently.
bool BackOffice::sameTaxComponents(const std::vector<TaxComponent>& first, const std::vector<TaxComponent>& second) {
    if (first.size() != second.size()) return false;
    for (std::size_t i = 0; i < first.size(); ++i) {
        const TaxComponent a = first[i].normalized();
        const TaxComponent b = second[i].normalized();
        if (a.code != b.code || a.label != b.label || a.ratePercent != b.ratePercent || a.isActive != b.isActive) {
            return false;
        }
    }
    return true;
}

}  // namespace pos
