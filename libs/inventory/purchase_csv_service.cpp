/*
 * Turns the text of a supplier-order CSV into checked item drafts plus a list of error messages,
 * and builds the template for such a file. Parsing tokenizes the text, checks the header, finds
 * the column positions once, reads the rows in file order, and at the end compares the lines that
 * share an order reference. A header error stops the work before the first row, while a failed row
 * is only left out of the drafts. Header, row and order errors share one list, so a result can
 * hold drafts and errors together.
 */
#include "inventory/purchase_csv_service.h"

#include <array>
#include <cmath>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "core_domain/csv/csv_cells.h"
#include "core_domain/csv/csv_tokenizer.h"
#include "core_domain/text.h"
#include "inventory/csv_columns.h"
#include "inventory/stock_csv_service.h"

namespace pos {
namespace {

// The template writes these names in this order, and kPurchaseSample fills them by position. A
// cell left out there would still compile and leave the last one empty, so both arrays have to
// change together. The import finds columns by name and accepts another order.
const std::array<std::string, 15> kPurchaseHeader = {
    "purchaseReference", "supplierName", "purchaseDate", "supplierInvoiceNumber",
    "paymentTermsDays",  "sku",          "barcode",      "productName",
    "categoryName",      "unitName",     "quantity",     "unitCost",
    "sellingPrice",      "expiryDate",   "notes"};
const std::array<std::string, 15> kPurchaseSample = {"INV-1001",
                                                     "Main Supplier",
                                                     "2026-05-26",
                                                     "SUP-INV-4451",
                                                     "30",
                                                     "RICE-5KG",
                                                     "6034000000012",
                                                     "Imported Rice 5kg",
                                                     "Groceries",
                                                     "Bag",
                                                     "10",
                                                     "70.00",
                                                     "85.00",
                                                     "2026-12-31",
                                                     "May supplier delivery"};
// Only these columns must exist. sku, barcode and productName are left out because a line needs
// just one of the three, which the row reader checks line by line.
constexpr std::array<std::string_view, 5> kPurchaseRequired = {"purchaseReference", "supplierName", "purchaseDate",
                                                               "quantity", "unitCost"};

// No formula guard here, because the row reader of this import does not take one off again.
void appendPurchaseLine(std::string& out, std::span<const std::string> cells) {
    out += csv::joinRow(cells, csv::Quoting::whenNeeded, csv::FormulaGuard::off);
    out.push_back('\n');
}

std::optional<std::string> nonEmpty(std::string value) {
    if (value.empty()) return std::nullopt;
    return value;
}

std::optional<DateTime> utcDay(const std::string& value) {
    const auto day = readCsvDate(value);
    if (!day) return std::nullopt;
    return DateTime::utc(day->year, day->month, day->day);
}

// The agreement check and purchaseCount() both group by this key, so they see the same lines as
// one order: " INV-1001" and "inv-1001" fall together.
std::string orderKey(std::string_view reference) { return text::asciiLower(text::trim(reference)); }

bool sameDay(const DateTime& a, const DateTime& b) {
    const DateTime::Fields x = a.fields();
    const DateTime::Fields y = b.fields();
    return x.year == y.year && x.month == y.month && x.day == y.day;
}

// Several names in one find() are accepted spellings of the same column; an optional column the
// file lacks leaves its position empty.
struct PurchaseColumns {
    std::optional<std::size_t> reference, supplier, date, invoice, terms, sku, barcode, productName, category, unit,
        quantity, unitCost, sellingPrice, expiryDate, notes;

    explicit PurchaseColumns(const CsvColumns& c)
        : reference(c.find({"purchaseReference"})),
          supplier(c.find({"supplierName"})),
          date(c.find({"purchaseDate"})),
          invoice(c.find({"supplierInvoiceNumber", "supplierInvoice", "billNumber"})),
          terms(c.find({"paymentTermsDays", "termsDays", "netDays"})),
          sku(c.find({"sku"})),
          barcode(c.find({"barcode"})),
          productName(c.find({"productName", "name"})),
          category(c.find({"categoryName", "category"})),
          unit(c.find({"unitName", "unit"})),
          quantity(c.find({"quantity"})),
          unitCost(c.find({"unitCost"})),
          sellingPrice(c.find({"sellingPrice"})),
          expiryDate(c.find({"expiryDate"})),
          notes(c.find({"notes"})) {}
};

// Header messages: repeated names and missing required columns; any of them stops the import before the rows.
std::vector<std::string> supplierHeaderErrors(const csv::CsvRow& header, const CsvColumns& columns) {
    std::vector<std::string> errors;
    std::unordered_map<std::string, int> seen;
    for (const std::string& cell : header) {
        const std::string name = text::trim(cell);
        // Comparing with exactly 2 reports a repeated name once: for sku, SKU, Sku the counts run
        // 1, 2, 3 and only the second adds a message. Blank header cells are not counted as
        // repeats.
        if (!name.empty() && ++seen[text::asciiLower(name)] == 2) {
            errors.push_back("Duplicate supplier-list column: " + name);
        }
    }
    for (std::string_view name : kPurchaseRequired) {
        if (!columns.has(name)) errors.push_back("Missing required supplier-list column: " + std::string(name));
    }
    return errors;
}

// Checks one row at a time and adds a draft, messages or both to the result. It keeps references,
// so the columns and the result must outlive it.
class PurchaseRowReader {
public:
    PurchaseRowReader(const PurchaseColumns& columns, PurchaseCsvImportResult& result)
        : _c(columns), _result(result), _errors(result.errors) {}

