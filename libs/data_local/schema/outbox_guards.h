#pragma once

namespace SQLite {
class Database;
}

// Database guards of the outbox and the stock evidence: triggers and unique indexes that refuse any write
// breaking the rules, whoever makes it, with their upgrade pre-checks and back-fills. The sequence installers drop
// and re-create their triggers, so a newer definition always replaces an older one. The schema step calls them in
// this order; each throws StateError when a pre-check or row audit finds offending rows.
namespace pos::schema {

// Stock conflict evidence (run at their own places in the schema step). The evidence and event guards are
// created only when absent, so an evidence guard already in the file is never replaced; the role back-fill lets
// the event guard step aside for its one update and puts it back unchanged.
void backfillStockMovementQuantitySnapshots(SQLite::Database& db);
void installStockConflictAdjustmentEvidenceGuards(SQLite::Database& db);
void installAdjustedEventImmutabilityGuards(SQLite::Database& db);
void backfillLegacyStockConflictResolverRoles(SQLite::Database& db);

// The installer sequence, in order.
void installLeaseAttemptIdentityUniqueness(SQLite::Database& db);
void installResolvedHistoryIntegrity(SQLite::Database& db);
void installSyncedHistoryTaskIdentityUniqueness(SQLite::Database& db);
void installIdempotencyKeyUniqueness(SQLite::Database& db);
void installSequenceNumberUniqueness(SQLite::Database& db);
void installAttemptLifecycleIntegrity(SQLite::Database& db);
void installLiveRowMutationAndDeletionIntegrity(SQLite::Database& db);
void installCloudMappingProvenanceIntegrity(SQLite::Database& db);
void installTerminalCloudMappingProvenanceIntegrity(SQLite::Database& db);
void installTerminalRemoteOutcomeProvenanceIntegrity(SQLite::Database& db);
void installLifecycleDispositionExclusivity(SQLite::Database& db);
void installLeaseAttemptReservationLedger(SQLite::Database& db);
void installSyncedHistoryImmutability(SQLite::Database& db);
void installStockConflictAdjustmentDeliveryEvidenceGuards(SQLite::Database& db);

// Single insert guards, also re-installed by the backup merge after importing history around them.
// Lease ledger: reservation needs issued evidence; acknowledgement attempt needs the exact current live attempt
// (the second installs the insert guard and its update twin).
void installSyncLeaseAttemptReservationIssuedEvidenceTrigger(SQLite::Database& db);
void installSyncLeaseAttemptArchiveCurrentLiveWitnessTriggers(SQLite::Database& db);
void installSyncLeaseAttemptArchiveCurrentLiveWitnessInsertTrigger(SQLite::Database& db);
// Resolution and acknowledgement insert guards. The two resolution guards are created only when absent.
void installResolvedSyncTaskCurrentLiveWitnessInsertGuard(SQLite::Database& db);
void installResolvedSyncTaskHistoryInsertGuard(SQLite::Database& db);
void installSyncedSyncTaskHistoryInsertGuard(SQLite::Database& db);

}  // namespace pos::schema
