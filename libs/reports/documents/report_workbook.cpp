/*
 * Writes the gathered report as an Excel workbook and returns the file's bytes. libxlsxwriter
 * produces a file on disk, so the workbook goes to a scratch path, is read back after closing and
 * is then deleted. In between, each sheet is filled row by row through a SheetWriter, which tracks
 * the text widths and sets the column widths once the rows are in.
 */
#include "reports/documents/report_workbook.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

#include <unistd.h>
#include <xlsxwriter.h>

#include "core_domain/services/receipt_numbers.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/date_time_text.h"

namespace pos {
namespace {

// Leaves its cell unwritten but still takes up a column, so the values after it stay under their
// headings.
struct Blank {};
using Cell = std::variant<Blank, std::int64_t, double, bool, DateTime, std::string>;
using Row = std::vector<Cell>;

std::optional<Cell> optionalNumber(const std::optional<double>& value) {
    if (!value) return std::nullopt;
    return Cell{*value};
}

// Appends rows from top to bottom on one sheet. It borrows the library's pointers, which stay
// valid until the workbook is closed, so it must not be used after that.
class SheetWriter {
public:
    SheetWriter(lxw_workbook* book, lxw_worksheet* sheet, lxw_format* dateFormat)
        : _book(book), _sheet(sheet), _dateFormat(dateFormat) {}

    // An empty row writes nothing but still moves down, which is how the gap on the summary sheet
    // is made.
    void append(const Row& row) {
        for (std::size_t column = 0; column < row.size(); ++column) write(static_cast<lxw_col_t>(column), row[column]);
        ++_row;
    }

    // Columns holding data get a width that fits their longest text.
    void fitColumns() {
        for (const auto& [column, chars] : _widths) {
            // Adds a tenth and two characters of room: 12 characters give 15.2, while 100 would
            // give 112 and are held at 80.
            worksheet_set_column(_sheet, column, column, std::min(80.0, chars * 1.1 + 2.0), nullptr);
        }
    }

private:
    void note(lxw_col_t column, std::size_t chars) {
        auto& width = _widths[column];
        width = std::max(width, static_cast<double>(chars));
    }

    void write(lxw_col_t column, const Cell& cell) {
        const auto row = _row;
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, Blank>) {
                    return;
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    // Excel stores numbers as doubles, so integers are exact up to 2^53.
                    worksheet_write_number(_sheet, row, column, static_cast<double>(value), nullptr);
                    note(column, std::to_string(value).size());
                } else if constexpr (std::is_same_v<T, double>) {
                    worksheet_write_number(_sheet, row, column, value, nullptr);
                    // A flat allowance, because the digits shown depend on the spreadsheet and not
                    // on this value's own text.
                    note(column, 12);
                } else if constexpr (std::is_same_v<T, bool>) {
                    worksheet_write_boolean(_sheet, row, column, value ? 1 : 0, nullptr);
                    // Five is the length of FALSE, the longer of the two words shown.
                    note(column, 5);
                } else if constexpr (std::is_same_v<T, DateTime>) {
                    // An Excel date has no time zone, so the fields go in as they are; callers
                    // convert to local time first.
                    const auto f = value.fields();
                    // The library takes seconds as one fractional number: 7 s and 250 ms become
                    // 7.25.
                    lxw_datetime when{f.year, f.month, f.day, f.hour, f.minute,
                                      f.second + f.millisecond / 1e3 + f.microsecond / 1e6};
                    worksheet_write_datetime(_sheet, row, column, &when, _dateFormat);
                    // Sixteen is the length of a date in the yyyy-mm-dd hh:mm format.
                    note(column, 16);
                } else {
                    worksheet_write_string(_sheet, row, column, value.c_str(), nullptr);
                    // Counting UTF-16 units instead of UTF-8 bytes keeps accented text from
                    // widening the column: "é" counts as 1, not 2.
                    note(column, text::utf16Length(value));
                }
            },
            cell);
    }

    lxw_workbook* _book;
    lxw_worksheet* _sheet;
    lxw_format* _dateFormat;
    lxw_row_t _row = 0;
    std::map<lxw_col_t, double> _widths;
};

// The process id keeps processes apart, and the atomic counter keeps calls within one process
// apart even when they read the same clock value.
std::filesystem::path scratchPath() {
    static std::atomic<std::uint64_t> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    return std::filesystem::temp_directory_path() /
           ("nelbar-workbook-" + std::to_string(::getpid()) + "-" + std::to_string(stamp) + "-" +
            std::to_string(counter++) + ".xlsx");
}

// std::string accepts a string_view only explicitly, so a Cell cannot be made from one without
// this step.
Cell name(std::string_view text) { return std::string(text); }

