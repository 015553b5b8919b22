#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core_domain/enums/product_unit_type.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// A catalogue item with its price, stock and sell-screen presentation.
struct Product {
    std::string id{};
    std::string sku{};
    std::string name{};
    std::string categoryId{};
    std::optional<std::string> tenantId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};
    double unitPrice = 0;
    std::int64_t stockOnHand = 0;
    std::optional<std::string> barcode{};
    std::optional<std::string> imageUrl{};
    double costPrice = 0;
    std::int64_t reorderLevel = 0;
    bool isAvailable = true;
    ProductUnitType unitType = ProductUnitType::unit;
    // The shop-defined unit name exactly as given; null when the built-in kind's name applies.
    std::optional<std::string> customUnitTypeName{};
    bool isFavorite = false;
    std::optional<std::string> posColor{};
    bool isStockTracked = true;
    std::optional<DateTime> expiryDate{};
    std::optional<DateTime> updatedAt{};

    // A null value keeps the current one; none of these can be cleared.
    struct Changes {
        std::optional<std::string> barcode{};
        std::optional<std::string> branchId{};
        std::optional<std::string> categoryId{};
        std::optional<double> costPrice{};
        std::optional<std::string> deviceId{};
        std::optional<DateTime> expiryDate{};
        std::optional<std::string> name{};
        std::optional<std::int64_t> reorderLevel{};
        std::optional<std::string> sku{};
        std::optional<std::int64_t> stockOnHand{};
        std::optional<std::string> storeId{};
        std::optional<std::string> tenantId{};
        std::optional<double> unitPrice{};
        std::optional<DateTime> updatedAt{};
    };

    // The copy's customUnitTypeName is this product's unitTypeName(), so it is always set.
    Product copyWith(const Changes& changes) const;
    JsonMap toMap() const;
    // Throws FormatException for a missing required key or a value of another kind.
    static Product fromMap(const JsonMap& map);

    // The custom unit name when set, else the built-in kind's name.
    std::string unitTypeName() const;
    // "bottle_of-6" -> "Bottle Of 6", "kg" -> "Kg"; a blank custom name falls back to the built-in kind's name.
    std::string unitLabel() const;
    bool affectsInventory() const;
    bool isOutOfStock() const;
    bool isLowStock() const;
    // By calendar day of the values as held.
    bool isExpired(const DateTime& reference) const;
    bool isExpiringWithin(const DateTime& reference, std::int64_t days) const;

    bool operator==(const Product&) const = default;
};

}  // namespace pos
