/*
 * Holds the rules behind the settings forms as free functions that keep no state and save nothing.
 * Typed text goes through the number readers first, then through a check or a plan. A check
 * returns an error text, empty when the input is acceptable; a plan returns either an error or the
 * complete value to store, built from the stored settings and the drafts. The remaining functions
 * turn settings into the short texts shown on badges, chips and previews.
 */
#include "features/setup/settings/setup_rules.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "core_domain/value_objects/money.h"
#include "platform/host_platform.h"

namespace pos::setup {

namespace {

// Codes differing only in case count as the same, so "vat" clashes with "VAT".
bool sameCode(const std::string& a, const std::string& b) {
    return qs(a).compare(qs(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

// Blank or partly numeric text gives nullopt. Qt reads "inf" and "nan" as valid numbers, hence the
// finite test; without it a NaN would slip through range checks written as "below 0 or above 100".
// The decimal sign is a point whatever the locale, so "12,5" is refused.
std::optional<double> readNumber(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Fractions, blanks and values beyond the range of int give nullopt: "80" reads as 80, "80.5" does
// not read at all.
std::optional<int> readWholeNumber(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return value;
}

// Strips the technical lead-in from a status: "Import failed: Bad state: No access" becomes "No
// access". The order matters, since the second pattern matches only at the start, which is where
// "Bad state:" stands once the first part is gone. The first pattern cannot reach past the first
// colon, so a later "failed:" in the message survives.
QString controllerFailureMessage(const std::string& status) {
    QString text = qs(status);
    static const QRegularExpression failed(QStringLiteral("^[^:]* failed:\\s*"));
    static const QRegularExpression badState(QStringLiteral("^Bad state:\\s*"));
    text.remove(failed);
    text.remove(badState);
    return text.trimmed();
}

// Unlike controllerFailureMessage, this removes one fixed sentence wherever it first occurs, and
// leaves the lead-in of other failures in place.
QString storeProfileSaveError(const std::string& status) {
    QString text = qs(status);
    const QString lead = QStringLiteral("Store profile save failed: ");
    if (const qsizetype at = text.indexOf(lead); at >= 0) text.remove(at, lead.size());
    static const QRegularExpression badState(QStringLiteral("^Bad state:\\s*"));
    text.remove(badState);
    return text.trimmed();
}

bool isInvalidEmail(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return false;
    // No address the program keeps is longer; the bound also keeps the pattern's backtracking short.
    if (trimmed.size() > 254) return true;
    static const QRegularExpression form(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return !form.match(trimmed).hasMatch();
}

// Names the first three methods and counts the rest: with five methods, three labels are followed
// by "+2 more".
QString paymentOrderPreview(const SystemSettings& settings) {
    const std::vector<PaymentMethod> order = settings.orderedPaymentMethods();
    QStringList labels;
    for (std::size_t i = 0; i < order.size() && i < 3; ++i) labels << qs(settings.labelForPaymentMethod(order[i]));
    QString preview = labels.join(QStringLiteral(" → "));
    if (order.size() > 3) preview += QStringLiteral(" +%1 more").arg(order.size() - 3);
    return preview.isEmpty() ? QStringLiteral("No payment order set.") : preview;
}

std::optional<std::vector<PaymentMethod>> movedPaymentOrder(const SystemSettings& settings, int position, int step) {
    std::vector<PaymentMethod> order = settings.orderedPaymentMethods();
    const int last = static_cast<int>(order.size()) - 1;
    const int target = std::clamp(position + step, 0, last);
    // Moving the first method up or the last one down is clamped back to its own place. That gives
    // nullopt, which tells the caller there is no change to save.
    if (position < 0 || position > last || target == position) return std::nullopt;
    const PaymentMethod method = order[static_cast<std::size_t>(position)];
    // The target is the index in the finished list, so it needs no correction after the erase.
    // Moving B in A, B, C, D by +1 leaves A, C, D and inserts at 2, giving A, C, B, D.
    order.erase(order.begin() + position);
    order.insert(order.begin() + target, method);
    return order;
}

QString taxModeText(TaxMode mode) {
    switch (mode) {
        case TaxMode::generic:
            return QStringLiteral("Generic tax");
        case TaxMode::ghana:
            return QStringLiteral("Ghana VAT/NHIL/GETFund profile");
        case TaxMode::custom:
            return QStringLiteral("Custom tax components");
        // Leaves the switch for the shared return, which also covers a value outside the enum.
        case TaxMode::off:
            break;
    }
    return QStringLiteral("Off");
}

QString priceModeOptionText(TaxPriceMode mode) {
    return mode == TaxPriceMode::inclusive ? QStringLiteral("Prices already include tax")
                                           : QStringLiteral("Tax added at checkout");
}

QString priceModeBadgeText(TaxPriceMode mode) {
    return mode == TaxPriceMode::inclusive ? QStringLiteral("Tax included in prices")
                                           : QStringLiteral("Tax added at checkout");
}

// Percentages keep one decimal even when whole, so 10 shows as "10.0%"; other discounts show as a
// cedi amount.
QString discountChipText(const DiscountRule& rule) {
    const QString value = rule.type == DiscountType::percentage
                              ? QString::number(rule.value, 'f', 1) + QStringLiteral("%")
                              : qs(money::formatGhs(rule.value));
    return qs(rule.name) + QStringLiteral(" • ") + value;
}

// Whole rates drop the decimal, so 15 shows as "15%" and 2.5 as "2.5%". Finer rates are rounded to
// one decimal.
QString taxChipText(const TaxComponent& line) {
    const double rate = line.ratePercent;
    const QString text = rate == std::floor(rate) ? QString::number(rate, 'f', 0) : QString::number(rate, 'f', 1);
    return qs(line.label) + QStringLiteral(" • ") + text + QStringLiteral("%");
}

double previewTaxAmount(const SystemSettings& settings, double amount) {
    const double rate = settings.effectiveTaxRate();
    // The negated comparisons also catch NaN, which a plain "<= 0" would let through.
    if (!(amount > 0) || settings.taxMode == TaxMode::off || !(rate > 0)) return 0;
    // Inclusive prices already contain the tax, so it is taken out of the amount: 120 at 20% holds
    // 120 * 20 / 120 = 20. Otherwise it is added on top: 100 at 20% gives 20. The extra factor of
    // 100 lets the rounding below work on hundredths.
    const double scaled = settings.taxPriceMode == TaxPriceMode::inclusive ? amount * (rate / (rate + 100)) * 100
                                                                           : amount * (rate / 100) * 100;
    return std::round(scaled) / 100;
}

// Works on a sale of 100 with the discount taken off before tax. A 10% discount and 20% added tax
// give 90 + 18 = 108; with inclusive prices the amount due stays 90.
double exampleAmountDue(const SystemSettings& settings) {
    const double net = std::max(0.0, 100 - (settings.defaultDiscountRate / 100 * 100));
    const double tax = previewTaxAmount(settings, net);
    return settings.taxPriceMode == TaxPriceMode::inclusive ? net : net + tax;
}

QString exampleTotalText(const SystemSettings& settings) {
    return QStringLiteral("GHS 100.00 sale → GHS %1 due.").arg(qs(money::formatAmount(exampleAmountDue(settings))));
}

// Adds up the lines as given, whether or not they are active.
double sumOfRates(const std::vector<TaxComponent>& lines) {
    double sum = 0;
    for (const TaxComponent& line : lines) sum += line.ratePercent;
    return sum;
}

// An empty optional means the choice was not touched, and the stored value is used in its place.
// The result carries every field of the save, not only the changed ones.
DiscountTaxPlan planDiscountTaxSave(const SystemSettings& stored, const QString& discountDraft, const QString& taxDraft,
                                    std::optional<bool> showTaxOnReceipts, std::optional<TaxMode> taxMode,
                                    std::optional<TaxPriceMode> taxPriceMode, bool cloudLinked) {
    const std::optional<double> discount = readNumber(discountDraft);
    if (!discount || *discount < 0 || *discount > 100) {
        return {.input = std::nullopt, .error = QStringLiteral("Default discount must be between 0 and 100%.")};
    }
    // On a cloud-linked shop only the discount is taken from the form. The tax fields are passed
    // back as stored, and the tax draft is not even read, so bad text in it cannot block the save.
    if (cloudLinked) {
        return {.input = DiscountTaxSettingsInput{.discountRate = *discount,
                                                  .showTaxOnReceipts = stored.showTaxOnReceipts,
                                                  .taxComponents = stored.taxComponents,
                                                  .taxMode = stored.taxMode,
                                                  .taxPriceMode = stored.taxPriceMode,
                                                  .taxRate = stored.defaultTaxRate},
                .error = {}};
    }
    const TaxMode mode = taxMode.value_or(stored.taxMode);
    std::vector<TaxComponent> lines;
    if (mode == TaxMode::ghana) lines = SystemSettings::ghanaTaxComponents();
    // Stored lines are carried over only when they were already custom ones. Switching to custom
    // from another mode starts with no lines and so with a rate of 0. Generic and off save an
    // empty list.
    if (mode == TaxMode::custom && stored.taxMode == TaxMode::custom) lines = stored.taxComponents;
    double rate = 0;
    if (mode == TaxMode::generic) {
        // The typed rate counts in generic mode alone; in the other modes leftover text in that
        // field is ignored.
        const std::optional<double> typed = readNumber(taxDraft);
        if (!typed || *typed < 0 || *typed > 100) {
            return {.input = std::nullopt, .error = QStringLiteral("Tax rate must be between 0 and 100%.")};
        }
        rate = *typed;
    } else if (mode == TaxMode::ghana) {
        // The Ghana rate is fixed here and not summed from its lines, as the custom rate is.
        rate = 20;
    } else if (mode == TaxMode::custom) {
        rate = sumOfRates(lines);
    }
    return {.input = DiscountTaxSettingsInput{.discountRate = *discount,
                                              .showTaxOnReceipts = showTaxOnReceipts.value_or(stored.showTaxOnReceipts),
                                              .taxComponents = std::move(lines),
                                              .taxMode = mode,
                                              .taxPriceMode = taxPriceMode.value_or(stored.taxPriceMode),
                                              .taxRate = rate},
            .error = {}};
}

// Without an editing code the entry is added; with one it replaces that line. On success the plan
// holds the whole new list, and the stored settings are left untouched.
TaxLinePlan planTaxLine(const SystemSettings& stored, const TaxLineEntry& entry,
                        const std::optional<std::string>& editingCode, const std::optional<TaxComponent>& editingLine) {
    const QString code = entry.code.trimmed().toUpper();
    const QString name = entry.name.trimmed();
    if (name.isEmpty()) return {.lines = {}, .error = QStringLiteral("Enter a name for the custom tax line.")};
    const std::optional<double> rate = readNumber(entry.rate);
    if (!rate || !(*rate > 0) || *rate > 100) {
        return {.lines = {}, .error = QStringLiteral("Custom tax rate must be greater than 0 and at most 100%.")};
    }
    const TaxComponent line =
        TaxComponent{.code = code.toStdString(), .label = name.toStdString(), .ratePercent = *rate, .isActive = true}
            .normalized();
    // Lines stored under another tax mode are not custom lines, so the first custom line starts a
    // fresh list.
    const std::vector<TaxComponent> base =
        stored.taxMode == TaxMode::custom ? stored.taxComponents : std::vector<TaxComponent>{};
    if (editingCode) {
        // The stored line must still equal the one the editor was opened with. If it has been
        // removed, or its label, rate or active flag differs, the edit is refused and flagged as
        // stale, so that it does not overwrite the newer change.
        const auto current = std::find_if(base.begin(), base.end(),
                                          [&](const TaxComponent& c) { return sameCode(c.code, *editingCode); });
        if (current == base.end() || !editingLine || current->label != editingLine->label ||
            current->ratePercent != editingLine->ratePercent || current->isActive != editingLine->isActive) {
            return {.lines = {},
                    .error = QStringLiteral(
                        "This tax line changed while it was being edited. Reopen the latest line and try again."),
                    .staleEdit = true};
        }
    }
    // The line being edited is left out of the comparison, so it may keep its own code but not
    // take over another line's.
    for (const TaxComponent& existing : base) {
        if (sameCode(existing.code, line.code) && !(editingCode && sameCode(existing.code, *editingCode))) {
            return {.lines = {}, .error = QStringLiteral("Another custom tax line already uses this code.")};
        }
    }
    std::vector<TaxComponent> lines;
    for (const TaxComponent& existing : base) {
        if (!(editingCode && sameCode(existing.code, *editingCode))) lines.push_back(existing);
    }
    // An edited line moves to the end: editing A in A, B, C gives B, C, A.
    lines.push_back(line);
    // The small allowance keeps rates that add up to exactly 100 from being refused over
    // floating-point error.
    if (sumOfRates(lines) > 100 + 1e-9) {
        return {.lines = {}, .error = QStringLiteral("Combined custom tax cannot exceed 100%.")};
    }
    return {.lines = std::move(lines), .error = {}};
}

// Matches by code alone, so a line whose label or rate has changed since is still removed. An
// unknown code returns the list unchanged.
std::vector<TaxComponent> linesWithout(const SystemSettings& stored, const TaxComponent& line) {
    std::vector<TaxComponent> lines;
    for (const TaxComponent& existing : stored.taxComponents) {
        if (!sameCode(existing.code, line.code)) lines.push_back(existing);
    }
    return lines;
}

// The id comes from the given time, so 1700 yields "discount_1700", and two rules planned with the
// same time would share an id. Only percentages have an upper limit.
DiscountRulePlan planDiscountRule(const QString& name, const QString& value, DiscountType type,
                                  std::int64_t nowMicros) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return {.rule = std::nullopt, .error = QStringLiteral("Enter a name for the saved discount.")};
    const std::optional<double> amount = readNumber(value);
    if (!amount || !(*amount > 0)) {
        return {.rule = std::nullopt, .error = QStringLiteral("Discount value must be greater than zero.")};
    }
    if (type == DiscountType::percentage && *amount > 100) {
        return {.rule = std::nullopt, .error = QStringLiteral("Percentage discounts cannot exceed 100%.")};
    }
    return {.rule = DiscountRule{.id = "discount_" + std::to_string(nowMicros),
                                 .name = trimmed.toStdString(),
                                 .type = type,
                                 .value = *amount,
                                 .isActive = true}
                        .normalized(),
            .error = {}};
}

// An unknown mode is shown as its raw code, not hidden; connectionTypeText does the same.
QString printerModeText(const std::string& mode) {
    if (mode == "archive") return QStringLiteral("Save copy");
    if (mode == "system") {
        return QString::fromUtf8(platform::hostPlatformName().data(), static_cast<qsizetype>(platform::hostPlatformName().size())) +
               QStringLiteral(" printer");
    }
    if (mode == "escpos_network") return QStringLiteral("Network printer");
    return qs(mode);
}

QString connectionTypeText(const std::string& type) {
    if (type == "usb") return QStringLiteral("USB");
    if (type == "bluetooth") return QStringLiteral("Bluetooth");
    if (type == "ethernet") return QStringLiteral("Ethernet");
    return qs(type);
}

// Address and port matter only for a network printer. The address just has to be filled in, and an
// unreadable port fails like one out of range.
QString printerFormError(const std::string& mode, const QString& address, const QString& port) {
    if (mode != "escpos_network") return {};
    if (address.trimmed().isEmpty()) return QStringLiteral("Enter the network printer address before saving.");
    if (!isPortNumber(readWholeNumber(port))) {
        return QStringLiteral("Network printer port must be between 1 and 65535.");
    }
    return {};
}

// Any code other than these two, an empty one included, reads as English.
QString languageName(const std::string& code) {
    if (code == "tw") return QStringLiteral("Twi");
    if (code == "ee") return QStringLiteral("Ewe");
    return QStringLiteral("English");
}

QString themeBadgeText(const std::string& code) {
    QStringList parts = qs(code).split(QLatin1Char('_'));
    for (QString& part : parts) {
        // Doubled or trailing underscores give empty parts, which have no first letter to change.
        // "dark_blue" becomes "Dark Blue".
        if (!part.isEmpty()) part[0] = part[0].toUpper();
    }
    return parts.join(QLatin1Char(' '));
}

QString localTimeText(const DateTime& time) {
    return QString::fromStdString(time.toLocal().toIso8601()).replace(QLatin1Char('T'), QLatin1Char(' '));
}

// A missing number counts as invalid, so the result of readWholeNumber can be passed straight in.
bool isPortNumber(std::optional<int> port) { return port && *port >= 1 && *port <= 65535; }

// With sync switched off the other fields are not checked, so unfinished entries do not block
// turning it off. Otherwise the first problem is reported, and the address is required in either
// role.
QString lanSaveError(bool enabled, LanSyncRole role, const QString& host, std::optional<int> port) {
    if (!enabled) return {};
    if (role == LanSyncRole::disabled) return QStringLiteral("Choose Main register or Client register.");
    if (host.trimmed().isEmpty()) return QStringLiteral("Enter the Main register address before saving LAN/Wi-Fi sync.");
    if (!isPortNumber(port)) return QStringLiteral("LAN port must be between 1 and 65535.");
    return {};
}

// The PIN is checked as text, so leading zeros count: "0042" is valid and "42" is not. Spaces
// around either entry are ignored in the comparison too.
QString linkedOperatorError(const QString& name, const QString& pin, const QString& confirmation) {
    static const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}$"));
    if (name.trimmed().isEmpty()) return QStringLiteral("Operator name is required.");
    if (!fourDigits.match(pin.trimmed()).hasMatch()) return QStringLiteral("PIN must be exactly 4 digits.");
    if (pin.trimmed() != confirmation.trimmed()) return QStringLiteral("PIN and confirmation do not match.");
    return {};
}

}  // namespace pos::setup
