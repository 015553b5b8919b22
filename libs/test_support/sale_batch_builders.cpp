/*
 * Builds the products, receipts, stock movements and sync tasks that one checkout or refund
 * writes, as a plain value that a test can alter before committing it. Checkouts and refunds share
 * one routine that walks the receipt's lines; they differ in the sign of the quantities, the
 * movement type and the receipts added afterwards. Building touches no database: stock comes from
 * the caller's list, so that list has to match what is stored at the time. The remaining helpers
 * prepare a shop, settle a credit sale and summarise the tables for comparison.
 */
#include "test_support/sale_batch_builders.h"

#include <SQLiteCpp/Database.h>

#include "data_local/store/sqlite_local_store.h"
#include "test_support/ledger_records.h"
#include "test_support/sale_builders.h"
#include "test_support/sync_task_builders.h"

namespace pos::test {

namespace {

// Starts from the pending task for the id, sequence number and the sale's creation time, then
// overwrites what ties it to an entity and to the sale's scope. The scope comes from the sale and
// not from the shop constants, so a receipt altered to another branch or device gets tasks that
// agree with it.
SyncTask taskFor(const Sale& sale, const std::string& id, const std::string& entityType, const std::string& entityId,
                 std::int64_t sequenceNumber) {
    SyncTask task = pendingSyncTask(id, sequenceNumber, sale.createdAt);
    task.entityType = entityType;
    task.entityId = entityId;
    // The payload holds just the entity's id, joined in without JSON escaping, so ids have to be
    // free of quotes and backslashes.
    task.payloadJson = "{\"id\":\"" + entityId + "\"}";
    task.tenantId = sale.tenantId;
    task.storeId = sale.storeId;
    task.branchId = sale.branchId;
    task.deviceId = sale.deviceId;
    return task;
}

// Movements for each line of a stocked product, the products as they end, and the tasks.
SaleBatch stockBatch(const Sale& receipt, const std::vector<Product>& stock, StockMovementType type,
                     const std::optional<std::string>& reference, std::int64_t firstSequence) {
    SaleBatch batch;
    batch.newSaleIds = {receipt.id};
    // The receipt's own task takes firstSequence itself; the movement tasks follow it.
    batch.syncTasks.push_back(saleSyncTask(receipt, firstSequence));
    for (const SaleLine& line : receipt.lines) {
        // Finds the product as it was before the batch. A line without a match is skipped whole:
        // no movement, no task and no product entry.
        const Product* stored = nullptr;
        for (const Product& product : stock) {
            if (product.id == line.productId) stored = &product;
        }
        if (!stored) continue;
        // Looks for the copy this batch has already changed, so two lines of one product continue
        // from each other. With p1 at 10 and lines of 2 and 3, the movements run 10 to 8 and 8 to
        // 5, and the batch holds p1 once, at 5. The lookup is repeated for each line because
        // emplace_back may move the earlier elements and leave an old pointer dangling.
        Product* current = nullptr;
        for (Product& product : batch.products) {
            if (product.id == line.productId) current = &product;
        }
        if (!current) current = &batch.products.emplace_back(*stored);
        // Read before the subtraction, since the movement records the stock on both sides of the
        // change.
        const std::int64_t before = current->stockOnHand;
        // Refund lines carry negative quantities, so this same subtraction raises the stock: a
        // quantity of -2 takes 8 to 10 and gives a delta of +2.
        current->stockOnHand -= line.quantity;
        // Numbered by movements made so far and not by receipt line, so skipped lines leave no gap
        // in the ids.
        StockMovement movement{.id = "mv_" + receipt.id + "_" + std::to_string(batch.stockMovements.size() + 1),
                               .productId = line.productId,
                               .tenantId = receipt.tenantId,
                               .storeId = receipt.storeId,
                               .branchId = receipt.branchId,
                               .deviceId = receipt.deviceId,
                               .quantityDelta = -std::int64_t{line.quantity},
                               .quantityBefore = before,
                               .quantityAfter = current->stockOnHand,
                               .type = type,
                               .occurredAt = receipt.createdAt,
                               .saleId = receipt.id,
                               .reference = reference,
                               .operatorId = receipt.operatorId};
        // Has to run before the movement is appended, because the number is taken from the current
        // count. With firstSequence 7 the sale task is 7 and the first two movements get 8 and 9.
        batch.syncTasks.push_back(taskFor(receipt, "task_" + movement.id, "stock_movement", movement.id,
                                          firstSequence + std::int64_t(batch.stockMovements.size()) + 1));
        batch.stockMovements.push_back(movement);
    }
    return batch;
}

}  // namespace

void SaleBatch::commitTo(SqliteLocalStore& store) const {
    store.commitSaleMutationBatch(products, newSaleIds, sales, stockMovements, syncTasks, options);
}

SyncTask saleSyncTask(const Sale& sale, std::int64_t sequenceNumber) {
    return taskFor(sale, "task_" + sale.id, "sale", sale.id, sequenceNumber);
}

SaleBatch checkoutBatch(const Sale& sale, const std::vector<Product>& stock, std::int64_t firstSequence) {
    // The receipt is added here and not in the shared routine, because a refund may have to put
    // the original in front of it.
    SaleBatch batch = stockBatch(sale, stock, StockMovementType::sale, std::nullopt, firstSequence);
    batch.sales = {sale};
    return batch;
}

SaleBatch refundBatch(const Sale& original, const Sale& refund, const std::vector<Product>& stock, bool final,
                      std::int64_t firstSequence) {
    // The refund has to carry negative quantities, as refundReceipt makes them; positive ones
    // would lower the stock again.
    SaleBatch batch = stockBatch(refund, stock, StockMovementType::refund, "Refund of " + original.id, firstSequence);
    // A partial refund leaves the original out of the batch, so its status stays as stored. A
    // final one adds a changed copy, while newSaleIds still names just the refund.
    if (final) batch.sales.push_back(original.copyWith({.status = SaleStatus::refunded}));
    batch.sales.push_back(refund);
    // Links the original's id to the refund's id for partial and final refunds alike.
    batch.options.refundSaleIdsByOriginalSaleId = {{original.id, refund.id}};
    return batch;
}

void openShift(SqliteLocalStore& store) {
    store.saveSession(SessionRecord{.id = kShift,
                                    .operatorId = kOperator,
                                    .tenantId = kTenant,
                                    .storeId = kStore,
                                    .branchId = kBranch,
                                    .deviceId = kDevice,
                                    .openedAt = DateTime::utc(2024, 3, 1, 8)});
}

void openSalesShop(SqliteLocalStore& store) {
    openShift(store);
    store.upsertProduct(shopProduct("p1", 10));
    store.upsertProduct(shopProduct("p2", 5));
    store.upsertCustomer(Customer{.id = "customer_1",
                                  .tenantId = kTenant,
                                  .storeId = kStore,
                                  .branchId = kBranch,
                                  .name = "Customer customer_1",
                                  .creditEnabled = true,
                                  .creditLimitAmount = 1000,
                                  .creditTermsDays = 30,
                                  .createdAt = DateTime::utc(2024, 1, 1),
                                  .updatedAt = DateTime::utc(2024, 1, 1)});
}

std::vector<Product> shopStock(SqliteLocalStore& store) {
    // Both products are dereferenced unchecked, so they have to be stored first, as openSalesShop
    // does. Call this again after a commit, or the next batch starts from outdated stock.
    return {*store.getProductById("p1"), *store.getProductById("p2")};
}

void settleInCash(SqliteLocalStore& store, const Sale& creditSale, const std::string& id, double amount,
                  DateTime occurredAt) {
    const std::string customerName = creditSale.customerName.value_or("");
    // The drawer movement's id is derived from the settlement's, so one id per settlement keeps
    // both records distinct.
    CashMovement payIn = drawerMovement("cash_" + id, CashMovementType::payIn, amount, occurredAt);
    payIn.reason = customerPayInReason(creditSale);
    payIn.notes = "Customer: " + customerName;
    const CustomerPayment settlement{.id = id,
                                     .saleId = creditSale.id,
                                     .customerId = creditSale.customerId.value_or(""),
                                     .customerName = customerName,
                                     .operatorId = kOperator,
                                     .tenantId = kTenant,
                                     .storeId = kStore,
                                     .branchId = kBranch,
                                     .deviceId = kDevice,
                                     .method = CustomerPaymentMethod::cash,
                                     .amount = amount,
                                     .occurredAt = occurredAt,
                                     .cashMovementId = payIn.id};
    // The pay-in is saved before the payment that names it in cashMovementId, and the shared
    // transaction keeps one from being stored without the other.
    store.runInImmediateTransaction([&] {
        store.saveCashMovement(payIn);
        store.saveCustomerPayment(settlement);
    });
}

std::string saleRowsFootprint(SqliteLocalStore& store) {
    SQLite::Database& db = store.connection();
    std::string state;
    for (const char* table :
         {"sales", "sale_lines", "payments", "stock_movements", "sync_tasks", "hotel_offline_mutations"}) {
        // Row counts reveal added or removed rows but not changed ones, which is why stock and
        // status are appended below.
        state +=
            std::string(table) + "=" + db.execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getString() + " ";
    }
    return state + db.execAndGet("SELECT group_concat(id || ':' || stock_on_hand) FROM products").getString() + " " +
           db.execAndGet("SELECT group_concat(id || ':' || status) FROM sales").getString();
}

}  // namespace pos::test
