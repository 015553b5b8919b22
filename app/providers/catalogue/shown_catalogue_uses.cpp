#include "providers/catalogue/shown_catalogue_uses.h"

#include <SQLiteCpp/Database.h>

#include <numeric>

#include "data_local/ledgers/catalogue_use_reads.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"
#include "providers/read_beside.h"

namespace pos {

namespace {

std::int64_t productsIn(const std::vector<SqliteLocalStore::CatalogueUse>& uses) {
    return std::accumulate(
        uses.begin(), uses.end(), std::int64_t{0},
        [](std::int64_t sum, const SqliteLocalStore::CatalogueUse& use) { return sum + use.products; });
}

}  // namespace

ShownCatalogueUses::ShownCatalogueUses(ControllerContext& context) : _context(context) {}

ShownCatalogueUses::~ShownCatalogueUses() = default;

std::optional<std::vector<SqliteLocalStore::CatalogueUse>> ShownCatalogueUses::uses(const ScopeFilter& scope) {
    SqliteLocalStore& store = *_context.store;
    // Inside a transaction another connection sees none of its writes, and a rollback could undo them unseen.
    const bool inTransaction = store.transactionDepth() > 0;
    const bool keptHere = _kept && _kept->scope == scope;
    const bool keptLarge = keptHere && _kept->products >= kCountedBesideFrom;
    if (keptLarge && inTransaction) return _kept->uses;
    if (!inTransaction) {
        const StoreChangeStamp stamp = changeStampOf(store);
        const auto meanwhile = [&]() -> std::optional<std::vector<SqliteLocalStore::CatalogueUse>> {
            if (keptHere) return _kept->uses;
            return std::nullopt;
        };
        if (_read.running()) return meanwhile();
        if (keptLarge) {
            if (_kept->stamp != stamp) countBeside(stamp, scope);
            return _kept->uses;
        }
        // The first ask, or a small catalogue grown by an import: counted on an index the store keeps.
        if (store.countProductsUpTo(scope, kCountedBesideFrom) >= kCountedBesideFrom) {
            countBeside(stamp, scope);
            return meanwhile();
        }
    }
    std::vector<SqliteLocalStore::CatalogueUse> uses = store.countProductsByCategoryAndUnit(scope);
    if (!inTransaction) {
        _kept = Kept{.stamp = changeStampOf(store), .scope = scope, .uses = uses, .products = productsIn(uses)};
    }
    return uses;
}

void ShownCatalogueUses::countBeside(const StoreChangeStamp& stamp, const ScopeFilter& scope) {
    // Kept with the stamp of the ask: a write made while the count runs moves the stamp past it, so the next ask
    // counts again.
    _read.start(
        _context.store->databasePath(), &_answers,
        [scope](SQLite::Database& db) { return readCatalogueUses(db, scope); },
        [this, stamp, scope](const std::vector<SqliteLocalStore::CatalogueUse>& uses) {
            _kept = Kept{.stamp = stamp, .scope = scope, .uses = uses, .products = productsIn(uses)};
            _context.notify();
        });
}

}  // namespace pos
