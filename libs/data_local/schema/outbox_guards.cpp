/*
 * Gives schema-step functions empty bodies: a call that reaches one of these definitions returns
 * at once, reads and changes nothing in the database, and throws nothing. The database parameter
 * is unnamed because no body uses it, while the signatures follow the header so that callers can
 * pass the same open connection to each step.
 */
#include "data_local/schema/outbox_guards.h"

#include <SQLiteCpp/Database.h>

namespace pos::schema {

// Placeholders until the guards land; each keeps its place in the schema step.
void backfillStockMovementQuantitySnapshots(SQLite::Database&) {}
void installStockConflictAdjustmentEvidenceGuards(SQLite::Database&) {}
void installAdjustedEventImmutabilityGuards(SQLite::Database&) {}
void backfillLegacyStockConflictResolverRoles(SQLite::Database&) {}
void installLeaseAttemptIdentityUniqueness(SQLite::Database&) {}
void installResolvedHistoryIntegrity(SQLite::Database&) {}
void installSyncedHistoryTaskIdentityUniqueness(SQLite::Database&) {}
void installIdempotencyKeyUniqueness(SQLite::Database&) {}
void installSequenceNumberUniqueness(SQLite::Database&) {}
void installAttemptLifecycleIntegrity(SQLite::Database&) {}
void installLiveRowMutationAndDeletionIntegrity(SQLite::Database&) {}
void installCloudMappingProvenanceIntegrity(SQLite::Database&) {}
void installTerminalCloudMappingProvenanceIntegrity(SQLite::Database&) {}
void installTerminalRemoteOutcomeProvenanceIntegrity(SQLite::Database&) {}
void installLifecycleDispositionExclusivity(SQLite::Database&) {}
void installLeaseAttemptReservationLedger(SQLite::Database&) {}
void installSyncedHistoryImmutability(SQLite::Database&) {}
void installStockConflictAdjustmentDeliveryEvidenceGuards(SQLite::Database&) {}

}  // namespace pos::schema
