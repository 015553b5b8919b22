/*
 * Tests the stock CSV in both directions: parseProducts turns text into row drafts and error
 * messages, and exportProducts turns products back into text. Single-cell rules go through
 * parseRowWith, which puts the given cells into an otherwise valid row. Round-trip tests export
 * products, parse the result and compare field by field, which ties the formula guard, the
 * relative image paths and the number format of the writer to what the reader accepts.
 * previewImport is checked on a parsed result set against a list of existing SKUs.
 */
#include "inventory/stock_csv_service.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace pos {
namespace {

// The exact header that the template and the export tests rely on. parseRowWith lists the same
// names in the same order and must be changed along with it.
constexpr const char* kStockHeader =
    "sku,name,categoryId,barcode,imageUrl,unitPrice,costPrice,stockOnHand,reorderLevel,isAvailable,unitType,"
    "isFavorite,posColor,isStockTracked,expiryDate,margin\n";

// One data line under the full header: a valid row with the given cells replaced.
StockCsvImportResult parseRowWith(const std::map<std::string, std::string>& cells) {
    // Only the columns needed for a valid row are filled; the others are left blank and so test
    // the defaults.
    std::map<std::string, std::string> row = {
        {"sku", "RICE-5"}, {"name", "Rice 5kg"}, {"unitPrice", "70.00"}, {"stockOnHand", "4"}};
    // Cells are written as given, so a case that needs a comma or a quote inside a value has to
    // bring its own CSV quoting.
    for (const auto& [k, v] : cells) row[k] = v;
    std::string line;
    for (const char* column :
         {"sku", "name", "categoryId", "barcode", "imageUrl", "unitPrice", "costPrice", "stockOnHand", "reorderLevel",
          "isAvailable", "unitType", "isFavorite", "posColor", "isStockTracked", "expiryDate", "margin"}) {
        // The comma depends on line being non-empty, so the first cell, sku, must hold at least
        // one character or the cells after it would shift.
        if (!line.empty()) line += ',';
        // operator[] inserts an empty string for a column the row does not have, which becomes a
        // blank cell.
        line += row[column];
    }
    return StockCsvService::parseProducts(std::string(kStockHeader) + line + "\n");
}

// The sample's last cell is the margin, unitPrice less costPrice: 10.00 - 7.50 = 2.50.
TEST(StockCsv, TemplateIsTheHeaderAndOneSampleThatImports) {
    const std::string csv = StockCsvService::templateCsv();
    EXPECT_EQ(csv, std::string(kStockHeader) +
                       "SKU-001,Sample Product,general,603400000001,images/product-image.png,10.00,7.50,24,5,true,unit,"
                       "false,#E6F4EA,true,2026-12-31,2.50\n");
    const StockCsvImportResult result = StockCsvService::parseProducts(csv);
    // The streamed part is evaluated only on failure, when errors has a first entry to show.
    ASSERT_FALSE(result.hasErrors()) << result.errors.front();
    ASSERT_EQ(result.rows.size(), 1u);
    const StockCsvRowDraft& d = result.rows[0];
    EXPECT_EQ(d.sku, "SKU-001");
    EXPECT_EQ(d.imageUrl, "images/product-image.png");
    EXPECT_EQ(d.stockOnHand, 24);
    EXPECT_EQ(d.posColor, "#E6F4EA");
    EXPECT_EQ(d.expiryDate, DateTime::local(2026, 12, 31));
    EXPECT_EQ(d.lineNumber, 2);
}

// Problems of the whole file come back as entries in errors, without a line number, and leave rows
// empty. Missing columns are all listed, in a fixed order that does not depend on the file. The
// last case puts a byte order mark, outer blanks and mixed case into the header at once, and none
// of them may hide a column.
TEST(StockCsv, WholeFileProblems) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> errors;
        std::size_t rows;
    } cases[] = {
        {"empty file", "", {"CSV file is empty."}, 0},
        {"open quote", std::string(kStockHeader) + "A,\"Rice", {"CSV contains an unterminated quoted field."}, 0},
        {"header only", kStockHeader, {}, 0},
        {"missing stockOnHand", "sku,name,unitPrice\nA,B,1\n", {"Missing required CSV column: stockOnHand"}, 0},
        {"missing several",
         "name\nB\n",
         {"Missing required CSV column: sku", "Missing required CSV column: unitPrice",
          "Missing required CSV column: stockOnHand"},
         0},
        {"names in any case, BOM and blanks", "\xEF\xBB\xBF SKU ,Name,UnitPrice,StockOnHand\nabc,X,1,2\n", {}, 1},
    };
    for (const auto& c : cases) {
        const StockCsvImportResult result = StockCsvService::parseProducts(c.text);
        EXPECT_EQ(result.errors, c.errors) << c.name;
        EXPECT_EQ(result.rows.size(), c.rows) << c.name;
    }
}

