/*
 * Builds ready-made records for tests from a few arguments, filling the rest with fixed values.
 * Ids, skus and names derive from the arguments and dates are constants, so equal arguments give
 * equal records. The builders chain: purchase lines go into a purchase, and a payment copies its
 * details from that purchase.
 */
#include "test_support/ledger_records.h"

namespace pos::test {

// Id "p1" gives sku "SKU-p1" and name "Product p1", the same pattern purchaseLine() uses, so a
// line built for this product id matches it.
Product shopProduct(const std::string& id, std::int64_t stockOnHand) {
    Product product;
    product.id = id;
    product.sku = "SKU-" + id;
    product.name = "Product " + id;
    product.categoryId = "general";
    product.tenantId = kTenant;
    product.storeId = kStore;
    product.branchId = kBranch;
    product.deviceId = kDevice;
    product.unitPrice = 5;
    product.stockOnHand = stockOnHand;
    product.updatedAt = DateTime::utc(2024, 1, 1);
    return product;
}

CashMovement drawerMovement(const std::string& id, CashMovementType type, double amount, DateTime occurredAt) {
    // The amount is stored as given; no sign is applied for the movement's type.
    return CashMovement{.id = id,
                        .sessionId = "shift-1",
                        .operatorId = kOperator,
                        .tenantId = kTenant,
                        .storeId = kStore,
                        .branchId = kBranch,
                        .deviceId = kDevice,
                        .type = type,
                        .amount = amount,
                        .occurredAt = occurredAt};
}

PurchaseLine purchaseLine(const std::string& id, const std::string& productId, std::int64_t quantity, double unitCost) {
    // The purchaseId is not set here, because the line does not yet know its order;
    // receivedPurchase() fills it in.
    return PurchaseLine{.id = id,
                        .productId = productId,
                        .sku = "SKU-" + productId,
                        .productName = "Product " + productId,
                        .quantity = quantity,
                        .unitCost = unitCost};
}

Purchase receivedPurchase(const std::string& id, const std::string& reference, std::vector<PurchaseLine> lines) {
    Purchase purchase;
    purchase.id = id;
    purchase.reference = reference;
    purchase.supplierName = "Kofi Supplies";
    // Ordered and created on 31 January at 09:00, then received and last updated on 1 February, so
    // the dates fall in different months.
    purchase.purchaseDate = DateTime::utc(2024, 1, 31, 9);
    purchase.status = PurchaseStatus::received;
    purchase.tenantId = kTenant;
    purchase.storeId = kStore;
    purchase.branchId = kBranch;
    purchase.deviceId = kDevice;
    purchase.receivedAt = DateTime::utc(2024, 2, 1);
    purchase.createdAt = DateTime::utc(2024, 1, 31, 9);
    purchase.updatedAt = DateTime::utc(2024, 2, 1);
    // Overwrites whatever purchase id a line had, so every line points at this order. It must
    // happen before the lines are moved away.
    for (PurchaseLine& line : lines) line.purchaseId = id;
    purchase.lines = std::move(lines);
    return purchase;
}

SupplierPayment supplierPayment(const Purchase& order, const std::string& id, SupplierPaymentMethod method,
                                double amount) {
    // The purchase id, reference and supplier name come from the order, so the payment agrees with
    // it; the amount is not compared with the order's lines. A cash payment has no external
    // reference, while a non-cash payment "pay-1" gets "TX-pay-1".
    return SupplierPayment{.id = id,
                           .purchaseId = order.id,
                           .purchaseReference = order.reference,
                           .supplierName = order.supplierName,
                           .operatorId = kOperator,
                           .tenantId = kTenant,
                           .storeId = kStore,
                           .branchId = kBranch,
                           .deviceId = kDevice,
                           .method = method,
                           .amount = amount,
                           .occurredAt = DateTime::utc(2024, 2, 5, 10),
                           .externalReference = method == SupplierPaymentMethod::cash
                                                    ? std::nullopt
                                                    : std::optional<std::string>("TX-" + id)};
}

}  // namespace pos::test
