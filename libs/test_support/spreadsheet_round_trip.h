#pragma once

#include <string>
#include <vector>

// Opens CSV files in LibreOffice (headless) the way a shop owner would, to check what a spreadsheet makes of the
// cells the program writes: formulas are evaluated on import, so an unguarded "=..." comes back computed.
namespace pos::test {

using SheetCells = std::vector<std::vector<std::string>>;

// The soffice program on PATH, or empty when LibreOffice is not installed.
std::string libreOfficeProgram();

// Each text imported as UTF-8 comma-separated values and saved again as CSV (text cells quoted, numbers as
// stored), then split into cells. One LibreOffice start for all texts, with a profile of its own.
// Throws std::runtime_error when LibreOffice fails or produces no file.
std::vector<SheetCells> cellsAsSpreadsheetReadsThem(const std::vector<std::string>& csvTexts);

// Where the spreadsheet's cells differ from the file's ("row 3 cell 2: wrote [..], read [..]"); empty when they
// agree. A spreadsheet pads short rows to the widest one, so extra empty cells at a row's end are no difference.
std::vector<std::string> cellDifferences(const std::string& csvText, const SheetCells& read);

// The program's cell and the spreadsheet's agree: the same text, numbers of the same value ("10.00", "10"), or
// the same logical value ("true", "TRUE").
bool sameCellValue(const std::string& written, const std::string& read);

}  // namespace pos::test
