#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/audit_event.h"
#include "core_domain/entities/device_registration_record.h"
#include "core_domain/entities/local_cloud_identity_mapping.h"
#include "core_domain/entities/resolved_sync_task_record.h"
#include "core_domain/entities/store_profile.h"
#include "core_domain/entities/support_bundle_intake_record.h"
#include "core_domain/entities/sync_task.h"
#include "core_domain/entities/synced_sync_task_record.h"
#include "core_domain/entities/system_settings.h"
#include "core_domain/entities/terminal_profile.h"
#include "core_domain/entities/user_account.h"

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
    std::optional<StoreProfile> getStoreProfile();
    void saveStoreProfile(const StoreProfile& profile);
    std::optional<TerminalProfile> getTerminalProfile();
    void saveTerminalProfile(const TerminalProfile& profile);
    std::optional<LocalCloudIdentityMapping> getLocalCloudIdentityMapping();
    void saveLocalCloudIdentityMapping(const LocalCloudIdentityMapping& mapping);
    // Without an id, the oldest registration.
    std::optional<DeviceRegistrationRecord> getDeviceRegistration(
        const std::optional<std::string>& localDeviceId = std::nullopt);
    void saveDeviceRegistration(const DeviceRegistrationRecord& record);
    std::vector<UserAccount> listUsers(const std::optional<std::string>& branchId = std::nullopt,
                                       const std::optional<std::string>& deviceId = std::nullopt,
                                       const std::optional<std::string>& storeId = std::nullopt,
                                       const std::optional<std::string>& tenantId = std::nullopt);
    void saveUser(const UserAccount& account);
    // Drops every identity row of another shop or device (after a join replaced the local shop).
    void retainShopIdentity(const std::string& mappingId, const std::string& localDeviceId, const std::string& storeId);
    void deleteStoreProfile(const std::string& id);

    // --- Settings, audit and provisioning log --------------------------------------------------------------------
    std::optional<SystemSettings> getSystemSettings(const std::optional<std::string>& branchId,
                                                    const std::optional<std::string>& deviceId,
                                                    const std::optional<std::string>& storeId,
                                                    const std::optional<std::string>& tenantId);
    void saveSystemSettings(const SystemSettings& settings);
    std::vector<AuditEvent> listAuditEvents(const std::optional<std::string>& deviceId,
                                            const std::optional<std::string>& storeId,
                                            const std::optional<std::string>& tenantId,
                                            const std::optional<std::string>& branchId = std::nullopt);
    void saveAuditEvent(const AuditEvent& event);

    // --- Support bundle intake -----------------------------------------------------------------------------------
    void saveSupportBundleIntakeRecord(const SupportBundleIntakeRecord& record);
    void purgeSupportBundleIntakeRecordsOutsideScope(const std::optional<std::string>& deviceId,
                                                     const std::optional<std::string>& storeId,
                                                     const std::optional<std::string>& tenantId);
    // Never filtered by branch: intake records are scoped by tenant, store and device only.
    std::vector<SupportBundleIntakeRecord> listSupportBundleIntakeRecords(
        const std::optional<std::string>& deviceId = std::nullopt,
        const std::optional<std::string>& storeId = std::nullopt,
        const std::optional<std::string>& tenantId = std::nullopt);
    std::optional<SupportBundleIntakeRecord> getLatestSupportBundleIntakeRecord(
        const std::optional<std::string>& deviceId, const std::optional<std::string>& storeId,
        const std::optional<std::string>& tenantId);

    // --- LAN trust -----------------------------------------------------------------------------------------------

    // --- Scoped mutation batch, scope repair and pull checkpoints ------------------------------------------------

private:
    SqliteLocalStore& _store;
};

}  // namespace pos
