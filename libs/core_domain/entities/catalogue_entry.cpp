/*
 * Copies a product into its slimmer catalogue form and back, and answers label, stock and expiry
 * questions from the slim form's own figures. The answers come from the shared product_rules
 * functions. The out-of-stock, low-stock and expiry checks first work out affectsInventory() and
 * pass it on, so the tracking flag and the unit type have a say in each of them.
 */
#include "core_domain/entities/catalogue_entry.h"

namespace pos {

CatalogueEntry::CatalogueEntry(const Product& p)
    : id(p.id),
      sku(p.sku),
      name(p.name),
      categoryId(p.categoryId),
      barcode(p.barcode),
      imageUrl(p.imageUrl),
      customUnitTypeName(p.customUnitTypeName),
      posColor(p.posColor),
      expiryDate(p.expiryDate),
      unitPrice(p.unitPrice),
      costPrice(p.costPrice),
      stockOnHand(p.stockOnHand),
      reorderLevel(p.reorderLevel),
      unitType(p.unitType),
      isAvailable(p.isAvailable),
      isFavorite(p.isFavorite),
      isStockTracked(p.isStockTracked) {}

// A field added to the entry must be copied both here and in the constructor above; a forgotten
// one still compiles and falls back to its default. What the entry does not hold is left as a new
// Product has it.
Product CatalogueEntry::product() const {
    Product p;
    p.id = id;
    p.sku = sku;
    p.name = name;
    p.categoryId = categoryId;
    p.unitPrice = unitPrice;
    p.stockOnHand = stockOnHand;
    p.barcode = barcode;
    p.imageUrl = imageUrl;
    p.costPrice = costPrice;
    p.reorderLevel = reorderLevel;
    p.isAvailable = isAvailable;
    p.unitType = unitType;
    p.customUnitTypeName = customUnitTypeName;
    p.isFavorite = isFavorite;
    p.posColor = posColor;
    p.isStockTracked = isStockTracked;
    p.expiryDate = expiryDate;
    return p;
}

std::string CatalogueEntry::unitLabel() const { return product_rules::unitLabel(customUnitTypeName, unitType); }

bool CatalogueEntry::affectsInventory() const { return product_rules::affectsInventory(isStockTracked, unitType); }

bool CatalogueEntry::isOutOfStock() const { return product_rules::isOutOfStock(affectsInventory(), stockOnHand); }

bool CatalogueEntry::isLowStock() const {
    return product_rules::isLowStock(affectsInventory(), stockOnHand, reorderLevel);
}

bool CatalogueEntry::isExpired(const DateTime& reference) const {
    return product_rules::isExpired(affectsInventory(), expiryDate, reference);
}

bool CatalogueEntry::isExpiringWithin(const DateTime& reference, std::int64_t days) const {
    return product_rules::isExpiringWithin(affectsInventory(), expiryDate, reference, days);
}

}  // namespace pos
