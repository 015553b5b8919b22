/*
 * Passes shop, terminal, cloud mapping, device registration and user records to the store. The
 * profile and mapping getters take no key and return at most one record, so callers must handle
 * nullopt. Users are listed by scope ids instead.
 */
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"

namespace pos {

// --- Staff, shop profile and identity -------------------------------------------------------------------------

std::optional<StoreProfile> PosRepository::getStoreProfile() { return _store.getStoreProfile(); }

void PosRepository::saveStoreProfile(const StoreProfile& profile) { _store.upsertStoreProfile(profile); }

std::optional<TerminalProfile> PosRepository::getTerminalProfile() { return _store.getTerminalProfile(); }

void PosRepository::saveTerminalProfile(const TerminalProfile& profile) { _store.upsertTerminalProfile(profile); }

std::optional<LocalCloudIdentityMapping> PosRepository::getLocalCloudIdentityMapping() {
    return _store.getLocalCloudIdentityMapping();
}

void PosRepository::saveLocalCloudIdentityMapping(const LocalCloudIdentityMapping& mapping) {
    _store.upsertLocalCloudIdentityMapping(mapping);
}

// A null device id is handed on as it is; no current device is filled in here.
std::optional<DeviceRegistrationRecord> PosRepository::getDeviceRegistration(
    const std::optional<std::string>& localDeviceId) {
    return _store.getDeviceRegistration(localDeviceId);
}

void PosRepository::saveDeviceRegistration(const DeviceRegistrationRecord& record) {
    _store.upsertDeviceRegistration(record);
}

std::vector<UserAccount> PosRepository::listUsers(const std::optional<std::string>& branchId,
                                                  const std::optional<std::string>& deviceId,
                                                  const std::optional<std::string>& storeId,
                                                  const std::optional<std::string>& tenantId) {
    // The ids are reordered for the store, from branch, device, store, tenant to tenant, store,
    // branch, device. They share one type, so a wrong order would still compile.
    return _store.getAllUsers(tenantId, storeId, branchId, deviceId);
}

void PosRepository::saveUser(const UserAccount& account) { _store.saveUser(account); }

// Three plain strings in a row compile in any order, so callers must keep mapping, device, store.
void PosRepository::retainShopIdentity(const std::string& mappingId, const std::string& localDeviceId,
                                       const std::string& storeId) {
    _store.retainShopIdentity(mappingId, localDeviceId, storeId);
}

// Deletion needs the profile's id, although getStoreProfile reads without one.
void PosRepository::deleteStoreProfile(const std::string& id) { _store.deleteStoreProfile(id); }

}  // namespace pos
