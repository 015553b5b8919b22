#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core_domain/value_objects/money.h"
#include "data_local/store/sqlite_local_store.h"
#include "sales/checkout_service.h"
#include "sync_engine/port/unconfigured_sync_port.h"
#include "sync_engine/sync_coordinator.h"
#include "test_support/ledger_records.h"
#include "test_support/run_task.h"
#include "test_support/sale_batch_builders.h"
#include "test_support/sale_builders.h"
#include "test_support/state_error.h"
#include "test_support/sync_task_builders.h"
#include "test_support/temp_store.h"

namespace pos::test {

// A checkout over a temporary store in the shop scope t1/s1/b1/d1: shift kShift of kOperator open, products p1
// (10 on hand) and p2 (5) at 5.00, customer_1 allowed 1000.00 on account at 30 days; the clock at 10:00 on
// 2024-03-01.
class CheckoutTest : public ::testing::Test {
protected:
    static inline const DateTime kSaleTime = DateTime::utc(2024, 3, 1, 10);

    CheckoutTest() {
        fixture.clock().set(kSaleTime);
        openSalesShop(store());
    }

    SqliteLocalStore& store() { return fixture.store(); }

    // Saved and returned: a stock-tracked product of the shop.
    Product product(const std::string& id, double unitPrice, std::int64_t stock = 10) {
        Product record = shopProduct(id, stock);
        record.unitPrice = unitPrice;
        store().upsertProduct(record);
        return record;
    }

    // A paid-in-cash sale of the cart as the controller asks for it: subtotal and total the cart's, rounded.
    static SaleCompletionRequest saleOf(const std::string& saleId, const Cart& cart) {
        const double subtotal = money::roundToCents(cart.subtotal());
        return SaleCompletionRequest{.saleId = saleId,
                                     .tenantId = kTenant,
                                     .storeId = kStore,
                                     .deviceId = kDevice,
                                     .operatorId = kOperator,
                                     .sessionId = kShift,
                                     .subtotalAmount = subtotal,
                                     .totalAmount = subtotal};
    }

    Sale complete(Cart& cart, const SaleCompletionRequest& request) {
        return runTask(checkout.completeSale(cart, request));
    }
    // The refusal's message; "" when the sale completes.
    std::string refusalOf(Cart& cart, const SaleCompletionRequest& request) {
        return stateErrorOf([&] { complete(cart, request); });
    }
    // Sells the products with their quantities for cash, one second after the previous call.
    Sale sell(const std::string& saleId, const std::vector<std::pair<Product, std::int64_t>>& items) {
        Cart cart;
        for (const auto& [item, quantity] : items) cart.addProduct(item, quantity);
        fixture.clock().advanceSeconds(1);
        return complete(cart, saleOf(saleId, cart));
    }

    static RefundRequest refundOf(const std::string& originalId, const std::string& refundId,
                                  RefundSelection quantities) {
        return RefundRequest{.operatorId = kOperator,
                             .originalSaleId = originalId,
                             .quantities = std::move(quantities),
                             .reason = RefundReason::damagedItem,
                             .refundSaleId = refundId,
                             .sessionId = kShift};
    }
    Sale refund(const RefundRequest& request) {
        fixture.clock().advanceSeconds(1);
        return runTask(checkout.refundSale(request));
    }
    std::string refundRefusalOf(const RefundRequest& request) {
        return stateErrorOf([&] { refund(request); });
    }

    TempStore fixture;
    SyncCoordinator coordinator{fixture.store(), std::make_shared<UnconfiguredSyncPort>(), kShopSyncContext,
                                fixture.clock()};
    CheckoutService checkout{fixture.repository(), coordinator, fixture.clock()};
};

}  // namespace pos::test
