#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/product.h"

namespace pos {

// Where a page of the catalogue list ended: the list-order key of its last product (favourites first, then
// names in character-code order, then ids).
struct ProductPageCursor {
    std::int64_t favorite = 0;  // the stored is_favorite value
    std::string name;
    std::string id;
};

// One page of the catalogue in list order.
struct ProductPage {
    std::vector<Product> products;
    // Where the next page starts; nullopt when this page ends the list.
    std::optional<ProductPageCursor> next;
};

}  // namespace pos
