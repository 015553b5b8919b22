/*
 * Reads and writes system settings and audit events by handing each call to the local store. The
 * two reads reorder their scope arguments on the way, because the store takes tenant, store,
 * branch, device.
 */
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"

namespace pos {

// --- Settings, audit and provisioning log ---------------------------------------------------------------------

std::optional<SystemSettings> PosRepository::getSystemSettings(const std::optional<std::string>& branchId,
                                                               const std::optional<std::string>& deviceId,
                                                               const std::optional<std::string>& storeId,
                                                               const std::optional<std::string>& tenantId) {
    // All four are optional strings, so the compiler would not notice if this reordering were
    // lost.
    return _store.getSystemSettings(tenantId, storeId, branchId, deviceId);
}

void PosRepository::saveSystemSettings(const SystemSettings& settings) { _store.upsertSystemSettings(settings); }

// The parameter order differs from getSystemSettings: here deviceId comes first and branchId last.
// Check the order at each call site before copying a call between them.
std::vector<AuditEvent> PosRepository::listAuditEvents(const std::optional<std::string>& deviceId,
                                                       const std::optional<std::string>& storeId,
                                                       const std::optional<std::string>& tenantId,
                                                       const std::optional<std::string>& branchId) {
    return _store.getAuditEvents(tenantId, storeId, branchId, deviceId);
}

void PosRepository::saveAuditEvent(const AuditEvent& event) { _store.recordAuditEvent(event); }

}  // namespace pos
