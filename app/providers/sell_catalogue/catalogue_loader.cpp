#include "providers/sell_catalogue/catalogue_loader.h"

#include <memory>

#include <QMetaObject>
#include <QObject>

namespace pos {

CatalogueLoader::CatalogueLoader(std::filesystem::path database, ScopeFilter scope, QObject* context, Done done)
    : _read(std::move(database)),
      _thread(&CatalogueLoader::run, this, std::move(scope), context, std::move(done)) {}

CatalogueLoader::~CatalogueLoader() {
    {
        const std::lock_guard guard(_lock);
        _stopped = true;
    }
    _read.cancel();
    _thread.join();
}

void CatalogueLoader::run(ScopeFilter scope, QObject* context, Done done) {
    auto result = std::make_shared<std::optional<ProductSearch>>();
    try {
        std::optional<CatalogueRead> read = _read.read(scope);
        if (!read) return;
        ProductSearch search;
        search.setProducts(std::move(read->entries), std::move(read->listOrder));
        result->emplace(std::move(search));
    } catch (...) {
        // The cache then reads the catalogue itself.
    }
    const std::lock_guard guard(_lock);
    if (_stopped) return;
    QMetaObject::invokeMethod(
        context, [done = std::move(done), result] { done(std::move(*result)); }, Qt::QueuedConnection);
}

}  // namespace pos