// NAME and name are the same column to the parser, and the later one supplies the value, whereas
// the purchase CSV reports such a repeat. category and unitName stand in for categoryId and
// unitType; Litre is kept as litre and not turned into liter.
TEST(StockCsv, AliasesAndTheLaterOfTwoEqualHeaders) {
    const auto result = StockCsvService::parseProducts(
        "sku,name,unitPrice,stockOnHand,category,unitName,NAME\nabc,first,1,2,Dairy,Litre,second\n");
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.rows[0].name, "second");
    EXPECT_EQ(result.rows[0].categoryId, "dairy");
    EXPECT_EQ(result.rows[0].unitTypeName, "litre");
    // A short row reads the missing cells as blank.
    const auto shortRow = StockCsvService::parseProducts("sku,name,unitPrice,stockOnHand,costPrice\nA,B,1,2\n");
    ASSERT_EQ(shortRow.rows.size(), 1u);
    // The row ends after four cells, so costPrice is blank and falls back to 0.
    EXPECT_EQ(shortRow.rows[0].costPrice, 0);
}

// Number cells fail at different stages: 1e999 is too large for a double and counts as not finite,
// while 1e20 is finite but beyond the price range and gets the pesewa message. Whole-number cells
// are judged by their form, so 24.0 is refused though its value is whole, while 0x10 is read as
// 16. The quoted HYPERLINK cell first becomes '=HYPERLINK("x") and then loses its guarding
// apostrophe; 'Tis keeps its own because T does not start a formula. A service is never
// stock-tracked, whatever its cell says.
TEST(StockCsv, CellRules) {
    const std::string kPesewas = " must be whole pesewas (at most two decimals) within the supported range.";
    using Check = std::function<void(const StockCsvRowDraft&)>;
    struct Case {
        std::map<std::string, std::string> cells;
        std::string error;  // empty: the row is drafted without messages
        // Left empty for refused rows, which have no draft to look at, and for accepted rows where
        // being drafted is all that matters.
        Check check;
    } cases[] = {
        {{{"categoryId", "Soft Drinks & Juices"}}, "", [](auto& d) { EXPECT_EQ(d.categoryId, "soft_drinks_juices"); }},
        {{{"categoryId", " "}}, "", [](auto& d) { EXPECT_EQ(d.categoryId, "general"); }},
        {{{"categoryId", "&&"}}, ": category must contain letters or numbers, or be blank for General.", {}},
        {{{"unitType", "Pcs"}}, "", [](auto& d) { EXPECT_EQ(d.unitTypeName, "unit"); }},
        {{{"unitType", "Crate"}}, "", [](auto& d) { EXPECT_EQ(d.unitTypeName, "crate"); }},
        {{{"unitType", ""}}, "", [](auto& d) { EXPECT_EQ(d.unitTypeName, "unit"); }},
        {{{"unitType", std::string(48, 'b')}}, "", {}},
        {{{"unitType", std::string(49, 'b')}},
         ": unitType must contain letters or numbers, for example unit, kg, liter, service, box, or crate.",
         {}},
        {{{"unitType", "Service"}, {"isStockTracked", "true"}}, "", [](auto& d) { EXPECT_FALSE(d.isStockTracked); }},
        {{{"posColor", "e6f4ea"}}, "", [](auto& d) { EXPECT_EQ(d.posColor, "#E6F4EA"); }},
        {{{"posColor", "#12345"}}, ": posColor must be a hex color like #E8F5E9 or blank.", {}},
        {{{"posColor", "#GGGGGG"}}, ": posColor must be a hex color like #E8F5E9 or blank.", {}},
        {{{"unitPrice", "-1"}}, ": unitPrice must be a finite non-negative number.", {}},
        {{{"unitPrice", "1e999"}}, ": unitPrice must be a finite non-negative number.", {}},
        {{{"unitPrice", "NaN"}}, ": unitPrice must be a finite non-negative number.", {}},
        {{{"unitPrice", "\"1,5\""}}, ": unitPrice must be a finite non-negative number.", {}},
        {{{"unitPrice", "+1.5e1"}}, "", [](auto& d) { EXPECT_EQ(d.unitPrice, 15); }},
        {{{"unitPrice", ".5"}}, "", [](auto& d) { EXPECT_EQ(d.unitPrice, 0.5); }},
        // Amounts a product cannot hold: a fraction of a pesewa (once exported back as 0.00) or beyond its range.
        {{{"unitPrice", "0.001"}}, ": unitPrice" + kPesewas, {}},
        {{{"unitPrice", "1e20"}}, ": unitPrice" + kPesewas, {}},
        {{{"costPrice", "7.505"}}, ": costPrice" + kPesewas, {}},
        {{{"unitPrice", "1.10"}, {"costPrice", "2e-2"}},
         "",
         [](auto& d) {
             // 2e-2 is accepted because its value, 0.02, has two decimals; the notation does not
             // matter.
             EXPECT_EQ(d.unitPrice, 1.1);
             EXPECT_EQ(d.costPrice, 0.02);
         }},
        {{{"costPrice", "-1"}}, ": costPrice must be a finite non-negative number.", {}},
        {{{"costPrice", ""}}, "", [](auto& d) { EXPECT_EQ(d.costPrice, 0); }},
        {{{"stockOnHand", "2.5"}}, ": stockOnHand must be a non-negative whole number.", {}},
        {{{"stockOnHand", "24.0"}}, ": stockOnHand must be a non-negative whole number.", {}},
        {{{"stockOnHand", "-3"}}, ": stockOnHand must be a non-negative whole number.", {}},
        {{{"stockOnHand", "99999999999999999999"}}, ": stockOnHand must be a non-negative whole number.", {}},
        {{{"stockOnHand", "0x10"}}, "", [](auto& d) { EXPECT_EQ(d.stockOnHand, 16); }},
        {{{"stockOnHand", "+7"}}, "", [](auto& d) { EXPECT_EQ(d.stockOnHand, 7); }},
        {{{"reorderLevel", ""}}, "", [](auto& d) { EXPECT_EQ(d.reorderLevel, 0); }},
        {{{"reorderLevel", "x"}}, ": reorderLevel must be a non-negative whole number.", {}},
        {{{"isAvailable", "N"}}, "", [](auto& d) { EXPECT_FALSE(d.isAvailable); }},
        {{{"isAvailable", "maybe"}}, ": isAvailable must be true/false, yes/no, 1/0, or blank.", {}},
        {{{"isFavorite", "YES"}}, "", [](auto& d) { EXPECT_TRUE(d.isFavorite); }},
        {{{"isFavorite", "2"}}, ": isFavorite must be true/false, yes/no, 1/0, or blank.", {}},
        {{{"isStockTracked", "0"}}, "", [](auto& d) { EXPECT_FALSE(d.isStockTracked); }},
        {{{"isStockTracked", "t"}}, ": isStockTracked must be true/false, yes/no, 1/0, or blank.", {}},
        {{{"expiryDate", "2024-02-29"}}, "", [](auto& d) { EXPECT_EQ(d.expiryDate, DateTime::local(2024, 2, 29)); }},
        {{{"expiryDate", "2026-02-30"}}, ": expiryDate must use YYYY-MM-DD or be blank.", {}},
        {{{"expiryDate", "2026-2-3"}}, ": expiryDate must use YYYY-MM-DD or be blank.", {}},
        {{{"name", "\"'=HYPERLINK(\"\"x\"\")\""}}, "", [](auto& d) { EXPECT_EQ(d.name, "=HYPERLINK(\"x\")"); }},
        {{{"name", "'Tis"}}, "", [](auto& d) { EXPECT_EQ(d.name, "'Tis"); }},
        {{{"sku", " abc "}, {"barcode", ""}},
         "",
         [](auto& d) {
             // Outer blanks go and letters become upper case, while a blank barcode becomes
             // nullopt rather than an empty text.
             EXPECT_EQ(d.sku, "ABC");
             EXPECT_EQ(d.barcode, std::nullopt);
         }},
        {{{"margin", "not read"}}, "", {}},
    };
    for (const auto& c : cases) {
        std::string cells;
        // Only a label, so that a failure names the cells of its case.
        for (const auto& [k, v] : c.cells) cells += k + "=" + v + " ";
        const StockCsvImportResult result = parseRowWith(c.cells);
        if (c.error.empty()) {
            EXPECT_EQ(result.errors, std::vector<std::string>{}) << cells;
            // Must stop here on failure, since rows[0] is passed to the check.
            ASSERT_EQ(result.rows.size(), 1u) << cells;
            // Calling an empty std::function would throw bad_function_call.
            if (c.check) c.check(result.rows[0]);
        } else {
            // Comparing the whole list also proves that one bad cell causes no follow-up messages.
            EXPECT_EQ(result.errors, std::vector<std::string>{"Line 2" + c.error}) << cells;
            EXPECT_TRUE(result.rows.empty()) << cells;
        }
    }
}

