/*
 * Serves sessions and cash movements by forwarding to the local store, with no state or checks of
 * its own. The methods differ mainly in how they hand over the scope: some build a filter from
 * separate optional ids, one passes plain strings in another order, and the cash movement list
 * takes a ready filter.
 */
#include "data_local/repository/pos_repository.h"

#include "data_local/store/sqlite_local_store.h"

namespace pos {

// --- Shifts and cash movements --------------------------------------------------------------------------------

std::optional<SessionRecord> PosRepository::getCurrentSession(const std::optional<std::string>& deviceId,
                                                              const std::optional<std::string>& operatorId,
                                                              const std::optional<std::string>& storeId,
                                                              const std::optional<std::string>& tenantId,
                                                              const std::optional<std::string>& branchId) {
    // The operator is no part of the scope filter and travels as its own argument. Naming the
    // fields keeps the ids from being swapped; C++ requires the names in the order the struct
    // declares them.
    return _store.getCurrentSession(
        operatorId, {.branchId = branchId, .deviceId = deviceId, .storeId = storeId, .tenantId = tenantId});
}

// Unlike getCurrentSession, this takes plain strings, so a caller must have all five ids, and it
// returns a record rather than an optional.
SessionRecord PosRepository::getOrCreateOpenSession(const std::string& branchId, const std::string& deviceId,
                                                    const std::string& operatorId, const std::string& storeId,
                                                    const std::string& tenantId) {
    // Operator goes first, then tenant, store, branch and device; all are strings, so a mix-up
    // would compile.
    return _store.getOrCreateOpenSession(operatorId, tenantId, storeId, branchId, deviceId);
}

std::optional<SessionRecord> PosRepository::getSessionById(const std::string& sessionId) {
    return _store.getSessionById(sessionId);
}

std::vector<SessionRecord> PosRepository::listSessions(const std::optional<std::string>& deviceId,
                                                       const std::optional<std::string>& storeId,
                                                       const std::optional<std::string>& tenantId,
                                                       const std::optional<std::string>& branchId) {
    return _store.getAllSessions(
        {.branchId = branchId, .deviceId = deviceId, .storeId = storeId, .tenantId = tenantId});
}

void PosRepository::saveSession(const SessionRecord& session) { _store.saveSession(session); }

std::vector<CashMovement> PosRepository::listCashMovements(const ScopeFilter& scope,
                                                           const std::optional<std::string>& sessionId) {
    return _store.getCashMovements(scope, sessionId);
}

void PosRepository::saveCashMovement(const CashMovement& movement) { _store.saveCashMovement(movement); }

}  // namespace pos
