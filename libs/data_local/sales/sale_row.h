#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core_domain/entities/payment.h"
#include "core_domain/entities/sale_line.h"
#include "data_local/store/sql_values.h"

// The columns of a `sales` row in the fixed order the store writes and reads them.
namespace pos::sale_row {

inline constexpr std::array<std::string_view, 22> kColumns = {
    "id",           "tenant_id",         "store_id",          "branch_id",     "device_id",
    "operator_id",  "subtotal_amount",   "discount_amount",   "tax_amount",    "tax_lines_json",
    "total_amount", "receivable_amount", "credit_terms_days", "due_date",      "status",
    "session_id",   "original_sale_id",  "customer_id",       "customer_name", "notes",
    "created_at",   "synced_at"};

consteval int column(std::string_view name) { return sql::columnIndex(kColumns, name); }

// "SELECT <the columns> FROM sales AS sale": a receipt header that the store's hydration reads by position.
inline const std::string& select() {
    static const std::string sql = "SELECT " + sql::columnList(kColumns, "sale.") + " FROM sales AS sale";
    return sql;
}

// The columns of a receipt's `sale_lines` and `payments` rows, in the order their readers take them.
inline constexpr std::array<std::string_view, 6> kLineColumns = {"id",           "sale_id",  "product_id",
                                                                 "product_name", "quantity", "unit_price"};
inline constexpr std::array<std::string_view, 6> kPaymentColumns = {"id",     "sale_id",   "method",
                                                                    "amount", "reference", "received_at"};
// Each from either kind of statement (sql::StatementCells or sql::RawCells, store/row_cells.h).
template <class Cells>
SaleLine readLine(const Cells& row);
template <class Cells>
Payment readPayment(const Cells& row);

}  // namespace pos::sale_row
