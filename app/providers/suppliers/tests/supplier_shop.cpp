/*
 * Drives supplier purchasing for tests by calling the controller's order operations and reading
 * back what the store holds. A test builds a request, saves it, fetches the stored order by its
 * reference, and passes that copy on to be received, paid or returned. Save, receive, pay and
 * return first move the shared clock on by one second and then hand the operation to run(). The
 * order copies are snapshots, so a test fetches the order again when it needs the state after a
 * change.
 */
#include "providers/suppliers/tests/supplier_shop.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core_domain/json_text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "test_support/qt_application.h"

namespace pos::test {

SupplierShop::SupplierShop() {
    qtApplication();
    signInAs(UserRole::manager);
    rice = addProduct("rice", 12.0, 0, "6001", [](Product& p) {
        p.name = "Jollof Rice 5kg";
        p.sku = "RICE-5";
    });
    oil = addProduct("oil", 30.0, 4, std::nullopt, [](Product& p) {
        p.name = "Palm Oil 1L";
        p.sku = "OIL-1";
    });
}

PurchaseSaveRequest SupplierShop::request(const std::string& reference,
                                          const std::vector<std::tuple<Product, std::int64_t, double>>& lines) {
    // The date is read from the clock here, while save() moves the clock first, so an order is
    // saved at least one second after its purchaseDate.
    PurchaseSaveRequest request{.reference = reference,
                                .supplierName = "Kumasi Wholesale",
                                .purchaseDate = clock().nowUtc(),
                                .status = PurchaseStatus::ordered};
    for (const auto& [product, quantity, cost] : lines) {
        request.lines.push_back({.product = product, .quantity = quantity, .unitCost = cost});
    }
    return request;
}

bool SupplierShop::save(PurchaseSaveRequest request) {
    clock().advanceSeconds(1);
    return run(orders().savePurchase(std::move(request)));
}

// The first match in purchases() wins if a reference is used twice. ADD_FAILURE does not stop the
// test, so after a miss the caller carries on with an empty Purchase.
Purchase SupplierShop::order(const std::string& reference) {
    for (const Purchase& purchase : orders().purchases()) {
        if (purchase.reference == reference) return purchase;
    }
    ADD_FAILURE() << "no order " << reference;
    return {};
}

bool SupplierShop::receive(const Purchase& order) {
    clock().advanceSeconds(1);
    // updatedAt comes from the caller's copy, so a copy fetched before a later change sends the
    // older stamp.
    return run(orders().receivePurchase(order.id, order.updatedAt));
}

// The order is fetched twice: first for the stored id and updatedAt that receiving needs, then
// again so the caller gets it as it stands after receipt. The clock ends two seconds later.
Purchase SupplierShop::receivedRice(const std::string& reference, std::int64_t quantity, double unitCost) {
    EXPECT_TRUE(save(request(reference, {{rice, quantity, unitCost}}))) << status();
    EXPECT_TRUE(receive(order(reference))) << status();
    return order(reference);
}

bool SupplierShop::pay(const Purchase& order, double amount, SupplierPaymentMethod method,
                       std::optional<std::string> reference) {
    // Taken just before the payment, so the fingerprint sent matches the ledger at that moment and
    // not at the time the caller fetched the order.
    const std::string fingerprint = orders().supplierPaymentLedgerFingerprint(order);
    clock().advanceSeconds(1);
    return run(orders().recordSupplierPayment(order.id, {.method = method,
                                                         .amount = amount,
                                                         .ledgerFingerprint = fingerprint,
                                                         .externalReference = std::move(reference)}));
}

bool SupplierShop::returnUnits(const Purchase& order, std::vector<SupplierReturnLineInput> lines,
                               SupplierReturnReason reason, std::optional<std::string> detail) {
    const std::string fingerprint = orders().supplierReturnLedgerFingerprint(order);
    clock().advanceSeconds(1);
    return run(orders().returnPurchaseItems(
        order.id,
        {.lines = std::move(lines), .reason = reason, .ledgerFingerprint = fingerprint, .detail = std::move(detail)}));
}

Product SupplierShop::stored(const std::string& productId) {
    // An unknown id gives a default Product, so a test sees a failed comparison and not an
    // exception.
    return internals().repository->getProductById(productId).value_or(Product{});
}

std::vector<SyncTask> SupplierShop::tasksOf(const std::string& entityType) {
    std::vector<SyncTask> tasks = internals().store->getAllSyncTasks({});
    std::erase_if(tasks, [&](const SyncTask& task) { return task.entityType != entityType; });
    return tasks;
}

std::vector<SyncTask> SupplierShop::tasksFrom(std::int64_t sequence) {
    std::vector<SyncTask> tasks = internals().store->getAllSyncTasks({});
    // A task without a sequence number counts as 0. Starting from 5 keeps 5 and 6 and drops 4 and
    // the unnumbered ones; starting from 0 keeps the unnumbered ones, sorted ahead of positive
    // numbers.
    std::erase_if(tasks, [&](const SyncTask& task) { return task.sequenceNumber.value_or(0) < sequence; });
    std::sort(tasks.begin(), tasks.end(), [](const SyncTask& a, const SyncTask& b) {
        return a.sequenceNumber.value_or(0) < b.sequenceNumber.value_or(0);
    });
    return tasks;
}

std::vector<StockMovement> SupplierShop::movementsOf(const std::string& productId) {
    std::vector<StockMovement> movements = internals().repository->listStockMovements({}, productId);
    // Callers see the reverse of the repository's listing order, which matters when they index
    // movements by position.
    std::reverse(movements.begin(), movements.end());
    return movements;
}

JsonMap SupplierShop::payload(const SyncTask& task) { return json::parse(task.payloadJson); }

// An event without details reads as an empty object, since parsing an empty text would throw.
JsonMap SupplierShop::details(const AuditEvent& event) { return json::parse(event.detailJson.value_or("{}")); }

}  // namespace pos::test
