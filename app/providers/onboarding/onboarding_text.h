#pragma once

#include <optional>
#include <string>
#include <string_view>

// The text rules of a new shop's setup: the onboarding form's fields, the owner's sign-in name and the tax profile.
namespace pos::onboarding_text {

// The sample shop's name: a store profile named so (or blank) is not a real setup.
inline constexpr std::string_view kDefaultDemoShopName = "Accra Market Store";
// What a register without online sync says of its data.
inline constexpr std::string_view kLocalProtection =
    "Local protection is active. Backups stay on this device and online sync can be configured later.";

// Trimmed, lower-cased, every run outside a-z and 0-9 one "_", no "_" at either end; "operator" when empty.
std::string slugFor(std::string_view text);
// Trimmed: "<label> is required.", "<label> cannot exceed <max> characters." or "<label> contains unsupported
// control characters." (tab, line feed and carriage return pass), as a validation error.
void validate(const std::optional<std::string>& value, const std::string& label, std::size_t maxLength);
// "ghana_vat_2026" is "VAT/NHIL/GETFund"; any other code "Tax".
std::string taxDisplayName(std::string_view taxProfileCode);
// Back again: a display name naming NHIL or GETFund is "ghana_vat_2026", anything else "universal_flexible".
std::string taxProfileCode(const std::optional<std::string>& taxDisplayName);
// Not blank and not the sample shop's name (compared trimmed, letter case counts).
bool isConfiguredStoreName(std::string_view name);

}  // namespace pos::onboarding_text
