/*
 * Sets up credit customers, sales, refunds and payments for the customer tests by running the real
 * checkout service and customer commands against the fixture's repository. The constructor signs
 * in a manager and adds the one product that the sales and refunds use. Sales go through a shared
 * helper that fills in scope, operator and session. Refunds, payments and sales without an
 * explicit time first move the clock on by a second, so records made in turn get different times.
 * The last helpers read back the sync tasks and audit details left behind.
 */
#include "providers/customers/tests/credit_shop.h"

#include <nlohmann/json.hpp>

#include "core_domain/json_text.h"
#include "core_domain/value_objects/money.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "sales/cart.h"
#include "sales/checkout_service.h"
#include "sync_engine/sync_coordinator.h"
#include "test_support/qt_application.h"
#include "test_support/run_task.h"

namespace pos::test {

// The sign-in matters later: `refund` dereferences the current operator without testing it, so a
// test that signs out must sign someone in before refunding.
CreditShop::CreditShop() {
    qtApplication();
    signInAs(UserRole::manager);
    product = addProduct("p1", 10.0, 1000);
}

Customer CreditShop::creditCustomer(const std::string& id, const std::string& name, double limit) {
    // One number sets three fields together. A negative limit also turns credit off and leaves the
    // terms empty, but is still stored as the limit.
    return addCustomer(id, [&](Customer& c) {
        c.name = name;
        c.creditEnabled = limit > 0;
        c.creditLimitAmount = limit;
        c.creditTermsDays = limit > 0 ? std::optional(30) : std::nullopt;
    });
}

namespace {

// Overwrites the scope, operator and session in the request, so callers fill in only what belongs
// to the receipt.
Sale checkout(CreditShop& shop, Cart& cart, SaleCompletionRequest request) {
    ControllerContext& ctx = shop.internals();
    const SyncContext& scope = ctx.syncContext;
    // With nobody signed in, the sale is booked under a fixed operator id instead of failing.
    const std::string operatorId = ctx.currentOperator() ? ctx.currentOperator()->id : std::string("op_manager");
    request.tenantId = scope.tenantId;
    request.storeId = scope.storeId;
    request.deviceId = scope.deviceId;
    request.operatorId = operatorId;
    request.sessionId =
        ctx.repository
            ->getOrCreateOpenSession(scope.branchId, scope.deviceId, operatorId, scope.storeId, scope.tenantId)
            .id;
    CheckoutService service(*ctx.repository, *ctx.syncCoordinator, ctx.clock);
    // `service` is a local and `cart` belongs to the caller, so the task has to finish here,
    // before either goes away.
    return runTask(service.completeSale(cart, std::move(request)));
}

}  // namespace

Sale CreditShop::creditSale(const std::string& saleId, const Customer& customer, int units, double receivable,
                            std::optional<int> terms, std::optional<DateTime> at) {
    Cart cart;
    cart.addProduct(product, units);
    const double total = money::roundToCents(cart.subtotal());
    std::vector<CheckoutTender> tenders;
    // The cash tender covers what is not on account: 3 units with 10 receivable total 30 and leave
    // 20 in cash. The small margin keeps a floating-point remainder from adding a near-zero tender
    // to a sale wholly on credit.
    if (total - receivable > 0.001) tenders.push_back({.method = PaymentMethod::cash, .amount = total - receivable});
    // An explicit time leaves the clock alone, which lets a test give two sales the same moment.
    if (!at) clock().advanceSeconds(1);
    return checkout(*this, cart,
                    {.saleId = saleId,
                     .customerId = customer.id,
                     .customerName = customer.name,
                     .subtotalAmount = total,
                     .totalAmount = total,
                     .paymentTenders = std::move(tenders),
                     .receivableAmount = receivable,
                     .creditTermsDays = terms,
                     .createdAtOverride = at});
}

// The totals are written as 10, so they hold only while one unit of the constructor's product
// costs that.
Sale CreditShop::namedSale(const std::string& saleId, std::optional<std::string> customerId,
                           std::optional<std::string> customerName, std::optional<DateTime> at) {
    Cart cart;
    cart.addProduct(product, 1);
    if (!at) clock().advanceSeconds(1);
    return checkout(*this, cart,
                    {.saleId = saleId,
                     .customerId = std::move(customerId),
                     .customerName = std::move(customerName),
                     .subtotalAmount = 10,
                     .totalAmount = 10,
                     .createdAtOverride = at});
}

Sale CreditShop::refund(const std::string& refundId, const Sale& original, int units) {
    ControllerContext& ctx = internals();
    clock().advanceSeconds(1);
    const SyncContext& scope = ctx.syncContext;
    const std::string operatorId = ctx.currentOperator()->id;
    const std::string shift =
        ctx.repository
            ->getOrCreateOpenSession(scope.branchId, scope.deviceId, operatorId, scope.storeId, scope.tenantId)
            .id;
    CheckoutService service(*ctx.repository, *ctx.syncCoordinator, ctx.clock);
    // Quantities are keyed by product id, so this returns only the fixture's own product, whatever
    // else `original` might contain.
    return runTask(service.refundSale({.operatorId = operatorId,
                                       .originalSaleId = original.id,
                                       .quantities = {{product.id, units}},
                                       .refundSaleId = refundId,
                                       .sessionId = shift}));
}

// Gives back the command's result instead of asserting, so a test can also expect a refusal and
// read the controller's status message.
bool CreditShop::pay(const std::string& saleId, double amount, CustomerPaymentMethod method,
                     std::optional<std::string> reference, std::optional<std::string> note) {
    clock().advanceSeconds(1);
    return ControllerFixture::run(book().recordCustomerPayment(
        {.saleId = saleId, .method = method, .amount = amount, .reference = reference, .note = note}));
}

// Reads every task in the store and drops other entity types; the rest keep the order the store
// gave them.
std::vector<SyncTask> CreditShop::tasksOf(const std::string& entityType) {
    std::vector<SyncTask> tasks = internals().store->getAllSyncTasks({});
    std::erase_if(tasks, [&](const SyncTask& task) { return task.entityType != entityType; });
    return tasks;
}

// An event without details reads as an empty object, so a test fails on the missing key it looks
// for and not on parsing.
JsonMap CreditShop::details(const AuditEvent& event) { return json::parse(event.detailJson.value_or("{}")); }

JsonMap CreditShop::payload(const SyncTask& task) { return json::parse(task.payloadJson); }

}  // namespace pos::test
