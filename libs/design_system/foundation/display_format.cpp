/*
 * Forwards the spreadsheet guard to the core's csv code.
 */
#include "design_system/foundation/display_format.h"

#include "core_domain/csv/csv_cells.h"

namespace pos {

std::string spreadsheetSafeCsvValue(std::string_view value) { return csv::spreadsheetSafeValue(value); }

}  // namespace pos
