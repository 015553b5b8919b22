/*
 * Hands each caller sole ownership of a new CatalogueCache on the shared context.
 */
#include "providers/sell_catalogue/sell_catalogue.h"

#include "providers/sell_catalogue/catalogue_cache.h"

namespace pos {

std::unique_ptr<CatalogueCache> SellCatalogue::openCache() const { return std::make_unique<CatalogueCache>(_context); }

}  // namespace pos
