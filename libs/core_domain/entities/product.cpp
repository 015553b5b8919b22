/*
 * Copies and serialises a catalogue item and answers questions about its unit, stock and expiry.
 * The Product methods hold little logic of their own: they pass their fields to the free functions
 * in product_rules, which work on loose values without a Product. Each stock and expiry answer
 * depends on affectsInventory, so services and untracked items are never out of stock, low or
 * expired. The unit is held twice, as an enum that drives the stock rules and as optional text
 * that takes precedence for display; fromMap fills both from one key.
 */
#include "core_domain/entities/product.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "core_domain/entities/catalogue_entry.h"
#include "core_domain/record_fields.h"
#include "core_domain/text.h"

namespace pos {
namespace {

// Judges the length from the lead byte alone: 0xE2 gives 3 and 'a' gives 1. A stray continuation
// byte (0x80 to 0xBF) counts as 1, so the caller's loop still moves forward.
std::size_t utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Pieces of the text between runs of "_", "-" and white space.
std::vector<std::string> unitNamePieces(std::string_view textValue) {
    // Begins with one empty piece so that back() is valid at once; the last piece is the one being
    // filled.
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < textValue.size();) {
        // Steps by whole characters so that isBlank sees a multi-byte space complete. A sequence
        // cut off by the end of the text is taken as the bytes that remain.
        const std::size_t n = std::min(utf8SequenceLength(static_cast<unsigned char>(textValue[i])),
                                       textValue.size() - i);
        const std::string_view cp = textValue.substr(i, n);
        i += n;
        if (cp == "_" || cp == "-" || text::isBlank(cp)) {
            // Only a filled piece is closed, so a run such as "_-_" makes one break and leading
            // separators make none.
            if (!pieces.back().empty()) pieces.emplace_back();
        } else {
            pieces.back() += cp;
        }
    }
    // A trailing separator leaves an empty last piece. Text with no other characters than
    // separators ends as an empty vector, which unitLabel must handle.
    if (pieces.back().empty()) pieces.pop_back();
    return pieces;
}

}  // namespace

Product Product::copyWith(const Changes& c) const {
    Product p = *this;
    if (c.barcode) p.barcode = c.barcode;
    if (c.branchId) p.branchId = c.branchId;
    if (c.categoryId) p.categoryId = *c.categoryId;
    if (c.costPrice) p.costPrice = *c.costPrice;
    if (c.deviceId) p.deviceId = c.deviceId;
    if (c.expiryDate) p.expiryDate = c.expiryDate;
    if (c.name) p.name = *c.name;
    if (c.reorderLevel) p.reorderLevel = *c.reorderLevel;
    if (c.sku) p.sku = *c.sku;
    if (c.stockOnHand) p.stockOnHand = *c.stockOnHand;
    if (c.storeId) p.storeId = c.storeId;
    if (c.tenantId) p.tenantId = c.tenantId;
    if (c.unitPrice) p.unitPrice = *c.unitPrice;
    if (c.updatedAt) p.updatedAt = c.updatedAt;
    // Because the name is filled in even when it was null, such a copy is not equal to its source,
    // although no change was asked for.
    p.customUnitTypeName = unitTypeName();
    return p;
}

JsonMap Product::toMap() const {
    using fields::nullable;
    JsonMap m = JsonMap::object();
    m["id"] = id;
    m["sku"] = sku;
    m["name"] = name;
    m["categoryId"] = categoryId;
    m["tenantId"] = nullable(tenantId);
    m["storeId"] = nullable(storeId);
    m["branchId"] = nullable(branchId);
    m["deviceId"] = nullable(deviceId);
    m["unitPrice"] = unitPrice;
    m["stockOnHand"] = stockOnHand;
    m["barcode"] = nullable(barcode);
    m["imageUrl"] = nullable(imageUrl);
    m["costPrice"] = costPrice;
    m["reorderLevel"] = reorderLevel;
    // Flags are written as 1 or 0, the form fromMap reads back through numericFlag.
    m["isAvailable"] = isAvailable ? 1 : 0;
    m["unitType"] = unitTypeName();
    m["isFavorite"] = isFavorite ? 1 : 0;
    m["posColor"] = nullable(posColor);
    m["isStockTracked"] = isStockTracked ? 1 : 0;
    m["expiryDate"] = nullable(expiryDate);
    m["updatedAt"] = nullable(updatedAt);
    return m;
}

