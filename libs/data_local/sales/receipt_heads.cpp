#include "data_local/sales/receipt_heads.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "data_local/store/raw_query.h"
#include "data_local/store/row_cells.h"
#include "data_local/store/sqlite_local_store.h"

namespace pos {

std::vector<Sale> readReceiptHeads(SqliteLocalStore& store, const std::vector<std::string>& saleIds,
                                   const std::string& tenantId, const std::string& storeId) {
    std::vector<Sale> heads;
    if (saleIds.empty()) return heads;
    // One bound JSON array, so any number of ids is one statement, each found by the primary key; the unary +
    // keeps SQLite off the history index, which the scope's terms would have it walk for a shop's every receipt.
    RawQuery query(store.connection(),
                   "SELECT id, created_at FROM sales WHERE id IN (SELECT value FROM json_each(?1)) AND +tenant_id = ?2 "
                   "AND +store_id = ?3");
    query.bind(1, nlohmann::json(saleIds).dump());
    query.bind(2, tenantId);
    query.bind(3, storeId);
    const sql::RawCells row(query.handle());
    while (query.next()) {
        const std::optional<DateTime> createdAt = DateTime::tryParse(row.view(1));
        if (!createdAt) continue;
        Sale& head = heads.emplace_back();
        head.id = row.view(0);
        head.createdAt = *createdAt;
    }
    return heads;
}

}  // namespace pos