void writeSheets(lxw_workbook* book, const ReportDocumentInput& input) {
    // One date format serves all sheets; the workbook owns it and frees it on closing.
    auto* dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, "yyyy-mm-dd hh:mm");
    const auto& report = input.summary;
    // Sheets appear in the workbook in the order of these calls.
    const auto sheet = [&](const char* title) { return SheetWriter(book, workbook_add_worksheet(book, title), dateFormat); };

    auto summary = sheet("Summary");
    summary.append({name("Nelbar POS report"), input.storeName});
    summary.append({name("Branch"), input.branchLabel});
    summary.append({name("Period"), input.periodLabel});
    summary.append({name("Filters"), input.filterSummary});
    // Goes in as finished text, unlike the dates on the later sheets, which are real date cells
    // that can be sorted.
    summary.append({name("Generated"), shortDateTime(input.generatedAt)});
    summary.append({});
    summary.append({name("Metric"), name("Value")});
    summary.append({name("Net sales"), report.netSales});
    summary.append({name("Gross sales"), report.grossSales});
    summary.append({name("Refunds"), report.refunds});
    summary.append({name("Discounts"), report.discounts});
    summary.append({name("Tax"), report.tax});
    summary.append({name("Cost of goods"), report.costOfGoodsSold});
    summary.append({name("Profit"), report.profit});
    // The cast picks the integer alternative of Cell, so the count is measured by its digits.
    summary.append({name("Transactions"), static_cast<std::int64_t>(report.transactionCount())});
    summary.append({name("Items sold"), report.itemCount});
    summary.append({name("Average sale"), report.averageSaleValue()});
    summary.fitColumns();

    auto sales = sheet("Sales");
    sales.append({name("Date"), name("Receipt"), name("Operator"), name("Customer"), name("Status"), name("Items"),
                  name("Total")});
    // saleLines runs parallel to sales: entry i belongs to sale i, and at() throws if it is
    // shorter.
    for (std::size_t i = 0; i < report.sales.size(); ++i) {
        const Sale& sale = report.sales[i];
        sales.append({sale.createdAt.toLocal(), receiptNumberForSale(sale),
                      report_words::staffLabel(input, sale.operatorId), report_words::customerLabel(sale),
                      report_words::titleWord(pos::name(sale.status)), report.saleLines.at(i).totalItems,
                      sale.totalAmount});
    }
    sales.fitColumns();

    auto payments = sheet("Payments");
    payments.append({name("Method"), name("Transactions"), name("Amount")});
    for (const auto& line : report.paymentBreakdown) {
        payments.append(
            {std::string(pos::label(line.method)), static_cast<std::int64_t>(line.transactionCount()), line.amount});
    }
    payments.fitColumns();

    auto items = sheet("Items");
    items.append({name("Item"), name("SKU"), name("Quantity"), name("Revenue"), name("Cost"), name("Profit")});
    for (const auto& line : report.productPerformance) {
        items.append({line.productName, line.sku.value_or(""), line.quantity, line.revenue, line.cost, line.profit()});
    }
    items.fitColumns();

    auto customers = sheet("Customers");
    customers.append({name("Customer"), name("Transactions"), name("Net sales")});
    for (const auto& line : report.customerTotals) {
        customers.append({line.customerName, static_cast<std::int64_t>(line.transactionCount()), line.netSales});
    }
    customers.fitColumns();

    auto shifts = sheet("Shifts");
    shifts.append({name("Shift"), name("Operator"), name("Opened"), name("Closed"), name("Net sales"),
                   name("Expected cash"), name("Counted cash"), name("Difference")});
    for (const auto& line : report.shiftTotals) {
        // An open shift has no closing time and an uncounted one no cash figures; those cells stay
        // empty, so they cannot be mistaken for a counted 0. Both arms of the choice are spelled
        // as Cell because they need a common type.
        shifts.append({line.sessionId, report_words::staffLabel(input, line.operatorId), line.openedAt.toLocal(),
                       line.closedAt ? Cell{line.closedAt->toLocal()} : Cell{Blank{}}, line.salesDuringShift,
                       line.expectedCash, optionalNumber(line.countedCash).value_or(Blank{}),
                       optionalNumber(line.difference).value_or(Blank{})});
    }
    shifts.fitColumns();

    auto stock = sheet("Stock");
    stock.append({name("SKU"), name("Item"), name("On hand"), name("Reorder level"), name("Unit price"),
                  name("Cost price"), name("Status")});
    // Stock comes from the product list of the input, not from the sales summary, so unsold
    // products are listed too.
    for (const auto& product : input.products) {
        stock.append({product.sku, product.name, product.stockOnHand, product.reorderLevel, product.unitPrice,
                      product.costPrice, report_words::stockStatus(product)});
    }
    stock.fitColumns();
}

}  // namespace

std::string buildReportWorkbook(const ReportDocumentInput& input) {
    const auto path = scratchPath();
    lxw_workbook* book = workbook_new(path.string().c_str());
    if (book == nullptr) throw std::runtime_error("The workbook could not be started.");
    writeSheets(book, input);
    // The file is written at this point, and closing also frees the workbook, so book must not be
    // used afterwards.
    const lxw_error closed = workbook_close(book);
    std::string bytes;
    if (closed == LXW_NO_ERROR) {
        // The stream lives only in this block, so the file is closed again before it is removed.
        std::ifstream file(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    std::error_code ignored;
    // Runs before the check below, so a failed write is cleaned up too. The error code form keeps
    // a failed removal from throwing and losing a finished workbook.
    std::filesystem::remove(path, ignored);
    // A file that closed well but could not be read back leaves bytes empty and is also treated as
    // a failure, so callers do not receive an empty document.
    if (closed != LXW_NO_ERROR || bytes.empty()) {
        throw std::runtime_error(std::string("The workbook could not be written: ") + lxw_strerror(closed));
    }
    return bytes;
}

}  // namespace pos
