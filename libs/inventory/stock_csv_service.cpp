/*
 * Reads a stock CSV into checked product drafts and writes products back out in the same column
 * layout. Import tokenizes the text, checks the required columns, finds the column positions once
 * and passes each non-blank row to a reader that remembers the SKUs and barcodes seen so far.
 * Problems, an unterminated quote included, become messages in the result, and the preview then
 * sets the drafts against the SKUs already on record. Export and template share one header and one
 * line writer. The path helpers decide which relative image paths are acceptable and join them to
 * the images folder.
 */
#include "inventory/stock_csv_service.h"

#include <fmt/format.h>

#include <array>
#include <span>
#include <unordered_set>

#include "core_domain/csv/csv_cells.h"
#include "core_domain/csv/csv_tokenizer.h"
#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "inventory/csv_columns.h"

namespace pos {
namespace {

// exportProducts() and kStockSample fill these columns by position, so all three have to change
// together. The import finds columns by name and never looks up margin, which is output only.
const std::array<std::string, 16> kStockHeader = {"sku",          "name",           "categoryId", "barcode",
                                                  "imageUrl",     "unitPrice",      "costPrice",  "stockOnHand",
                                                  "reorderLevel", "isAvailable",    "unitType",   "isFavorite",
                                                  "posColor",     "isStockTracked", "expiryDate", "margin"};
constexpr std::array<std::string_view, 4> kStockRequired = {"sku", "name", "unitPrice", "stockOnHand"};
const std::array<std::string, 16> kStockSample = {"SKU-001",
                                                  "Sample Product",
                                                  "general",
                                                  "603400000001",
                                                  "images/product-image.png",
                                                  "10.00",
                                                  "7.50",
                                                  "24",
                                                  "5",
                                                  "true",
                                                  "unit",
                                                  "false",
                                                  "#E6F4EA",
                                                  "true",
                                                  "2026-12-31",
                                                  "2.50"};

constexpr const char* kUnterminated = "CSV contains an unterminated quoted field.";
constexpr const char* kBooleanTail = " must be true/false, yes/no, 1/0, or blank.";

// Formula guard on: the file is opened in spreadsheets, and the import takes the apostrophe off again.
void appendStockLine(std::string& out, std::span<const std::string> cells) {
    out += csv::joinRow(cells, csv::Quoting::whenNeeded, csv::FormulaGuard::on);
    out.push_back('\n');
}

std::string header() {
    std::string out;
    appendStockLine(out, kStockHeader);
    return out;
}

std::string dateOnly(const DateTime& value) {
    const DateTime::Fields f = value.fields();
    return fmt::format("{:04}-{:02}-{:02}", f.year, f.month, f.day);
}

std::string withForwardSlashes(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

// The image path as the file should carry it: relative to the product images folder when it lies inside it.
std::string exportedImagePath(const std::optional<std::string>& imageUrl, std::string_view folder) {
    if (!imageUrl) return {};
    std::string base = withForwardSlashes(text::trim(folder));
    while (!base.empty() && base.back() == '/') base.pop_back();
    const std::string path = withForwardSlashes(*imageUrl);
    // The folder /d/product_images has 17 characters, so /d/product_images/a.png must have its
    // slash at index 17 and yields a.png. Checking that slash keeps /d/product_images2/a.png from
    // matching, and the length test makes sure a name follows. A path outside the folder is
    // returned exactly as stored, with its own slashes.
    if (base.empty() || path.size() <= base.size() + 1 || path[base.size()] != '/') return *imageUrl;
    if (!text::equalsIgnoreAsciiCase(path.substr(0, base.size()), base)) return *imageUrl;
    return path.substr(base.size() + 1);
}

// Three outcomes: blank takes the column's default, a known word gives its value, and anything
// else gives null for the caller to report. Letter case does not matter.
std::optional<bool> readBoolean(const std::string& value, bool blankValue) {
    if (value.empty()) return blankValue;
    const std::string folded = text::asciiLower(value);
    if (folded == "true" || folded == "1" || folded == "yes" || folded == "y") return true;
    if (folded == "false" || folded == "0" || folded == "no" || folded == "n") return false;
    return std::nullopt;
}

std::optional<std::string> parseColor(const std::string& value) {
    // The # is optional on input and always present on output: e8f5e9 and #E8F5E9 both become
    // #E8F5E9, while a three-digit color is refused.
    const std::string_view digits = text::startsWith(value, "#") ? std::string_view(value).substr(1) : value;
    if (digits.size() != 6) return std::nullopt;
    for (char c : digits) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return std::nullopt;
    }
    return "#" + text::asciiUpper(digits);
}

std::optional<std::int64_t> readNonNegativeWhole(const std::string& value) {
    const auto number = readCsvWholeNumber(value);
    return number && *number >= 0 ? number : std::nullopt;
}

// Column positions of one import, looked up once from the header.
struct StockColumns {
    std::optional<std::size_t> sku, name, category, barcode, imageUrl, unitPrice, costPrice, stockOnHand, reorderLevel,
        isAvailable, unitType, isFavorite, posColor, isStockTracked, expiryDate;

