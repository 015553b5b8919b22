#pragma once

#include <string>

#include "reports/documents/report_document_input.h"

namespace pos {

// The report as an XLSX workbook: sheets Summary, Sales, Payments, Items, Customers, Shifts and Stock in that
// order, typed cells (amounts as plain numbers, times as date cells) and columns sized to their content.
// Returns the encoded bytes; throws std::runtime_error when the writer fails.
std::string buildReportWorkbook(const ReportDocumentInput& input);

}  // namespace pos
