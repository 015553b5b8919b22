#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core_domain/entities/product.h"
#include "core_domain/enums/product_unit_type.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// One product as the catalogue screens hold it: what their grids paint, search, sort and count by, under the
// product's own field names. A shop's whole catalogue is held this way, so the product's scope and update time
// are left out; a flow that writes or shows them reads the product by id.
struct CatalogueEntry {
    std::string id;
    std::string sku;
    std::string name;
    std::string categoryId;
    std::optional<std::string> barcode;
    std::optional<std::string> imageUrl;
    std::optional<std::string> customUnitTypeName;
    std::optional<std::string> posColor;
    std::optional<DateTime> expiryDate;
    double unitPrice = 0;
    double costPrice = 0;
    std::int64_t stockOnHand = 0;
    std::int64_t reorderLevel = 0;
    ProductUnitType unitType = ProductUnitType::unit;
    bool isAvailable = true;
    bool isFavorite = false;
    bool isStockTracked = true;

    CatalogueEntry() = default;
    // Taken from a product read whole (a few at a time: a patch, a small shop's first page).
    CatalogueEntry(const Product& product);  // NOLINT(google-explicit-constructor)
    // The product with what the entry holds; scope ids and update time blank.
    Product product() const;

    std::string unitLabel() const;
    bool affectsInventory() const;
    bool isOutOfStock() const;
    bool isLowStock() const;
    bool isExpired(const DateTime& reference) const;
    bool isExpiringWithin(const DateTime& reference, std::int64_t days) const;

    bool operator==(const CatalogueEntry&) const = default;
};

// A product's stock rules over its figures alone: Product and CatalogueEntry both answer through these.
namespace product_rules {
std::string unitLabel(const std::optional<std::string>& customUnitTypeName, ProductUnitType unitType);
bool affectsInventory(bool isStockTracked, ProductUnitType unitType);
bool isOutOfStock(bool affectsInventory, std::int64_t stockOnHand);
bool isLowStock(bool affectsInventory, std::int64_t stockOnHand, std::int64_t reorderLevel);
// The calendar day of a value as held: expiry goes by it.
std::int64_t calendarDayNumber(const DateTime& value);
// By calendar day of the values as held.
bool isExpired(bool affectsInventory, const std::optional<DateTime>& expiryDate, const DateTime& reference);
bool isExpiringWithin(bool affectsInventory, const std::optional<DateTime>& expiryDate, const DateTime& reference,
                      std::int64_t days);
}  // namespace product_rules

}  // namespace pos