    explicit StockColumns(const CsvColumns& c)
        : sku(c.find({"sku"})),
          name(c.find({"name"})),
          category(c.find({"categoryId", "category", "categoryName"})),
          barcode(c.find({"barcode"})),
          imageUrl(c.find({"imageUrl"})),
          unitPrice(c.find({"unitPrice"})),
          costPrice(c.find({"costPrice"})),
          stockOnHand(c.find({"stockOnHand"})),
          reorderLevel(c.find({"reorderLevel"})),
          isAvailable(c.find({"isAvailable"})),
          unitType(c.find({"unitType", "unit", "unitName"})),
          isFavorite(c.find({"isFavorite"})),
          posColor(c.find({"posColor"})),
          isStockTracked(c.find({"isStockTracked"})),
          expiryDate(c.find({"expiryDate"})) {}
};

// Checks rows in file order; remembers SKUs and barcodes already seen.
class StockRowReader {
public:
    StockRowReader(const StockColumns& columns, StockCsvImportResult& result, std::size_t expectedRows)
        : _columns(columns), _result(result), _errors(result.errors) {
        _result.rows.reserve(expectedRows);
        _skus.reserve(expectedRows);
        _barcodes.reserve(expectedRows);
    }

    // Keeps checking after a failure so that a line's problems appear together. fail() keeps the
    // draft out of the result, while report() only adds a message.
    void read(const csv::CsvRow& row, int line) {
        _errors.startLine(line);
        StockCsvRowDraft draft{.lineNumber = line};
        draft.sku = text::asciiUpper(value(row, _columns.sku));
        draft.name = value(row, _columns.name);
        if (draft.sku.empty()) _errors.fail(": SKU is required.");
        if (draft.name.empty()) _errors.fail(": product name is required.");
        // The upper-cased SKU makes sku-1 and SKU-1 repeats. It is remembered even if the line is
        // refused later, so a second use is reported either way. A repeat is reported and not
        // failed, so it does not keep the line out of rows; callers must look at the errors.
        const bool skuRepeated = !draft.sku.empty() && !_skus.insert(draft.sku).second;
        if (skuRepeated) _errors.report(": duplicate SKU in import file: " + draft.sku + ".");
        const std::string barcode = value(row, _columns.barcode);
        // Lower case is used for the comparison only; the draft keeps the barcode as written.
        if (!barcode.empty() && !_barcodes.insert(text::asciiLower(barcode)).second) {
            _errors.report(": duplicate barcode in import file: " + barcode + ".");
        }
        if (!barcode.empty()) draft.barcode = barcode;

        const std::string category = value(row, _columns.category);
        // Blank means general, but a filled cell that normalizes to nothing is an error and does
        // not fall back to it.
        draft.categoryId = category.empty() ? "general" : StockCsvService::normalizeCategoryName(category);
        if (draft.categoryId.empty())
            _errors.fail(": category must contain letters or numbers, or be blank for General.");
        const std::string imageUrl = value(row, _columns.imageUrl);
        if (!imageUrl.empty() && !StockCsvService::isContainedImagePath(imageUrl)) {
            _errors.fail(": imageUrl must be a relative path inside the product images folder, or blank.");
        }
        if (!imageUrl.empty()) draft.imageUrl = imageUrl;

        readAmounts(row, draft);
        readFlagsAndUnit(row, draft);
        if (!_errors.failed()) _result.rows.push_back(std::move(draft));
    }

private:
    void readAmounts(const csv::CsvRow& row, StockCsvRowDraft& draft) {
        draft.unitPrice = readAmount(value(row, _columns.unitPrice), "unitPrice");
        const std::string cost = value(row, _columns.costPrice);
        draft.costPrice = cost.empty() ? 0 : readAmount(cost, "costPrice");
        const auto stock = readNonNegativeWhole(value(row, _columns.stockOnHand));
        if (!stock) _errors.fail(": stockOnHand must be a non-negative whole number.");
        draft.stockOnHand = stock.value_or(0);
        const std::string reorder = value(row, _columns.reorderLevel);
        const auto reorderLevel = reorder.empty() ? std::optional<std::int64_t>(0) : readNonNegativeWhole(reorder);
        if (!reorderLevel) _errors.fail(": reorderLevel must be a non-negative whole number.");
        draft.reorderLevel = reorderLevel.value_or(0);
    }

