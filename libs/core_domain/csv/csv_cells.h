#pragma once

#include <span>
#include <string>
#include <string_view>

// Cell writing shared by every CSV file the program writes. Each file format chooses its quoting style;
// the formula guard is one rule for all of them.
namespace pos::csv {

// Every cell in double quotes, inner quotes doubled (report, receipts-history and customer files).
std::string quoteAlways(std::string_view value);

// Quoted only when the value holds a comma, a double quote, CR or LF (stock, supplier-order and statement files).
std::string quoteWhenNeeded(std::string_view value);

// A value that a spreadsheet would run as a formula gets a leading apostrophe: the first non-blank character
// is "=", "+", "-" or "@". So does a value whose first non-blank character is itself an apostrophe ("'=x"), so
// that the import can tell the guard from the value's own apostrophe. Blank values and negative numbers ("-42.5")
// stay as they are. withoutSpreadsheetGuard(spreadsheetSafeValue(v)) == v for every text.
std::string spreadsheetSafeValue(std::string_view value);

// Undoes spreadsheetSafeValue on import: a leading apostrophe before "=", "+", "-", "@" or another apostrophe
// (blanks between allowed) is removed; one before ordinary text ("'plain") stays.
std::string withoutSpreadsheetGuard(std::string_view value);

enum class Quoting { whenNeeded, always };
enum class FormulaGuard { off, on };

// The cells joined by commas, each guarded (when asked) and then quoted in the given style; no line end.
std::string joinRow(std::span<const std::string> cells, Quoting quoting, FormulaGuard guard);

}  // namespace pos::csv
