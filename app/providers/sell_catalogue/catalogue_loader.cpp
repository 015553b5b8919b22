#include "providers/sell_catalogue/catalogue_loader.h"

#include <QMetaObject>
#include <QObject>
#include <memory>

#include "providers/drop_later.h"

namespace pos {

namespace {

// The read's result, let go on the thread pool when the answer is dropped unheard (the cache went with it queued).
struct HeldResult {
    std::shared_ptr<std::optional<ProductSearch>> result = std::make_shared<std::optional<ProductSearch>>();
    HeldResult() = default;
    HeldResult(const HeldResult&) = default;
    ~HeldResult() { dropLater(std::move(result)); }
};

}  // namespace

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
    HeldResult held;
    std::optional<ProductSearch>& result = *held.result;
    try {
        std::optional<CatalogueRead> read = _read.read(scope);
        if (!read) return;
        ProductSearch search;
        search.setProducts(std::move(read->entries), std::move(read->listOrder));
        // The page opens on every product: that result is ready when the catalogue arrives.
        search.visible({}, kAllCategories);
        result.emplace(std::move(search));
    } catch (...) {
        // The cache then reads the catalogue itself.
    }
    const std::lock_guard guard(_lock);
    if (_stopped) return;
    QMetaObject::invokeMethod(
        context, [done = std::move(done), held] { done(std::move(*held.result)); }, Qt::QueuedConnection);
}

}  // namespace pos
