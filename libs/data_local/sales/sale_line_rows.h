#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/entities/sale.h"
#include "data_local/sales/sale_line_sums.h"
#include "data_local/sales/sales_history_page.h"

namespace SQLite {
class Database;
}

namespace pos {

// A query's sale lines as the line sums read them, held in memory: read on a connection of its own while the
// receipts they belong to are read on the store's, then summed against those receipts.
struct SaleLineRows {
    struct Text {
        std::uint32_t at = 0;
        std::uint32_t size = 0;
    };
    struct Row {
        std::int64_t saleRow = 0;  // rowid of the receipt's row
        std::int64_t rowid = 0;
        int quantity = 0;
        double unitPrice = 0;
        Text saleId;  // only on the first line of each receipt
        Text lineId;
        Text productId;
        Text productName;
    };
    std::vector<Row> rows;
    std::string texts;  // every text of the rows, end to end

    std::string_view text(Text of) const { return std::string_view(texts).substr(of.at, of.size); }
};

// The query's lines, in the history's order of their receipts and basket order within each.
SaleLineRows readSaleLineRows(SQLite::Database& db, const SalesHistoryQuery& query);
// Those lines summed against the receipts the same query read, as sumSaleLines sums them.
SaleLineSums sumSaleLineRows(const SaleLineRows& lines, const std::vector<Sale>& receipts);
// The query's lines summed as they are read, no line held: SqliteLocalStore::sumSaleLines.
SaleLineSums sumSaleLinesAsRead(SQLite::Database& db, const SalesHistoryQuery& query,
                                const std::vector<Sale>& receipts);

}  // namespace pos
