/*
 * Sets up products and committed sales for controller tests without going through the sell
 * screen's flow. Products are moved into the controller's scope and saved, and a sale is run
 * through a checkout service built on the controller's own repository, sync coordinator and clock.
 */
#include "tests/controller_sales.h"

#include "core_domain/value_objects/money.h"
#include "data_local/repository/pos_repository.h"
#include "sales/cart.h"
#include "sales/checkout_service.h"
#include "sync_engine/sync_coordinator.h"
#include "test_support/ledger_records.h"
#include "test_support/run_task.h"

namespace pos::test {

// A plain value with no scope and no PIN; nothing is saved, so the caller decides whether to seat
// or store it.
UserAccount managerAccount(const std::string& id, const std::string& name) {
    return UserAccount{.id = id, .displayName = name, .role = UserRole::manager};
}

UserAccount cashierAccount(const std::string& id, const std::string& name) {
    return UserAccount{.id = id, .displayName = name, .role = UserRole::cashier};
}

Product scopeProduct(ControllerFixture& fixture, const std::string& id, double unitPrice, std::int64_t stock) {
    // The sample product is moved to the controller's scope before the save, so that it is stored
    // under the shop the controller works in.
    Product product = test::shopProduct(id, stock);
    test::rescope(product, fixture.internals().syncContext);
    product.unitPrice = unitPrice;
    fixture.internals().repository->upsertProduct(product);
    return product;
}

Sale commitSale(ControllerFixture& fixture, const std::string& saleId,
                const std::vector<std::pair<Product, std::int64_t>>& items,
                std::optional<std::vector<CheckoutTender>> tenders) {
    ControllerContext& ctx = fixture.internals();
    const SyncContext& scope = ctx.syncContext;
    // With nobody signed in, the sale goes to op_manager, the default id of managerAccount().
    const std::string operatorId = ctx.currentOperator() ? ctx.currentOperator()->id : std::string("op_manager");
    const SessionRecord shift = ctx.repository->getOrCreateOpenSession(scope.branchId, scope.deviceId, operatorId,
                                                                       scope.storeId, scope.tenantId);
    Cart cart;
    for (const auto& [product, quantity] : items) cart.addProduct(product, quantity);
    // Rounded because sums of doubles drift: 0.1 three times gives slightly more than 0.3. The
    // same figure serves as subtotal and total, so the request carries no discount or tax on top.
    const double total = money::roundToCents(cart.subtotal());
    // Successive sales get distinct times: from 09:00:00, the first is made at 09:00:01 and the
    // second at 09:00:02.
    fixture.clock().advanceSeconds(1);
    CheckoutService checkout(*ctx.repository, *ctx.syncCoordinator, ctx.clock);
    return runTask(checkout.completeSale(cart, SaleCompletionRequest{.saleId = saleId,
                                                                     .tenantId = scope.tenantId,
                                                                     .storeId = scope.storeId,
                                                                     .deviceId = scope.deviceId,
                                                                     .operatorId = operatorId,
                                                                     .sessionId = shift.id,
                                                                     .subtotalAmount = total,
                                                                     .totalAmount = total,
                                                                     .paymentTenders = std::move(tenders)}));
}

}  // namespace pos::test
