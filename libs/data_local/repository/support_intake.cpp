/*
 * Saves, removes, purges and reads support bundle intake records through the local store. Scope
 * here is device, store and tenant only, with no branch, and is passed as separate optional ids
 * instead of a ScopeFilter.
 */
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"

namespace pos {

// --- Support bundle intake ------------------------------------------------------------------------------------

void PosRepository::saveSupportBundleIntakeRecord(const SupportBundleIntakeRecord& record) {
    _store.recordSupportBundleIntake(record);
}

void PosRepository::removeSupportBundleIntakeRecord(const std::string& recordId) {
    _store.removeSupportBundleIntakeRecord(recordId);
}

// The ids describe what is kept, not what is deleted: the records outside this scope are the
// target. Passing the scope to be cleared would therefore turn the call around.
void PosRepository::purgeSupportBundleIntakeRecordsOutsideScope(const std::optional<std::string>& deviceId,
                                                                const std::optional<std::string>& storeId,
                                                                const std::optional<std::string>& tenantId) {
    _store.purgeSupportBundleIntakeRecordsOutsideScope(deviceId, storeId, tenantId);
}

std::vector<SupportBundleIntakeRecord> PosRepository::listSupportBundleIntakeRecords(
    const std::optional<std::string>& deviceId, const std::optional<std::string>& storeId,
    const std::optional<std::string>& tenantId) {
    // The store's first argument has no counterpart in this method, so it is left unset.
    return _store.getSupportBundleIntakeRecords(std::nullopt, deviceId, storeId, tenantId);
}

std::optional<SupportBundleIntakeRecord> PosRepository::getLatestSupportBundleIntakeRecord(
    const std::optional<std::string>& deviceId, const std::optional<std::string>& storeId,
    const std::optional<std::string>& tenantId) {
    return _store.getLatestSupportBundleIntakeRecord(deviceId, storeId, tenantId);
}

}  // namespace pos
