#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/resolved_sync_task_record.h"
#include "core_domain/entities/sync_task.h"
#include "core_domain/entities/synced_sync_task_record.h"

namespace pos {

class SqliteLocalStore;

// The one persistence interface the rest of the system calls. Each operation forwards to exactly one store
// operation and lets its exceptions pass unchanged; nothing is cached. Operations are grouped by family as
// the store grows.
class PosRepository {
public:
    explicit PosRepository(SqliteLocalStore& store) : _store(store) {}

    SqliteLocalStore& store() const { return _store; }

    // --- Transactions and batches -----------------------------------------------------------------------------
    void runInImmediateTransaction(const std::function<void()>& action);

    // --- Outbox --------------------------------------------------------------------------------------------------
    // Scope filters in the order branch, device, store, tenant; null imposes nothing.
    std::vector<SyncTask> listSyncTasks(const std::optional<std::string>& branchId,
                                        const std::optional<std::string>& deviceId,
                                        const std::optional<std::string>& storeId,
                                        const std::optional<std::string>& tenantId);
    std::vector<SyncedSyncTaskRecord> listSyncedSyncTasks(const std::optional<std::string>& branchId,
                                                          const std::optional<std::string>& deviceId,
                                                          const std::optional<std::string>& storeId,
                                                          const std::optional<std::string>& tenantId);
    std::vector<ResolvedSyncTaskRecord> listResolvedSyncTasks(const std::optional<std::string>& branchId,
                                                              const std::optional<std::string>& deviceId,
                                                              const std::optional<std::string>& storeId,
                                                              const std::optional<std::string>& tenantId);

    // --- Sales and refunds ---------------------------------------------------------------------------------------

    // --- Catalogue -----------------------------------------------------------------------------------------------

    // --- Stock movements -----------------------------------------------------------------------------------------

    // --- Purchases and supplier payments -------------------------------------------------------------------------

    // --- Customers and receivables -------------------------------------------------------------------------------

    // --- Shifts and cash movements -------------------------------------------------------------------------------

    // --- Staff, shop profile and identity ------------------------------------------------------------------------

    // --- Settings, audit and provisioning log --------------------------------------------------------------------

    // --- Support bundle intake -----------------------------------------------------------------------------------

    // --- LAN trust -----------------------------------------------------------------------------------------------

    // --- Scoped mutation batch, scope repair and pull checkpoints ------------------------------------------------

private:
    SqliteLocalStore& _store;
};

}  // namespace pos