    // The records keep whole pesewas: 0.001 would export as 0.00, and 1e20 is beyond what a product may hold.
    double readAmount(const std::string& text, std::string_view column) {
        const CsvAmount amount = readCsvAmount(text);
        if (amount.problem == CsvAmount::Problem::notNonNegativeNumber) {
            _errors.fail(": " + std::string(column) + " must be a finite non-negative number.");
        } else if (amount.problem == CsvAmount::Problem::notWholePesewas) {
            _errors.fail(csvWholePesewasTail(column));
        }
        // Returned even after a failure so the rest of the line can still be checked; the failed
        // draft is dropped.
        return amount.value;
    }

    // In the order of the messages: isAvailable, unitType, isFavorite, posColor, isStockTracked, expiryDate.
    void readFlagsAndUnit(const csv::CsvRow& row, StockCsvRowDraft& draft) {
        const auto available = readBoolean(value(row, _columns.isAvailable), true);
        if (!available) _errors.fail(std::string(": isAvailable") + kBooleanTail);
        draft.isAvailable = available.value_or(true);

        const std::string unit = value(row, _columns.unitType);
        // The normalized name is what gets stored and measured, so pcs becomes unit before the
        // length check.
        draft.unitTypeName = unit.empty() ? "unit" : StockCsvService::normalizeUnitTypeName(unit);
        if (draft.unitTypeName.empty() || draft.unitTypeName.size() > StockCsvService::kMaxUnitTypeNameLength) {
            _errors.fail(
                ": unitType must contain letters or numbers, for example unit, kg, liter, service, box, or crate.");
        }

        const auto favorite = readBoolean(value(row, _columns.isFavorite), false);
        if (!favorite) _errors.fail(std::string(": isFavorite") + kBooleanTail);
        draft.isFavorite = favorite.value_or(false);

        const std::string color = value(row, _columns.posColor);
        if (!color.empty()) {
            draft.posColor = parseColor(color);
            if (!draft.posColor) _errors.fail(": posColor must be a hex color like #E8F5E9 or blank.");
        }

        // A service never holds stock, whatever the file says.
        const auto tracked = readBoolean(value(row, _columns.isStockTracked), true);
        if (!tracked) _errors.fail(std::string(": isStockTracked") + kBooleanTail);
        // Depends on unitTypeName being set above: a service line with isStockTracked true still
        // ends up false.
        draft.isStockTracked =
            tracked.value_or(true) && productUnitTypeFromName(draft.unitTypeName) != ProductUnitType::service;

        const std::string expiry = value(row, _columns.expiryDate);
        // Leaving early works only because expiryDate is the last column read; a check added after
        // it would be skipped for blank dates.
        if (expiry.empty()) return;
        if (const auto day = readCsvDate(expiry)) {
            // Midnight local time, unlike the supplier-order import, which stores UTC days.
            draft.expiryDate = DateTime::local(day->year, day->month, day->day);
        } else {
            _errors.fail(": expiryDate must use YYYY-MM-DD or be blank.");
        }
    }

    // Trimmed, with the formula guard of the export taken off again.
    static std::string value(const csv::CsvRow& row, std::optional<std::size_t> column) {
        return text::trim(csv::withoutSpreadsheetGuard(csvCell(row, column)));
    }

    const StockColumns& _columns;
    StockCsvImportResult& _result;
    std::unordered_set<std::string> _skus;
    std::unordered_set<std::string> _barcodes;
    CsvLineErrors _errors;
};

}  // namespace

std::string StockCsvService::templateCsv() {
    std::string out = header();
    appendStockLine(out, kStockSample);
    return out;
}

std::string StockCsvService::exportProducts(const std::vector<Product>& products, std::string_view imagesFolder) {
    std::string out = header();
    // Room for about 128 bytes per product to save reallocations; longer rows still fit, as the
    // string grows.
    out.reserve(out.size() + products.size() * 128);
    for (const Product& p : products) {
        // Cell order must match kStockHeader, since rows are joined by position. The margin is
        // worked out here from the two prices and turns negative when the cost exceeds the price.
        const std::array<std::string, 16> cells = {
            p.sku,
            p.name,
            p.categoryId,
            p.barcode.value_or(""),
            exportedImagePath(p.imageUrl, imagesFolder),
            money::formatAmount(p.unitPrice),
            money::formatAmount(p.costPrice),
            std::to_string(p.stockOnHand),
            std::to_string(p.reorderLevel),
            p.isAvailable ? "true" : "false",
            p.unitTypeName(),
            p.isFavorite ? "true" : "false",
            p.posColor.value_or(""),
            p.isStockTracked ? "true" : "false",
            p.expiryDate ? dateOnly(*p.expiryDate) : "",
            money::formatAmount(p.unitPrice - p.costPrice),
        };
        appendStockLine(out, cells);
    }
    return out;
}

StockCsvImportResult StockCsvService::parseProducts(std::string_view text) {
    StockCsvImportResult result;
    std::vector<csv::CsvRow> rows;
    try {
        // An unterminated quote ends the import with one message, whereas the supplier-order
        // import lets the same exception reach its caller.
        rows = csv::tokenize(text, kUnterminated);
    } catch (const FormatException& e) {
        result.errors.push_back(e.message());
        return result;
    }
    if (rows.empty()) {
        result.errors.emplace_back("CSV file is empty.");
        return result;
    }
    // When a name repeats, the last such column is used and no message is added here, unlike the
    // supplier-order import.
    const CsvColumns columns(rows.front(), CsvColumns::Repeat::lastWins);
    for (std::string_view name : kStockRequired) {
        if (!columns.has(name)) result.errors.push_back("Missing required CSV column: " + std::string(name));
    }
    // Checked after the loop so that all missing columns are listed, and before the rows, because
    // the reader relies on the required positions.
    if (result.hasErrors()) return result;

    const StockColumns positions(columns);
    StockRowReader reader(positions, result, rows.size() - 1);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (!isBlankCsvRow(rows[i])) reader.read(rows[i], static_cast<int>(i) + 1);
    }
    return result;
}

