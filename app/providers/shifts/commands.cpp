/*
 * Opens and closes the till's shift, records cash movements and answers reads about both. The
 * three commands run inside runShiftCommand(), which refuses to start during another command or an
 * open payment entry and turns an exception into a status text and a false result. Inside, each
 * goes the same way: guards and checks, store write, then audit entry and status, so a write that
 * throws is not audited as done. _openShift holds the open shift between commands, and these
 * commands change it only after the commit went through. Expected cash is worked out from the
 * store whenever it is asked for.
 */
#include <cmath>
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "core_domain/value_objects/money_range.h"
#include "data_local/batch/scoped_mutation_batch.h"
#include "data_local/ledgers/shift_reads.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/audit_trail.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/shifts/shifts.h"
#include "reports/takings.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

constexpr std::string_view kShiftBullet = " \xE2\x80\xA2 ";

const UserAccount& requireShiftOperator(const ControllerContext& context) {
    if (!context.currentOperator()) throw StateError("No authenticated operator");
    return *context.currentOperator();
}

}  // namespace

// Both functions come by reference from temporaries of the callers. That holds because the task
// starts at once and the body never suspends before its co_return; a co_await added ahead of their
// last use would leave the references dangling.
QCoro::Task<bool> Shifts::runShiftCommand(const std::function<void()>& work,
                                          const std::function<std::string(const std::exception&)>& failureStatus) {
    // The drawer is never touched mid-payment or mid-command: no message, nothing written.
    if (_context.isBusy() || _context.isPaymentEntryOpen()) co_return false;
    // Marked busy before notify(), so a command set off by a listener is turned away by the test
    // above.
    _context.setBusy(true);
    _context.notify();
    bool succeeded = true;
    try {
        work();
    } catch (const std::exception& error) {
        succeeded = false;
        _context.setStatus(failureStatus(error));
    }
    _context.setBusy(false);
    _context.notify();
    co_return succeeded;
}

// Hands the shifts, and a sync task for each, to the repository in a single batch. The two out
// parameters may be null and speak of the first shift only, so a caller puts the shift it reports
// on in front.
void Shifts::commitShifts(const std::vector<SessionRecord>& shifts, SyncOperation operation,
                          std::size_t* supersededCount, std::string* taskId) {
    const auto& op = _context.currentOperator();
    ScopedMutationBatch batch{.sessionsToUpsert = shifts};
    std::optional<std::int64_t> sequence;
    // `sequence` carries the last number given: it is empty for the first shift, and if that one
    // gets 41, the next two ask for 42 and 43.
    for (std::size_t i = 0; i < shifts.size(); ++i) {
        // The first task takes the store's next number; the others of the batch count up from it.
        const PreparedMutableSyncMutation prepared = _context.syncCoordinator->prepareMutableMutation(
            shifts[i].id, "session", operation, shifts[i].toMap(),
            op ? std::optional<std::string>(std::string(name(op->role))) : std::nullopt,
            op ? std::optional<std::string>(op->id) : std::nullopt,
            sequence ? std::optional<std::int64_t>(*sequence + 1) : std::nullopt);
        sequence = prepared.task.sequenceNumber;
        batch.addPreparedMutation(prepared);
        if (i > 0) continue;
        if (supersededCount) *supersededCount = prepared.supersededTasks.size();
        if (taskId) *taskId = prepared.task.id;
    }
    _context.repository->commitScopedMutationBatch(batch);
}

std::vector<SessionRecord> Shifts::otherOpenShiftsOnDrawer(const std::string& shiftId) const {
    std::vector<SessionRecord> open = sessions();
    std::erase_if(open, [&](const SessionRecord& shift) { return !shift.isOpen() || shift.id == shiftId; });
    return open;
}

