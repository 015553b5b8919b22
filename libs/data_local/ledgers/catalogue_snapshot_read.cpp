#include "data_local/ledgers/catalogue_snapshot_read.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include "data_local/ledgers/catalogue_reader.h"

namespace pos {

std::optional<std::vector<Product>> CatalogueSnapshotRead::read(const ScopeFilter& scope) {
    // Only the reading thread uses the connection (an interrupt from another thread is safe without the lock).
    SQLite::Database db(_database.string(), SQLite::OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    {
        const std::lock_guard guard(_lock);
        if (_cancelled) return std::nullopt;
        _reading = db.getHandle();
    }
    std::vector<Product> products;
    try {
        products = readCatalogue(db, scope);
    } catch (...) {
        const std::lock_guard guard(_lock);
        _reading = nullptr;
        throw;
    }
    const std::lock_guard guard(_lock);
    _reading = nullptr;
    if (_cancelled) return std::nullopt;
    return products;
}

void CatalogueSnapshotRead::cancel() {
    const std::lock_guard guard(_lock);
    _cancelled = true;
    if (_reading) sqlite3_interrupt(_reading);
}

}  // namespace pos
