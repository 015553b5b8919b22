#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core_domain/entities/cash_movement.h"
#include "core_domain/entities/session_record.h"
#include "core_domain/entities/user_account.h"
#include "core_domain/enums/cash_movement_type.h"
#include "core_domain/enums/sync_operation.h"

namespace SQLite {
class Database;
}

namespace pos {

class ControllerContext;

// Cashier shifts and the drawer: the automatic opening of the operator's shift (first sale, refund or sign-in),
// the shift commands with a counted float, drawer movements and the close against the expected cash, and the reads
// of shifts and movements. The commands write the record with its sync task in one transaction, audit best effort,
// report through the status line and force no sync run.
class Shifts {
public:
    explicit Shifts(ControllerContext& context);
    ~Shifts();
    Shifts(const Shifts&) = delete;
    Shifts& operator=(const Shifts&) = delete;

    // The operator's open shift as this register holds it: loaded or opened by sign-in, a sale or a refund.
    const std::optional<SessionRecord>& openShift() const { return _openShift; }
    // Forgets the shift in memory (sign-out); it stays open in the store.
    void forgetOpenShift() { _openShift.reset(); }
    // A shift opened outside the shift commands (a recovered shop's first shift) becomes the one held.
    void adoptOpenShift(const SessionRecord& shift) { _openShift = shift; }

    // The operator's own open shift, the one a sale or refund is booked to: the one in memory when it is theirs,
    // else their newest open one of the scope (any branch), else a new one with a float of 0, committed with its
    // "session" sync task and audited "shift.opened" (best effort). Throws "No authenticated operator" without an
    // operator; database errors pass.
    SessionRecord ensureSession();
    // At sign-in: the operator's open shift of this branch; else, while another operator's shift is open on this
    // register's drawer and the operator has none, that shift (shown and closed here; receipts still go to a shift
    // of the operator's own); else ensureSession.
    void takeUpShiftAtSignIn();
    // The newest open shift of the staff member in the scope's tenant, store, branch and device; none for a blank id.
    std::optional<SessionRecord> openSessionForStaff(const std::string& staffId) const;
    bool staffHasOpenShift(const std::string& staffId) const { return openSessionForStaff(staffId).has_value(); }

    // --- Shift commands (commands.cpp) -------------------------------------------------------------------------
    // Each does nothing at all while a command runs or a payment entry is open; true when it succeeded.
    // Opens a shift with the counted float, or changes the float (and, when given, the notes) of the open one.
    QCoro::Task<bool> openShift(std::optional<std::string> notes, double openingCash);
    // Closes the open shift against its expected cash and reports counted, expected and over/short. The count is
    // of the whole drawer: other shifts still open on this register close with it, each at its own expected cash,
    // and the over or short is this shift's.
    QCoro::Task<bool> closeSession(std::optional<std::string> notes, double countedCash);
    QCoro::Task<bool> recordCashMovement(std::optional<std::string> reason, CashMovementType type, double amount);

    // --- Reads (commands.cpp) ----------------------------------------------------------------------------------
    // Float + cash payments of the shift's receipts (refunds with their sign) + the signed drawer movements.
    double expectedCashForSession(const SessionRecord& shift) const;
    double cashMovementTotalForSession(const std::string& sessionId) const;
    // Newest first.
    std::vector<CashMovement> cashMovementsForSession(const std::string& sessionId) const;
    // The scope's tenant, store and device, any branch, newest opening first.
    std::vector<SessionRecord> sessions() const;
    // sessions() as a read on another connection (a page reader's), holding nothing of the shifts.
    std::function<std::vector<SessionRecord>(SQLite::Database&)> sessionsReader() const;
    std::optional<SessionRecord> sessionById(const std::string& id) const;
    // The scope's movements (branch included), newest first.
    std::vector<CashMovement> cashMovements() const;

private:
    QCoro::Task<bool> runShiftCommand(const std::function<void()>& work,
                                      const std::function<std::string(const std::exception&)>& failureStatus);
    // A new open shift of the operator in the scope, opened now.
    SessionRecord newShiftRecord(const UserAccount& op, double openingFloat,
                                 const std::optional<std::string>& notes) const;
    // Writes the shifts, each with its "session" task, in one transaction; the counts are those of the first.
    void commitShifts(const std::vector<SessionRecord>& shifts, SyncOperation operation,
                      std::size_t* supersededCount = nullptr, std::string* taskId = nullptr);
    // The other shifts still open on this register's drawer.
    std::vector<SessionRecord> otherOpenShiftsOnDrawer(const std::string& shiftId) const;

    friend struct ControllerInternals;

    ControllerContext& _context;
    std::optional<SessionRecord> _openShift{};
};

}  // namespace pos
