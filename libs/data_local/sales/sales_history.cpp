#include <SQLiteCpp/Statement.h>

#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_map>

#include "core_domain/errors.h"
#include "data_local/sales/sale_row.h"
#include "data_local/store/scope_filter.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_local/store/statement_cache.h"

namespace pos {
namespace {

using sale_row::column;

// The list order, matched term for term by idx_sales_history_scope.
constexpr std::string_view kHistoryOrder =
    " ORDER BY julianday(sale.created_at) DESC, rtrim(sale.created_at, 'Z') DESC, sale.id DESC";

std::string placeholders(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ", ?";
    return text;
}

// The WHERE clause of the query and its values in order; `after` adds the keyset condition.
struct HistoryWhere {
    std::string clause;
    std::vector<sql::Value> values;
};

HistoryWhere historyWhere(const SalesHistoryQuery& query, const std::optional<SalesHistoryCursor>& after) {
    if (query.statuses.empty()) throw ArgumentError("A receipts-history query names at least one status");
    HistoryWhere where;
    std::vector<std::string> clauses;
    const auto add = [&](std::string clause, std::vector<sql::Value> values = {}) {
        clauses.push_back(std::move(clause));
        for (auto& value : values) where.values.push_back(std::move(value));
    };
    const ScopeFilter& scope = query.scope;
    if (scope.tenantId) add("sale.tenant_id = ?", {*scope.tenantId});
    if (scope.storeId) add("sale.store_id = ?", {*scope.storeId});
    if (scope.branchId) add("sale.branch_id = ?", {*scope.branchId});
    if (scope.deviceId) add("sale.device_id = ?", {*scope.deviceId});
    {
        std::vector<sql::Value> names;
        for (SaleStatus status : query.statuses) names.emplace_back(std::string(name(status)));
        const std::string clause = "sale.status IN (" + placeholders(names.size()) + ")";
        add(clause, std::move(names));
    }
    if (query.createdFrom) {
        add("julianday(sale.created_at) >= julianday(?)", {query.createdFrom->toUtc().toIso8601()});
    }
    if (query.createdBefore) {
        add("julianday(sale.created_at) < julianday(?)", {query.createdBefore->toUtc().toIso8601()});
    }
    if (query.synced) add(*query.synced ? "sale.synced_at IS NOT NULL" : "sale.synced_at IS NULL");
    if (query.saleIds) {
        // One bound JSON array, so a long failed-sync list stays one cached statement.
        add("sale.id IN (SELECT value FROM json_each(?))", {nlohmann::json(*query.saleIds).dump()});
    }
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
        add("(julianday(sale.created_at), rtrim(sale.created_at, 'Z'), sale.id) < (julianday(?), rtrim(?, 'Z'), ?)",
            {after->createdAt, after->createdAt, after->id});
    }
    for (const std::string& clause : clauses) where.clause += (where.clause.empty() ? " WHERE " : " AND ") + clause;
    return where;
}

}  // namespace

SalesHistoryPage SqliteLocalStore::getSalesHistoryPage(const SalesHistoryQuery& query,
                                                       const std::optional<SalesHistoryCursor>& after, int limit) {
    if (limit < 1) throw ArgumentError("A receipts-history page holds at least one receipt");
    const HistoryWhere where = historyWhere(query, after);
    CachedStatement statement = _statement(sale_row::select() + where.clause + std::string(kHistoryOrder) + " LIMIT ?");
    sql::bindValues(statement, where.values);
    statement.bind(static_cast<int>(where.values.size()) + 1, static_cast<std::int64_t>(limit) + 1);
    SalesHistoryPage page;
    std::optional<SalesHistoryCursor> last;
    int read = 0;
    while (statement.executeStep()) {
        if (read == limit) {
            page.next = last;
            break;
        }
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

std::vector<Sale> SqliteLocalStore::getSalesHistory(const SalesHistoryQuery& query) {
    const HistoryWhere where = historyWhere(query, std::nullopt);
    std::vector<Sale> sales;
    {
        CachedStatement statement = _statement(sale_row::select() + where.clause + std::string(kHistoryOrder));
        sql::bindValues(statement, where.values);
        while (statement.executeStep()) {
            try {
                sales.push_back(_hydrateSaleHeader(statement).sale);
            } catch (const StateError&) {
            } catch (const FormatException&) {
            }
        }
    }
    if (sales.empty()) return sales;
    // The lines and payments of the same receipts, each table read once in list order and basket order; rows of a
    // receipt left out above find no home and are passed over.
    std::unordered_map<std::string_view, Sale*> byId;
    byId.reserve(sales.size());
    for (Sale& sale : sales) byId.emplace(sale.id, &sale);
    const auto readChildren = [&](std::string_view table, const auto& columns, auto&& add) {
        CachedStatement statement = _statement(
            "SELECT " + sql::columnList(columns, "child.") + " FROM sales AS sale JOIN " + std::string(table) +
            " AS child ON child.sale_id = sale.id" + where.clause + std::string(kHistoryOrder) + ", child.rowid ASC");
        sql::bindValues(statement, where.values);
        while (statement.executeStep()) {
            const auto found = byId.find(statement.getColumn(1).getText());
            if (found != byId.end()) add(*found->second, statement);
        }
    };
    readChildren("sale_lines", sale_row::kLineColumns,
                 [](Sale& sale, SQLite::Statement& row) { sale.lines.push_back(sale_row::readLine(row)); });
    readChildren("payments", sale_row::kPaymentColumns,
                 [](Sale& sale, SQLite::Statement& row) { sale.payments.push_back(sale_row::readPayment(row)); });
    return sales;
}

std::int64_t SqliteLocalStore::countSalesHistory(const SalesHistoryQuery& query) {
    const HistoryWhere where = historyWhere(query, std::nullopt);
    CachedStatement statement = _statement("SELECT COUNT(*) FROM sales AS sale" + where.clause);
    sql::bindValues(statement, where.values);
    statement.executeStep();
    return statement.getColumn(0).getInt64();
}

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

std::unordered_map<std::string, std::int64_t> SqliteLocalStore::refundedMinorForSales(
    const std::vector<std::string>& saleIds, const ScopeFilter& scope) {
    std::unordered_map<std::string, std::int64_t> refunded;
    if (saleIds.empty()) return refunded;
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

}  // namespace pos
