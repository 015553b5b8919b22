/*
 * Builds the change items and sales that pull tests feed in: a given entity map is wrapped in an
 * envelope stamped with the shared test tenant, store and branch, while the sale helpers wrap a
 * sale's own map or supply one-line receipts priced at 10.0.
 */
#include "pull_test_items.h"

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

JsonMap cashSalePayload(const std::string& id) { return cashSale(id, {{"p1", 2, 10.0}}).toMap(); }

JsonMap saleItem(const Sale& sale) { return changeItem("sale", sale.id, sale.toMap()); }

Sale cardSale(const std::string& id, const std::string& reference) {
    return withPayment(receiptWithLines(id, {{"p1", 1, 10.0}}), PaymentMethod::card, 10.0, reference);
}

}  // namespace pos::test
