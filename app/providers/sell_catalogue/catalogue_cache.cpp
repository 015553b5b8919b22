#include "providers/sell_catalogue/catalogue_cache.h"

#include <utility>

#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "inventory/inventory_service.h"
#include "providers/controller_context.h"
#include "providers/drop_later.h"
#include "providers/identity/demo_shop.h"
#include "providers/sell_catalogue/catalogue_loader.h"

namespace pos {

CatalogueCache::CatalogueCache(ControllerContext& context) : _context(context) {}

CatalogueCache::~CatalogueCache() {
    _loader.reset();
    dropLater(std::make_shared<ProductSearch>(std::move(_search)));
}

void CatalogueCache::refresh() {
    if (_context.isDisposed() || !_context.repository) return;
    PosRepository& repository = *_context.repository;
    SqliteLocalStore& store = *_context.store;
    const StoreChangeStamp stamp = changeStampOf(store);
    // While a load runs, its result is checked against the store when it arrives.
    if (_stamp == stamp || _loader) return;
    InventoryService inventory(repository);
    const auto scope = inventory.scope();
    // Taken before the read, so a write during it is read again next time rather than missed.
    const auto mark = store.catalogueWrites().mark();
    bool changed = false;
    if (!patchCatalogue(stamp, scope)) {
        // The first page tells a small catalogue, read here at once, from a large one, read beside the screen.
        ProductPage first = store.getProductPage(scope, std::nullopt, kFirstPageSize);
        std::vector<CatalogueEntry> entries(first.products.begin(), first.products.end());
        if (first.next) {
            startLoad(stamp, mark, scope, std::move(entries));
        } else {
            changed = _search.setProducts(std::move(entries));
        }
    }
    if (!_loader) {
        _stamp = stamp;
        _mark = mark;
        _scope = scope;
    }
    _labels.clear();
    for (const auto& category : repository.listCategories(scope.storeId, scope.tenantId))
        _labels[category.id] = category.name;
    // A till that pulled its products may hold no record of the built-in category: it keeps its usual name.
    for (const auto& builtIn : demo_shop::categories(false)) _labels.try_emplace(builtIn.id, builtIn.name);
    if (changed || _categoryKeys.empty()) collectCategoryKeys();
}

void CatalogueCache::collectCategoryKeys() {
    // A large catalogue's keys were made with its search keys, beside the screen.
    _categoryKeys = _firstPage ? categoryKeysOf(*_firstPage) : _search.categoryKeys();
}

void CatalogueCache::startLoad(const StoreChangeStamp& stamp, const CatalogueWriteLog::Mark& mark,
                               const ScopeFilter& scope, std::vector<CatalogueEntry> firstPage) {
    // A later reload keeps showing the products it has until the new read arrives.
    if (!_stamp) _firstPage = std::make_shared<const std::vector<CatalogueEntry>>(std::move(firstPage));
    const long long load = ++_loads;
    _loader = std::make_unique<CatalogueLoader>(
        _context.store->databasePath(), scope, this,
        [this, load, stamp, mark, scope](std::optional<ProductSearch> read) {
            if (load != _loads || _context.isDisposed()) return;
            _loader.reset();
            if (read) {
                dropLater(std::make_shared<ProductSearch>(std::exchange(_search, std::move(*read))));
            } else {
                const std::vector<Product> products = _context.repository->listProducts(scope);
                _search.setProducts(std::vector<CatalogueEntry>(products.begin(), products.end()));
            }
            _firstPage.reset();
            _stamp = stamp;
            _mark = mark;
            _scope = scope;
            collectCategoryKeys();
            // Writes made while it was read show at the next refresh, through the write log.
            emit loaded();
        });
}

// After this till's own writes (a sale's stock, an edit) only the products it wrote are read again, found by the
// store's write log; a write by another connection, a log that no longer reaches back, a changed scope or a
// product that would move in the list reads the whole catalogue instead.
bool CatalogueCache::patchCatalogue(const StoreChangeStamp& stamp, const ScopeFilter& scope) {
    if (!_stamp || !_mark || stamp.dataVersion != _stamp->dataVersion) return false;
    if (_scope != scope) return false;
    const auto written = _context.store->catalogueWrites().since(*_mark);
    if (!written) return false;
    std::vector<CatalogueEntry> fresh;
    fresh.reserve(written->size());
    for (const std::string& id : *written) {
        auto product = _context.repository->getProductById(id, scope);
        if (!product) return false;
        fresh.emplace_back(*product);
    }
    return _search.patchProducts(fresh);
}

std::optional<Product> CatalogueCache::storedProduct(const std::string& id) const {
    if (_context.isDisposed() || !_context.repository) return std::nullopt;
    const ScopeFilter scope = _scope ? *_scope : InventoryService(*_context.repository).scope();
    return _context.repository->getProductById(id, scope);
}

}  // namespace pos
