#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_domain/entities/product.h"
#include "core_domain/entities/sale.h"
#include "core_domain/entities/stock_movement.h"
#include "core_domain/entities/sync_task.h"
#include "data_local/sales/sale_mutation_batch_options.h"

namespace pos {
class SqliteLocalStore;
}

// Sale mutation batches as the checkout builds them, for the store's batch suites.
namespace pos::test {

struct SaleBatch {
    std::vector<Product> products;
    std::vector<std::string> newSaleIds;
    std::vector<Sale> sales;
    std::vector<StockMovement> stockMovements;
    std::vector<SyncTask> syncTasks;
    SaleMutationBatchOptions options;

    void commitTo(SqliteLocalStore& store) const;
};

// The "sale" task of a receipt ("task_<sale id>") in the receipt's scope.
SyncTask saleSyncTask(const Sale& sale, std::int64_t sequenceNumber);

// A checkout of the sale: each line's stored product lowered by its quantity with a sale movement
// ("mv_<sale id>_<n>"), the sale task and one stock_movement task per movement numbered from firstSequence.
// Products absent from `stock` are not stock tracked and get no movement.
SaleBatch checkoutBatch(const Sale& sale, const std::vector<Product>& stock, std::int64_t firstSequence);

// A refund: each returned line's product raised with a refund movement "Refund of <original id>"; the original
// marked refunded when `final`.
SaleBatch refundBatch(const Sale& original, const Sale& refund, const std::vector<Product>& stock, bool final,
                      std::int64_t firstSequence);

// Opens shift kShift of kOperator in the shop scope and saves it.
void openShift(SqliteLocalStore& store);
// The shop the sale suites start from: shift kShift open, stock-tracked products p1 (10 on hand) and p2 (5), and
// customer "customer_1" allowed 1000.00 on account at 30 days.
void openSalesShop(SqliteLocalStore& store);
// Products p1 and p2 as stored now.
std::vector<Product> shopStock(SqliteLocalStore& store);
// A cash settlement of the credit sale's receivable by kOperator, with the drawer pay-in it binds, in one
// transaction.
void settleInCash(SqliteLocalStore& store, const Sale& creditSale, const std::string& id, double amount,
                  DateTime occurredAt);
// Every row a sale batch writes, counted, with each product's stock and each receipt's status: equal before and
// after a refused batch.
std::string saleRowsFootprint(SqliteLocalStore& store);

}  // namespace pos::test
