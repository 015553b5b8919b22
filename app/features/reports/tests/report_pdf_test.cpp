/*
 * Builds report PDFs and checks them as a reader would see them, by running pdftotext and pdfinfo
 * and searching their output. Each test makes sales, wraps them in a ReportDocumentInput, renders
 * the bytes and passes them to readPdf. The cases cover a report of several pages, the tender
 * labels, an empty period, and sales from an onboarded shop whose ids are very long. Both
 * command-line tools must be installed for the searches to find anything.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <QRegularExpression>
#include <qcoro/qcorotask.h>

#include "core_domain/services/receipt_numbers.h"
#include "features/reports/report_document_service.h"
#include "reports/sales_report_service.h"
#include "test_support/ledger_records.h"
#include "test_support/report_documents.h"
#include "test_support/sale_builders.h"
#include "test_support/temp_dir.h"
#include "tests/real_shop.h"

namespace pos {
namespace {

// Error output is merged into the result, so a missing tool shows up in the text that a failing
// check prints. If the pipe cannot be opened, the result is empty.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        while (const auto n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

struct Pdf {
    std::string text;
    std::string info;
};

Pdf readPdf(const QByteArray& bytes) {
    test::TempDir dir;
    const auto path = dir / "report.pdf";
    // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
    // the file before the tools open it.
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
    // The -layout option keeps a table row on one text line, which the metric checks below depend
    // on; the final dash sends the text to standard output.
    return {run("pdftotext -layout " + path.string() + " -"), run("pdfinfo " + path.string())};
}

TEST(ReportPdf, HeadingsFiguresAndFooterOnEveryPage) {
    Sale sale = test::cashSale("r1", {{"p1", 2, 5.0}}, DateTime::utc(2024, 3, 1, 10, 15));
    // One of the two units is returned, so the pair nets 10.00 - 5.00 = 5.00. The 120 bulk sales
    // at 1.00 bring the net to the 125.00 looked for below.
    Sale refund = test::refundReceipt(sale, "r1-back", {{"p1", 1}}, false, DateTime::utc(2024, 3, 1, 11));
    std::vector<Sale> many{sale, refund};
    // Enough receipts to push the sales table past the first page.
    for (int i = 0; i < 120; ++i) {
        many.push_back(test::cashSale("bulk-" + std::to_string(i), {{"p1", 1, 1.0}}, DateTime::utc(2024, 3, 1, 9)));
    }
    // Zero stock for p1 is what makes "Out of stock" appear in the stock list.
    ReportDocumentInput input = test::reportDocumentInput(many, {test::shopProduct("p1", 0)});
    input.staffNames = {{"op-1", "Esi Mensah"}};
    const auto pdf = readPdf(ReportDocumentService::buildPdf(input));

    EXPECT_NE(pdf.info.find("Title:           Adom Mart sales report"), std::string::npos) << pdf.info;
    EXPECT_NE(pdf.info.find("Page size:       595"), std::string::npos) << "A4\n" << pdf.info;
    for (const char* expected : {"NELBAR POS", "Page 1 of", "Adom Mart", "Main branch | Today", "All sales", "Summary",
                                 "Net sales", "Gross sales", "Refunds", "Discounts", "Tax", "Cost of goods", "Profit",
                                 "Transactions", "Items sold", "Average sale", "Payments", "Item performance", "Sales",
                                 "Stock", "Walk-in", "Refunded", "Out of stock", "GHS 125.00", "RCP-20240301-000001",
                                 "RCP-20240301-R1BACK", "Esi Mensah",
                                 "Generated 2024-03-01 12:30. Local report data from Nelbar POS."}) {
        EXPECT_NE(pdf.text.find(expected), std::string::npos) << expected;
    }
    // Skips the six characters of "Pages:"; std::stoi then passes over the padding before the
    // number.
    const auto pages = std::stoi(pdf.info.substr(pdf.info.find("Pages:") + 6));
    EXPECT_GT(pages, 1) << "the sales table continues on the next page";
    EXPECT_NE(pdf.text.find("Page " + std::to_string(pages) + " of " + std::to_string(pages)), std::string::npos);
    // Every receipt is a transaction, the refund receipt too: 122 of them, net 125.00 at 1.02 each.
    for (const auto& [metric, value] : {std::pair{"Transactions", "122"}, std::pair{"Average sale", "GHS 1.02"}}) {
        // Takes the text from the metric's first appearance to the end of its line, so the value
        // must close that same row and not merely occur somewhere in the document.
        const auto at = pdf.text.find(metric);
        ASSERT_NE(at, std::string::npos) << metric;
        const std::string row = pdf.text.substr(at, pdf.text.find('\n', at) - at);
        EXPECT_TRUE(row.ends_with(std::string(" ") + value)) << row;
    }
    EXPECT_EQ(pdf.text.find("op-1"), std::string::npos) << "staff by name, not by id";
}

// Each tender by the label the receipt and the CSV give it, not by its stored key.
TEST(ReportPdf, PaymentsNameEachTenderAsTheReceiptDoes) {
    const Sale sale = test::withEveryPaymentMethod(test::receiptWithLines("r1", {{"p1", 5, 2.0}}), 2.0);
    const auto pdf = readPdf(ReportDocumentService::buildPdf(test::reportDocumentInput({sale}, {})));
    for (PaymentMethod method : kAllPaymentMethods) {
        EXPECT_NE(pdf.text.find(std::string(label(method))), std::string::npos) << label(method) << "\n" << pdf.text;
    }
    EXPECT_EQ(pdf.text.find("MobileMoney"), std::string::npos);
}

TEST(ReportPdf, EmptyReportSaysSoForEachListAndStillListsStock) {
    const auto pdf = readPdf(ReportDocumentService::buildPdf(test::reportDocumentInput({}, {test::shopProduct("p1", 4)})));
    std::size_t count = 0;
    // Counts every appearance by searching again from one character past the last hit.
    for (auto at = pdf.text.find("No records for this period."); at != std::string::npos;
         at = pdf.text.find("No records for this period.", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 3u) << pdf.text;
    // Stock comes from the products, not from the period's sales, so it is listed even when
    // nothing was sold.
    EXPECT_NE(pdf.text.find("Product p1"), std::string::npos);
    EXPECT_NE(pdf.text.find("GHS 0.00"), std::string::npos);
}

// Sales of a shop made by onboarding: each is listed by its own receipt number, the cashier by name, and no id of
// hundreds of characters reaches the page.
TEST(ReportPdfInARealShop, ReceiptsAndStaffAreNamedNotIdentified) {
    test::RealShop shop;
    const Product product = shop.addProduct("Ofie Palm Oil 1L", 32.50, 10, "3003001");
    std::vector<Sale> sales;
    for (int i = 0; i < 2; ++i) {
        const std::optional<Sale> sale = shop.sellScannedForCash("3003001");
        ASSERT_TRUE(sale.has_value());
        sales.push_back(*sale);
    }
    // Confirms the premise: with short ids, the search for id prefixes at the end would prove
    // little.
    ASSERT_GT(sales[0].id.size(), 100u);
    ReportDocumentInput input = test::reportDocumentInput(sales, {product});
    input.staffNames = {{shop.owner().id, shop.owner().displayName}};
    const auto pdf = readPdf(ReportDocumentService::buildPdf(input));
    for (const Sale& sale : sales) EXPECT_NE(pdf.text.find(receiptNumberForSale(sale)), std::string::npos);
    // The staff column is narrow: a long name wraps where words may break (a space, after a hyphen), each part whole.
    const QStringList words =
        QString::fromStdString(shop.owner().displayName).split(QRegularExpression("[ -]"), Qt::SkipEmptyParts);
    // A name of one word would leave the wrapping untested, so at least two parts are required.
    ASSERT_GT(words.size(), 1);
    for (const QString& word : words) EXPECT_NE(pdf.text.find(word.toStdString()), std::string::npos) << pdf.text;
    for (const std::string& id : {sales[0].id, shop.owner().id, product.id}) {
        // Searching for the first 24 characters also catches an id that was cut short or wrapped
        // after that point, which a search for the whole id would miss.
        EXPECT_EQ(pdf.text.find(id.substr(0, 24)), std::string::npos) << id.substr(0, 24);
    }
}

}  // namespace
}  // namespace pos
