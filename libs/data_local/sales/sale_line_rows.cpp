/*
 * Reads the sale lines of the receipts a history query selects and sums them, either while the
 * statement runs or from a compact copy held in memory. Both ways go through a cursor with the
 * same set of methods, so one summing routine serves the two. The held copy keeps all its text in
 * a single string and refers to it by offset and length. It depends on the lines of a receipt
 * coming up together, because the receipt's id is stored once, with its first line.
 */
#include "data_local/sales/sale_line_rows.h"

#include <SQLiteCpp/Database.h>

#include <limits>
#include <optional>

#include "core_domain/errors.h"
#include "data_local/sales/sale_line_summing.h"
#include "data_local/sales/sales_history_where.h"
#include "data_local/store/raw_query.h"
#include "data_local/store/row_cells.h"
#include "data_local/store/sql_values.h"

namespace pos {
namespace {

// A few columns of each of some hundred thousand lines, straight from SQLite's buffers.
std::string lineSql(const HistoryWhere& where) {
    // StatementCursor reads these columns by number, so the list and its getters must change
    // together. The sale's row id comes last, as column 7.
    return "SELECT child.sale_id, child.rowid, child.id, child.product_id, child.product_name, child.quantity, "
           "child.unit_price, sale.rowid FROM sales AS sale JOIN sale_lines AS child ON child.sale_id = sale.id" +
           where.clause + std::string(kHistoryOrder);
}

// Walks the running statement, which it refers to and does not own. The getters read the current
// row, and their text views point into SQLite's buffers, so they must be used or copied before the
// next step.
class StatementCursor {
public:
    explicit StatementCursor(RawQuery& statement) : _statement(statement), _row(statement.handle()) {}
    bool next() { return _statement.next(); }
    std::int64_t saleRow() const { return _row.integer(7); }
    std::string_view saleId() const { return _row.view(0); }
    std::int64_t rowid() const { return _row.integer(1); }
    std::string_view lineId() const { return _row.view(2); }
    std::string_view productId() const { return _row.view(3); }
    std::string_view productName() const { return _row.view(4); }
    int quantity() const { return static_cast<int>(_row.integer(5)); }
    double unitPrice() const { return _row.real(6); }

private:
    RawQuery& _statement;
    sql::RawCells _row;
};

// Walks rows read earlier, offering the same methods as StatementCursor. The getters need a prior
// next() that returned true, since there is no current row before that. The views point into the
// held texts, so the rows must outlive the cursor and stay unchanged.
class HeldCursor {
public:
    explicit HeldCursor(const SaleLineRows& lines) : _lines(lines) {}
    bool next() {
        if (_at == _lines.rows.size()) return false;
        _row = &_lines.rows[_at++];
        // The receipt's id is held on its first line only; it is asked for just as the receipt begins.
        if (_at == 1 || _lines.rows[_at - 2].saleRow != _row->saleRow) _saleId = _lines.text(_row->saleId);
        return true;
    }
    std::int64_t saleRow() const { return _row->saleRow; }
    std::string_view saleId() const { return _saleId; }
    std::int64_t rowid() const { return _row->rowid; }
    std::string_view lineId() const { return _lines.text(_row->lineId); }
    std::string_view productId() const { return _lines.text(_row->productId); }
    std::string_view productName() const { return _lines.text(_row->productName); }
    int quantity() const { return _row->quantity; }
    double unitPrice() const { return _row->unitPrice; }

private:
    const SaleLineRows& _lines;
    std::size_t _at = 0;
    const SaleLineRows::Row* _row = nullptr;
    std::string_view _saleId;
};

}  // namespace

SaleLineRows readSaleLineRows(SQLite::Database& db, const SalesHistoryQuery& query) {
    const HistoryWhere where = historyWhere(query, std::nullopt);
    RawQuery statement(db, lineSql(where));
    sql::bindValues(statement, where.values);
    StatementCursor cursor(statement);
    SaleLineRows lines;
    // Appends the text and returns where it lies: with 10 bytes held, "abc" becomes offset 10 and
    // length 3. Offsets are used because the string may move as it grows, which would leave views
    // dangling.
    const auto keep = [&](std::string_view text) {
        // Checked before the casts, as offsets and lengths are kept in 32 bits and would otherwise
        // wrap round to point at other text.
        if (lines.texts.size() + text.size() > std::numeric_limits<std::uint32_t>::max()) {
            throw StateError("A period's sale lines are too many to read at once");
        }
        const SaleLineRows::Text held{static_cast<std::uint32_t>(lines.texts.size()),
                                      static_cast<std::uint32_t>(text.size())};
        lines.texts.append(text);
        return held;
    };
    // Empty at first, which differs from any row id, so the first line stores its receipt's id as
    // well.
    std::optional<std::int64_t> receiptRow;
    while (cursor.next()) {
        // The reference stays good through the loop body because `keep` adds to the texts and not
        // to the rows.
        SaleLineRows::Row& row = lines.rows.emplace_back();
        row.saleRow = cursor.saleRow();
        if (receiptRow != row.saleRow) {
            receiptRow = row.saleRow;
            row.saleId = keep(cursor.saleId());
        }
        row.rowid = cursor.rowid();
        row.quantity = cursor.quantity();
        row.unitPrice = cursor.unitPrice();
        row.lineId = keep(cursor.lineId());
        row.productId = keep(cursor.productId());
        row.productName = keep(cursor.productName());
    }
    return lines;
}

// Needs no database: the lines may be summed again from the same copy.
SaleLineSums sumSaleLineRows(const SaleLineRows& lines, const std::vector<Sale>& receipts) {
    HeldCursor cursor(lines);
    return sale_lines::sum(cursor, receipts);
}

// Sums in the same pass that reads the lines, without building the held copy. With no receipts the
// query is not run at all.
SaleLineSums sumSaleLinesAsRead(SQLite::Database& db, const SalesHistoryQuery& query,
                                const std::vector<Sale>& receipts) {
    if (receipts.empty()) return {};
    const HistoryWhere where = historyWhere(query, std::nullopt);
    RawQuery statement(db, lineSql(where));
    sql::bindValues(statement, where.values);
    StatementCursor cursor(statement);
    return sale_lines::sum(cursor, receipts);
}

}  // namespace pos
