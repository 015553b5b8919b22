#pragma once

#include "core_domain/entities/stock_movement.h"

namespace SQLite {
class Statement;
}

namespace pos {

// A `stock_movements` row (the statement's current row, read by column name) as a StockMovement: the type and
// conflict status read tolerantly, `occurred_at` parsed (a FormatException when it cannot be).
StockMovement hydrateStockMovement(const SQLite::Statement& row);

}  // namespace pos
