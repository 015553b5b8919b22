/*
 * Upserts the store profile, system settings and user accounts of a scoped batch, and throws
 * before any of these writes when the batch carries ledger records.
 */
#include "data_local/sqlite_local_store.h"

#include "core_domain/errors.h"

namespace pos {

void SqliteLocalStore::_writeScopedMutationRecords(const ScopedMutationBatch& batch) {
    // Deletions count as well as upserts: a single category to delete refuses the whole batch, its
    // profile and users included.
    const bool ledgerRecords =
        !batch.categoriesToUpsert.empty() || !batch.categoriesToDelete.empty() || !batch.unitTypesToUpsert.empty() ||
        !batch.unitTypesToDelete.empty() || !batch.customersToUpsert.empty() || !batch.productsToUpsert.empty() ||
        !batch.purchasesToUpsert.empty() || !batch.sessionsToUpsert.empty() || !batch.stockMovements.empty();
    if (ledgerRecords) {
        throw StateError(
            "Scoped mutation batch cannot write catalogue, customer, purchase, shift or stock records "
            "in this build");
    }
    if (batch.storeProfile) upsertStoreProfile(*batch.storeProfile);
    if (batch.systemSettings) upsertSystemSettings(*batch.systemSettings);
    for (const UserAccount& user : batch.usersToUpsert) saveUser(user);
}

}  // namespace pos
