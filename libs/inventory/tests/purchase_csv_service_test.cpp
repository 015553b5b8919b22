/*
 * Feeds supplier-order CSV text to PurchaseCsvService::parse and compares the drafted rows and the
 * error list. Most tests describe a line only by the cells that differ from a valid one;
 * purchaseLine fills in the rest and parseLines adds the header. Problems show up at three levels:
 * an open quote is thrown, a bad header gives errors and no rows, and a bad line gives messages
 * with its line number. Lines that share an order reference are then compared with each other, and
 * purchaseCount tells how many orders the rows form.
 */
#include "inventory/purchase_csv_service.h"

#include <gtest/gtest.h>

#include <map>

#include "core_domain/errors.h"

namespace pos {
namespace {

// The exact first line of the template, newline included. kPurchaseColumns repeats the names in
// this order, and the two must stay in step because purchaseLine places cells by position.
constexpr const char* kPurchaseHeader =
    "purchaseReference,supplierName,purchaseDate,supplierInvoiceNumber,paymentTermsDays,sku,barcode,productName,"
    "categoryName,unitName,quantity,unitCost,sellingPrice,expiryDate,notes\n";
const char* const kPurchaseColumns[] = {"purchaseReference", "supplierName", "purchaseDate", "supplierInvoiceNumber",
                                        "paymentTermsDays",  "sku",          "barcode",      "productName",
                                        "categoryName",      "unitName",     "quantity",     "unitCost",
                                        "sellingPrice",      "expiryDate",   "notes"};

using PurchaseCells = std::map<std::string, std::string>;

// Builds one data line from a valid order line with the given cells replaced. Values go in raw,
// without quoting, so a comma inside one would shift the cells after it.
std::string purchaseLine(const PurchaseCells& cells) {
    PurchaseCells row = {{"purchaseReference", "INV-1"}, {"supplierName", "Acme"},
                         {"purchaseDate", "2026-05-26"}, {"supplierInvoiceNumber", "B-77"},
                         {"productName", "Rice"},        {"quantity", "10"},
                         {"unitCost", "70.00"}};
    // Given cells win over the defaults, so an empty string blanks a default cell.
    for (const auto& [k, v] : cells) row[k] = v;
    std::string out;
    // row[column] yields an empty cell for a column nobody set. The comma depends on out being
    // non-empty, so the first column needs at least one character; the blank-reference case in
    // LineRules passes a space and so keeps the cells aligned.
    for (const char* column : kPurchaseColumns) out += (out.empty() ? "" : ",") + row[column];
    return out + "\n";
}

PurchaseCsvImportResult parseLines(const std::vector<PurchaseCells>& lines) {
    std::string text = kPurchaseHeader;
    for (const PurchaseCells& cells : lines) text += purchaseLine(cells);
    return PurchaseCsvService::parse(text);
}

// Pins the template byte for byte and then imports it, so a change to the sample that the parser
// would refuse is caught here too.
TEST(PurchaseCsv, TemplateIsExactAndImportsAsOneOrder) {
    const std::string csv = PurchaseCsvService::templateCsv();
    EXPECT_EQ(csv, std::string(kPurchaseHeader) +
                       "INV-1001,Main Supplier,2026-05-26,SUP-INV-4451,30,RICE-5KG,6034000000012,Imported Rice 5kg,"
                       "Groceries,Bag,10,70.00,85.00,2026-12-31,May supplier delivery\n");
    const PurchaseCsvImportResult result = PurchaseCsvService::parse(csv);
    ASSERT_TRUE(result.errors.empty());
    // Must stop the test on failure, as rows[0] is read next.
    ASSERT_EQ(result.rows.size(), 1u);
    const PurchaseCsvRowDraft& d = result.rows[0];
    // Compares the whole draft, so a column read into the wrong field is noticed. Purchase dates
    // are UTC, whereas the stock CSV tests expect local ones.
    EXPECT_EQ(d, (PurchaseCsvRowDraft{.lineNumber = 2,
                                      .purchaseReference = "INV-1001",
                                      .supplierName = "Main Supplier",
                                      .purchaseDate = DateTime::utc(2026, 5, 26),
                                      .supplierInvoiceNumber = "SUP-INV-4451",
                                      .paymentTermsDays = 30,
                                      .sku = "RICE-5KG",
                                      .barcode = "6034000000012",
                                      .productName = "Imported Rice 5kg",
                                      .categoryName = "Groceries",
                                      .unitName = "Bag",
                                      .quantity = 10,
                                      .unitCost = 70,
                                      .sellingPrice = 85,
                                      .expiryDate = DateTime::utc(2026, 12, 31),
                                      .notes = "May supplier delivery"}));
    EXPECT_EQ(result.purchaseCount(), 1);
}

// Header names are compared without regard to case, so NOTES repeats notes and is reported in its
// own spelling. Duplicates come before missing columns, and all of them are gathered in one pass.
// The two unnamed columns after sku,sku are not reported as duplicates. A header without data
// lines is no error and simply gives no rows.
TEST(PurchaseCsv, HeaderProblemsStopBeforeTheRows) {
    struct Case {
        std::string text;
        std::vector<std::string> errors;
    } cases[] = {
        {"", {"Supplier list is empty."}},
        {"reference,supplierName,purchaseDate,quantity,unitCost\nX,A,2026-01-01,1,1\n",
         {"Missing required supplier-list column: purchaseReference"}},
        {"purchaseReference,supplierName,purchaseDate,quantity,unitCost,sku,sku,,\nX,A,2026-01-01,1,1,,\n",
         {"Duplicate supplier-list column: sku"}},
        {"notes,NOTES,supplierName\n",
         {"Duplicate supplier-list column: NOTES", "Missing required supplier-list column: purchaseReference",
          "Missing required supplier-list column: purchaseDate", "Missing required supplier-list column: quantity",
          "Missing required supplier-list column: unitCost"}},
        {kPurchaseHeader, {}},
    };
    for (const auto& c : cases) {
        const auto result = PurchaseCsvService::parse(c.text);
        EXPECT_EQ(result.errors, c.errors) << c.text;
        EXPECT_TRUE(result.rows.empty()) << c.text;
    }
}

// The byte order mark sits directly before the first name; unless it is skipped, purchaseReference
// would be reported missing. The other columns test alternative names, such as billNumber for
// supplierInvoiceNumber and netDays for paymentTermsDays.
TEST(PurchaseCsv, ByteOrderMarkAndAliases) {
    const auto result = PurchaseCsvService::parse(
        "\xEF\xBB\xBFpurchaseReference,supplierName,purchaseDate,quantity,unitCost,name,unit,category,billNumber,"
        "netDays\n"
        "X,A,2026-01-01,1,1,Soap,Box,Home,B9,14\n");
    ASSERT_EQ(result.errors, std::vector<std::string>{});
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.rows[0].productName, "Soap");
    EXPECT_EQ(result.rows[0].unitName, "Box");
    EXPECT_EQ(result.rows[0].categoryName, "Home");
    EXPECT_EQ(result.rows[0].supplierInvoiceNumber, "B9");
    EXPECT_EQ(result.rows[0].paymentTermsDays, 14);
}

// An open quote leaves no reliable line structure, so parse throws instead of returning an error
// list. The stock CSV parser returns the same problem as an error entry.
TEST(PurchaseCsv, UnterminatedQuoteIsThrown) {
    try {
        PurchaseCsvService::parse(std::string(kPurchaseHeader) + "\"INV-1,Acme");
        // Reached only when parse returns normally, which would mean the open quote was accepted.
        FAIL();
    } catch (const FormatException& e) {
        EXPECT_EQ(e.message(), "Supplier order CSV contains an unterminated quoted field.");
    }
}

// Each case changes one or two cells of a valid line, so a single message is expected at most. The
// limits are tested from both sides: 80 and 81 characters, 3650 and 3651 days, 999999 and 1000000
// pieces. With the default quantity of 10, a unitCost of 1e308 makes a total of 1e309, which a
// double cannot hold, so the total is refused; 1e300 with quantity 1 has a finite total and fails
// the range check instead. 2026-02-30 has the right form but is no real date.
TEST(PurchaseCsv, LineRules) {
    struct Case {
        PurchaseCells cells;
        std::string error;  // empty: accepted
        // Kept apart from error because a bad categoryName or unitName is reported while the row
        // is still drafted.
        bool drafted;
    } cases[] = {
        {{{"purchaseReference", " "}}, ": order reference is required.", false},
        {{{"supplierName", ""}}, ": supplier is required.", false},
        {{{"purchaseDate", "2026-02-30"}}, ": order date must use YYYY-MM-DD.", false},
        {{{"purchaseDate", ""}}, ": order date must use YYYY-MM-DD.", false},
        {{{"supplierInvoiceNumber", std::string(80, 'x')}}, "", true},
        {{{"supplierInvoiceNumber", std::string(81, 'x')}},
         ": supplierInvoiceNumber must be at most 80 normal-text characters or blank.",
         false},
        {{{"supplierInvoiceNumber", "B\t7"}},
         ": supplierInvoiceNumber must be at most 80 normal-text characters or blank.",
         false},
        {{{"paymentTermsDays", "3650"}}, "", true},
        {{{"paymentTermsDays", "3651"}}, ": paymentTermsDays must be a whole number from 0 to 3650 or blank.", false},
        {{{"paymentTermsDays", "7.5"}}, ": paymentTermsDays must be a whole number from 0 to 3650 or blank.", false},
        {{{"productName", ""}}, ": item code, scan code, or item name is required.", false},
        {{{"productName", ""}, {"barcode", "6034"}}, "", true},
        {{{"quantity", "0"}}, ": quantity must be a whole number from 1 to 999999.", false},
        {{{"quantity", "1000000"}}, ": quantity must be a whole number from 1 to 999999.", false},
        {{{"quantity", "2.5"}}, ": quantity must be a whole number from 1 to 999999.", false},
        {{{"quantity", "999999"}}, "", true},
        {{{"unitCost", "-0.01"}}, ": unitCost must be a finite non-negative number.", false},
        {{{"unitCost", "1e308"}}, ": quantity and unitCost produce an invalid total.", false},
        {{{"sellingPrice", "abc"}}, ": sellingPrice must be a finite non-negative number or blank.", false},
        // Amounts a supplier order cannot hold: a fraction of a pesewa or beyond the supported range.
        {{{"unitCost", "0.001"}},
         ": unitCost must be whole pesewas (at most two decimals) within the supported range.",
         false},
        {{{"unitCost", "1e300"}, {"quantity", "1"}},
         ": unitCost must be whole pesewas (at most two decimals) within the supported range.",
         false},
        {{{"sellingPrice", "85.005"}},
         ": sellingPrice must be whole pesewas (at most two decimals) within the supported range.",
         false},
        {{{"unitCost", "69.99"}, {"sellingPrice", "1e3"}}, "", true},
        {{{"expiryDate", "31/12/2026"}}, ": expiryDate must use YYYY-MM-DD or be blank.", false},
        {{{"categoryName", "!!"}}, ": categoryName must contain letters or numbers, or be blank.", true},
        {{{"unitName", "--"}}, ": unitName must contain letters or numbers, or be blank.", true},
    };
    for (const auto& c : cases) {
        // Used only to show the line in a failure message; parseLines builds it again.
        const std::string text = purchaseLine(c.cells);
        const auto result = parseLines({c.cells});
        EXPECT_EQ(result.errors, c.error.empty() ? std::vector<std::string>{} : std::vector{"Line 2" + c.error})
            << text;
        EXPECT_EQ(result.rows.size(), c.drafted ? 1u : 0u) << text;
    }
}

// Blank cells must arrive as nullopt, so that "not given" stays distinct from an empty text or a
// zero. sellingPrice and paymentTermsDays are not set here, and purchaseLine writes them as empty
// cells.
TEST(PurchaseCsv, OptionalCellsAreNullWhenBlankAndSkuIsUpperCase) {
    const auto result = parseLines({{{"sku", " rice-5 "}, {"supplierInvoiceNumber", ""}, {"notes", "  "}}});
    ASSERT_EQ(result.rows.size(), 1u);
    const PurchaseCsvRowDraft& d = result.rows[0];
    EXPECT_EQ(d.sku, "RICE-5");
    EXPECT_EQ(d.supplierInvoiceNumber, std::nullopt);
    EXPECT_EQ(d.notes, std::nullopt);
    EXPECT_EQ(d.paymentTermsDays, std::nullopt);
    EXPECT_EQ(d.sellingPrice, std::nullopt);
}

TEST(PurchaseCsv, LinesOfOneOrderMustAgree) {
    // The first line is the plain default. inv-1 matches INV-1 and "ACME " matches Acme, so
    // neither case nor outer blanks split an order or make its supplier differ.
    const auto same = parseLines({{}, {{"purchaseReference", "inv-1"}, {"supplierName", "ACME "}}});
    EXPECT_EQ(same.errors, std::vector<std::string>{});
    EXPECT_EQ(same.purchaseCount(), 1);

    const auto differ = parseLines({
        {{"paymentTermsDays", ""}},
        {{"supplierName", "Acme Ltd"}},
        {{"purchaseReference", "Inv-1"}, {"purchaseDate", "2026-05-27"}, {"supplierInvoiceNumber", "b-78"}},
        {{"paymentTermsDays", "30"}},
        {{"purchaseReference", "INV-2"}, {"supplierName", "Other"}},
    });
    EXPECT_EQ(differ.errors, (std::vector<std::string>{
                                 "Line 3: order INV-1 uses a different supplier than line 2.",
                                 "Line 4: order Inv-1 uses a different order date than line 2.",
                                 "Line 4: order Inv-1 uses a different supplier invoice number than line 2.",
                                 "Line 5: order INV-1 uses different payment terms than line 2.",
                             }));
    // INV-1 and Inv-1 are one order and INV-2 the second; the disagreements above do not change
    // the count.
    EXPECT_EQ(differ.purchaseCount(), 2);
    // A refused line is no reference line: the order's first drafted line is.
    const auto afterRefused = parseLines({{{"quantity", "0"}}, {{"supplierName", "Acme"}}, {{"supplierName", "B"}}});
    EXPECT_EQ(afterRefused.errors,
              (std::vector<std::string>{"Line 2: quantity must be a whole number from 1 to 999999.",
                                        "Line 4: order INV-1 uses a different supplier than line 3."}));
}

}  // namespace
}  // namespace pos
