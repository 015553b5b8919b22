/*
 * Stores stock conflicts in stock_reconciliation_events and reads back those still open. The
 * repository methods hand straight over to the store, which inserts each review as needsReview;
 * the reader selects on that same status and rebuilds the struct by column name. Device, movement
 * and sale ids are each kept as JSON text in a single column, written through idList and read
 * through idsOf.
 */
#include "data_local/store/sqlite_local_store.h"

#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "core_domain/json_text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/statement_cache.h"

namespace pos {

namespace {

std::string idList(const std::vector<std::string>& ids) { return json::compact(JsonMap(ids)); }

// Text that parses to something other than an array gives an empty list, and elements that are not
// strings are dropped: ["a", 1, "b"] reads as a, b.
std::vector<std::string> idsOf(const SQLite::Column& column) {
    std::vector<std::string> ids;
    const JsonMap list = json::parse(column.getString());
    if (!list.is_array()) return ids;
    for (const JsonMap& id : list) {
        if (id.is_string()) ids.push_back(id.get<std::string>());
    }
    return ids;
}

}  // namespace

void SqliteLocalStore::recordStockConflictReview(const StockConflictReview& review) {
    // OR IGNORE skips a row that would break a uniqueness constraint instead of failing, so the
    // row already there keeps its resolution status. The status is a literal, which is why
    // fourteen columns take only thirteen bound values.
    CachedStatement insert = _statement(
        "INSERT OR IGNORE INTO stock_reconciliation_events (id, affected_product_id, local_tenant_id, local_store_id, "
        "local_branch_id, device_ids_involved_json, stock_before, quantity_requested, quantity_available, "
        "oversell_quantity, movement_ids_json, sale_ids_json, detected_at, resolution_status) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'needsReview')");
    insert.bind(1, review.id);
    insert.bind(2, review.productId);
    sql::bindOptionalText(insert, 3, review.tenantId);
    sql::bindOptionalText(insert, 4, review.storeId);
    sql::bindOptionalText(insert, 5, review.branchId);
    insert.bind(6, idList(review.deviceIds));
    insert.bind(7, review.stockBefore);
    insert.bind(8, review.quantityRequested);
    insert.bind(9, review.quantityAvailable);
    insert.bind(10, review.oversellQuantity);
    insert.bind(11, idList(review.movementIds));
    insert.bind(12, idList(review.saleIds));
    // Stored in UTC because the reader sorts this column as it stands: as text, 09:00Z sorts
    // before 10:00+02:00, although the second is 08:00Z and so the earlier moment.
    insert.bind(13, review.detectedAt.toUtc().toIso8601());
    insert.exec();
}

std::vector<StockConflictReview> SqliteLocalStore::getOpenStockConflictReviews(const ScopeFilter& scope) {
    sql::Filters filters;
    // Must stay the same word as the insert writes, or new reviews would never be listed.
    filters.condition("resolution_status = 'needsReview'");
    filters.exact("local_tenant_id", scope.tenantId)
        .exact("local_store_id", scope.storeId)
        .exact("local_branch_id", scope.branchId);
    // The id settles ties, so conflicts detected at the same moment keep a stable order between
    // reads.
    CachedStatement query = _statement("SELECT * FROM stock_reconciliation_events" + filters.where() +
                                       " ORDER BY detected_at, id");
    filters.bind(query);
    std::vector<StockConflictReview> reviews;
    while (query.executeStep()) {
        reviews.push_back(StockConflictReview{
            .id = query.getColumn("id").getString(),
            .productId = query.getColumn("affected_product_id").getString(),
            .tenantId = sql::optionalText(query.getColumn("local_tenant_id")),
            .storeId = sql::optionalText(query.getColumn("local_store_id")),
            .branchId = sql::optionalText(query.getColumn("local_branch_id")),
            .deviceIds = idsOf(query.getColumn("device_ids_involved_json")),
            .stockBefore = query.getColumn("stock_before").getInt64(),
            .quantityRequested = query.getColumn("quantity_requested").getInt64(),
            .quantityAvailable = query.getColumn("quantity_available").getInt64(),
            .oversellQuantity = query.getColumn("oversell_quantity").getInt64(),
            .movementIds = idsOf(query.getColumn("movement_ids_json")),
            .saleIds = idsOf(query.getColumn("sale_ids_json")),
            .detectedAt = DateTime::parse(query.getColumn("detected_at").getString())});
    }
    return reviews;
}

void PosRepository::recordStockConflictReview(const StockConflictReview& review) {
    _store.recordStockConflictReview(review);
}

std::vector<StockConflictReview> PosRepository::listOpenStockConflictReviews(const ScopeFilter& scope) {
    return _store.getOpenStockConflictReviews(scope);
}

}  // namespace pos
