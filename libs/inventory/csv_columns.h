#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core_domain/csv/csv_tokenizer.h"
#include "core_domain/value_objects/date_time.h"

// Header lookup and cell readers shared by the stock list and supplier-order imports.
namespace pos {

// Header names matched without regard to ASCII letter case.
class CsvColumns {
public:
    enum class Repeat { firstWins, lastWins };

    // Header cells are trimmed; empty ones are ignored.
    CsvColumns(const csv::CsvRow& header, Repeat repeat);

    bool has(std::string_view name) const;
    // The column of the first name the header has, in the order given (a column name, then its aliases).
    std::optional<std::size_t> find(std::initializer_list<std::string_view> names) const;

private:
    std::unordered_map<std::string, std::size_t> _byName;
};

// Messages of one data line, "Line <n>" + tail, in the order the checks run. fail() keeps the line from being
// drafted; report() does not (a problem that only blocks the import as a whole, such as a repeated SKU).
class CsvLineErrors {
public:
    explicit CsvLineErrors(std::vector<std::string>& errors) : _errors(errors) {}

    void startLine(int line);
    void report(std::string_view tail);
    void fail(std::string_view tail);
    bool failed() const { return _failed; }

private:
    std::vector<std::string>& _errors;
    int _line = 0;
    bool _failed = false;
};

// The trimmed cell of the column; empty when there is no such column or the row is shorter.
std::string csvCell(const csv::CsvRow& row, std::optional<std::size_t> column);
// True when every cell is blank (a blank line reads as one empty cell).
bool isBlankCsvRow(const csv::CsvRow& row);

// Decimal text with optional sign, point and exponent, read the same whatever the process locale; nullopt for
// anything else and for values that are not finite ("1e999", "NaN").
std::optional<double> readCsvDecimal(std::string_view text);
// An amount cell read for a record: a decimal at least 0 (readCsvDecimal) that is whole pesewas within the range the
// records accept (money::tryMinorUnits). The value is the pesewas' own double, so it writes back as it was read.
struct CsvAmount {
    enum class Problem { none, notNonNegativeNumber, notWholePesewas };
    double value = 0;
    Problem problem = Problem::none;
};
CsvAmount readCsvAmount(std::string_view text);
// ": <column> must be whole pesewas (at most two decimals) within the supported range."
std::string csvWholePesewasTail(std::string_view column);
// Integer text with optional sign, in decimal or "0x" hexadecimal, within 64 bits; "24.0" is not whole.
std::optional<std::int64_t> readCsvWholeNumber(std::string_view text);
// YYYY-MM-DD naming a real calendar day ("2026-02-30" is refused); fields of that day, time zero.
std::optional<DateTime::Fields> readCsvDate(std::string_view text);

}  // namespace pos
