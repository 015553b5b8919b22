#include "data_local/store/sqlite_local_store.h"

namespace pos {

namespace {

// A deletion is bounded by the record's own scope.
template <class Record>
ScopeFilter ownScopeOf(const Record& record) {
    return {.branchId = record.branchId, .deviceId = record.deviceId, .storeId = record.storeId,
            .tenantId = record.tenantId};
}

}  // namespace

void SqliteLocalStore::_writeScopedMutationRecords(const ScopedMutationBatch& batch) {
    if (batch.storeProfile) upsertStoreProfile(*batch.storeProfile);
    if (batch.systemSettings) upsertSystemSettings(*batch.systemSettings);
    for (const Category& category : batch.categoriesToUpsert) upsertCategory(category);
    for (const Category& category : batch.categoriesToDelete) deleteCategory(category, ownScopeOf(category));
    for (const UnitType& unitType : batch.unitTypesToUpsert) upsertUnitType(unitType);
    for (const UnitType& unitType : batch.unitTypesToDelete) deleteUnitType(unitType, ownScopeOf(unitType));
    for (const Customer& customer : batch.customersToUpsert) upsertCustomer(customer);
    for (const UserAccount& user : batch.usersToUpsert) saveUser(user);
    for (const Product& product : batch.productsToUpsert) upsertProduct(product);
    for (const Purchase& purchase : batch.purchasesToUpsert) upsertPurchase(purchase);
    for (const SessionRecord& session : batch.sessionsToUpsert) saveSession(session);
    for (const StockMovement& movement : batch.stockMovements) recordStockMovement(movement);
}

}  // namespace pos
