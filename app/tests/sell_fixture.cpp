/*
 * Prepares a controller for checkout tests by writing straight into its internals and repository.
 * Operators, products and customers take their scope from the controller, so what a test adds
 * belongs to the same shop it sells in. A test usually seats an operator, adds records, then
 * drives the sell flow and runs the resulting coroutine to its end through settle().
 */
#include "tests/sell_fixture.h"

#include "data_local/repository/pos_repository.h"
#include "inventory/inventory_service.h"
#include "providers/back_office/back_office.h"
#include "test_support/ledger_records.h"
#include "tests/controller_internals.h"

namespace pos::test {

SellFixture::SellFixture(const Variables& extra) : ControllerFixture(extra) {}

SellFlow& SellFixture::sell() { return controller().sellFlow(); }

// The id comes from the role, so signing in twice with one role gives the same account id. The
// open shift is cleared as well, so a test that needs a shift must open it after this call.
UserAccount SellFixture::signInAs(UserRole role, std::optional<std::set<StaffPermission>> permissions) {
    const SyncContext& scope = internals().syncContext;
    const std::string id = "user_" + std::string(name(role));
    UserAccount account{.id = id,
                        .username = id,
                        .displayName = "Test " + std::string(name(role)),
                        .role = role,
                        .tenantId = scope.tenantId,
                        .storeId = scope.storeId,
                        .branchId = scope.branchId,
                        .deviceId = scope.deviceId,
                        .permissions = std::move(permissions)};
    ControllerInternals::seatOperator(internals(), account);
    ControllerInternals::setOpenShift(internals(), std::nullopt);
    return account;
}

Product writeShopProduct(DemoPosController& controller, const std::string& id, double price, std::int64_t stock,
                         const std::optional<std::string>& barcode, const std::function<void(Product&)>& change) {
    ControllerContext& context = ControllerInternals::context(controller);
    Product product = shopProduct(id, stock);
    // The scope is set before the callback runs, so a test can still override it there.
    rescope(product, InventoryService(*context.repository).scope());
    product.unitPrice = price;
    product.barcode = barcode;
    product.updatedAt = context.clock.nowUtc();
    // Runs last before the write, so the callback's values win over the price, barcode and time
    // set above.
    if (change) change(product);
    context.repository->upsertProduct(product);
    return product;
}

Product SellFixture::addProduct(const std::string& id, double price, std::int64_t stock,
                                const std::optional<std::string>& barcode, const std::function<void(Product&)>& change) {
    return writeShopProduct(controller(), id, price, stock, barcode, change);
}

Customer SellFixture::addCustomer(const std::string& id, const std::function<void(Customer&)>& change) {
    const SyncContext& scope = internals().syncContext;
    Customer customer;
    customer.id = id;
    customer.name = "Customer " + id;
    customer.tenantId = scope.tenantId;
    customer.storeId = scope.storeId;
    customer.branchId = scope.branchId;
    customer.deviceId = scope.deviceId;
    customer.createdAt = clock().nowUtc();
    customer.updatedAt = clock().nowUtc();
    if (change) change(customer);
    internals().repository->upsertCustomer(customer);
    return customer;
}

// Starts from the back office's current settings, so fields the callback leaves alone keep their
// values. The order matters: the edit is normalised by copyWith(), saved, and only then reloaded
// for the controller to use.
void SellFixture::changeSettings(const std::function<void(SystemSettings&)>& change) {
    SystemSettings settings = controller().backOffice().systemSettings();
    change(settings);
    internals().repository->saveSystemSettings(settings.copyWith());
    controller().backOffice().loadSystemSettings();
}

// waitFor spins an event loop until the coroutine finishes, so timers and replies the checkout
// awaits can still arrive.
std::optional<Sale> SellFixture::settle(QCoro::Task<std::optional<Sale>> task) { return QCoro::waitFor(std::move(task)); }

}  // namespace pos::test