// With a shift already open this corrects its opening cash instead of starting a second one: the
// same record is written again as an update.
QCoro::Task<bool> Shifts::openShift(std::optional<std::string> notes, double openingCash) {
    return runShiftCommand(
        [this, notes, openingCash] {
            _context.guard().requirePermission(StaffPermission::shiftManagement, "Open shift");
            _context.guard().requireBusinessWriteAllowed("Open shift", true);
            const UserAccount& op = requireShiftOperator(_context);
            // The finite test is needed beside the sign test: NaN compares false with 0 and
            // positive infinity lies above it, so `< 0` would catch neither. Zero is a valid
            // opening amount.
            if (!std::isfinite(openingCash) || openingCash < 0) {
                throw StateError("Opening cash must be a finite amount of zero or more");
            }
            if (money::isAboveEnteredRange(openingCash)) throw StateError(money::outOfRangeMessage("Opening cash"));
            const std::optional<std::string> trimmedNotes = text::trimToNull(notes);
            if (_openShift) {
                SessionRecord shift = _openShift->copyWith({.openingFloat = openingCash});
                // Blank notes leave the earlier ones standing.
                if (trimmedNotes) shift = shift.copyWith({.notes = trimmedNotes});
                commitShifts({shift}, SyncOperation::update);
                // After the commit, so that when it throws _openShift keeps its former value.
                _openShift = shift;
                // The event type is the one a new shift gets, and `mode` tells the two apart. The
                // operator named is the shift's own, who need not be the one making the
                // correction.
                _context.audit().recordBestEffort({.eventType = "shift.opened",
                                                   .entityType = "session",
                                                   .entityId = shift.id,
                                                   .details = JsonMap{{"openingCash", openingCash},
                                                                      {"operatorId", shift.operatorId},
                                                                      {"mode", "updated_open_shift"}}});
                _context.setStatus("Shift opening cash updated");
                return;
            }
            const SessionRecord shift = newShiftRecord(op, openingCash, trimmedNotes);
            commitShifts({shift}, SyncOperation::create);
            _openShift = shift;
            _context.audit().recordBestEffort(
                {.eventType = "shift.opened",
                 .entityType = "session",
                 .entityId = shift.id,
                 .details = JsonMap{{"openingCash", openingCash}, {"operatorId", op.id}}});
            _context.setStatus("Shift opened");
        },
        [](const std::exception& error) { return "Shift open failed: " + CommandGuard::errorText(error); });
}

