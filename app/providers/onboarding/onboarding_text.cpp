/*
 * Holds the small stateless text rules that turn onboarding fields into stored values and tell a
 * real shop name from the sample one.
 */
#include "providers/onboarding/onboarding_text.h"

#include "core_domain/text.h"
#include "providers/back_office/back_office.h"

namespace pos::onboarding_text {

std::string slugFor(std::string_view value) {
    // " Ama K. Mensah " gives "ama_k_mensah"; a name without ASCII letters or digits leaves
    // nothing and falls back to "operator".
    std::string slug = text::asciiSlug(text::trim(value), '_');
    return slug.empty() ? "operator" : slug;
}

void validate(const std::optional<std::string>& value, const std::string& label, std::size_t maxLength) {
    BackOffice::validateSettingsText(value, label, maxLength, false);
}

std::string taxDisplayName(std::string_view taxProfileCode) {
    return taxProfileCode == "ghana_vat_2026" ? "VAT/NHIL/GETFund" : "Tax";
}

std::string taxProfileCode(const std::optional<std::string>& taxDisplayName) {
    // "VAT/NHIL/GETFund" folds to "vat/nhil/getfund" and so finds its way back to
    // "ghana_vat_2026"; null and blank match neither marker.
    const std::string folded = text::asciiLower(text::trim(taxDisplayName.value_or("")));
    const bool ghana = folded.find("nhil") != std::string::npos || folded.find("getfund") != std::string::npos;
    return ghana ? "ghana_vat_2026" : "universal_flexible";
}

bool isConfiguredStoreName(std::string_view name) {
    const std::string trimmed = text::trim(name);
    return !trimmed.empty() && trimmed != kDefaultDemoShopName;
}

}  // namespace pos::onboarding_text
