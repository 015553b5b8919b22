#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core_domain/entities/sale.h"
#include "data_local/sales/sales_history_page.h"

namespace SQLite {
class Database;
}

namespace pos {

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
// payment is left empty. Unreadable rows are skipped as SqliteLocalStore::getSalesHistory skips them. Read on the
// given connection: the store's own, or a read-only one of a page reader.
std::vector<Sale> readReportReceipts(SQLite::Database& db, const SalesHistoryQuery& query);
// Whether the query holds more than `count` receipts, read no further than one more.
bool reportReceiptsExceed(SQLite::Database& db, const SalesHistoryQuery& query, std::int64_t count);

}  // namespace pos
