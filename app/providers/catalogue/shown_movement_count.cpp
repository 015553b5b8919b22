/*
 * Answers from the store when the count is within reach, and otherwise returns the last kept count
 * while a worker reads a new one, which is then kept in the store and announced.
 */
#include "providers/catalogue/shown_movement_count.h"

#include <SQLiteCpp/Database.h>

#include "data_local/ledgers/stock_movement_count.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"

namespace pos {

ShownMovementCount::ShownMovementCount(ControllerContext& context) : _context(context) {}

ShownMovementCount::~ShownMovementCount() = default;

std::optional<std::int64_t> ShownMovementCount::count(const ScopeFilter& scope) {
    SqliteLocalStore& store = *_context.store;
    if (const std::optional<std::int64_t> near = store.countStockMovementsWithin(scope, kCountedBesideFrom)) {
        return near;
    }
    const std::optional<StockMovementCount> kept = store.keptStockMovementCount(scope);
    const std::optional<std::int64_t> meanwhile = kept ? std::optional(kept->count) : std::nullopt;
    // Inside a transaction another connection sees none of its writes: the notification after it asks again.
    if (store.transactionDepth() > 0 || _read.running()) return meanwhile;
    // The kept count goes along to the worker's read.
    _read.start(
        store.databasePath(), &_answers,
        [scope, kept](SQLite::Database& db) { return readStockMovementCount(db, scope, kept); },
        [this, scope, asked = &store](const StockMovementCount& counted) {
            // The context may hold another store by the time the answer arrives; the count is then
            // dropped, with nothing kept or announced.
            if (_context.store.get() != asked) return;
            asked->keepStockMovementCount(scope, counted);
            _context.notify();
        });
    return meanwhile;
}

}  // namespace pos
