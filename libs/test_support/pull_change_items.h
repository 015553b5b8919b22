#pragma once

#include <string>

#include "core_domain/entities/sale.h"
#include "core_domain/entities/stock_movement.h"
#include "core_domain/json.h"

// Change items of the shop scope (t1/s1/b1) as a cloud or Main register page carries them.
namespace pos::test {

// {"entityType", "entityId", "operation" (when given), "tenantId", "storeId", "branchId", "payload"}.
JsonMap changeItem(const std::string& entityType, const std::string& entityId, const JsonMap& payload,
                   const std::string& operation = "upsert");
// A paid cash receipt "<id>" of two units of p1 at 10.00, in the map form the other registers send.
JsonMap cashSalePayload(const std::string& id = "sale-1");
// The receipt's change item.
JsonMap saleItem(const Sale& sale);
// A card-paid receipt of one unit of p1 at 10.00 with the given terminal reference.
Sale cardSale(const std::string& id, const std::string& reference);

// A movement of the scope made on register "d2" at 2024-03-01 12:00 UTC.
StockMovement stockMovement(const std::string& id, const std::string& productId, std::int64_t delta,
                            StockMovementType type = StockMovementType::restock);
JsonMap movementItem(const StockMovement& movement);
// A category item "<id>" named "Category <id>".
JsonMap categoryItem(const std::string& id, const std::string& operation = "upsert");

}  // namespace pos::test
