#include "providers/reports/shown_product_count.h"

#include <SQLiteCpp/Database.h>

#include "data_local/ledgers/catalogue_use_reads.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"

namespace pos {

ShownProductCount::ShownProductCount(ControllerContext& context) : _context(context) {}

ShownProductCount::~ShownProductCount() = default;

std::optional<std::int64_t> ShownProductCount::count(const ScopeFilter& scope) {
    SqliteLocalStore& store = *_context.store;
    // Inside a transaction another connection sees none of its writes, and a rollback could undo them unseen.
    if (store.transactionDepth() > 0) return store.countProducts(scope);
    const StoreChangeStamp stamp = changeStampOf(store);
    const bool keptHere = _kept && _kept->scope == scope;
    if (keptHere && _kept->stamp == stamp) return _kept->count;
    const std::optional<std::int64_t> meanwhile = keptHere ? std::optional(_kept->count) : std::nullopt;
    // A count of an older moment still running: its arrival tells the screens, which ask again.
    if (_read.running()) return meanwhile;
    // Below the mark the bounded count is the whole count. A catalogue last counted past it goes beside at once: its
    // bounded count alone passes the mark's worth of index here, more than a frame after another connection wrote.
    if (!(meanwhile && *meanwhile >= kCountedBesideFrom)) {
        if (const std::int64_t upTo = store.countProductsUpTo(scope, kCountedBesideFrom); upTo < kCountedBesideFrom) {
            _kept = Kept{.stamp = stamp, .scope = scope, .count = upTo};
            return upTo;
        }
    }
    // Kept with the stamp of the ask: a write made while the count runs moves the stamp past it.
    _read.start(
        store.databasePath(), &_answers, [scope](SQLite::Database& db) { return readProductCount(db, scope); },
        [this, stamp, scope](std::int64_t count) {
            _kept = Kept{.stamp = stamp, .scope = scope, .count = count};
            _context.notify();
        });
    return meanwhile;
}

}  // namespace pos
