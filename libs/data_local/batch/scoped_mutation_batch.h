#pragma once

#include <optional>
#include <vector>

#include "core_domain/entities/category.h"
#include "core_domain/entities/customer.h"
#include "core_domain/entities/prepared_mutable_sync_mutation.h"
#include "core_domain/entities/product.h"
#include "core_domain/entities/purchase.h"
#include "core_domain/entities/resolved_sync_task_record.h"
#include "core_domain/entities/session_record.h"
#include "core_domain/entities/stock_movement.h"
#include "core_domain/entities/store_profile.h"
#include "core_domain/entities/sync_task.h"
#include "core_domain/entities/system_settings.h"
#include "core_domain/entities/unit_type.h"
#include "core_domain/entities/user_account.h"

namespace pos {

// Everything one business command other than a sale commits together with its sync tasks; a caller names only
// what it writes. expectedResolvedSyncTasks and resolvedSyncTaskRecords are parallel: record i is the evidence
// that live task i is superseded by this change.
struct ScopedMutationBatch {
    std::vector<Category> categoriesToDelete{};
    std::vector<Category> categoriesToUpsert{};
    std::vector<Customer> customersToUpsert{};
    std::vector<SyncTask> expectedResolvedSyncTasks{};
    std::vector<Product> productsToUpsert{};
    std::vector<Purchase> purchasesToUpsert{};
    std::vector<ResolvedSyncTaskRecord> resolvedSyncTaskRecords{};
    std::vector<SessionRecord> sessionsToUpsert{};
    std::vector<StockMovement> stockMovements{};
    std::optional<StoreProfile> storeProfile{};
    std::vector<SyncTask> syncTasks{};
    std::optional<SystemSettings> systemSettings{};
    std::vector<UnitType> unitTypesToDelete{};
    std::vector<UnitType> unitTypesToUpsert{};
    std::vector<UserAccount> usersToUpsert{};

    // Queues the prepared task and supersedes the live tasks it replaces, with their resolution records.
    void addPreparedMutation(const PreparedMutableSyncMutation& prepared);
    // The rows the batch writes, archives or removes.
    std::size_t rowCount() const;
};

}  // namespace pos
