/*
 * Keeps track of which shift the signed-in operator's receipts belong to, opening one when none is
 * found. Sign-in and the first sale or refund meet in ensureSession, which tries the shift in
 * memory, then the repository, then a new record. The shift held in _openShift may belong to
 * another operator after sign-in, so its owner is checked before anything is booked to it.
 */
#include "providers/shifts/shifts.h"

#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "data_local/batch/scoped_mutation_batch.h"
#include "data_local/repository/pos_repository.h"
#include "providers/audit_trail.h"
#include "providers/controller_context.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

// The context holds a bare pointer to this object from here until the destructor clears it, so the
// context must outlive it.
Shifts::Shifts(ControllerContext& context) : _context(context) { _context._shifts = this; }

Shifts::~Shifts() { _context._shifts = nullptr; }

SessionRecord Shifts::ensureSession() {
    const auto& op = _context.currentOperator();
    if (!op) throw StateError("No authenticated operator");
    const SyncContext& scope = _context.syncContext;
    // A receipt is booked to its operator's own shift, never to another operator's shift taken up at sign-in.
    if (!_openShift || _openShift->operatorId != op->id) {
        // The lookup passes no branch, so an open shift from another branch is reused. When
        // nothing is found, this also drops another operator's shift held since sign-in.
        _openShift =
            _context.repository->getCurrentSession(scope.deviceId, op->id, scope.storeId, scope.tenantId);
    }
    if (_openShift) return *_openShift;

    const SessionRecord shift = newShiftRecord(*op, 0, std::nullopt);
    commitShifts({shift}, SyncOperation::create);

    // Held only once the commit has returned: if it throws, _openShift stays empty and the next
    // call looks again.
    _openShift = shift;
    _context.audit().recordBestEffort({.eventType = "shift.opened",
                                       .entityType = "session",
                                       .entityId = shift.id,
                                       .details = JsonMap{{"operatorId", op->id}}});
    return shift;
}

void Shifts::takeUpShiftAtSignIn() {
    const auto& op = _context.currentOperator();
    if (!op) throw StateError("No authenticated operator");
    const SyncContext& scope = _context.syncContext;
    PosRepository& repository = *_context.repository;
    _openShift =
        repository.getCurrentSession(scope.deviceId, op->id, scope.storeId, scope.tenantId, scope.branchId);
    // One drawer: while another operator's shift is open on it, that shift is the one shown and closed here, and
    // this operator's own shift opens only with their first receipt.
    if (!_openShift && !repository.getCurrentSession(scope.deviceId, op->id, scope.storeId, scope.tenantId)) {
        // Passing no operator widens the search to whichever shift is open on this device.
        _openShift = repository.getCurrentSession(scope.deviceId, std::nullopt, scope.storeId, scope.tenantId);
    }
    // Also reached when the operator's own shift is open in another branch; ensureSession then
    // loads that one instead of opening a second.
    if (!_openShift) ensureSession();
}

SessionRecord Shifts::newShiftRecord(const UserAccount& op, double openingFloat,
                                     const std::optional<std::string>& notes) const {
    // One clock reading serves both the id and openedAt, so the two agree.
    const DateTime now = _context.clock.nowUtc();
    const SyncContext& scope = _context.syncContext;
    return SessionRecord{
        .id = ScopedIdFactory::create("session", {.tenantId = scope.tenantId,
                                                  .storeId = scope.storeId,
                                                  .deviceId = scope.deviceId,
                                                  .parts = {op.id},
                                                  .now = now}),
        .operatorId = op.id,
        .tenantId = scope.tenantId,
        .storeId = scope.storeId,
        .branchId = scope.branchId,
        .deviceId = scope.deviceId,
        .openedAt = now,
        .openingFloat = openingFloat,
        .notes = notes,
    };
}

std::optional<SessionRecord> Shifts::openSessionForStaff(const std::string& staffId) const {
    const std::string id = text::trim(staffId);
    if (id.empty()) return std::nullopt;
    const SyncContext& scope = _context.syncContext;
    return _context.repository->getCurrentSession(scope.deviceId, id, scope.storeId, scope.tenantId, scope.branchId);
}

}  // namespace pos
