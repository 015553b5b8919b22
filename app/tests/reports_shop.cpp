/*
 * Fills a shop with records for report tests by writing to the repository and store directly, past
 * the commands and their checks. Records are moved into the controller's scope before they are
 * saved, and changed() is called after the write so that the controller announces the new state.
 * Sales and cash movements share one running sequence.
 */
#include "tests/reports_shop.h"

#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "test_support/ledger_records.h"
#include "test_support/sale_batch_builders.h"

namespace pos::test {

ReportsShop::ReportsShop() {
    clock().set(DateTime::utc(2024, 3, 6, 12));  // a Wednesday
    signIn(UserRole::manager);
}

void ReportsShop::signIn(UserRole role, std::optional<std::set<StaffPermission>> permissions) {
    // The operator is seated without a PIN. The id stays op-1 whatever the role, so changing role
    // keeps the same person's shifts and sales.
    ControllerInternals::seatOperator(internals(), UserAccount{
        .id = "op-1", .displayName = "Ama Boateng", .role = role, .permissions = std::move(permissions)});
    controller().changed();
}

void ReportsShop::signOut() {
    ControllerInternals::seatOperator(internals(), std::nullopt);
    controller().changed();
}

// Fixed, so it gives op-1 even after signOut().
std::string ReportsShop::operatorId() const { return "op-1"; }

Product ReportsShop::addProduct(const std::string& id, std::int64_t stock, std::int64_t reorder, double price) {
    Product product = shopProduct(id, stock);
    product.unitPrice = price;
    product.costPrice = price / 2;
    product.reorderLevel = reorder;
    saveProduct(product);
    return product;
}

void ReportsShop::saveProduct(const Product& product) {
    // Only the copy is rescoped; the caller's product keeps the scope it came with.
    Product scoped = product;
    rescope(scoped, internals().syncContext);
    internals().repository->upsertProduct(scoped);
    controller().changed();
}

Sale ReportsShop::addSale(Sale sale) {
    rescope(sale, internals().syncContext);
    // The store only takes receipts of a recorded, open shift; one the test did not open belongs to a colleague,
    // so the signed-in operator still has no shift of their own.
    if (sale.sessionId && !internals().repository->getSessionById(*sale.sessionId)) {
        SessionRecord colleagues{.id = *sale.sessionId, .operatorId = "op-colleague", .openedAt = DateTime::utc(2024, 1, 1)};
        rescope(colleagues, internals().syncContext);
        internals().repository->saveSession(colleagues);
    }
    // The receipt takes the operator of its shift, whatever the caller set: a sale in a shift
    // created above belongs to op-colleague.
    if (sale.sessionId) sale.operatorId = internals().repository->getSessionById(*sale.sessionId)->operatorId;
    const auto batch = checkoutBatch(sale, {}, _sequence);
    // Leaves a gap of ten numbers between batches: one built from 20 is followed by one built from
    // 30.
    _sequence += 10;
    batch.commitTo(*internals().store);
    controller().changed();
    return sale;
}

Customer ReportsShop::addCustomer(const std::string& id, const std::string& name, const std::string& phone) {
    Customer customer{.id = id, .name = name};
    if (!phone.empty()) customer.phone = phone;
    customer.tenantId = internals().syncContext.tenantId;
    customer.storeId = internals().syncContext.storeId;
    customer.branchId = internals().syncContext.branchId;
    internals().repository->upsertCustomer(customer);
    controller().changed();
    return customer;
}

SessionRecord ReportsShop::openShift(double openingFloat, const std::string& id) {
    // Opened an hour before the clock: at 12:00 the shift dates from 11:00.
    SessionRecord session{.id = id, .operatorId = operatorId(), .openedAt = clock().nowUtc().addSeconds(-3600)};
    rescope(session, internals().syncContext);
    session.openingFloat = openingFloat;
    internals().repository->saveSession(session);
    // Saving alone would leave the controller's in-memory shift as it was, so it is set here too.
    ControllerInternals::setOpenShift(internals(), session);
    controller().changed();
    return session;
}

void ReportsShop::addCashMovement(const std::string& sessionId, CashMovementType type, double amount) {
    // The sequence moves on by one, so successive movements get ids such as mv-30 and mv-31.
    CashMovement movement{.id = "mv-" + std::to_string(_sequence++), .sessionId = sessionId, .operatorId = operatorId()};
    rescope(movement, internals().syncContext);
    movement.type = type;
    movement.amount = amount;
    movement.occurredAt = clock().nowUtc();
    internals().repository->saveCashMovement(movement);
    controller().changed();
}

}  // namespace pos::test