// Counts drafts, not lines of the file: with A on record and drafts A, B, B the result is total 3,
// new 2, update 1. Refused lines show up only in errorCount, which counts messages, so a line with
// two problems adds two.
StockCsvImportPreview StockCsvService::previewImport(const StockCsvImportResult& result,
                                                     const std::vector<std::string>& existingSkus) {
    std::unordered_set<std::string> existing;
    existing.reserve(existingSkus.size());
    // The same trimming and upper-casing is applied to both sides, so a difference in case does
    // not turn an update into a new product.
    for (const std::string& sku : existingSkus) existing.insert(text::asciiUpper(text::trim(sku)));
    StockCsvImportPreview preview;
    preview.totalRows = static_cast<int>(result.rows.size());
    for (const StockCsvRowDraft& row : result.rows) {
        if (!existing.count(text::asciiUpper(text::trim(row.sku)))) ++preview.newCount;
    }
    preview.updateCount = preview.totalRows - preview.newCount;
    preview.errorCount = static_cast<int>(result.errors.size());
    for (const std::string& error : result.errors) {
        // Matches the wording of the message from StockRowReader::read(); rewording it there would
        // silently bring this count to 0.
        if (text::containsIgnoreAsciiCase(error, "duplicate sku")) ++preview.duplicateSkuErrorCount;
    }
    return preview;
}

std::string StockCsvService::normalizeCategoryName(std::string_view text) { return text::asciiSlug(text, '_'); }

std::string StockCsvService::normalizeUnitTypeName(std::string_view text) {
    std::string name = normalizeCategoryName(text);
    if (name == "piece" || name == "pcs" || name == "each") name = "unit";
    return name;
}

// Judges the text alone and does not touch the disk. Blank text gives false, so callers handle an
// empty cell first.
bool StockCsvService::isContainedImagePath(std::string_view path) {
    const std::string trimmed = text::trim(path);
    if (trimmed.empty() || text::hasControlCharacters(trimmed)) return false;
    if (trimmed.front() == '/' || trimmed.front() == '\\') return false;
    // A colon is a drive ("C:pics"), a scheme ("file:", "http:") or an alternate data stream.
    if (trimmed.find(':') != std::string::npos) return false;
    std::size_t start = 0;
    // Walks the segments between slashes of either kind. For a/../b they are a at 0 and .. at 2,
    // where the path is refused. After the last segment start becomes size + 1, which ends the
    // loop.
    while (start <= trimmed.size()) {
        const std::size_t end = std::min(trimmed.find_first_of("/\\", start), trimmed.size());
        const std::string_view segment = std::string_view(trimmed).substr(start, end - start);
        // Windows drops trailing dots and blanks, so "..." and ".. " climb like "..".
        const bool onlyDotsAndBlanks = segment.find_first_not_of(". ") == std::string_view::npos;
        // Two tests, because a name such as a..b.png contains two dots but also other characters
        // and is allowed, while a single dot or an empty segment passes as it does not climb.
        if (onlyDotsAndBlanks && segment.find("..") != std::string_view::npos) return false;
        start = end + 1;
    }
    return true;
}

// Joins without checking containment; that is the job of isContainedImagePath().
// C:\Data\product_images and a/b.png give C:\Data\product_images\a\b.png.
std::string StockCsvService::imagePathInFolder(std::string_view productImagesFolder, std::string_view relativePath) {
    std::string folder = text::trim(productImagesFolder);
    const char separator = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos ? '\\' : '/';
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    std::string relative = text::trim(relativePath);
    for (char& c : relative)
        if (c == '/' || c == '\\') c = separator;
    return folder + separator + relative;
}

}  // namespace pos
