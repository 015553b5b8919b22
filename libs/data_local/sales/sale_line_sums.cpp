#include "data_local/sales/sale_line_sums.h"

#include <nlohmann/json.hpp>

#include "data_local/store/sqlite_local_store.h"
#include "data_local/store/statement_cache.h"

namespace pos {

namespace {

// The receipts as one bound JSON array, so any number of them stays one cached statement; `key` is the position.
// CROSS JOIN keeps the receipts the outer loop: each receipt's lines come from idx_sale_lines_sale in rowid
// (basket) order, the order the receipt's own sums take them in.
constexpr const char* kReceiptTotals =
    "SELECT wanted.key, COUNT(*), SUM(line.quantity * line.unit_price), SUM(line.quantity) "
    "FROM json_each(?) AS wanted CROSS JOIN sale_lines AS line ON line.sale_id = wanted.value "
    "GROUP BY wanted.key";

// A line is first met at the lowest (receipt position, rowid); with one MIN() the bare columns come from that line.
constexpr const char* kLineGroups =
    "SELECT MIN(wanted.key * 4294967296 + line.rowid) AS first_met, line.product_id, line.product_name, line.id, "
    "sale.total_amount < 0 AS refund, SUM(ABS(line.quantity)), SUM(ABS(line.quantity * line.unit_price)) "
    "FROM json_each(?) AS wanted CROSS JOIN sale_lines AS line ON line.sale_id = wanted.value "
    "JOIN sales AS sale ON sale.id = wanted.value "
    "GROUP BY line.product_id, refund, CASE WHEN trim(ifnull(line.product_id, '')) = '' THEN line.id END "
    "ORDER BY first_met";

std::string textOrEmpty(const SQLite::Column& column) { return column.isNull() ? std::string() : column.getString(); }

}  // namespace

SaleLineSums SqliteLocalStore::sumSaleLines(const std::vector<std::string>& saleIds) {
    SaleLineSums sums;
    sums.receipts.resize(saleIds.size());
    if (saleIds.empty()) return sums;
    const std::string ids = nlohmann::json(saleIds).dump();
    {
        CachedStatement query = _statement(kReceiptTotals);
        query.bind(1, ids);
        while (query.executeStep()) {
            Sale::LineTotals& totals = sums.receipts.at(static_cast<std::size_t>(query.getColumn(0).getInt64()));
            totals.any = query.getColumn(1).getInt64() > 0;
            totals.subtotal = query.getColumn(2).getDouble();
            totals.netItems = query.getColumn(3).getInt64();
        }
    }
    CachedStatement query = _statement(kLineGroups);
    query.bind(1, ids);
    while (query.executeStep()) {
        sums.groups.push_back(SaleLineGroup{.productId = textOrEmpty(query.getColumn(1)),
                                            .productName = textOrEmpty(query.getColumn(2)),
                                            .lineId = query.getColumn(3).getString(),
                                            .ofRefundReceipts = query.getColumn(4).getInt() != 0,
                                            .quantity = query.getColumn(5).getInt64(),
                                            .amount = query.getColumn(6).getDouble()});
    }
    return sums;
}

}  // namespace pos