Product Product::fromMap(const JsonMap& map) {
    Product p;
    p.id = fields::requiredText(map, "id");
    p.sku = fields::requiredText(map, "sku");
    p.name = fields::requiredText(map, "name");
    p.categoryId = fields::requiredText(map, "categoryId");
    p.tenantId = fields::optionalText(map, "tenantId");
    p.storeId = fields::optionalText(map, "storeId");
    p.branchId = fields::optionalText(map, "branchId");
    p.deviceId = fields::optionalText(map, "deviceId");
    p.unitPrice = fields::requiredAmount(map, "unitPrice");
    p.stockOnHand = fields::requiredInteger(map, "stockOnHand");
    p.barcode = fields::optionalText(map, "barcode");
    p.imageUrl = fields::optionalText(map, "imageUrl");
    // Cost price, reorder level and the flags have fallbacks equal to the struct's defaults, so a
    // map without these keys still loads.
    p.costPrice = fields::optionalAmount(map, "costPrice").value_or(0.0);
    p.reorderLevel = fields::optionalInteger(map, "reorderLevel").value_or(0);
    p.isAvailable = fields::numericFlag(map, "isAvailable", true);
    // The text is kept as read and also mapped to a kind. A product saved without a custom name
    // therefore comes back with one, but unitTypeName() still gives the text that was saved.
    p.customUnitTypeName = fields::optionalText(map, "unitType");
    p.unitType = productUnitTypeFromName(p.customUnitTypeName);
    p.isFavorite = fields::numericFlag(map, "isFavorite", false);
    p.posColor = fields::optionalText(map, "posColor");
    p.isStockTracked = fields::numericFlag(map, "isStockTracked", true);
    p.expiryDate = fields::optionalDateTime(map, "expiryDate");
    p.updatedAt = fields::optionalDateTime(map, "updatedAt");
    return p;
}

std::string Product::unitTypeName() const {
    return customUnitTypeName ? *customUnitTypeName : std::string(pos::name(unitType));
}

std::string Product::unitLabel() const { return product_rules::unitLabel(customUnitTypeName, unitType); }

bool Product::affectsInventory() const { return product_rules::affectsInventory(isStockTracked, unitType); }

bool Product::isOutOfStock() const { return product_rules::isOutOfStock(affectsInventory(), stockOnHand); }

bool Product::isLowStock() const { return product_rules::isLowStock(affectsInventory(), stockOnHand, reorderLevel); }

bool Product::isExpired(const DateTime& reference) const {
    return product_rules::isExpired(affectsInventory(), expiryDate, reference);
}

bool Product::isExpiringWithin(const DateTime& reference, std::int64_t days) const {
    return product_rules::isExpiringWithin(affectsInventory(), expiryDate, reference, days);
}

namespace product_rules {

std::string unitLabel(const std::optional<std::string>& customUnitTypeName, ProductUnitType unitType) {
    const std::string unitTypeName = customUnitTypeName ? *customUnitTypeName : std::string(pos::name(unitType));
    const std::vector<std::string> pieces = unitNamePieces(text::trim(unitTypeName));
    // A name made only of separators would otherwise label the product with nothing.
    if (pieces.empty()) return std::string(pos::name(unitType));
    std::string label;
    for (std::string piece : pieces) {
        // piece[0] exists because unitNamePieces returns no empty pieces. Only a leading ASCII
        // letter is raised and the rest is kept, so "kG" becomes "KG" and a piece opening with an
        // accented letter stays as it is.
        if (piece[0] >= 'a' && piece[0] <= 'z') piece[0] = static_cast<char>(piece[0] - 'a' + 'A');
        if (!label.empty()) label += ' ';
        label += piece;
    }
    return label;
}

bool affectsInventory(bool isStockTracked, ProductUnitType unitType) {
    // A service holds no stock even when its tracking flag is on, and that flag defaults to true.
    return isStockTracked && unitType != ProductUnitType::service;
}

bool isOutOfStock(bool affectsInventory, std::int64_t stockOnHand) { return affectsInventory && stockOnHand <= 0; }

bool isLowStock(bool affectsInventory, std::int64_t stockOnHand, std::int64_t reorderLevel) {
    // Reaching the level is enough: with a reorder level of 5, a stock of 5 is low and 6 is not.
    // With a level of 0 or more, an item that is out of stock is low as well.
    return affectsInventory && stockOnHand <= reorderLevel;
}

std::int64_t calendarDayNumber(const DateTime& value) {
    const DateTime::Fields f = value.fields();
    // Rebuilds the value's own year, month and day as midnight UTC, so the division by the
    // microseconds in a day leaves no remainder, even before 1970. 2 January 1970 at 23:30 gives
    // 1. Converting the value to UTC first could move it to a neighbouring day.
    return DateTime::utc(f.year, f.month, f.day).microsecondsSinceEpoch() / 86'400'000'000LL;
}

bool isExpired(bool affectsInventory, const std::optional<DateTime>& expiryDate, const DateTime& reference) {
    // The expiry day itself still counts as good: an item dated 10 March is expired from 11 March,
    // whatever the time of day.
    return affectsInventory && expiryDate && calendarDayNumber(*expiryDate) < calendarDayNumber(reference);
}

bool isExpiringWithin(bool affectsInventory, const std::optional<DateTime>& expiryDate, const DateTime& reference,
                      std::int64_t days) {
    // With expired items turned away here, the difference below cannot be negative. For expiry on
    // the 13th and a reference on the 10th it is 3, so days = 3 gives true and 2 gives false; days
    // = 0 matches only items expiring that same day.
    if (!affectsInventory || !expiryDate || isExpired(affectsInventory, expiryDate, reference)) return false;
    return calendarDayNumber(*expiryDate) - calendarDayNumber(reference) <= days;
}

}  // namespace product_rules

}  // namespace pos