// The rules hold on any platform, so Windows drive and share forms are refused on Linux as well,
// and backslashes separate folders just as slashes do. Each listed path with a colon is refused,
// be it a drive, a URL or a stream name. Dots count only as a whole folder name: "..." is refused,
// but a..b.png is an ordinary file name and a leading ./ is allowed.
TEST(StockCsv, ImagePathsMustStayInsideTheImagesFolder) {
    const std::string refused = "Line 2: imageUrl must be a relative path inside the product images folder, or blank.";
    for (const char* path :
         {"/etc/passwd", "C:\\pics\\cola.png", "c:cola.png", "\\\\host\\share\\cola.png", "//host/share/cola.png",
          "\\images\\cola.png", "../cola.png", "images/../../cola.png", "images\\..\\..\\cola.png",
          "images/.../cola.png", "file:cola.png", "http://example.test/cola.png", "images/cola.png:stream"}) {
        EXPECT_EQ(parseRowWith({{"imageUrl", path}}).errors, std::vector<std::string>{refused}) << path;
    }
    for (const char* path : {"images/product-image.png", "images\\cola.png", "./cola.png", "a..b.png", "cola.png"}) {
        const auto result = parseRowWith({{"imageUrl", path}});
        ASSERT_EQ(result.rows.size(), 1u) << path;
        // The path is drafted exactly as written; separators are not rewritten at this point.
        EXPECT_EQ(result.rows[0].imageUrl, path);
    }
    // at(0) throws when the row was refused, so the test fails cleanly instead of reading past the
    // end.
    EXPECT_EQ(parseRowWith({{"imageUrl", " "}}).rows.at(0).imageUrl, std::nullopt);
}

