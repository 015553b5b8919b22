/*
 * Counts and sums receipts per named customer inside SQLite, and tells cheaply whether there are
 * more than a given number of them. Both functions take the same history filter and add the same
 * customer condition, so the groups and the limit check speak of the same receipts.
 */
#include "data_local/sales/customer_receipt_groups.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <string>

#include "data_local/sales/sales_history_where.h"
#include "data_local/store/sql_values.h"

namespace pos {

namespace {

// Keeps SQL NULL apart from an empty string, which getString alone would not do.
std::optional<std::string> optionalText(const SQLite::Column& column) {
    if (column.isNull()) return std::nullopt;
    return column.getString();
}

// Starts with AND, so it must follow a WHERE clause already opened by the history filter.
constexpr const char* kNamesCustomer = " AND (sale.customer_id IS NOT NULL OR sale.customer_name IS NOT NULL)";

}  // namespace

std::vector<CustomerReceiptGroup> customerReceiptGroups(SQLite::Database& db, const ScopeFilter& scope) {
    const HistoryWhere where = historyWhere({.scope = scope}, std::nullopt);
    // GROUP BY 1, 2 means the first two selected columns. A NULL id makes the GLOB test NULL, so
    // CASE falls to the stored name. TOTAL yields 0.0 where SUM would yield NULL.
    SQLite::Statement statement(
        db,
        "SELECT sale.customer_id, CASE WHEN sale.customer_id GLOB '*[A-Za-z0-9]*' THEN NULL "
        "ELSE sale.customer_name END, COUNT(*), TOTAL(sale.total_amount) FROM sales AS sale" +
            where.clause + kNamesCustomer + " GROUP BY 1, 2");
    sql::bindValues(statement, where.values);
    std::vector<CustomerReceiptGroup> groups;
    while (statement.executeStep()) {
        groups.push_back({.customerId = optionalText(statement.getColumn(0)),
                          .customerName = optionalText(statement.getColumn(1)),
                          .receipts = statement.getColumn(2).getInt64(),
                          .total = statement.getColumn(3).getDouble()});
    }
    return groups;
}

bool customerReceiptsExceed(SQLite::Database& db, const ScopeFilter& scope, std::int64_t count) {
    const HistoryWhere where = historyWhere({.scope = scope}, std::nullopt);
    // The inner LIMIT stops the scan early: for a count of 500 it yields at most 501 rows, and 501
    // > 500 answers true.
    SQLite::Statement statement(db, "SELECT COUNT(*) FROM (SELECT 1 FROM sales AS sale" + where.clause +
                                        kNamesCustomer + " LIMIT " + std::to_string(count + 1) + ")");
    sql::bindValues(statement, where.values);
    statement.executeStep();
    return statement.getColumn(0).getInt64() > count;
}

}  // namespace pos