    // Runs the later checks even after one fails, so a line's problems are reported together.
    // fail() keeps the draft out of the result, while report() only adds a message.
    void read(const csv::CsvRow& row, int line) {
        _errors.startLine(line);
        PurchaseCsvRowDraft d{.lineNumber = line};
        d.purchaseReference = csvCell(row, _c.reference);
        d.supplierName = csvCell(row, _c.supplier);
        if (d.purchaseReference.empty()) _errors.fail(": order reference is required.");
        if (d.supplierName.empty()) _errors.fail(": supplier is required.");
        const auto date = utcDay(csvCell(row, _c.date));
        if (!date) _errors.fail(": order date must use YYYY-MM-DD.");
        // The default date is only a filler: with no readable date the line has already failed and
        // the draft is dropped.
        d.purchaseDate = date.value_or(DateTime{});

        d.supplierInvoiceNumber = nonEmpty(csvCell(row, _c.invoice));
        // Length is counted in UTF-16 units, so a character outside the basic plane, such as an
        // emoji, uses two of the 80.
        if (d.supplierInvoiceNumber &&
            (text::utf16Length(*d.supplierInvoiceNumber) > PurchaseCsvService::kMaxInvoiceNumberLength ||
             text::hasControlCharacters(*d.supplierInvoiceNumber))) {
            _errors.fail(": supplierInvoiceNumber must be at most 80 normal-text characters or blank.");
        }
        readTerms(csvCell(row, _c.terms), d);

        d.sku = nonEmpty(text::asciiUpper(csvCell(row, _c.sku)));
        d.barcode = nonEmpty(csvCell(row, _c.barcode));
        d.productName = nonEmpty(csvCell(row, _c.productName));
        if (!d.sku && !d.barcode && !d.productName) _errors.fail(": item code, scan code, or item name is required.");

        readQuantityAndCost(row, d);
        readOptionals(row, d);
        if (!_errors.failed()) _result.rows.push_back(std::move(d));
    }

private:
    void readTerms(const std::string& terms, PurchaseCsvRowDraft& d) {
        // Blank stays null, which is not the same as 0: checkOrdersAgree() treats a blank and a 0
        // within one order as different terms.
        if (terms.empty()) return;
        const auto days = readCsvWholeNumber(terms);
        if (!days || *days < 0 || *days > PurchaseCsvService::kMaxPaymentTermsDays) {
            _errors.fail(": paymentTermsDays must be a whole number from 0 to 3650 or blank.");
            return;
        }
        d.paymentTermsDays = static_cast<int>(*days);
    }

    void readQuantityAndCost(const csv::CsvRow& row, PurchaseCsvRowDraft& d) {
        const auto quantity = readCsvWholeNumber(csvCell(row, _c.quantity));
        if (!quantity || *quantity < 1 || *quantity > PurchaseCsvService::kMaxQuantity) {
            _errors.fail(": quantity must be a whole number from 1 to " +
                         std::to_string(PurchaseCsvService::kMaxQuantity) + ".");
        } else {
            d.quantity = static_cast<int>(*quantity);
        }
        const std::string costText = csvCell(row, _c.unitCost);
        const CsvAmount cost = readCsvAmount(costText);
        if (cost.problem == CsvAmount::Problem::notNonNegativeNumber) {
            _errors.fail(": unitCost must be a finite non-negative number.");
        } else if (cost.problem == CsvAmount::Problem::notWholePesewas) {
            // For a cost such as 1e308 the overflowing total says more than the pesewas rule.
            const double number = readCsvDecimal(costText).value_or(0);
            // With quantity 10 and cost 1e308 the product is infinite and the total is blamed;
            // with quantity 1 it stays finite and the pesewas message is used.
            const bool totalOverflows =
                quantity && *quantity > 0 && !std::isfinite(static_cast<double>(*quantity) * number);
            _errors.fail(totalOverflows ? ": quantity and unitCost produce an invalid total."
                                        : csvWholePesewasTail("unitCost"));
        }
        d.unitCost = cost.value;
    }

