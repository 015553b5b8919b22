#pragma once

#include <vector>

#include "core_domain/entities/product.h"
#include "core_domain/entities/sale.h"
#include "reports/documents/report_document_input.h"

namespace pos::test {

// The documents' input for store "Adom Mart", "Main branch", period "Today", "All sales", generated on
// 1 March 2024 at 12:30 local time, with the report of the receipts over the products.
ReportDocumentInput reportDocumentInput(std::vector<Sale> sales, std::vector<Product> products);

}  // namespace pos::test
