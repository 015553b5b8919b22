/*
 * Converts the tax mode to its name and back, accepting a "tax" suffix on input that name() never
 * writes.
 */
#include "core_domain/enums/tax_mode.h"

#include "core_domain/text.h"

namespace pos {

std::string_view name(TaxMode value) {
    switch (value) {
        case TaxMode::off: return "off";
        case TaxMode::generic: return "generic";
        case TaxMode::ghana: return "ghana";
        case TaxMode::custom: return "custom";
    }
    return "off";
}

std::string toString(TaxMode value) { return "TaxMode." + std::string(name(value)); }

TaxMode taxModeFromName(const std::optional<std::string>& text) {
    const std::string word = text::asciiLower(text::trim(text.value_or("")));
    // off is left out because it is the fallback: "Ghana_Tax" matches ghana with "_tax" added,
    // while "ghana tax" with a blank gives off.
    for (TaxMode mode : {TaxMode::generic, TaxMode::ghana, TaxMode::custom}) {
        const std::string base(name(mode));
        if (word == base || word == base + "tax" || word == base + "_tax") return mode;
    }
    return TaxMode::off;
}

}  // namespace pos
