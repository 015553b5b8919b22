#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/discount_rule.h"
#include "core_domain/entities/system_settings.h"
#include "core_domain/entities/tax_component.h"
#include "core_domain/value_objects/date_time.h"
#include "providers/back_office/settings_inputs.h"
#include "design_system/foundation/display_format.h"

// The settings page's own rules: what its controls show and what they hand to the controller. No widgets here.
namespace pos::setup {

// A trimmed text read as a finite number; nullopt when it does not read.
std::optional<double> readNumber(const QString& text);
// A trimmed text read as a whole number; nullopt when it does not read.
std::optional<int> readWholeNumber(const QString& text);

// The controller's status without its "<Action> failed:" and "Bad state:" lead-ins, trimmed.
QString controllerFailureMessage(const std::string& status);
// The profile editors' cleaning: the first "Store profile save failed: " and a leading "Bad state:" removed, trimmed.
QString storeProfileSaveError(const std::string& status);
// Not blank and not of the form name@host.domain (no blanks, one at sign).
bool isInvalidEmail(const QString& text);

// --- Payments ------------------------------------------------------------------------------------------------------
// The first three methods in payment order joined with " → ", then " +N more".
QString paymentOrderPreview(const SystemSettings& settings);
// The order with the method at `position` moved by `step`; nullopt when it cannot move (first up, last down).
std::optional<std::vector<PaymentMethod>> movedPaymentOrder(const SystemSettings& settings, int position, int step);

// --- Discounts and tax ---------------------------------------------------------------------------------------------
QString taxModeText(TaxMode mode);
QString priceModeOptionText(TaxPriceMode mode);
QString priceModeBadgeText(TaxPriceMode mode);
// "Staff • 10.0%" or "Staff • GHS 5.00".
QString discountChipText(const DiscountRule& rule);
// "VAT • 15%" or "NHIL • 2.5%".
QString taxChipText(const TaxComponent& line);
// The tax inside (inclusive) or on top of (exclusive) an amount, in cedis with two decimals.
double previewTaxAmount(const SystemSettings& settings, double amount);
// What a GHS 100.00 sale comes to with the default discount and the tax.
double exampleAmountDue(const SystemSettings& settings);
// "GHS 100.00 sale → GHS 103.50 due."
QString exampleTotalText(const SystemSettings& settings);

// What a change of the discount and tax row sends, or the message that refuses it.
struct DiscountTaxPlan {
    std::optional<DiscountTaxSettingsInput> input;
    QString error;
};
// The discount and tax row as typed, with the optional new receipt switch, tax mode and price mode. A cloud-linked
// register keeps the tax exactly as stored (the cloud owns it) and changes only the discount.
DiscountTaxPlan planDiscountTaxSave(const SystemSettings& stored, const QString& discountDraft, const QString& taxDraft,
                                    std::optional<bool> showTaxOnReceipts, std::optional<TaxMode> taxMode,
                                    std::optional<TaxPriceMode> taxPriceMode, bool cloudLinked);

// The custom tax line entry: the lines to save, or the message that refuses it (staleEdit when the line being
// edited changed meanwhile).
struct TaxLinePlan {
    std::vector<TaxComponent> lines;
    QString error;
    bool staleEdit = false;
};
struct TaxLineEntry {
    QString code;
    QString name;
    QString rate;
};
TaxLinePlan planTaxLine(const SystemSettings& stored, const TaxLineEntry& entry,
                        const std::optional<std::string>& editingCode, const std::optional<TaxComponent>& editingLine);
// The stored custom lines without the line's code.
std::vector<TaxComponent> linesWithout(const SystemSettings& stored, const TaxComponent& line);
double sumOfRates(const std::vector<TaxComponent>& lines);

// A new saved discount from the entry row, or the message that refuses it.
struct DiscountRulePlan {
    std::optional<DiscountRule> rule;
    QString error;
};
DiscountRulePlan planDiscountRule(const QString& name, const QString& value, DiscountType type,
                                  std::int64_t nowMicros);

// --- Devices and display -------------------------------------------------------------------------------------------
// "Save copy", "<platform> printer" ("Linux printer" on a Linux build), "Network printer"; the key itself for anything
// else.
QString printerModeText(const std::string& mode);
QString connectionTypeText(const std::string& type);
// The printer form's check before the controller is called: the message, or empty when it may go.
QString printerFormError(const std::string& mode, const QString& address, const QString& port);
// "English", "Twi", "Ewe" (English for anything else).
QString languageName(const std::string& code);
// The theme code split at "_" with each part's first letter in upper case: "Bright Green".
QString themeBadgeText(const std::string& code);

// --- Network -------------------------------------------------------------------------------------------------------
// "2026-03-05 09:07:01.250" in local time, three more digits when the microseconds are not zero.
QString localTimeText(const DateTime& time);
// A TCP port: 1 to 65535.
bool isPortNumber(std::optional<int> port);
// The check before the LAN settings are saved: the message, or empty when the save may go.
QString lanSaveError(bool enabled, LanSyncRole role, const QString& host, std::optional<int> port);

// --- Setup files ---------------------------------------------------------------------------------------------------
// The local login of a register joined from a setup file: the first refusal of the trimmed name, PIN and
// confirmation, or empty when they may go.
QString linkedOperatorError(const QString& name, const QString& pin, const QString& confirmation);

}  // namespace pos::setup
