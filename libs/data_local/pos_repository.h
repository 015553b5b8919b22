#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/lan_client_credential.h"
#include "core_domain/entities/lan_trusted_device_record.h"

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
    std::vector<LanTrustedDeviceRecord> listLanTrustedDevices(const std::string& authorityDeviceId,
                                                              const std::string& branchId, const std::string& storeId,
                                                              const std::string& tenantId);
    std::optional<LanTrustedDeviceRecord> getLanTrustedDevice(const std::string& authorityDeviceId,
                                                              const std::string& branchId,
                                                              const std::string& clientDeviceId,
                                                              const std::string& storeId, const std::string& tenantId);
    void saveLanTrustedDevice(const LanTrustedDeviceRecord& record);
    void revokeLanTrustedDevice(const std::string& trustId);
    std::optional<LanClientCredential> getLanClientCredential(const std::string& clientDeviceId);
    void saveLanClientCredential(const LanClientCredential& credential);
    void clearLanClientCredentials(const std::string& clientDeviceId);

    // --- Scoped mutation batch, scope repair and pull checkpoints ------------------------------------------------
    std::string getSyncPullCheckpoint(const std::optional<std::string>& branchId,
                                      const std::optional<std::string>& deviceId,
                                      const std::optional<std::string>& storeId,
                                      const std::optional<std::string>& tenantId,
                                      const std::optional<std::string>& transportKey);
    void saveSyncPullCheckpoint(const std::optional<std::string>& branchId, const std::optional<std::string>& deviceId,
                                const std::optional<std::string>& revision, const std::optional<std::string>& storeId,
                                const std::optional<std::string>& tenantId,
                                const std::optional<std::string>& transportKey);

private:
    SqliteLocalStore& _store;
};

}  // namespace pos
