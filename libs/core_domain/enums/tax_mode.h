#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pos {

// off: no tax; generic: one tax at the default rate; ghana: the Ghana set; custom: the stored components.
enum class TaxMode { off, generic, ghana, custom };

std::string_view name(TaxMode value);
// "TaxMode.ghana"
std::string toString(TaxMode value);
// Trimmed, lower-cased: generic, ghana, custom (also "...tax" and "..._tax"); anything else is off.
TaxMode taxModeFromName(const std::optional<std::string>& text);

}  // namespace pos
