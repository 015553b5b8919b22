/*
 * Runs the catalogue entry reader on the snapshot's own connection and hands back whatever that
 * run yields.
 */
#include "data_local/ledgers/catalogue_snapshot_read.h"

#include "data_local/ledgers/catalogue_reader.h"

namespace pos {

std::optional<CatalogueRead> CatalogueSnapshotRead::read(const ScopeFilter& scope) {
    return _connection.run([&](SQLite::Database& db) { return readCatalogueEntries(db, scope); });
}

}  // namespace pos
