#include "data_local/schema/outbox_guards.h"

#include <SQLiteCpp/Database.h>

namespace pos::schema {

void backfillStockMovementQuantitySnapshots(SQLite::Database&) {}

}  // namespace pos::schema
