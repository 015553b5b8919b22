#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "core_domain/entities/sale.h"
#include "data_local/sales/sales_history_page.h"

namespace pos {

class SqliteLocalStore;

// What a sales report shows, adds up or filters on of a receipt (its scope, credit terms, due date and notes are
// none of these) and of each of its payments (not their ids, receipts or times).
// clang-format off
inline constexpr std::array<std::string_view, 15> kReportSaleColumns = {
    "id",               "operator_id",  "subtotal_amount", "discount_amount",   "tax_amount",
    "tax_lines_json",   "total_amount", "status",          "receivable_amount", "session_id",
    "original_sale_id", "customer_id",  "customer_name",   "created_at",        "synced_at"};
// clang-format on
inline constexpr std::array<std::string_view, 3> kReportPaymentColumns = {"method", "amount", "reference"};

// The receipts of the query as a report reads them, in the history's order: of each, the columns above and its
// payments in basket order; no lines (SqliteLocalStore::sumSaleLines sums them). The rest of each receipt and
// payment is left empty. Unreadable rows are skipped as SqliteLocalStore::getSalesHistory skips them.
std::vector<Sale> readReportReceipts(SqliteLocalStore& store, const SalesHistoryQuery& query);

}  // namespace pos