// Works out what each open shift should hold, settles them all in one batch, then reports. A
// failure shows one fixed status, so the error texts thrown in here do not reach the screen
// through it.
QCoro::Task<bool> Shifts::closeSession(std::optional<std::string> notes, double countedCash) {
    return runShiftCommand(
        [this, notes, countedCash] {
            _context.guard().requirePermission(StaffPermission::shiftManagement, "Close shift");
            _context.guard().requireBusinessWriteAllowed("Close shift", true);
            if (!std::isfinite(countedCash) || countedCash < 0) {
                throw StateError("Closing cash must be a finite amount of zero or more");
            }
            if (money::isAboveEnteredRange(countedCash)) throw StateError(money::outOfRangeMessage("Closing cash"));
            if (!_openShift) throw StateError("No open shift to close");
            const SessionRecord current = *_openShift;
            // One moment for all, so the shifts settled together carry the same closing time.
            const DateTime now = _context.clock.nowUtc();
            // One drawer, one count: shifts of other operators still open on it are settled by the same count,
            // each at its own expected cash, so the over or short lands on the shift closed here.
            std::vector<SessionRecord> others = otherOpenShiftsOnDrawer(current.id);
            double othersExpected = 0;
            for (SessionRecord& other : others) {
                const double share = expectedCashForSession(other);
                othersExpected += share;
                other = other.copyWith({.closedAt = now, .closingCash = share, .expectedCash = share});
            }
            const double own = expectedCashForSession(current);
            // Say this shift expects 150.00, another open one 80.00, and 225.00 is counted. Then
            // `expected` is 230.00 for the whole drawer, `ownCount` is 225.00 - 80.00 = 145.00,
            // and the missing 5.00 shows on this shift alone, as 145.00 against 150.00. Rounding
            // clears the binary remainders of the sums; without other shifts both figures pass
            // through as they are.
            const double expected = others.empty() ? own : money::roundToCents(own + othersExpected);
            // Falls below zero when the others were due more than was counted: 60.00 against 80.00
            // gives -20.00.
            const double ownCount = others.empty() ? countedCash : money::roundToCents(countedCash - othersExpected);
            SessionRecord shift = current.copyWith({.closedAt = now, .closingCash = ownCount, .expectedCash = own});
            // Notes are taken as given, untrimmed; nullopt keeps those already on the shift.
            if (notes) shift = shift.copyWith({.notes = notes});
            // The shift being closed goes first, as commitShifts() reports the superseded count
            // and task id of the first.
            std::vector<SessionRecord> settled{shift};
            settled.insert(settled.end(), others.begin(), others.end());
            std::size_t superseded = 0;
            std::string taskId;
            commitShifts(settled, SyncOperation::update, &superseded, &taskId);
            // Emptied only once the commit went through; a throw above leaves the shift open for
            // another try.
            _openShift.reset();

            const double difference = countedCash - expected;
            const std::string currency = _context.storeProfile.currencyCode;
            // Both terms are doubles, so a difference within the tolerance is taken as a rounding
            // remainder and the drawer counts as balanced.
            const bool unbalanced = std::fabs(difference) > money::kMatchTolerance;
            const std::string balance =
                unbalanced ? std::string(difference > 0 ? "Over" : "Short") + " " + currency + " " +
                                 money::formatAmount(std::fabs(difference))
                           : "Balanced";
            _context.setStatus("Shift closed" + std::string(kShiftBullet) + "Counted " + currency + " " +
                               money::formatAmount(countedCash) + std::string(kShiftBullet) + "Expected " + currency + " " +
                               money::formatAmount(expected) + std::string(kShiftBullet) + balance);

            AuditTrail& audit = _context.audit();
            // This entry carries the totals of the drawer, while the stored shift holds its own
            // part; the two differ when other shifts were settled along with it.
            audit.recordBestEffort({.eventType = "shift.closed",
                                    .entityType = "session",
                                    .entityId = shift.id,
                                    .details = JsonMap{{"closingCash", countedCash},
                                                       {"expectedCash", expected},
                                                       {"difference", difference},
                                                       {"countedBeforeExpectedReveal", true},
                                                       {"notes", shift.notes ? JsonMap(*shift.notes) : JsonMap()}}});
            // Each shift settled along gets its own entry; settledWithSessionId leads to the one
            // that holds the count and its difference.
            for (const SessionRecord& other : others) {
                audit.recordBestEffort({.eventType = "shift.closed",
                                        .entityType = "session",
                                        .entityId = other.id,
                                        .details = JsonMap{{"closingCash", other.closingCash},
                                                           {"expectedCash", other.expectedCash},
                                                           {"difference", 0.0},
                                                           {"countedBeforeExpectedReveal", true},
                                                           {"settledWithSessionId", shift.id}}});
            }
            // A drawer off by more than the tolerance gets an event type of its own beside the
            // closing entry, so it can be found without comparing amounts.
            if (unbalanced) {
                audit.recordBestEffort({.eventType = "shift.reconciliation_difference",
                                        .entityType = "session",
                                        .entityId = shift.id,
                                        .details = JsonMap{{"closingCash", countedCash},
                                                           {"expectedCash", expected},
                                                           {"difference", difference}}});
            }
            // Counts only tasks superseded by the closed shift's own update; the figures for the
            // others stay inside commitShifts().
            if (superseded > 0) {
                audit.recordBestEffort({.eventType = "sync_queue.superseded",
                                        .entityType = "session",
                                        .entityId = shift.id,
                                        .details = JsonMap{{"supersededCount", superseded},
                                                           {"replacementTaskId", taskId}}});
            }
        },
        [](const std::exception&) { return std::string("Shift did not close. Review the latest totals and try again."); });
}

