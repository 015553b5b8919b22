#pragma once

#include <string>
#include <string_view>
#include <vector>

// Splits CSV text into rows of cells; every CSV import reads its file through this one reader.
namespace pos::csv {

using CsvRow = std::vector<std::string>;

// Rows in file order, cells untrimmed and unconverted. A quote toggles quoted mode wherever it stands in a cell
// (a doubled quote inside quoted mode is one quote); CR LF, a lone CR and a lone LF each end a row; a final line
// end adds no empty row, but a blank line inside the text is a row with one empty cell.
// Throws FormatException(unterminatedMessage) when the text ends inside a quoted field: each file format words
// that error its own way.
std::vector<CsvRow> tokenize(std::string_view text, std::string_view unterminatedMessage);

// Removes the first byte-order mark (U+FEFF) from the cell; spreadsheet programs put one before the first header.
void removeByteOrderMark(std::string& cell);

}  // namespace pos::csv
