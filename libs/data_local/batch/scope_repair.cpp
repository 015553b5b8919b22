/*
 * Corrects stored sync tasks in two ways: backfillCloudSyncMetadata fills in cloud ids on tasks
 * that have none, and repairScopeRejectedSyncTaskAttempts swaps selected attempts for prepared
 * replacements. Both work in two passes within one transaction: they read and check the tasks
 * concerned first, and write through _updateSyncTaskInternal only when none was refused. A single
 * conflict or stale attempt therefore stops the operation before its first update.
 */
#include "data_local/store/sqlite_local_store.h"

#include <set>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/errors.h"
#include "data_local/outbox/scope_repair_rules.h"
#include "data_local/outbox/sync_task_persistence_rules.h"
#include "data_local/outbox/sync_task_row.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/statement_cache.h"

namespace pos {

namespace {

constexpr std::size_t kBackfillConflictIdsShown = 10;

// Only a candidate is written; alreadyMapped is passed over, and one conflict stops the whole
// backfill.
enum class CloudScopeFit { candidate, alreadyMapped, conflict };

CloudScopeFit cloudScopeFit(const SyncTask& task, const LocalCloudIdentityMapping& mapping) {
    // All four ids must be absent. A task that carries just some of them is a conflict even where
    // those agree with the mapping, since the missing ones differ from the mapping's complete set.
    const bool none = !task.cloudTenantId && !task.cloudStoreId && !task.cloudBranchId && !task.cloudDeviceId;
    if (none) return CloudScopeFit::candidate;
    const bool same = task.cloudTenantId == mapping.cloudTenantId && task.cloudStoreId == mapping.cloudStoreId &&
                      task.cloudBranchId == mapping.cloudBranchId && task.cloudDeviceId == mapping.cloudDeviceId;
    return same ? CloudScopeFit::alreadyMapped : CloudScopeFit::conflict;
}

}  // namespace

// Returns how many tasks were filled in. Tasks already mapped are not counted, so repeating the
// call with the same mapping does not touch or count them again.
int SqliteLocalStore::backfillCloudSyncMetadata(const LocalCloudIdentityMapping& mapping) {
    // An incomplete cloud identity is no error: nothing is written and 0 is returned. Past this
    // line all four cloud ids are present, which cloudScopeFit relies on.
    if (!mapping.cloudTenantId || !mapping.cloudStoreId || !mapping.cloudBranchId || !mapping.cloudDeviceId) return 0;
    _requireCanonicalMutationId(mapping.localTenantId, "Backfill local tenant ID");
    _requireCanonicalMutationId(mapping.localStoreId, "Backfill local store ID");
    _requireCanonicalMutationId(mapping.localBranchId, "Backfill local branch ID");
    _requireCanonicalMutationId(mapping.localDeviceId, "Backfill local device ID");
    _requireCanonicalMutationId(mapping.cloudTenantId, "Backfill cloud tenant ID");
    _requireCanonicalMutationId(mapping.cloudStoreId, "Backfill cloud store ID");
    _requireCanonicalMutationId(mapping.cloudBranchId, "Backfill cloud branch ID");
    _requireCanonicalMutationId(mapping.cloudDeviceId, "Backfill cloud device ID");
    int updated = 0;
    _runInJoinedOrImmediateTransaction([&] {
        // For each part of the scope either the local_ column or the plain one may match, so a row
        // whose local_ column is NULL is still found through the other.
        CachedStatement query = _statement(
            "SELECT * FROM sync_tasks WHERE (local_tenant_id = ? OR tenant_id = ?) "
            "AND (local_store_id = ? OR store_id = ?) AND (local_branch_id = ? OR branch_id = ?) "
            "AND (local_device_id = ? OR device_id = ?) ORDER BY sequence_number ASC, " +
            sql::chronologicalOrder("created_at", false) + ", id ASC");
        int index = 1;
        for (const std::string* local :
             {&mapping.localTenantId, &mapping.localStoreId, &mapping.localBranchId, &mapping.localDeviceId}) {
            // Each id is bound twice, once for each side of its OR: tenant takes parameters 1 and
            // 2, store 3 and 4, branch 5 and 6, device 7 and 8.
            query.bind(index++, *local);
            query.bind(index++, *local);
        }
        // Rows are collected before anything is updated, so the query is not stepping through
        // sync_tasks while its rows change, and every conflict is known before the first write.
        std::vector<SyncTask> candidates;
        std::vector<std::string> conflicts;
        while (query.executeStep()) {
            SyncTask task = outbox::hydrateTask(query);
            switch (cloudScopeFit(task, mapping)) {
                case CloudScopeFit::candidate:
                    candidates.push_back(std::move(task));
                    break;
                case CloudScopeFit::alreadyMapped:
                    break;
                case CloudScopeFit::conflict:
                    conflicts.push_back(task.id);
                    break;
            }
        }
        if (!conflicts.empty()) {
            std::string ids;
            // The message stays bounded: with 12 conflicts it names the first 10 in query order.
            for (std::size_t i = 0; i < conflicts.size() && i < kBackfillConflictIdsShown; ++i) {
                ids += (i == 0 ? "" : ", ") + conflicts[i];
            }
            throw StateError("Cloud identity backfill cannot retarget established sync-task mappings: " + ids);
        }
        for (const SyncTask& task : candidates) {
            _updateSyncTaskInternal(task.copyWith({.cloudTenantId = mapping.cloudTenantId,
                                                   .cloudStoreId = mapping.cloudStoreId,
                                                   .cloudBranchId = mapping.cloudBranchId,
                                                   .cloudDeviceId = mapping.cloudDeviceId}));
        }
        updated = static_cast<int>(candidates.size());
    });
    return updated;
}

// expectedTasks and replacementTasks are parallel: replacement i stands for task i as the caller
// last saw it. The transition is checked on the caller's copies first, then again on the stored
// rows inside the transaction, because a row may have changed since the caller read it.
int SqliteLocalStore::repairScopeRejectedSyncTaskAttempts(const std::optional<std::string>& actorRole,
                                                          const std::optional<std::string>& actorUserId,
                                                          const std::string& branchId, const std::string& deviceId,
                                                          const std::vector<SyncTask>& expectedTasks,
                                                          const DateTime& now,
                                                          const std::vector<SyncTask>& replacementTasks,
                                                          const std::string& storeId, const std::string& tenantId) {
    if (expectedTasks.size() != replacementTasks.size()) {
        throw StateError("Scope-repair expected and replacement task lists must have matching lengths");
    }
    // An empty selection returns before the timestamp and actor checks, so those arguments are not
    // examined when there is nothing to repair.
    if (expectedTasks.empty()) return 0;
    if (!now.isUtc()) throw StateError("Scope-repair timestamp must use UTC");
    // Either both or neither: a user without a role is refused, and so is a role without a user.
    if (actorUserId.has_value() != actorRole.has_value()) {
        throw StateError("Scope-repair user and role provenance must be supplied together");
    }
    if (actorUserId) {
        _requireCanonicalMutationId(actorUserId, "Scope-repair user ID");
        _requireCanonicalMutationId(actorRole, "Scope-repair role", 120);
    }
    const outbox::ScopeRepairScope scope{tenantId, storeId, branchId, deviceId};
    std::set<std::string> selected;
    for (std::size_t i = 0; i < expectedTasks.size(); ++i) {
        // insert reports false for an id already present. Without this check two replacements
        // could be written for one task, the later over the earlier.
        if (!selected.insert(expectedTasks[i].id).second) {
            throw StateError("Scope repair cannot select the same task more than once");
        }
        outbox::validateScopeRejectedSyncRepairTransition(expectedTasks[i], replacementTasks[i], actorUserId, actorRole,
                                                          scope, now);
    }
    runInImmediateTransaction([&] {
        std::vector<SyncTask> stored;
        for (const SyncTask& expected : expectedTasks) {
            std::optional<SyncTask> live = _readLiveSyncTask(expected.id);
            if (!live) throw StateError("Scope-repair task " + expected.id + " no longer exists");
            // The stored task must still be the attempt the caller saw; otherwise the replacement
            // would overwrite newer state.
            if (!outbox::sameSyncTaskAttempt(expected, *live)) {
                throw StateError("Scope repair does not match the current durable task attempt");
            }
            outbox::validateScopeRejectedSyncTaskForRepair(*live, scope);
            stored.push_back(std::move(*live));
        }
        // stored was filled in the order of expectedTasks, so index i still pairs each live row
        // with its own replacement.
        for (std::size_t i = 0; i < stored.size(); ++i) {
            outbox::validateScopeRejectedSyncRepairTransition(stored[i], replacementTasks[i], actorUserId, actorRole,
                                                              scope, now);
        }
        // Writing starts only after every pair has passed, so a refusal at the last task leaves
        // the earlier ones unwritten too.
        for (const SyncTask& replacement : replacementTasks) _updateSyncTaskInternal(replacement);
    });
    return static_cast<int>(expectedTasks.size());
}

}  // namespace pos
