/*
 * Counts stored receipts, or walks them newest first and hands them one at a time to a visitor,
 * holding only the current receipt's rows in memory. A scan runs three statements side by side,
 * for headers, product names and payments, with the same filter and order, so they advance
 * together like a merge. The child readers stay one row ahead and give up rows only for the
 * receipt asked for, which is why they must be asked in header order. The sales carry just the
 * fields selected here, not whole receipts.
 */
#include "data_local/sales/sales_history_snapshot_read.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core_domain/errors.h"
#include "data_local/sales/sale_row.h"
#include "data_local/sales/sales_history_where.h"

namespace pos {
namespace {

// `searchHeader` reads these by position, and `scan` takes the id from position 0, so a change of
// order has to be made in those places too.
constexpr const char* kSearchColumns =
    "SELECT sale.id, sale.operator_id, sale.customer_id, sale.customer_name, sale.original_sale_id, sale.notes, "
    "sale.created_at, sale.status, sale.synced_at, sale.total_amount FROM sales AS sale";

// The header of a row of kSearchColumns; throws for an unreadable one.
Sale searchHeader(SQLite::Statement& row) {
    // Checked before the sale is built: an unknown status throws, and `scan` then passes over this
    // receipt alone.
    const std::string statusText = row.getColumn(7).getString();
    const std::optional<SaleStatus> status = saleStatusTryParse(statusText);
    if (!status) throw StateError("Stored sale has an unsupported status: " + statusText);
    return Sale{.id = row.getColumn(0).getString(),
                .operatorId = row.getColumn(1).getString(),
                .totalAmount = row.getColumn(9).getDouble(),
                .createdAt = DateTime::parse(row.getColumn(6).getString()),
                .status = *status,
                .originalSaleId = sql::optionalText(row.getColumn(4)),
                .customerId = sql::optionalText(row.getColumn(2)),
                .customerName = sql::optionalText(row.getColumn(3)),
                .notes = sql::optionalText(row.getColumn(5)),
                .syncedAt = sql::optionalDateTime(row.getColumn(8))};
}

// The child rows of the query's receipts in the same list order, taken receipt by receipt as the header rows go by:
// a receipt's rows come together, so each table is read once, whatever the number of receipts.
template <class Child>
class ChildRows {
public:
    // The sale id and rowid take positions 0 and 1, so the caller's own columns start at 2. The
    // first row is fetched at once, because `take` expects to find a current row whenever `_more`
    // is true.
    ChildRows(SQLite::Database& db, const std::string& columns, const std::string& table, const HistoryWhere& where,
              Child (*read)(SQLite::Statement&))
        : _statement(db, "SELECT child.sale_id, child.rowid, " + columns + " FROM sales AS sale JOIN " + table +
                             " AS child ON child.sale_id = sale.id" + where.clause + std::string(kHistoryOrder)),
          _read(read) {
        sql::bindValues(_statement, where.values);
        _more = _statement.executeStep();
    }

    // The rows of this receipt in basket order (their rowid order).
    std::vector<Child> take(const std::string& saleId) {
        // Stops at the first row of another receipt and leaves it current for a later call. With
        // rows for A, A, B, `take(A)` returns two and `take(B)` one; a receipt without rows gets
        // an empty list and moves nothing. If a receipt with rows were skipped, its rows would
        // stay in front and later calls would come back empty.
        std::vector<std::pair<std::int64_t, Child>> rows;
        while (_more && std::strcmp(_statement.getColumn(0).getText(), saleId.c_str()) == 0) {
            // The row has to be read before the step, which replaces the current row.
            rows.emplace_back(_statement.getColumn(1).getInt64(), _read(_statement));
            _more = _statement.executeStep();
        }
        // The list order places receipts, not the rows within one. Rowids are unique in a table,
        // so the unstable sort still has one possible result.
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<Child> children;
        children.reserve(rows.size());
        for (auto& row : rows) children.push_back(std::move(row.second));
        return children;
    }

private:
    SQLite::Statement _statement;
    Child (*_read)(SQLite::Statement&);
    // True while the statement stands on a row not yet taken. Once false, the finished statement
    // isn't stepped again.
    bool _more = false;
};

SaleLine productNameOnly(SQLite::Statement& row) { return SaleLine{.productName = row.getColumn(2).getString()}; }

// Positions follow the column list that `scan` passes for payments: method, amount, reference,
// after the two keys.
Payment paymentAfterKeys(SQLite::Statement& row) {
    return Payment{.method = paymentMethodFromName(sql::optionalText(row.getColumn(2))),
                   .amount = row.getColumn(3).getDouble(),
                   .reference = sql::optionalText(row.getColumn(4))};
}

}  // namespace

// Empty when the connection's `run` gives no result, which is different from a count of 0.
// Receipts that `scan` would pass over as unreadable are included.
std::optional<std::int64_t> SalesHistorySnapshotRead::count(const SalesHistoryQuery& query) {
    const HistoryWhere where = historyWhere(query, std::nullopt);
    return _connection.run([&](SQLite::Database& db) {
        SQLite::Statement statement(db, "SELECT COUNT(*) FROM sales AS sale" + where.clause);
        sql::bindValues(statement, where.values);
        statement.executeStep();
        return statement.getColumn(0).getInt64();
    });
}

// Returns true both at the end of the list and when the visitor stops early by returning false;
// false means that `run` gave no result.
bool SalesHistorySnapshotRead::scan(const SalesHistoryQuery& query, const std::function<bool(const Sale&)>& visit) {
    const HistoryWhere where = historyWhere(query, std::nullopt);
    return _connection
        .run([&](SQLite::Database& db) {
            // One snapshot for the three reads, so they see the same receipts.
            SQLite::Transaction snapshot(db);
            // The statements are declared after the transaction, so they are destroyed before it
            // ends. It is never committed, as nothing is written.
            SQLite::Statement headers(db, kSearchColumns + where.clause + std::string(kHistoryOrder));
            sql::bindValues(headers, where.values);
            ChildRows<SaleLine> lines(db, "child.product_name", "sale_lines", where, productNameOnly);
            ChildRows<Payment> payments(db, "child.method, child.amount, child.reference", "payments", where,
                                        paymentAfterKeys);
            while (headers.executeStep()) {
                const std::string id = headers.getColumn(0).getString();
                // Lines and payments are taken before the header is checked. If an unreadable
                // header were skipped first, its child rows would block those of the receipts
                // after it.
                std::vector<SaleLine> saleLines = lines.take(id);
                std::vector<Payment> salePayments = payments.take(id);
                Sale sale;
                try {
                    sale = searchHeader(headers);
                } catch (const StateError&) {
                    continue;
                } catch (const FormatException&) {
                    continue;
                }
                sale.lines = std::move(saleLines);
                sale.payments = std::move(salePayments);
                if (!visit(sale)) break;
            }
            // Just gives `run` a value to return, so that `has_value` can tell a finished scan
            // from one that didn't run.
            return true;
        })
        .has_value();
}

}  // namespace pos