TEST(StockCsv, DuplicatesAreReportedButBothRowsDrafted) {
    const auto result = StockCsvService::parseProducts(std::string(kStockHeader) +
                                                       "abc,One,1,111,,1,,1\n"
                                                       "ABC,Two,1,111,,1,,1\n"
                                                       "xyz,Three,1,AB1,,1,,1\n"
                                                       "uvw,Four,1,ab1,,1,,1\n");
    EXPECT_EQ(result.errors, (std::vector<std::string>{"Line 3: duplicate SKU in import file: ABC.",
                                                       "Line 3: duplicate barcode in import file: 111.",
                                                       "Line 5: duplicate barcode in import file: ab1."}));
    EXPECT_EQ(result.rows.size(), 4u);
}

TEST(StockCsv, LineNumbersCountTheHeaderAndBlankLinesAndMessagesKeepTheirOrder) {
    const auto result = StockCsvService::parseProducts(std::string(kStockHeader) +
                                                       "A,Ok,1,,,1,,1\n"
                                                       "\n"
                                                       " , ,\n"
                                                       ",,,,,-1,,2.5,,,,,,,2026-13-01\n");
    EXPECT_EQ(result.errors, (std::vector<std::string>{
                                 "Line 5: SKU is required.",
                                 "Line 5: product name is required.",
                                 "Line 5: unitPrice must be a finite non-negative number.",
                                 "Line 5: stockOnHand must be a non-negative whole number.",
                                 "Line 5: expiryDate must use YYYY-MM-DD or be blank.",
                             }));
    ASSERT_EQ(result.rows.size(), 1u);
    // The only drafted row is the one for SKU A, directly under the header.
    EXPECT_EQ(result.rows[0].lineNumber, 2);
}