// Needs an open shift but leaves its record alone: the movement is stored by itself under the
// shift's id, and expectedCashForSession() adds it in when asked.
QCoro::Task<bool> Shifts::recordCashMovement(std::optional<std::string> reason, CashMovementType type,
                                             double amount) {
    return runShiftCommand(
        [this, reason, type, amount] {
            _context.guard().requirePermission(StaffPermission::shiftManagement, "Cash movement");
            _context.guard().requireBusinessWriteAllowed("Cash movement", true);
            const UserAccount& op = requireShiftOperator(_context);
            // Zero is refused here, unlike for opening and closing cash. The amount is always
            // positive; signedAmount() gives the figure that enters the totals.
            if (!std::isfinite(amount) || amount <= 0) {
                throw StateError("Cash movement amount must be a finite amount greater than zero");
            }
            if (money::isAboveEnteredRange(amount)) throw StateError(money::outOfRangeMessage("Cash movement amount"));
            if (!_openShift) throw StateError("Open a shift before recording cash movement");
            const std::string shiftId = _openShift->id;
            const DateTime now = _context.clock.nowUtc();
            const SyncContext& scope = _context.syncContext;
            const CashMovement movement{
                .id = ScopedIdFactory::create("cash_move", {.tenantId = scope.tenantId,
                                                            .storeId = scope.storeId,
                                                            .deviceId = scope.deviceId,
                                                            .parts = {shiftId, std::string(name(type))},
                                                            .now = now}),
                .sessionId = shiftId,
                .operatorId = op.id,
                .tenantId = scope.tenantId,
                .storeId = scope.storeId,
                .branchId = scope.branchId,
                .deviceId = scope.deviceId,
                .type = type,
                .amount = amount,
                .occurredAt = now,
                .reason = text::trimToNull(reason),
            };
            const SyncTask task =
                _context.syncCoordinator->preparePendingTask(movement.id, "cash_movement", SyncOperation::create,
                                                             movement.toMap());
            // One transaction for the movement and its sync task, so that a throw from enqueue()
            // does not leave a movement stored with no task to send it. The task is prepared
            // beforehand, which keeps the transaction down to the two writes.
            _context.repository->runInImmediateTransaction([&] {
                _context.repository->saveCashMovement(movement);
                _context.store->enqueue(task);
            });
            _context.audit().recordBestEffort(
                {.eventType = "cash_movement.created",
                 .entityType = "cashMovement",
                 .entityId = movement.id,
                 .details = JsonMap{{"sessionId", shiftId},
                                    {"type", std::string(name(type))},
                                    {"amount", amount},
                                    {"signedAmount", movement.signedAmount()},
                                    {"reason", movement.reason ? JsonMap(*movement.reason) : JsonMap()}}});
            _context.setStatus(std::string(label(type)) + " recorded");
        },
        [](const std::exception& error) { return "Cash movement failed: " + CommandGuard::errorText(error); });
}

// --- Reads ------------------------------------------------------------------------------------------------------------

double Shifts::expectedCashForSession(const SessionRecord& shift) const {
    // The cash the shift report counts for the shift, refunds included.
    const double cash = Takings::of(SalesLedger(_context).shiftReceipts(shift.id)).cash;
    // With an opening float of 100.00, cash takings of 45.50 and movements adding up to -20.00 the
    // result is 125.50. Rounding once at the end keeps the remainders of the added doubles out of
    // the figure closeSession() stores.
    return money::roundToCents(shift.openingFloat + cash + cashMovementTotalForSession(shift.id));
}

double Shifts::cashMovementTotalForSession(const std::string& sessionId) const {
    // A shift without movements gives 0. The sum is left unrounded, as expectedCashForSession()
    // rounds the whole.
    double total = 0;
    for (const CashMovement& movement : cashMovementsForSession(sessionId)) total += movement.signedAmount();
    return total;
}

std::vector<CashMovement> Shifts::cashMovementsForSession(const std::string& sessionId) const {
    const SyncContext& scope = _context.syncContext;
    // Narrowed by branch as well, which sessions() leaves out.
    return _context.repository->listCashMovements(
        {.branchId = scope.branchId, .deviceId = scope.deviceId, .storeId = scope.storeId, .tenantId = scope.tenantId},
        sessionId);
}

std::vector<CashMovement> Shifts::cashMovements() const {
    const SyncContext& scope = _context.syncContext;
    return _context.repository->listCashMovements(
        {.branchId = scope.branchId, .deviceId = scope.deviceId, .storeId = scope.storeId, .tenantId = scope.tenantId});
}

std::vector<SessionRecord> Shifts::sessions() const {
    const SyncContext& scope = _context.syncContext;
    return _context.repository->listSessions(scope.deviceId, scope.storeId, scope.tenantId);
}

std::function<std::vector<SessionRecord>(SQLite::Database&)> Shifts::sessionsReader() const {
    const SyncContext& scope = _context.syncContext;
    // The filter is a copy that the returned function carries along, so it can run later, on
    // whichever connection it is given, without reading _context or following a change of scope.
    const ScopeFilter filter{.deviceId = scope.deviceId, .storeId = scope.storeId, .tenantId = scope.tenantId};
    return [filter](SQLite::Database& db) { return readSessionsAround(db, filter, std::nullopt, std::nullopt); };
}

std::optional<SessionRecord> Shifts::sessionById(const std::string& id) const {
    // Walks the list of this device, store and tenant, so an id from elsewhere gives nullopt. The
    // list is a temporary of this loop, which is why the shift found can be moved out of it.
    for (SessionRecord& shift : sessions()) {
        if (shift.id == id) return std::move(shift);
    }
    return std::nullopt;
}

}  // namespace pos
