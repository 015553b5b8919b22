#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <variant>

#include "core_domain/value_objects/date_time.h"

// How the product editor reads what was typed: each reader gives the value or the sentence shown under the field.
namespace pos::product_editor {

template <typename T>
using Reading = std::variant<T, QString>;

// A price: blank, not a finite decimal number, negative, or finer than a pesewa is refused with the label in front.
Reading<double> readMoney(const QString& text, const QString& label);
// A count: blank, not a 64-bit whole number (decimal digits with an optional sign, or 0x and hex digits) or
// negative is refused with the label in front.
Reading<std::int64_t> readWholeNumber(const QString& text, const QString& label);
// YYYY-MM-DD naming a real day, at local midnight; none otherwise (2024-02-30 and 2024-2-5 included).
std::optional<DateTime> parseDateOnly(const QString& text);
// Six hex digits of either case after an optional "#".
bool isValidHexColor(const QString& text);
// "e8f5e9" -> "#E8F5E9".
QString normalizeHexColor(const QString& text);

}  // namespace pos::product_editor