// Three rows are drafted, as the negative price refuses the fourth. " abc " matches both abc and
// ABC once trimmed and compared without case, which gives two updates and leaves new as the one
// addition. The two errors are the repeated SKU and the bad price, and only the first counts as a
// duplicate. zzz has no row in the file and changes nothing.
TEST(StockCsv, PreviewCountsAgainstExistingSkus) {
    const auto result = StockCsvService::parseProducts(std::string(kStockHeader) +
                                                       "abc,One,1,,,1,,1\n"
                                                       "ABC,Two,1,,,1,,1\n"
                                                       "new,Three,1,,,1,,1\n"
                                                       "bad,Four,,,,-1,,1\n");
    const StockCsvImportPreview preview = StockCsvService::previewImport(result, {" abc ", "zzz"});
    EXPECT_EQ(preview,
              (StockCsvImportPreview{
                  .totalRows = 3, .newCount = 1, .updateCount = 2, .errorCount = 2, .duplicateSkuErrorCount = 1}));
}

// Builds a product from its index alone, so a failure can be repeated. The differing divisors make
// optional fields come and go in many combinations, and each value is chosen within what the
// importer accepts and returns unchanged.
Product catalogueProduct(int i, const std::string& imagesFolder) {
    Product p;
    p.id = fmt::format("p{}", i);
    p.sku = fmt::format("SKU-{:05}", i);
    // Names a spreadsheet or a naive reader would mangle.
    static const char* kNames[] = {"Rice, 5kg", "Milk \"Full\"", "Two\nlines", "=SUM(A1)",
                                   "+233 line", "-dash",         "@home",      "Plain"};
    p.name = fmt::format("{} {}", kNames[i % 8], i);
    // Entries 3 to 6 start with =, +, - and @, the leads a spreadsheet may take for a formula, so
    // the export has to guard them.
    if (i % 8 >= 3 && i % 8 <= 6) p.name = fmt::format("{}{}", kNames[i % 8], i);
    p.categoryId = i % 3 == 0 ? "general" : fmt::format("cat_{}", i % 17);
    if (i % 4 != 0) p.barcode = fmt::format("60340{:08}", i);
    // A 64-digit hex name below imagesFolder, which the export can shorten to a relative path.
    if (i % 5 == 0) p.imageUrl = fmt::format("{}/{:064x}.png", imagesFolder, i);
    // Quarters are exact in binary and need at most two decimals, so writing and reading them
    // gives the identical double.
    p.unitPrice = (i % 1000) + 0.25;
    // For each seventh product the margin is exactly -1, so the export also has to write negative
    // numbers.
    p.costPrice = i % 7 == 0 ? p.unitPrice + 1 : (i % 500) / 4.0;  // some sell below cost
    p.stockOnHand = i % 120;
    p.reorderLevel = i % 9;
    p.isAvailable = i % 11 != 0;
    static const char* kUnits[] = {"unit", "kg", "liter", "crate", "service"};
    p.customUnitTypeName = kUnits[i % 5];
    // Derived from the name so that the two unit fields agree.
    p.unitType = productUnitTypeFromName(p.customUnitTypeName);
    p.isFavorite = i % 13 == 0;
    if (i % 6 == 0) p.posColor = "#A1B2C3";
    // The importer turns tracking off for services, so a tracked service could not come back
    // equal.
    p.isStockTracked = p.unitType != ProductUnitType::service && i % 10 != 1;
    // Months run from 1 to 12 and days from 1 to 28, so the date exists in any month and year.
    if (i % 3 == 1) p.expiryDate = DateTime::local(2026, 1 + i % 12, 1 + i % 28);
    return p;
}