    void readOptionals(const csv::CsvRow& row, PurchaseCsvRowDraft& d) {
        if (const std::string selling = csvCell(row, _c.sellingPrice); !selling.empty()) {
            const CsvAmount price = readCsvAmount(selling);
            if (price.problem == CsvAmount::Problem::notNonNegativeNumber) {
                _errors.fail(": sellingPrice must be a finite non-negative number or blank.");
            } else if (price.problem == CsvAmount::Problem::notWholePesewas) {
                _errors.fail(csvWholePesewasTail("sellingPrice"));
            } else {
                d.sellingPrice = price.value;
            }
        }
        if (const std::string expiry = csvCell(row, _c.expiryDate); !expiry.empty()) {
            d.expiryDate = utcDay(expiry);
            if (!d.expiryDate) _errors.fail(": expiryDate must use YYYY-MM-DD or be blank.");
        }
        d.notes = nonEmpty(csvCell(row, _c.notes));
        // The names stay as written; these two messages still let the line be drafted.
        d.categoryName = nonEmpty(csvCell(row, _c.category));
        if (d.categoryName && StockCsvService::normalizeCategoryName(*d.categoryName).empty()) {
            _errors.report(": categoryName must contain letters or numbers, or be blank.");
        }
        d.unitName = nonEmpty(csvCell(row, _c.unit));
        if (d.unitName && StockCsvService::normalizeUnitTypeName(*d.unitName).empty()) {
            _errors.report(": unitName must contain letters or numbers, or be blank.");
        }
    }

    const PurchaseColumns& _c;
    PurchaseCsvImportResult& _result;
    CsvLineErrors _errors;
};

// The lines of one order must agree with its first line on supplier, date, invoice number and terms.
void checkOrdersAgree(PurchaseCsvImportResult& result) {
    // Points into result.rows, which stays valid because the loop adds to errors only; adding or
    // removing rows here would leave the pointers dangling.
    std::unordered_map<std::string, const PurchaseCsvRowDraft*> firstLines;
    for (const PurchaseCsvRowDraft& row : result.rows) {
        const auto [it, inserted] = firstLines.try_emplace(orderKey(row.purchaseReference), &row);
        if (inserted) continue;
        const PurchaseCsvRowDraft& first = *it->second;
        auto disagree = [&](const char* what) {
            result.errors.push_back("Line " + std::to_string(row.lineNumber) + ": order " + row.purchaseReference +
                                    what + std::to_string(first.lineNumber) + ".");
        };
        if (!text::equalsIgnoreAsciiCase(text::trim(row.supplierName), text::trim(first.supplierName))) {
            disagree(" uses a different supplier than line ");
        }
        if (!sameDay(row.purchaseDate, first.purchaseDate)) disagree(" uses a different order date than line ");
        // A missing number counts as empty text, so two blanks agree but a blank and a filled cell
        // do not.
        if (!text::equalsIgnoreAsciiCase(text::trim(row.supplierInvoiceNumber.value_or("")),
                                         text::trim(first.supplierInvoiceNumber.value_or("")))) {
            disagree(" uses a different supplier invoice number than line ");
        }
        if (row.paymentTermsDays != first.paymentTermsDays) disagree(" uses different payment terms than line ");
    }
}

}  // namespace

// Counts accepted rows only, so an order whose lines were all refused is missing from the number.
int PurchaseCsvImportResult::purchaseCount() const {
    std::unordered_set<std::string> orders;
    for (const PurchaseCsvRowDraft& row : rows) orders.insert(orderKey(row.purchaseReference));
    return static_cast<int>(orders.size());
}

std::string PurchaseCsvService::templateCsv() {
    std::string out;
    appendPurchaseLine(out, kPurchaseHeader);
    appendPurchaseLine(out, kPurchaseSample);
    return out;
}

// An order disagreement adds errors but leaves the drafts in rows, so callers have to look at
// hasErrors() before using them.
PurchaseCsvImportResult PurchaseCsvService::parse(std::string_view text) {
    std::vector<csv::CsvRow> rows = csv::tokenize(text, "Supplier order CSV contains an unterminated quoted field.");
    PurchaseCsvImportResult result;
    if (rows.empty()) {
        result.errors.emplace_back("Supplier list is empty.");
        return result;
    }
    csv::CsvRow& header = rows.front();
    // Must run before the column lookup: the mark would otherwise stay glued to the first name and
    // that column would not be found.
    if (!header.empty()) csv::removeByteOrderMark(header[0]);
    const CsvColumns columns(header, CsvColumns::Repeat::firstWins);
    result.errors = supplierHeaderErrors(header, columns);
    if (result.hasErrors()) return result;

    const PurchaseColumns positions(columns);
    PurchaseRowReader reader(positions, result);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (!isBlankCsvRow(rows[i])) reader.read(rows[i], static_cast<int>(i) + 1);
    }
    // Needs every accepted row in place, and sees only those: a refused line neither sets nor
    // breaks an order's agreement.
    checkOrdersAgree(result);
    return result;
}

}  // namespace pos
