/*
 * Passes two kinds of LAN record to the store: trusted devices and client credentials. Trust
 * records are looked up by authority device and scope, while credentials are looked up by the
 * client device id alone. Nothing is checked or kept here, so each call reflects what the store
 * answers.
 */
#include "data_local/repository/pos_repository.h"

#include "data_local/store/sqlite_local_store.h"

namespace pos {

// --- LAN trust ------------------------------------------------------------------------------------------------

std::vector<LanTrustedDeviceRecord> PosRepository::listLanTrustedDevices(const std::string& authorityDeviceId,
                                                                         const std::string& branchId,
                                                                         const std::string& storeId,
                                                                         const std::string& tenantId) {
    return _store.listLanTrustedDevices(authorityDeviceId, branchId, storeId, tenantId);
}

std::optional<LanTrustedDeviceRecord> PosRepository::getLanTrustedDevice(const std::string& authorityDeviceId,
                                                                         const std::string& branchId,
                                                                         const std::string& clientDeviceId,
                                                                         const std::string& storeId,
                                                                         const std::string& tenantId) {
    // The client device id sits between branch and store, so this argument list is not the one
    // above with an id added at the end.
    return _store.getLanTrustedDevice(authorityDeviceId, branchId, clientDeviceId, storeId, tenantId);
}

void PosRepository::saveLanTrustedDevice(const LanTrustedDeviceRecord& record) {
    _store.upsertLanTrustedDevice(record);
}

// Only the trust id is needed, so a caller holding just device and scope ids must fetch the record
// first.
void PosRepository::revokeLanTrustedDevice(const std::string& trustId) { _store.revokeLanTrustedDevice(trustId); }

std::optional<LanClientCredential> PosRepository::getLanClientCredential(const std::string& clientDeviceId) {
    return _store.getLanClientCredential(clientDeviceId);
}

void PosRepository::saveLanClientCredential(const LanClientCredential& credential) {
    _store.upsertLanClientCredential(credential);
}

// Takes the same key as getLanClientCredential and returns no count, so the caller is not told
// whether anything was there.
void PosRepository::clearLanClientCredentials(const std::string& clientDeviceId) {
    _store.clearLanClientCredentials(clientDeviceId);
}

}  // namespace pos