// Covers the whole path at a catalogue's size: export, parse, and a comparison of each field that
// a product and a draft share.
TEST(StockCsv, ExportedCatalogueImportsBackToTheSameRecords) {
    const std::string folder = "/srv/shop/data/product_images";
    std::vector<Product> products;
    for (int i = 0; i < 10'000; ++i) products.push_back(catalogueProduct(i, folder));

    // Passing the folder makes the image paths relative; written in full they would be refused by
    // the import.
    const std::string csv = StockCsvService::exportProducts(products, folder);
    const StockCsvImportResult result = StockCsvService::parseProducts(csv);
    ASSERT_EQ(result.errors, std::vector<std::string>{});
    // The loop below reads rows[i] for each product, so the sizes have to agree first.
    ASSERT_EQ(result.rows.size(), products.size());
    for (std::size_t i = 0; i < products.size(); ++i) {
        const Product& p = products[i];
        const StockCsvRowDraft& d = result.rows[i];
        SCOPED_TRACE(p.sku);
        EXPECT_EQ(d.sku, p.sku);
        EXPECT_EQ(d.name, p.name);
        EXPECT_EQ(d.categoryId, p.categoryId);
        EXPECT_EQ(d.barcode, p.barcode);
        // Undoes the shortening done by the export, so the full stored path can be compared.
        const std::optional<std::string> image =
            d.imageUrl ? std::optional(StockCsvService::imagePathInFolder(folder, *d.imageUrl)) : std::nullopt;
        EXPECT_EQ(image, p.imageUrl);
        EXPECT_EQ(d.unitPrice, p.unitPrice);
        EXPECT_EQ(d.costPrice, p.costPrice);
        EXPECT_EQ(d.stockOnHand, p.stockOnHand);
        EXPECT_EQ(d.reorderLevel, p.reorderLevel);
        EXPECT_EQ(d.isAvailable, p.isAvailable);
        EXPECT_EQ(d.unitTypeName, p.unitTypeName());
        EXPECT_EQ(d.isFavorite, p.isFavorite);
        EXPECT_EQ(d.posColor, p.posColor);
        EXPECT_EQ(d.isStockTracked, p.isStockTracked);
        EXPECT_EQ(d.expiryDate, p.expiryDate);
        EXPECT_EQ(d.lineNumber, static_cast<int>(i) + 2);
        // One wrong product is enough to see the problem; going on could print thousands of
        // failures.
        if (HasFailure()) break;
    }
}

// The reader once took a value's own apostrophe before a formula lead for the export's guard.
TEST(StockCsv, ValuesStartingWithAnApostropheComeBackExactly) {
    std::vector<Product> products;
    // The values are distinct and contain no lower-case letters, because the import rejects
    // repeated SKUs and turns SKUs into upper case.
    for (const char* value : {"'=X", "'+233", "'-5", "''", "'", "'PLAIN", "' @A"}) {
        // The same value goes into three columns, as each of them must keep a leading apostrophe.
        products.push_back(Product{.sku = value, .name = value, .categoryId = "general", .barcode = value});
    }
    const StockCsvImportResult result = StockCsvService::parseProducts(StockCsvService::exportProducts(products));
    ASSERT_EQ(result.errors, std::vector<std::string>{});
    ASSERT_EQ(result.rows.size(), products.size());
    for (std::size_t i = 0; i < products.size(); ++i) {
        EXPECT_EQ(result.rows[i].sku, products[i].sku);
        EXPECT_EQ(result.rows[i].name, products[i].name);
        EXPECT_EQ(result.rows[i].barcode, products[i].barcode);
    }
}

TEST(StockCsv, ExportGuardsFormulasKeepsNegativeNumbersAndWritesImagesRelative) {
    // Cost is above price here, so the margin is 5 - 7.5 = -2.50. It starts with a minus sign but
    // is written without the apostrophe that the SKU and the name receive.
    Product p{.sku = "@SKU", .name = "=cmd|' /C calc'!A0", .categoryId = "general", .unitPrice = 5, .costPrice = 7.5};
    p.imageUrl = "C:\\Shop\\Data\\product_images\\sub\\ab.png";
    // The folder differs from the stored path in case and ends in a backslash; the image is still
    // recognised as lying inside it and is written as sub/ab.png, with forward slashes.
    const std::string csv = StockCsvService::exportProducts({p}, "c:\\shop\\data\\product_images\\");
    // Skips the header line, leaving only the product's row.
    EXPECT_EQ(csv.substr(csv.find('\n') + 1),
              "'@SKU,'=cmd|' /C calc'!A0,general,,sub/ab.png,5.00,7.50,0,0,true,unit,false,,true,,-2.50\n");
    // The way back uses the folder as given and its own kind of separator, without doubling the
    // one at its end.
    EXPECT_EQ(StockCsvService::imagePathInFolder("c:\\shop\\data\\product_images\\", "sub/ab.png"),
              "c:\\shop\\data\\product_images\\sub\\ab.png");
    // An image kept outside the folder is written as stored; the import then refuses it rather than follow it.
    p.imageUrl = "D:\\pics\\ab.png";
    const auto back = StockCsvService::parseProducts(StockCsvService::exportProducts({p}, "C:\\data\\product_images"));
    // One message, for the image path; the guarded SKU and name cause none.
    EXPECT_EQ(back.errors.size(), 1u);
}

}  // namespace
}  // namespace pos
