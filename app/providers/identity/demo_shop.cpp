/*
 * Answers whether an account id belongs to the sample shop and builds the catalogue seeds from
 * fixed tables. Nothing here keeps state or writes to a database: each call returns new values,
 * which the caller has to scope and store. Products name their category by id, so they fit the
 * sample category list and not the one holding "General" alone.
 */
#include "providers/identity/demo_shop.h"

#include <algorithm>
#include <optional>
#include <string>

namespace pos::demo_shop {

bool isSeededAccountId(std::string_view id) {
    // The match is exact, including case; an empty or unknown id gives false.
    return std::any_of(kSeededAccounts.begin(), kSeededAccounts.end(),
                       [&](const SeededAccount& account) { return account.id == id; });
}

std::vector<Category> categories(bool withSampleData) {
    // "general" has the same id in both lists, so a reference to it holds either way.
    if (!withSampleData) return {Category{.id = "general", .name = "General"}};
    return {Category{.id = "groceries", .name = "Groceries"}, Category{.id = "drinks", .name = "Drinks"},
            Category{.id = "household", .name = "Household"}, Category{.id = "frozen", .name = "Frozen"},
            Category{.id = "general", .name = "General"}};
}

std::vector<UnitType> unitTypes() {
    std::vector<UnitType> types;
    // Only "service" starts untracked, as there is no stock of it to count.
    for (const auto& [id, tracked] : {std::pair{"unit", true}, std::pair{"kg", true}, std::pair{"liter", true},
                                      std::pair{"meter", true}, std::pair{"service", false}}) {
        types.push_back(UnitType{.id = id, .name = id, .isStockTrackedByDefault = tracked});
    }
    return types;
}

std::vector<Product> products(const DateTime& seededAt) {
    struct Row {
        const char* id;
        const char* sku;
        const char* name;
        const char* category;
        double price;
        std::int64_t stock;
        const char* barcode;
        std::int64_t restockLevel;
        // Empty for goods that do not expire.
        std::optional<std::int64_t> expiresAfterDays;
    };
    static const Row kRows[] = {
        {"prod_001", "RICE-5KG", "Imported Rice 5kg", "groceries", 85.00, 28, "1001001", 6, 45},
        {"prod_002", "SARDINE-425", "Tomato Sardine 425g", "groceries", 18.00, 44, "1001002", 10, 18},
        {"prod_003", "WATER-500", "Bottled Water 500ml", "drinks", 3.50, 120, "1001003", 24, 120},
        {"prod_004", "SOAP-BAR", "Laundry Soap Bar", "household", 9.00, 17, "1001004", 5, std::nullopt},
        {"prod_005", "ICE-VANILLA", "Vanilla Ice Cream Cup", "frozen", 4.00, 36, "1001005", 8, 7},
    };
    // Expiry is added as seconds to this UTC time: the ice cream's 7 days become 7 × 86400 =
    // 604800 seconds, while the soap gets no date.
    const DateTime utc = seededAt.toUtc();
    std::vector<Product> out;
    for (const Row& row : kRows) {
        out.push_back(Product{
            .id = row.id,
            .sku = row.sku,
            .name = row.name,
            .categoryId = row.category,
            .unitPrice = row.price,
            .stockOnHand = row.stock,
            .barcode = std::string(row.barcode),
            .costPrice = 0,
            .reorderLevel = row.restockLevel,
            .isAvailable = true,
            .unitType = ProductUnitType::unit,
            .isFavorite = false,
            .isStockTracked = true,
            .expiryDate = row.expiresAfterDays ? std::optional(utc.addSeconds(*row.expiresAfterDays * 86400))
                                               : std::nullopt,
        });
    }
    return out;
}

}  // namespace pos::demo_shop
