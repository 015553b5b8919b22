/*
 * Makes the input of a report document for tests: SalesReportService computes the summary from the
 * given sales and products, while the labels and the generation time are fixed, so the result
 * depends on the arguments.
 */
#include "test_support/report_documents.h"

#include "reports/sales_report_service.h"

namespace pos::test {

ReportDocumentInput reportDocumentInput(std::vector<Sale> sales, std::vector<Product> products) {
    // The products are copied here because the document needs them too and takes the originals by
    // move below.
    SalesReportInput source{.sales = std::move(sales), .products = products};
    auto summary = SalesReportService::buildSalesReport(std::move(source));
    return ReportDocumentInput{.storeName = "Adom Mart",
                               .branchLabel = "Main branch",
                               .periodLabel = "Today",
                               .filterSummary = "All sales",
                               .summary = std::move(summary),
                               .products = std::move(products),
                               .generatedAt = DateTime::local(2024, 3, 1, 12, 30)};
}

}  // namespace pos::test
