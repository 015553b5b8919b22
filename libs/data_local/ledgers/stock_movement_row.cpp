/*
 * Turns the current row of a movement query into a StockMovement. Columns are looked up by name,
 * so their order in the select is free, but each one named here has to be in the result. The
 * caller steps the statement; nothing here advances it.
 */
#include "data_local/ledgers/stock_movement_row.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include "data_local/store/sql_values.h"

namespace pos {

namespace {

// SQLite reads NULL as 0 through getInt64, so the null test is what keeps an unrecorded quantity
// apart from a real stock of zero.
std::optional<std::int64_t> optionalRowInteger(const SQLite::Column& column) {
    return column.isNull() ? std::nullopt : std::optional<std::int64_t>(column.getInt64());
}

}  // namespace

StockMovement hydrateStockMovement(const SQLite::Statement& row) {
    StockMovement movement;
    movement.id = row.getColumn("id").getString();
    movement.productId = row.getColumn("product_id").getString();
    movement.tenantId = sql::optionalText(row.getColumn("tenant_id"));
    movement.storeId = sql::optionalText(row.getColumn("store_id"));
    movement.branchId = sql::optionalText(row.getColumn("branch_id"));
    movement.deviceId = sql::optionalText(row.getColumn("device_id"));
    movement.quantityDelta = row.getColumn("quantity_delta").getInt64();
    movement.quantityBefore = optionalRowInteger(row.getColumn("quantity_before"));
    movement.quantityAfter = optionalRowInteger(row.getColumn("quantity_after"));
    // The name is passed on as an optional, leaving it to the lookup to decide what a missing type
    // becomes.
    movement.type = stockMovementTypeFromName(sql::optionalText(row.getColumn("type")));
    movement.occurredAt = DateTime::parse(row.getColumn("occurred_at").getString());
    movement.saleId = sql::optionalText(row.getColumn("sale_id"));
    movement.reference = sql::optionalText(row.getColumn("reference"));
    movement.operatorId = sql::optionalText(row.getColumn("operator_id"));
    movement.conflictStatus = syncConflictStatusFromName(sql::optionalText(row.getColumn("conflict_status")));
    return movement;
}

}  // namespace pos
