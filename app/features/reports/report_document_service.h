#pragma once

#include <QByteArray>

#include "reports/documents/report_document_input.h"

class QPagedPaintDevice;

namespace pos {

// The report documents: an A4 PDF for reading and printing, and the XLSX workbook. Holds no state.
class ReportDocumentService {
public:
    // Title "<store> sales report"; the Windows Segoe UI pair when both files are there, else the default face.
    static QByteArray buildPdf(const ReportDocumentInput& input);
    // The same layout on any paged device (a printer's own page size and margins). Returns the page count.
    static int paint(const ReportDocumentInput& input, QPagedPaintDevice& device);
    static QByteArray buildXlsx(const ReportDocumentInput& input);
};

}  // namespace pos
