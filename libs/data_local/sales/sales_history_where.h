#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data_local/sales/sales_history_page.h"
#include "data_local/store/sql_values.h"

// The SQL of a receipts-history query, shared by the store's own reads and the reads on connections of their own.
namespace pos {

// The list order, matched term for term by idx_sales_history_scope.
inline constexpr std::string_view kHistoryOrder =
    " ORDER BY julianday(sale.created_at) DESC, rtrim(sale.created_at, 'Z') DESC, sale.id DESC";

// The WHERE clause of the query over `sales AS sale` and its values in order; `after` adds the keyset condition.
struct HistoryWhere {
    std::string clause;
    std::vector<sql::Value> values;
};

HistoryWhere historyWhere(const SalesHistoryQuery& query, const std::optional<SalesHistoryCursor>& after);

}  // namespace pos
