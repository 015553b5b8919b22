/*
 * Describes the local shop as JSON for a merge request and changes nothing while doing so. Sales,
 * stock movements and queued tasks are read for the current tenant, store, branch and device,
 * while the other records come from the lists the families supply. Totals are taken from the full
 * lists and only the key lists are cut, so a total can be larger than the number of keys sent with
 * it. The caller builds the plan before the link is written, as its phase says.
 */
#include <algorithm>

#include "core_domain/record_fields.h"
#include "core_domain/text.h"

#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/catalogue/catalogue.h"
#include "providers/connectivity/connectivity.h"
#include "providers/controller_context.h"
#include "providers/customers/customer_book.h"
#include "providers/duplicate_resolution/duplicate_resolution.h"
#include "providers/sign_in/sign_in.h"
#include "providers/suppliers/supplier_orders.h"

// The plan a merge is made by: what the local shop holds, counted, and the first keys of its products, customers
// and sales by which the cloud matches records it already has.
namespace pos {

// Counts every task it is given, whatever its status, so the caller chooses which ones to pass.
// Types " Sale", "sale" and "" give sale 2 and unknown 1.
JsonMap DuplicateResolution::queuedEntityCounts(const std::vector<SyncTask>& tasks) {
    JsonMap counts = JsonMap::object();
    for (const SyncTask& task : tasks) {
        std::string type = text::asciiLower(text::trim(task.entityType));
        if (type.empty()) type = "unknown";
        // A type not met before starts from 0, so its first task stores 1.
        counts[type] = counts.value(type, std::int64_t{0}) + 1;
    }
    return counts;
}

JsonMap DuplicateResolution::buildDuplicateMergePlan(const std::optional<std::string>& safetyBackupPath) const {
    const SyncContext& scope = _context.syncContext;
    const SyncOverview overview = _families.connectivity.syncOverview();
    const std::vector<SyncTask> tasks = _context.store->getAllSyncTasks(
        {.branchId = scope.branchId, .deviceId = scope.deviceId, .storeId = scope.storeId, .tenantId = scope.tenantId});
    const std::vector<Product> products = _families.catalogue.products();
    const std::vector<Customer> customers = _families.customers.customers();
    std::vector<Sale> sales = _context.repository->listSales(scope.storeId, scope.tenantId, scope.branchId, scope.deviceId);
    // The comparison is reversed to put the newest sale first, and sales with equal times keep the
    // repository's order. Sorting must come before the cut below: of 700 sales, the 500 newest are
    // sent.
    std::stable_sort(sales.begin(), sales.end(), [](const Sale& a, const Sale& b) { return b.createdAt < a.createdAt; });
    // Only the number of movements goes into the plan, so the list itself is not kept.
    const std::size_t stockMovements =
        _context.repository
            ->listStockMovements(
                {.branchId = scope.branchId, .deviceId = scope.deviceId, .storeId = scope.storeId, .tenantId = scope.tenantId})
            .size();

    // A blank path counts as no backup; the flag and the path below then agree on false and an
    // empty value.
    const bool backedUp = !text::isBlankOrNull(safetyBackupPath);
    JsonMap plan = JsonMap::object();
    plan["phase"] = "before_cloud_link";
    plan["createdAt"] = _context.clock.nowUtc().toIso8601();
    plan["localTenantId"] = scope.tenantId;
    plan["localStoreId"] = scope.storeId;
    plan["localBranchId"] = scope.branchId;
    plan["localDeviceId"] = scope.deviceId;
    plan["safetyBackupCreated"] = backedUp;
    plan["safetyBackupPath"] = backedUp ? JsonMap(*safetyBackupPath) : JsonMap();
    plan["pendingSyncCount"] = overview.pendingSyncCount;
    plan["failedSyncCount"] = overview.failedSyncCount;
    // The queue repair runs in pushForMerge, after the link, so none has taken place when this
    // plan is made.
    plan["repairedTaskCount"] = 0;

    JsonMap counts = JsonMap::object();
    counts["categories"] = _families.catalogue.categories().size();
    counts["unitTypes"] = _families.catalogue.unitTypes().size();
    counts["staffUsers"] = _families.signIn.staffUsers().size();
    counts["products"] = products.size();
    counts["customers"] = customers.size();
    counts["purchases"] = _families.supplierOrders.purchases().size();
    counts["sales"] = sales.size();
    counts["stockMovements"] = stockMovements;
    plan["localRecordCounts"] = std::move(counts);
    plan["queuedEntityCounts"] = queuedEntityCounts(tasks);

    JsonMap productKeys = JsonMap::array();
    // The smaller of size and limit bounds the loop, so an empty catalogue gives an empty array.
    // With 1,200 products the count above says 1,200 and 500 keys follow, in the catalogue's own
    // order.
    for (std::size_t i = 0; i < std::min(products.size(), kNaturalKeyLimit); ++i) {
        const Product& product = products[i];
        productKeys.push_back(JsonMap{{"id", product.id},
                                      {"sku", product.sku},
                                      {"barcode", fields::nullable(product.barcode)},
                                      {"name", product.name}});
    }
    JsonMap customerKeys = JsonMap::array();
    // Customers are cut in the same way and not sorted here, so the order of the customer list
    // decides who is included.
    for (std::size_t i = 0; i < std::min(customers.size(), kNaturalKeyLimit); ++i) {
        const Customer& customer = customers[i];
        customerKeys.push_back(JsonMap{{"id", customer.id},
                                       {"phone", fields::nullable(customer.phone)},
                                       {"email", fields::nullable(customer.email)},
                                       {"name", customer.name}});
    }
    JsonMap saleKeys = JsonMap::array();
    // Relies on the sort above; without it the cut could leave out the latest sales.
    for (std::size_t i = 0; i < std::min(sales.size(), kNaturalKeyLimit); ++i) {
        const Sale& sale = sales[i];
        saleKeys.push_back(JsonMap{{"id", sale.id},
                                   {"createdAt", sale.createdAt.toIso8601()},
                                   {"totalAmount", sale.totalAmount},
                                   {"customerName", fields::nullable(sale.customerName)}});
    }
    // The arrays are moved in, so they must not be read after this statement.
    plan["naturalKeys"] = JsonMap{{"products", std::move(productKeys)},
                                  {"customers", std::move(customerKeys)},
                                  {"sales", std::move(saleKeys)}};
    plan["workflow"] = "link_duplicate_then_flush_local_queue_to_cloud_boundary";
    return plan;
}

}  // namespace pos
