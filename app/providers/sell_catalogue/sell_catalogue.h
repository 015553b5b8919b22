#pragma once

#include <memory>

namespace pos {

class CatalogueCache;
class ControllerContext;

// The catalogue as the sell screen reads it: each screen holds a cache of its own, kept in step with the store.
class SellCatalogue {
public:
    explicit SellCatalogue(ControllerContext& context) : _context(context) {}

    // A new, empty cache of the current scope's catalogue; its first refresh() reads it.
    std::unique_ptr<CatalogueCache> openCache() const;

private:
    ControllerContext& _context;
};

}  // namespace pos
