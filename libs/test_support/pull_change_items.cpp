/*
 * Builds sync change items, and the sales, movements and categories they carry, for tests. The
 * item makers all go through changeItem, which wraps a payload in an envelope with the fixed
 * tenant, store and branch. They take the envelope's entity id from the object or id they also put
 * in the payload, so the two agree.
 */
#include "test_support/pull_change_items.h"

#include <nlohmann/json.hpp>

#include "test_support/sale_builders.h"

namespace pos::test {

JsonMap changeItem(const std::string& entityType, const std::string& entityId, const JsonMap& payload,
                   const std::string& operation) {
    JsonMap item = JsonMap::object();
    item["entityType"] = entityType;
    item["entityId"] = entityId;
    item["operation"] = operation;
    item["tenantId"] = kTenant;
    item["storeId"] = kStore;
    item["branchId"] = kBranch;
    item["payload"] = payload;
    return item;
}

// Gives the payload alone; changeItem has to wrap it before it can stand as an item.
JsonMap cashSalePayload(const std::string& id) { return cashSale(id, {{"p1", 2, 10.0}}).toMap(); }

JsonMap saleItem(const Sale& sale) { return changeItem("sale", sale.id, sale.toMap()); }

Sale cardSale(const std::string& id, const std::string& reference) {
    // The paid amount repeats the line's 1 x 10.00, so change both together.
    return withPayment(receiptWithLines(id, {{"p1", 1, 10.0}}), PaymentMethod::card, 10.0, reference);
}

StockMovement stockMovement(const std::string& id, const std::string& productId, std::int64_t delta,
                            StockMovementType type) {
    // The delta goes in as given and its sign is not matched to the type: -3 without a type makes
    // a restock of -3.
    return StockMovement{.id = id,
                         .productId = productId,
                         .tenantId = kTenant,
                         .storeId = kStore,
                         .branchId = kBranch,
                         .deviceId = "d2",
                         .quantityDelta = delta,
                         .type = type,
                         .occurredAt = DateTime::utc(2024, 3, 1, 12),
                         .operatorId = kOperator};
}

JsonMap movementItem(const StockMovement& movement) {
    return changeItem("stock_movement", movement.id, movement.toMap());
}

// The payload does not depend on the operation, so an item with another operation still carries
// the id and name.
JsonMap categoryItem(const std::string& id, const std::string& operation) {
    return changeItem("category", id, JsonMap{{"id", id}, {"name", "Category " + id}}, operation);
}

}  // namespace pos::test
