/*
 * Keeps a ledger, sync_lease_attempt_reservations, of the lease attempt ids given to live tasks,
 * so that an id is not issued twice. Installation checks the stored rows, backfills the ledger,
 * verifies it and then replaces the triggers. From then on a lease written to sync_tasks passes a
 * BEFORE trigger that refuses ids already in the ledger and an AFTER trigger that records the new
 * one. An acknowledgement gaining an attempt id is checked against both the ledger and the live
 * task. The ledger itself refuses updates, deletes and rows without evidence.
 */
#include <SQLiteCpp/Database.h>

#include <vector>

#include "data_local/schema/guard_sql.h"
#include "data_local/schema/outbox_guard_sql.h"
#include "data_local/schema/outbox_guards.h"

namespace pos::schema {

namespace {

using guard_sql::refusingTrigger;
using guard_sql::shown;

constexpr std::string_view kAlreadyIssued =
    "Sync lease-attempt identity has already been issued and retired or reserved";
constexpr std::string_view kNotCurrentLive =
    "Synced acknowledgement lease-attempt identity does not match the current live task attempt";
constexpr std::string_view kNotReserved =
    "Synced acknowledgement lease-attempt identity is not backed by the issued-attempt reservation ledger";
constexpr std::string_view kRequiresExactLive =
    "Synced acknowledgement lease-attempt identity requires the exact current live task attempt";

// These three stay outside ledgerTriggers because they have install functions of their own; the
// full installation drops them by these names.
constexpr std::string_view kIssuedEvidenceTrigger =
    "trg_sync_lease_attempt_reservation_requires_issued_evidence_insert";
constexpr std::string_view kCurrentLiveInsertTrigger =
    "trg_synced_sync_task_lease_attempt_requires_current_live_insert";
constexpr std::string_view kCurrentLiveUpdateTrigger =
    "trg_synced_sync_task_lease_attempt_requires_current_live_update";

// Every attempt id ever set on a live row or an acknowledgement, with where it was seen.
constexpr std::string_view kIssuedAttempts =
    "(SELECT 'live' AS source, id AS task_id, lease_attempt_id, lease_claimed_at FROM sync_tasks "
    "WHERE lease_attempt_id IS NOT NULL "
    "UNION ALL SELECT 'archived' AS source, task_id, lease_attempt_id, lease_claimed_at FROM synced_sync_tasks "
    "WHERE lease_attempt_id IS NOT NULL)";

// An UPDATE OF trigger fires when one of these columns is set, changed or not; other updates of an
// acknowledgement skip the lease checks.
constexpr std::string_view kSyncedLeaseColumns =
    "BEFORE UPDATE OF lease_attempt_id, task_id, lease_claimed_at ON synced_sync_tasks";

// A ledger row cannot be corrected once the triggers stand, so malformed ids and claim times are
// stopped before the backfill. A live task t7 with a good id but no claim time is reported too,
// with null after the @.
void requireWellFormedIssuedAttempts(SQLite::Database& db) {
    guard_sql::requireNoOffendingRows(
        db,
        "SELECT i.source || ':' || " + shown("i.task_id") + " || ':' || " + shown("i.lease_attempt_id") +
            " || '@' || " + shown("i.lease_claimed_at") + " FROM " + std::string(kIssuedAttempts) +
            " AS i WHERE i.lease_claimed_at IS NULL OR NOT " + guard_sql::utcShape("i.lease_claimed_at") + " OR NOT " +
            guard_sql::wellFormedLeaseAttemptId("i.lease_attempt_id") + " ORDER BY i.source ASC, i.task_id ASC",
        "Sync lease-attempt reservation migration blocked by malformed issued-attempt evidence: ",
        ". Quarantine or repair the affected sync rows before retrying migration.");
}

// An attempt found in both tables must name the same task and claim time; one found in a single
// table drops out of the join and passes. IS NOT also catches a value set on one side and NULL on
// the other.
void requireConsistentLiveAndArchive(SQLite::Database& db) {
    guard_sql::requireNoOffendingRows(
        db,
        "SELECT t.lease_attempt_id || ':' || " + shown("t.id") + " || '@' || " + shown("t.lease_claimed_at") +
            " || '->' || " + shown("s.task_id") + " || '@' || " + shown("s.lease_claimed_at") +
            " FROM sync_tasks AS t JOIN synced_sync_tasks AS s ON s.lease_attempt_id = t.lease_attempt_id "
            "WHERE s.task_id IS NOT t.id OR s.lease_claimed_at IS NOT t.lease_claimed_at "
            "ORDER BY t.lease_attempt_id ASC, t.id ASC, s.task_id ASC",
        "Sync lease-attempt reservation migration blocked by inconsistent live/archive attempt evidence: ",
        ". Quarantine the mismatched delivery evidence before retrying migration.");
}

// Matters when the ledger already has rows, as on a repeated installation. It has to run before
// the backfill, whose OR IGNORE would pass over a clash without an error.
void requireConsistentReservationOwnership(SQLite::Database& db) {
    guard_sql::requireNoOffendingRows(
        db,
        "SELECT i.lease_attempt_id || ':' || i.source || ':' || " + shown("i.task_id") + " || '@' || " +
            shown("i.lease_claimed_at") + " || '!=' || " + shown("r.task_id") + " || '@' || " +
            shown("r.lease_claimed_at") + " FROM " + std::string(kIssuedAttempts) +
            " AS i JOIN sync_lease_attempt_reservations AS r ON r.lease_attempt_id = i.lease_attempt_id "
            "WHERE r.task_id IS NOT i.task_id OR r.lease_claimed_at IS NOT i.lease_claimed_at "
            "ORDER BY i.source ASC, i.task_id ASC",
        "Sync lease-attempt reservation migration blocked by conflicting reservation ownership: ",
        ". Quarantine the reservation or source row before retrying migration.");
}

// OR IGNORE skips a row that breaks a uniqueness or NOT NULL constraint without reporting it,
// which is why requireEveryIssuedAttemptReserved looks again afterwards. An evidence trigger left
// by an earlier installation accepts these rows, since each is copied from a table that trigger
// consults.
void backfillReservations(SQLite::Database& db) {
    db.exec(
        "INSERT OR IGNORE INTO sync_lease_attempt_reservations (lease_attempt_id, task_id, lease_claimed_at) "
        "SELECT lease_attempt_id, id, lease_claimed_at FROM sync_tasks WHERE lease_attempt_id IS NOT NULL");
    db.exec(
        "INSERT OR IGNORE INTO sync_lease_attempt_reservations (lease_attempt_id, task_id, lease_claimed_at) "
        "SELECT lease_attempt_id, task_id, lease_claimed_at FROM synced_sync_tasks WHERE lease_attempt_id IS NOT NULL");
}

// Finds attempts the backfill passed over, by asking for a ledger row equal in attempt, task and
// claim time. An attempt missing from the ledger could be issued again, because the reserve
// triggers refuse on the strength of ledger rows.
void requireEveryIssuedAttemptReserved(SQLite::Database& db) {
    guard_sql::requireNoOffendingRows(
        db,
        "SELECT i.source || ':' || " + shown("i.task_id") + " || ':' || " + shown("i.lease_attempt_id") + " FROM " +
            std::string(kIssuedAttempts) +
            " AS i WHERE NOT EXISTS (SELECT 1 FROM sync_lease_attempt_reservations AS r "
            "WHERE r.lease_attempt_id = i.lease_attempt_id AND r.task_id IS i.task_id "
            "AND r.lease_claimed_at IS i.lease_claimed_at) ORDER BY i.source ASC, i.task_id ASC",
        "Sync lease-attempt reservation migration could not reserve all issued identities: ",
        ". Restore the pre-migration backup and quarantine the affected rows.");
}

// The ledger row of NEW's attempt for NEW's task at NEW's claim time.
const std::string& reservedForNewTask() {
    // Built once and returned by reference to a static, which lasts until the program ends. Two
    // NULL claim times match through IS, but a NULL attempt or task id matches no ledger row.
    static const std::string sql =
        "EXISTS (SELECT 1 FROM sync_lease_attempt_reservations AS r WHERE r.lease_attempt_id = NEW.lease_attempt_id "
        "AND r.task_id = NEW.task_id AND r.lease_claimed_at IS NEW.lease_claimed_at)";
    return sql;
}

// While the acknowledged task is live, it must hold NEW's attempt and claim time.
const std::string& liveTaskHoldsOtherAttempt() {
    // True means refuse. While live task t7 holds attempt A, an acknowledgement of t7 with attempt
    // B is refused. With no live t7 the first EXISTS is 0 and this condition does not fire, which
    // leaves the decision to the other triggers.
    static const std::string sql =
        "NEW.lease_attempt_id IS NOT NULL AND EXISTS (SELECT 1 FROM sync_tasks AS t WHERE t.id = NEW.task_id) "
        "AND NOT EXISTS (SELECT 1 FROM sync_tasks AS t WHERE t.id = NEW.task_id "
        "AND t.lease_attempt_id = NEW.lease_attempt_id AND t.lease_claimed_at IS NEW.lease_claimed_at)";
    return sql;
}

// `name` must equal the name inside `creation`, since the installer drops by the one and creates
// by the other.
struct LedgerTrigger {
    std::string_view name;
    std::string creation;
};

// The order is part of the contract: the two triggers that freeze the ledger come first, and the
// installer drops them by position.
std::vector<LedgerTrigger> ledgerTriggers() {
    // Needed because UPDATE OF fires on columns merely named in SET: writing the same attempt and
    // claim time again would otherwise be refused as already issued.
    const std::string attemptOrClaimChanges =
        "(NEW.lease_attempt_id IS NOT OLD.lease_attempt_id OR NEW.lease_claimed_at IS NOT OLD.lease_claimed_at)";
    // Used in AFTER triggers because the ledger's evidence trigger looks for the attempt in the
    // stored rows, and a new one is found in sync_tasks only once the task is written.
    const std::string recordAttempt =
        "BEGIN\n  INSERT INTO sync_lease_attempt_reservations (lease_attempt_id, task_id, lease_claimed_at) "
        "VALUES (NEW.lease_attempt_id, NEW.id, NEW.lease_claimed_at);\nEND";
    // For live task t7, setting attempt A passes and records A; clearing it to NULL passes and
    // leaves A in the ledger; setting A again is refused, while a new id B is recorded beside it.
    // A new claim time under A is refused too. The insert check exempts a row equal to a live one
    // in id, attempt and claim time, because BEFORE INSERT fires ahead of any conflict clause. On
    // acknowledgements, an attempt once set is frozen, and attaching one needs its ledger row.
    return {
        {"trg_sync_lease_attempt_reservation_immutable_update",
         refusingTrigger("trg_sync_lease_attempt_reservation_immutable_update",
                         "BEFORE UPDATE ON sync_lease_attempt_reservations", "",
                         "Sync lease-attempt reservation evidence is immutable")},
        {"trg_sync_lease_attempt_reservation_immutable_delete",
         refusingTrigger("trg_sync_lease_attempt_reservation_immutable_delete",
                         "BEFORE DELETE ON sync_lease_attempt_reservations", "",
                         "Sync lease-attempt reservation evidence cannot be deleted")},
        {"trg_sync_task_lease_attempt_reserve_insert",
         refusingTrigger("trg_sync_task_lease_attempt_reserve_insert", "BEFORE INSERT ON sync_tasks",
                         "NEW.lease_attempt_id IS NOT NULL AND EXISTS (SELECT 1 FROM sync_lease_attempt_reservations "
                         "AS r WHERE r.lease_attempt_id = NEW.lease_attempt_id) AND NOT EXISTS (SELECT 1 FROM "
                         "sync_tasks AS t WHERE t.id = NEW.id AND t.lease_attempt_id = NEW.lease_attempt_id AND "
                         "t.lease_claimed_at IS NEW.lease_claimed_at)",
                         kAlreadyIssued)},
        {"trg_sync_task_lease_attempt_reserve_update",
         refusingTrigger("trg_sync_task_lease_attempt_reserve_update",
                         "BEFORE UPDATE OF lease_attempt_id, lease_claimed_at ON sync_tasks",
                         "NEW.lease_attempt_id IS NOT NULL AND " + attemptOrClaimChanges +
                             " AND EXISTS (SELECT 1 FROM sync_lease_attempt_reservations AS r "
                             "WHERE r.lease_attempt_id = NEW.lease_attempt_id)",
                         kAlreadyIssued)},
        {"trg_sync_task_lease_attempt_record_insert",
         "CREATE TRIGGER trg_sync_task_lease_attempt_record_insert\nAFTER INSERT ON sync_tasks\nFOR EACH ROW\n"
         "WHEN NEW.lease_attempt_id IS NOT NULL\n" +
             recordAttempt},
        {"trg_sync_task_lease_attempt_record_update",
         "CREATE TRIGGER trg_sync_task_lease_attempt_record_update\n"
         "AFTER UPDATE OF lease_attempt_id, lease_claimed_at ON sync_tasks\nFOR EACH ROW\n"
         "WHEN NEW.lease_attempt_id IS NOT NULL AND " +
             attemptOrClaimChanges + "\n" + recordAttempt},
        {"trg_synced_sync_task_lease_attempt_current_live_insert",
         refusingTrigger("trg_synced_sync_task_lease_attempt_current_live_insert", "BEFORE INSERT ON synced_sync_tasks",
                         liveTaskHoldsOtherAttempt(), kNotCurrentLive)},
        {"trg_synced_sync_task_lease_attempt_current_live_update",
         refusingTrigger("trg_synced_sync_task_lease_attempt_current_live_update", kSyncedLeaseColumns,
                         liveTaskHoldsOtherAttempt(), kNotCurrentLive)},
        {"trg_synced_sync_task_lease_attempt_requires_reservation_insert",
         refusingTrigger("trg_synced_sync_task_lease_attempt_requires_reservation_insert",
                         "BEFORE INSERT ON synced_sync_tasks",
                         "NEW.lease_attempt_id IS NOT NULL AND NOT " + reservedForNewTask(), kNotReserved)},
        {"trg_synced_sync_task_lease_attempt_binding_immutable_update",
         refusingTrigger("trg_synced_sync_task_lease_attempt_binding_immutable_update", kSyncedLeaseColumns,
                         "OLD.lease_attempt_id IS NOT NULL AND (" +
                             guard_sql::anyColumnChanged({"lease_attempt_id", "task_id", "lease_claimed_at"}) + ")",
                         "Archived sync lease-attempt reservation binding is immutable")},
        {"trg_synced_sync_task_lease_attempt_requires_reservation_update",
         refusingTrigger(
             "trg_synced_sync_task_lease_attempt_requires_reservation_update", kSyncedLeaseColumns,
             "NEW.lease_attempt_id IS NOT NULL AND OLD.lease_attempt_id IS NULL AND NOT " + reservedForNewTask(),
             kNotReserved)},
    };
}

}  // namespace

// Lets a row into the ledger when a live task or an acknowledgement already holds the same
// attempt, task and claim time. The second source is needed on a repeated backfill, for archived
// attempts whose live task is gone.
void installSyncLeaseAttemptReservationIssuedEvidenceTrigger(SQLite::Database& db) {
    guard_sql::replaceTrigger(
        db, kIssuedEvidenceTrigger,
        refusingTrigger(kIssuedEvidenceTrigger, "BEFORE INSERT ON sync_lease_attempt_reservations",
                        "NOT EXISTS (SELECT 1 FROM sync_tasks AS t WHERE t.id = NEW.task_id AND "
                        "t.lease_attempt_id = NEW.lease_attempt_id AND t.lease_claimed_at IS NEW.lease_claimed_at) "
                        "AND NOT EXISTS (SELECT 1 FROM synced_sync_tasks AS s WHERE s.task_id = NEW.task_id AND "
                        "s.lease_attempt_id = NEW.lease_attempt_id AND s.lease_claimed_at IS NEW.lease_claimed_at)",
                        "Sync lease-attempt reservation requires exact durable issued-attempt evidence"));
}

// Concerns acknowledgements inserted with an attempt id; for those exactCurrentLiveAttemptExists
// decides, while rows without an id pass this trigger.
void installSyncLeaseAttemptArchiveCurrentLiveWitnessInsertTrigger(SQLite::Database& db) {
    guard_sql::replaceTrigger(
        db, kCurrentLiveInsertTrigger,
        refusingTrigger(kCurrentLiveInsertTrigger, "BEFORE INSERT ON synced_sync_tasks",
                        "NEW.lease_attempt_id IS NOT NULL AND NOT " + outbox_sql::exactCurrentLiveAttemptExists("NEW"),
                        kRequiresExactLive));
}

void installSyncLeaseAttemptArchiveCurrentLiveWitnessTriggers(SQLite::Database& db) {
    installSyncLeaseAttemptArchiveCurrentLiveWitnessInsertTrigger(db);
    // Judges just the step from no attempt id to a set one; a change to an id already set is
    // refused by the binding trigger in ledgerTriggers.
    guard_sql::replaceTrigger(
        db, kCurrentLiveUpdateTrigger,
        refusingTrigger(kCurrentLiveUpdateTrigger, kSyncedLeaseColumns,
                        "NEW.lease_attempt_id IS NOT NULL AND OLD.lease_attempt_id IS NULL AND NOT " +
                            outbox_sql::exactCurrentLiveAttemptExists("NEW"),
                        kRequiresExactLive));
}

// The order matters: source rows are checked, compared with the existing ledger, copied into it
// and looked up again, all before the first trigger is dropped. A failed check throws and skips
// the rest, so undoing rows already backfilled takes a transaction around the call.
void installLeaseAttemptReservationLedger(SQLite::Database& db) {
    requireWellFormedIssuedAttempts(db);
    requireConsistentLiveAndArchive(db);
    requireConsistentReservationOwnership(db);
    backfillReservations(db);
    requireEveryIssuedAttemptReserved(db);
    db.exec(
        "CREATE INDEX IF NOT EXISTS idx_sync_lease_attempt_reservations_task "
        "ON sync_lease_attempt_reservations(task_id, lease_claimed_at)");

    const auto triggers = ledgerTriggers();
    // These two positions and the loop from 2 together cover the whole list, so an entry added at
    // its end is dropped and created without a change here.
    guard_sql::dropTrigger(db, triggers[0].name);
    guard_sql::dropTrigger(db, triggers[1].name);
    guard_sql::dropTrigger(db, kIssuedEvidenceTrigger);
    for (std::size_t i = 2; i < triggers.size(); ++i) guard_sql::dropTrigger(db, triggers[i].name);
    // Dropped here although their install functions drop them again, so that no earlier trigger of
    // this set remains when the creations start.
    guard_sql::dropTrigger(db, kCurrentLiveInsertTrigger);
    guard_sql::dropTrigger(db, kCurrentLiveUpdateTrigger);
    // Plain CREATE TRIGGER statements, which fail on a taken name and therefore rely on the drops
    // above.
    for (const auto& trigger : triggers) db.exec(trigger.creation);
    // From here on a ledger insert without matching evidence fails, so code that adds a
    // reservation must write the task or acknowledgement first.
    installSyncLeaseAttemptReservationIssuedEvidenceTrigger(db);
    installSyncLeaseAttemptArchiveCurrentLiveWitnessTriggers(db);
}

}  // namespace pos::schema
