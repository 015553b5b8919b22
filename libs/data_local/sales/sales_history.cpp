/*
 * Turns a receipts-history filter into SQL and reads stored sales with it: as a page, as a whole
 * list, as a count or as a count made in steps. `historyWhere` gives a condition text and the
 * values for its `?` marks, which the history reads put after `FROM sales AS sale` and bind in the
 * same order. Paging and stepped counting also pass a cursor, the key of the last row passed, and
 * ask for one row more than the limit to learn whether anything follows. Refund sums, unlinked
 * customers and reads by id use statements of their own. Where whole receipts are built, one that
 * throws `StateError` or `FormatException` is left out.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>

#include "core_domain/errors.h"
#include "data_local/sales/receipt_walk.h"
#include "data_local/sales/sale_line_rows.h"
#include "data_local/sales/sale_row.h"
#include "data_local/sales/sales_history_where.h"
#include "data_local/store/raw_query.h"
#include "data_local/store/row_cells.h"
#include "data_local/store/scope_filter.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_local/store/statement_cache.h"

namespace pos {
namespace {

using sale_row::column;

// A count of 3 gives "?, ?, ?". A count of 0 would give "IN ()" in the caller's text, so both
// callers build a list only after knowing it has entries.
std::string placeholders(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ", ?";
    return text;
}

}  // namespace

// The nth `?` of the returned clause belongs to the nth entry of `values`, and the terms name the
// table as `sale`, so the statement has to use that alias. The status term is added for every
// accepted query, so the clause is never empty.
HistoryWhere historyWhere(const SalesHistoryQuery& query, const std::optional<SalesHistoryCursor>& after) {
    if (query.statuses.empty()) throw ArgumentError("A receipts-history query names at least one status");
    HistoryWhere where;
    std::vector<std::string> clauses;
    // Keeps text and values in step: a term passed here brings one value per `?`, in reading
    // order. A term added to the clause without its values would shift every later binding.
    const auto add = [&](std::string clause, std::vector<sql::Value> values = {}) {
        clauses.push_back(std::move(clause));
        for (auto& value : values) where.values.push_back(std::move(value));
    };
    const ScopeFilter& scope = query.scope;
    // One customer's receipts are a few among the shop's: the unary + keeps the shop's terms from steering SQLite
    // to a walk of the history index, so it seeks the customer index instead.
    const std::string shopTerm = query.customerId ? "+sale." : "sale.";
    if (scope.tenantId) add(shopTerm + "tenant_id = ?", {*scope.tenantId});
    if (scope.storeId) add(shopTerm + "store_id = ?", {*scope.storeId});
    if (scope.branchId) add("sale.branch_id = ?", {*scope.branchId});
    if (scope.deviceId) add("sale.device_id = ?", {*scope.deviceId});
    {
        std::vector<sql::Value> names;
        for (SaleStatus status : query.statuses) names.emplace_back(std::string(name(status)));
        // Built before `names` is moved from. The order in which a call's arguments are evaluated
        // is unspecified, so written inside the `add` call, `names.size()` might be read after the
        // move.
        const std::string clause = "sale.status IN (" + placeholders(names.size()) + ")";
        add(clause, std::move(names));
    }
    if (query.createdFrom) {
        // Compared as points in time rather than as text, so two spellings of the same instant
        // count as equal. A stored time that SQLite can't read gives NULL, and the receipt fails
        // the condition.
        add("julianday(sale.created_at) >= julianday(?)", {query.createdFrom->toUtc().toIso8601()});
    }
    if (query.createdBefore) {
        // Strictly before, so a receipt created exactly at midnight belongs to the period that
        // starts then and not to the one that ends there; adjoining periods share no receipt.
        add("julianday(sale.created_at) < julianday(?)", {query.createdBefore->toUtc().toIso8601()});
    }
    if (query.synced) add(*query.synced ? "sale.synced_at IS NOT NULL" : "sale.synced_at IS NULL");
    if (query.sessionId) add("sale.session_id = ?", {*query.sessionId});
    if (query.customerId) add("sale.customer_id = ?", {*query.customerId});
    if (query.saleIds) {
        // One bound JSON array, so a long failed-sync list stays one cached statement.
        add("sale.id IN (SELECT value FROM json_each(?))", {nlohmann::json(*query.saleIds).dump()});
    }
    // EXISTS keeps a receipt to one row even when two of its payments match, say one in each of
    // two listed methods. A plain join would return it twice and upset counts and page limits.
    if (!query.paymentMethods.empty()) {
        std::vector<sql::Value> names;
        for (PaymentMethod method : query.paymentMethods) names.emplace_back(std::string(name(method)));
        // The unary + keeps SQLite off the method index: probing every payment of a method for each sale made a
        // count over a year of receipts take minutes; the sale's own payments are a few rows of idx_payments_sale.
        const std::string clause =
            "EXISTS (SELECT 1 FROM payments AS payment WHERE payment.sale_id = sale.id AND +payment.method IN (" +
            placeholders(names.size()) + "))";
        add(clause, std::move(names));
    }
    if (after) {
        // Keeps the rows that come strictly after the cursor in a newest-first list. With the
        // cursor at 10:00:00Z and id "b", a receipt of the same time with id "a" passes, while "b"
        // itself and "c" don't. The keys must agree with `kHistoryOrder`, or pages would skip or
        // repeat receipts. The stored time is bound twice, once as an instant and once as text
        // without its trailing Z.
        add("(julianday(sale.created_at), rtrim(sale.created_at, 'Z'), sale.id) < (julianday(?), rtrim(?, 'Z'), ?)",
            {after->createdAt, after->createdAt, after->id});
    }
    // The leading space lets a caller append the clause straight after the table alias.
    for (const std::string& clause : clauses) where.clause += (where.clause.empty() ? " WHERE " : " AND ") + clause;
    return where;
}

// With a limit of 2 and three matching receipts, the first two are read and the third only shows
// that `next` is needed. With exactly two, the loop ends by itself and `next` stays empty.
SalesHistoryPage SqliteLocalStore::getSalesHistoryPage(const SalesHistoryQuery& query,
                                                       const std::optional<SalesHistoryCursor>& after, int limit) {
    if (limit < 1) throw ArgumentError("A receipts-history page holds at least one receipt");
    const HistoryWhere where = historyWhere(query, after);
    CachedStatement statement = _statement(sale_row::select() + where.clause + std::string(kHistoryOrder) + " LIMIT ?");
    sql::bindValues(statement, where.values);
    // LIMIT is the last parameter, after those of the clause. The limit is widened before one is
    // added, so the largest `int` doesn't overflow.
    statement.bind(static_cast<int>(where.values.size()) + 1, static_cast<std::int64_t>(limit) + 1);
    SalesHistoryPage page;
    std::optional<SalesHistoryCursor> last;
    int read = 0;
    while (statement.executeStep()) {
        if (read == limit) {
            // The cursor is the last row read, not the extra one now current: the next page starts
            // strictly after its cursor, so the extra row opens that page.
            page.next = last;
            break;
        }
        // Counted, and its key kept, before the receipt is built, so a damaged row uses up a place
        // and can end a page. A page may therefore hold fewer sales than the limit, even none,
        // with more to come; `next` tells whether the list goes on, not the size.
        ++read;
        last = SalesHistoryCursor{statement.getColumn(column("created_at")).getString(),
                                  statement.getColumn(column("id")).getString()};
        // One damaged receipt must not hide the others.
        try {
            page.sales.push_back(_hydrateSale(statement));
        } catch (const StateError&) {
        } catch (const FormatException&) {
        }
    }
    return page;
}

// Reads the headers first, then payments and, if wanted, lines with one statement per table, so
// the number of statements doesn't grow with the number of receipts.
std::vector<Sale> SqliteLocalStore::getSalesHistory(const SalesHistoryQuery& query) {
    const HistoryWhere where = historyWhere(query, std::nullopt);
    std::vector<Sale> sales;
    // Sized once: growing a list of thousands of receipts moves each several times into freshly mapped memory. A
    // shift's receipts are few, not worth a count first.
    if (!query.sessionId) sales.reserve(static_cast<std::size_t>(countSalesHistory(query)));
    // A period's receipts and their rows run to thousands: read straight from SQLite's buffers (sql::RawCells).
    {
        RawQuery statement(connection(), sale_row::select() + where.clause + std::string(kHistoryOrder));
        sql::bindValues(statement, where.values);
        const sql::RawCells row(statement.handle());
        while (statement.next()) {
            try {
                sales.push_back(_hydrateSaleHeader(row).sale);
            } catch (const StateError&) {
            } catch (const FormatException&) {
            }
        }
    }
    if (sales.empty()) return sales;
    // The lines and payments of the same receipts, each table read once in list order and matched by a walk of
    // the list (a receipt left out above finds no home).
    const auto readChildren = [&](std::string_view table, const auto& columns, auto member, auto read) {
        // The rowid goes after the listed columns so that the positions `read` relies on don't
        // move. The same clause, values and order as for the headers make the child rows come in
        // the order of `sales`.
        RawQuery statement(connection(), "SELECT " + sql::columnList(columns, "child.") +
                                             ", child.rowid FROM sales AS sale JOIN " + std::string(table) +
                                             " AS child ON child.sale_id = sale.id" + where.clause +
                                             std::string(kHistoryOrder));
        sql::bindValues(statement, where.values);
        // The number of listed columns is also the zero-based position of the rowid behind them:
        // six columns take 0 to 5, the rowid is 6.
        constexpr int kRowid = static_cast<int>(std::tuple_size_v<std::remove_cvref_t<decltype(columns)>>);
        // Position 1 is `sale_id` in both `kLineColumns` and `kPaymentColumns`.
        readChildRows(statement, kRowid, 1, sales, member, read);
    };
    if (query.withLines) {
        readChildren("sale_lines", sale_row::kLineColumns, &Sale::lines, sale_row::readLine<sql::RawCells>);
    }
    readChildren("payments", sale_row::kPaymentColumns, &Sale::payments, sale_row::readPayment<sql::RawCells>);
    return sales;
}

SaleLineSums SqliteLocalStore::sumSaleLines(const SalesHistoryQuery& query, const std::vector<Sale>& receipts) {
    return sumSaleLinesAsRead(connection(), query, receipts);
}

// No receipt is built here, so damaged ones count too and the result can exceed the number of
// sales `getSalesHistory` returns.
std::int64_t SqliteLocalStore::countSalesHistory(const SalesHistoryQuery& query) {
    const HistoryWhere where = historyWhere(query, std::nullopt);
    CachedStatement statement = _statement("SELECT COUNT(*) FROM sales AS sale" + where.clause);
    sql::bindValues(statement, where.values);
    // COUNT without GROUP BY yields one row even when nothing matches, so the result of the step
    // needs no test.
    statement.executeStep();
    return statement.getColumn(0).getInt64();
}

// Reads just the two cursor columns and builds no sale. For 250 receipts and a limit of 100,
// successive steps count 100, 100 and 50, and the last has no `next`.
SalesHistoryCountStep SqliteLocalStore::countSalesHistoryStep(const SalesHistoryQuery& query,
                                                              const std::optional<SalesHistoryCursor>& after,
                                                              int limit) {
    if (limit < 1) throw ArgumentError("A receipts-history count step passes at least one receipt");
    const HistoryWhere where = historyWhere(query, after);
    CachedStatement statement = _statement("SELECT sale.created_at, sale.id FROM sales AS sale" + where.clause +
                                           std::string(kHistoryOrder) + " LIMIT ?");
    sql::bindValues(statement, where.values);
    statement.bind(static_cast<int>(where.values.size()) + 1, static_cast<std::int64_t>(limit) + 1);
    SalesHistoryCountStep step;
    std::optional<SalesHistoryCursor> last;
    while (statement.executeStep()) {
        // True only on the extra row, which is not counted here; the next step counts it.
        if (step.counted == limit) {
            step.next = std::move(last);
            break;
        }
        // Only the step's last row is a place to go on from.
        if (++step.counted == limit) {
            last = SalesHistoryCursor{statement.getColumn(0).getString(), statement.getColumn(1).getString()};
        }
    }
    return step;
}

// Gives refunded amounts in hundredths by original sale id; a sale without refunds has no entry,
// so a missing key means zero. Only tenant and store of the scope apply, so a refund made at
// another branch still counts. Pass each id once, because a repeated id joins its refunds again.
std::unordered_map<std::string, std::int64_t> SqliteLocalStore::refundedMinorForSales(
    const std::vector<std::string>& saleIds, const ScopeFilter& scope) {
    std::unordered_map<std::string, std::int64_t> refunded;
    if (saleIds.empty()) return refunded;
    // Each total is rounded to whole hundredths before the sum, so floating-point remainders don't
    // add up. The minus turns negative refund totals positive: -12.34 becomes -1234 and is
    // returned as 1234. The numbered parameters are used twice, and a NULL one switches its scope
    // test off.
    CachedStatement statement = _statement(
        "SELECT refund.original_sale_id, -SUM(CAST(round(refund.total_amount * 100) AS INTEGER)) "
        "FROM json_each(?1) AS wanted JOIN sales AS refund ON refund.original_sale_id = wanted.value "
        "AND refund.status = 'refunded' WHERE (?2 IS NULL OR refund.tenant_id = ?2) "
        "AND (?3 IS NULL OR refund.store_id = ?3) GROUP BY refund.original_sale_id");
    statement.bind(1, nlohmann::json(saleIds).dump());
    sql::bindOptionalText(statement, 2, scope.tenantId);
    sql::bindOptionalText(statement, 3, scope.storeId);
    while (statement.executeStep()) refunded[statement.getColumn(0).getString()] = statement.getColumn(1).getInt64();
    return refunded;
}

// A customer id without a single ASCII letter or digit, such as "--", is treated like a missing
// one.
std::vector<UnlinkedCustomerReceipt> SqliteLocalStore::unlinkedCustomerReceipts(const ScopeFilter& scope) {
    // The condition repeats the partial index's own, term for term, so the index serves the read.
    std::string sql =
        "SELECT id, customer_name FROM sales WHERE customer_name IS NOT NULL AND (customer_id IS NULL OR "
        "customer_id NOT GLOB '*[A-Za-z0-9]*')";
    std::vector<sql::Value> values;
    if (scope.tenantId) {
        sql += " AND tenant_id = ?";
        values.emplace_back(*scope.tenantId);
    }
    if (scope.storeId) {
        sql += " AND store_id = ?";
        values.emplace_back(*scope.storeId);
    }
    CachedStatement statement = _statement(sql);
    sql::bindValues(statement, values);
    std::vector<UnlinkedCustomerReceipt> receipts;
    while (statement.executeStep()) {
        receipts.push_back({statement.getColumn(0).getString(), statement.getColumn(1).getString()});
    }
    return receipts;
}

// Results follow the order of the ids, but an unknown or damaged receipt leaves no gap: for a, b,
// c with b unknown, the result is a, c. Match them by id, not by position. No status or scope is
// checked.
std::vector<Sale> SqliteLocalStore::salesHistoryByIds(const std::vector<std::string>& saleIds) {
    std::vector<Sale> sales;
    sales.reserve(saleIds.size());
    for (const std::string& saleId : saleIds) {
        CachedStatement query = _statement(sale_row::select() + " WHERE sale.id = ? LIMIT 1");
        query.bind(1, saleId);
        if (!query.executeStep()) continue;
        try {
            sales.push_back(_hydrateSale(query));
        } catch (const StateError&) {
        } catch (const FormatException&) {
        }
    }
    return sales;
}

}  // namespace pos
