#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "core_domain/entities/catalogue_entry.h"
#include "core_domain/entities/product.h"
#include "data_local/ledgers/catalogue_write_log.h"
#include "data_local/store/scope_filter.h"
#include "data_local/store/store_change_stamp.h"
#include "providers/sell_catalogue/product_search.h"

namespace pos {

class CatalogueLoader;
class ControllerContext;

// One screen's copy of the scope's catalogue with its search keys, kept in step with the store. It is read again
// only after a store write (a scan notifies but writes nothing); after this till's own writes only the products
// it wrote are read again. A catalogue larger than one first page is read beside the screen (loaded() tells when);
// meanwhile firstPage() holds that page. Destroying the cache stops a running read.
class CatalogueCache : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstPageSize = 200;
    using Page = std::shared_ptr<const std::vector<CatalogueEntry>>;

    explicit CatalogueCache(ControllerContext& context);
    ~CatalogueCache() override;

    // Brings the cache up to the store; nothing to do while a read runs (its result is checked when it arrives).
    void refresh();
    ProductSearch& search() { return _search; }
    // Until a large catalogue is read: its first page; null otherwise.
    const Page& firstPage() const { return _firstPage; }
    bool isLoading() const { return _loader != nullptr; }
    // Category names by id, and the category keys of the products ("All" among them, in code-unit order).
    const std::map<std::string, std::string>& categoryLabels() const { return _labels; }
    const std::vector<std::string>& categoryKeys() const { return _categoryKeys; }
    // A product read whole from the store in the cache's scope (the cache holds only its catalogue entry), for a
    // flow that writes it or shows its scope or update time; nullopt when the store no longer has it.
    std::optional<Product> storedProduct(const std::string& id) const;

signals:
    // A read beside the screen has arrived: the search holds a new catalogue.
    void loaded();

private:
    bool patchCatalogue(const StoreChangeStamp& stamp, const ScopeFilter& scope);
    void startLoad(const StoreChangeStamp& stamp, const CatalogueWriteLog::Mark& mark, const ScopeFilter& scope,
                   std::vector<CatalogueEntry> firstPage);
    void collectCategoryKeys();

    ControllerContext& _context;
    ProductSearch _search;
    std::map<std::string, std::string> _labels;
    std::vector<std::string> _categoryKeys;
    std::optional<StoreChangeStamp> _stamp;
    std::optional<CatalogueWriteLog::Mark> _mark;
    std::optional<ScopeFilter> _scope;
    std::unique_ptr<CatalogueLoader> _loader;
    long long _loads = 0;  // the running load's number; an older load's result is dropped
    Page _firstPage;  // shown until the first load arrives
};

}  // namespace pos
