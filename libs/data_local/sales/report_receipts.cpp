/*
 * Reads the receipts of a sales history query, together with their payments, in two passes over
 * the same filter and order. The first pass fills one Sale per readable row and notes its row id;
 * the second joins payments to sales and hangs them on the receipts through those row ids. The two
 * lists must stay in step, entry for entry, for payments to reach the right receipt. A separate
 * bounded count tells whether a query is larger than a given number of receipts without loading
 * them.
 */
#include "data_local/sales/report_receipts.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core_domain/errors.h"
#include "data_local/sales/plain_tax_lines.h"
#include "data_local/sales/receipt_walk.h"
#include "data_local/sales/sales_history_where.h"
#include "data_local/store/raw_query.h"
#include "data_local/store/row_cells.h"
#include "data_local/store/sql_values.h"

namespace pos {
namespace {

// Resolved at compile time from the same array that builds the SELECT list, so the reads follow
// when its columns are reordered. "status", for instance, is column 7.
consteval int reportColumn(std::string_view name) { return sql::columnIndex(kReportSaleColumns, name); }

// A row of kReportSaleColumns read into `sale`, a receipt as default-made; throws for an unreadable one, leaving
// `sale` half read. Tax lines that cannot be read read as none, as the store's own reader shows them. Filled in
// place: a whole receipt made apart and moved into the list cost as much as reading its row.
void readReportHeader(const sql::RawCells& row, Sale& sale) {
    const std::string_view statusText = row.view(reportColumn("status"));
    const std::optional<SaleStatus> status = saleStatusTryParse(statusText);
    if (!status) {
        throw StateError("Stored sale " + row.text(reportColumn("id")) +
                         " has an unsupported status: " + std::string(statusText));
    }
    // A NULL column is handed on as no value rather than as text. If nothing comes back, the
    // default-made tax lines of the sale stay as they are.
    std::optional<std::vector<SaleTaxLine>> taxLines =
        sale_row::readTaxLines(row.isNull(reportColumn("tax_lines_json"))
                                   ? std::nullopt
                                   : std::optional<std::string_view>(row.view(reportColumn("tax_lines_json"))));
    sale.id = row.view(reportColumn("id"));
    sale.operatorId = row.view(reportColumn("operator_id"));
    sale.subtotalAmount = sql::realOrZero(row, reportColumn("subtotal_amount"));
    sale.discountAmount = sql::realOrZero(row, reportColumn("discount_amount"));
    sale.taxAmount = sql::realOrZero(row, reportColumn("tax_amount"));
    if (taxLines) sale.taxLines = std::move(*taxLines);
    sale.totalAmount = row.real(reportColumn("total_amount"));
    sale.receivableAmount = sql::realOrZero(row, reportColumn("receivable_amount"));
    sale.createdAt = DateTime::parse(row.view(reportColumn("created_at")));
    sale.status = *status;
    // A NULL column leaves the field unset, so a stored empty text remains distinct from no value.
    // This relies on the sale being freshly made, as nothing is cleared here.
    const auto readText = [&](std::optional<std::string>& to, int column) {
        if (!row.isNull(column)) to.emplace(row.view(column));
    };
    readText(sale.sessionId, reportColumn("session_id"));
    readText(sale.originalSaleId, reportColumn("original_sale_id"));
    readText(sale.customerId, reportColumn("customer_id"));
    readText(sale.customerName, reportColumn("customer_name"));
    sale.syncedAt = sql::optionalDateTime(row, reportColumn("synced_at"));
}

// A row of kReportPaymentColumns.
Payment reportPayment(const sql::RawCells& row) {
    // Positions 0, 1 and 2 are method, amount and reference in kReportPaymentColumns; a change to
    // that array's order must be made here too.
    return Payment{.method = paymentMethodFromName(sql::optionalText(row, 0)),
                   .amount = row.real(1),
                   .reference = sql::optionalText(row, 2)};
}

}  // namespace

std::vector<Sale> readReportReceipts(SQLite::Database& db, const SalesHistoryQuery& query) {
    const HistoryWhere where = historyWhere(query, std::nullopt);
    std::vector<Sale> sales;
    // The row id of each receipt kept: its payments find it by that number rather than by its id's text.
    std::vector<std::int64_t> saleRows;
    saleRows.reserve(sales.capacity());
    // The sale's row id is selected right after the 15 listed columns, so it sits at index 15.
    constexpr int kSaleRow = static_cast<int>(kReportSaleColumns.size());
    {
        RawQuery statement(db, "SELECT " + sql::columnList(kReportSaleColumns, "sale.") +
                                   ", sale.rowid FROM sales AS sale" + where.clause + std::string(kHistoryOrder));
        sql::bindValues(statement, where.values);
        const sql::RawCells row(statement.handle());
        while (statement.next()) {
            // The entry is added before it is read and taken off again if reading throws one of
            // the two caught errors. Its row id is pushed last, after the header has been read, so
            // sales[i] and saleRows[i] describe the same receipt. Other exceptions end the whole
            // read.
            Sale& sale = sales.emplace_back();
            try {
                readReportHeader(row, sale);
                saleRows.push_back(row.integer(kSaleRow));
            } catch (const StateError&) {
                sales.pop_back();
            } catch (const FormatException&) {
                sales.pop_back();
            }
        }
    }
    if (sales.empty()) return sales;
    // With three payment columns, the payment's row id is column 3 and its sale's row id column 4.
    constexpr int kRowid = static_cast<int>(kReportPaymentColumns.size());
    // Filter and order repeat those of the receipts, so payments come up receipt by receipt in the
    // same sequence. Payments of skipped receipts are in this result too, with a row id that
    // saleRows does not hold.
    RawQuery payments(db, "SELECT " + sql::columnList(kReportPaymentColumns, "child.") +
                              ", child.rowid, sale.rowid FROM sales AS sale JOIN payments AS "
                              "child ON child.sale_id = sale.id" +
                              where.clause + std::string(kHistoryOrder));
    sql::bindValues(payments, where.values);
    readChildRows(payments, kRowid, kRowid + 1, saleRows, sales, &Sale::payments, reportPayment);
    return sales;
}

bool reportReceiptsExceed(SQLite::Database& db, const SalesHistoryQuery& query, std::int64_t count) {
    const HistoryWhere where = historyWhere(query, std::nullopt);
    // For a count of 500 the inner query stops at 501 rows: 501 gives true, exactly 500 gives
    // false. Rows that readReportReceipts would skip as unreadable are counted here as well.
    SQLite::Statement statement(db, "SELECT COUNT(*) FROM (SELECT 1 FROM sales AS sale" + where.clause + " LIMIT " +
                                        std::to_string(count + 1) + ")");
    sql::bindValues(statement, where.values);
    // COUNT without GROUP BY yields one row even when nothing matches, so the result of the step
    // needs no check.
    statement.executeStep();
    return statement.getColumn(0).getInt64() > count;
}

}  // namespace pos
