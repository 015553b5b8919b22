/*
 * Turns the header row and cell text of imported CSV files into column positions and typed values.
 * A CsvColumns is built once from the header, and the position it finds goes to csvCell with each
 * data row, giving trimmed text for the readers. The readers judge the whole text and answer
 * nullopt, or a Problem for amounts, instead of a partial value. CsvLineErrors needs startLine
 * before the checks of each line, because it holds the line number and the failed flag between
 * calls.
 */
#include "inventory/csv_columns.h"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"

namespace pos {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t skipDigits(std::string_view s, std::size_t i) {
    while (i < s.size() && isDigit(s[i])) ++i;
    return i;
}

// [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?
bool isDecimalText(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t intEnd = skipDigits(s, i);
    // Digits on either side of the point are enough: "5." and ".5" pass, while "." and "1e" do
    // not.
    bool digits = intEnd > i;
    i = intEnd;
    if (i < s.size() && s[i] == '.') {
        const std::size_t fracEnd = skipDigits(s, i + 1);
        digits = digits || fracEnd > i + 1;
        i = fracEnd;
    }
    if (!digits) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t expEnd = skipDigits(s, i);
        if (expEnd == i) return false;
        i = expEnd;
    }
    return i == s.size();
}

// strtod follows the process locale, which a Qt program sets from the environment; files always use a point.
locale_t cLocale() {
    // Created on the first call and kept for the life of the process, so strtod_l never gets a
    // freed locale.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

CsvColumns::CsvColumns(const csv::CsvRow& header, Repeat repeat) {
    for (std::size_t i = 0; i < header.size(); ++i) {
        std::string key = text::asciiLower(text::trim(header[i]));
        if (key.empty()) continue;
        // For the header "sku,name,SKU" the key "sku" ends at 2 with lastWins, which overwrites,
        // and stays at 0 with firstWins, since try_emplace leaves an existing key alone.
        if (repeat == Repeat::lastWins) {
            _byName[std::move(key)] = i;
        } else {
            _byName.try_emplace(std::move(key), i);
        }
    }
}

bool CsvColumns::has(std::string_view name) const { return _byName.count(text::asciiLower(name)) > 0; }

std::optional<std::size_t> CsvColumns::find(std::initializer_list<std::string_view> names) const {
    for (std::string_view name : names) {
        if (auto it = _byName.find(text::asciiLower(name)); it != _byName.end()) return it->second;
    }
    return std::nullopt;
}

void CsvLineErrors::startLine(int line) {
    _line = line;
    _failed = false;
}

void CsvLineErrors::report(std::string_view tail) {
    _errors.push_back("Line " + std::to_string(_line) + std::string(tail));
}

void CsvLineErrors::fail(std::string_view tail) {
    report(tail);
    _failed = true;
}

std::string csvCell(const csv::CsvRow& row, std::optional<std::size_t> column) {
    if (!column || *column >= row.size()) return {};
    return text::trim(row[*column]);
}

bool isBlankCsvRow(const csv::CsvRow& row) {
    return std::all_of(row.begin(), row.end(), [](const std::string& cell) { return text::isBlank(cell); });
}

std::optional<double> readCsvDecimal(std::string_view text) {
    // This check has to come before strtod_l, which would also take "inf", "0x10" and leading
    // spaces, and would stop quietly at trailing text.
    if (!isDecimalText(text)) return std::nullopt;
    // A string_view need not end in a null character, which strtod_l relies on.
    const std::string copy(text);
    const double value = strtod_l(copy.c_str(), nullptr, cLocale());
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

CsvAmount readCsvAmount(std::string_view text) {
    const auto number = readCsvDecimal(text);
    if (!number || *number < 0) return {.problem = CsvAmount::Problem::notNonNegativeNumber};
    const auto minor = money::tryMinorUnits(*number);
    if (!minor) return {.problem = CsvAmount::Problem::notWholePesewas};
    return {.value = money::fromMinorUnits(*minor)};
}

std::string csvWholePesewasTail(std::string_view column) {
    return ": " + std::string(column) + " must be whole pesewas (at most two decimals) within the supported range.";
}

std::optional<std::int64_t> readCsvWholeNumber(std::string_view text) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
    int base = 10;
    // At least one character must follow the prefix: "0x1F" gives 31, while a bare "0x" stays in
    // base 10 and fails at the x.
    if (text.size() > i + 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    const std::string_view digits = text.substr(i);
    if (digits.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    // Parsing into an unsigned type makes from_chars refuse a second sign such as "--5"; the end
    // check refuses leftovers, so "24.0" fails at its point.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative side reaches one further than the positive. The magnitude 9223372036854775808
    // is returned as min() directly, because it does not fit the signed type before negation.
    if (negative) {
        if (magnitude > kMax + 1) return std::nullopt;
        return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > kMax) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

std::optional<DateTime::Fields> readCsvDate(std::string_view text) {
    // The fixed length keeps every index used below within the text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!isDigit(text[i])) return std::nullopt;
    }
    auto number = [&](std::size_t from, std::size_t count) {
        int value = 0;
        for (std::size_t k = from; k < from + count; ++k) value = value * 10 + (text[k] - '0');
        return value;
    };
    const DateTime::Fields day{.year = number(0, 4), .month = number(5, 2), .day = number(8, 2)};
    if (!DateTime::utcIfValid(day)) return std::nullopt;
    return day;
}

}  // namespace pos
