/*
 * Loads the product catalogue on a worker thread and queues the finished search index to the Qt
 * thread of the caller's context object. The constructor starts run, which opens a connection,
 * reads, builds a ProductSearch and posts the callback; the destructor stops and joins it. The two
 * threads share _stopped and _reading, both guarded by _lock.
 */
#include "features/sell/catalogue_loader.h"

#include <memory>

#include <QMetaObject>
#include <QObject>
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include "data_local/ledgers/catalogue_reader.h"

namespace pos {

CatalogueLoader::CatalogueLoader(std::filesystem::path database, ScopeFilter scope, QObject* context, Done done)
    : _thread(&CatalogueLoader::run, this, std::move(database), std::move(scope), context, std::move(done)) {}

CatalogueLoader::~CatalogueLoader() {
    {
        const std::lock_guard guard(_lock);
        _stopped = true;
        // _reading is set only while the connection is open, so the interrupt cannot reach a
        // closed handle. The lock is released before the join, because run takes it again on its
        // way out.
        if (_reading) sqlite3_interrupt(_reading);
    }
    _thread.join();
}

void CatalogueLoader::run(std::filesystem::path database, ScopeFilter scope, QObject* context, Done done) {
    auto result = std::make_shared<std::optional<ProductSearch>>();
    try {
        // Only this thread uses the connection (an interrupt from the page's thread is safe without the lock).
        SQLite::Database db(database.string(), SQLite::OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
        {
            const std::lock_guard guard(_lock);
            if (_stopped) return;
            _reading = db.getHandle();
        }
        std::vector<Product> products;
        try {
            products = readCatalogue(db, scope);
        } catch (...) {
            const std::lock_guard guard(_lock);
            // Cleared before the rethrow unwinds db and closes the handle.
            _reading = nullptr;
            throw;
        }
        {
            const std::lock_guard guard(_lock);
            _reading = nullptr;
        }
        {
            const std::lock_guard guard(_lock);
            if (_stopped) return;
        }
        ProductSearch search;
        search.setProducts(std::move(products));
        result->emplace(std::move(search));
    } catch (...) {
        // The page then reads the catalogue itself.
    }
    // Held while posting, so once the destructor has set _stopped nothing more is queued.
    const std::lock_guard guard(_lock);
    if (_stopped) return;
    QMetaObject::invokeMethod(
        context, [done = std::move(done), result] { done(std::move(*result)); }, Qt::QueuedConnection);
}

}  // namespace pos
