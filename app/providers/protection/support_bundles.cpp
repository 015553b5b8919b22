/*
 * Exports support bundles and keeps the record of which one is the latest. An export checks
 * permission, gathers the queue files and the last backup's manifest, lets the store write the
 * bundle, audits it, and then inspects the result to save an intake record. The protection queue
 * holds the latest inspection and intake, while this class holds the latest bundle path. At
 * start-up the saved records are inspected again and the queue is refilled from them. Scope comes
 * from the context's tenant, store and device throughout.
 */
#include "providers/protection/support_bundles.h"

#include "core_domain/enums/staff_permission.h"
#include "core_domain/errors.h"
#include "core_domain/record_fields.h"
#include "core_domain/json_text.h"
#include "core_domain/services/scoped_id_factory.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_local/support_bundle/support_bundle_files.h"
#include "providers/audit_trail.h"
#include "providers/command_guard.h"
#include "providers/connectivity/connectivity.h"
#include "providers/controller_context.h"
#include "providers/protection/protection.h"

namespace pos {

namespace fs = std::filesystem;

SupportBundles::SupportBundles(ControllerContext& context, Protection& protection, Connectivity& connectivity)
    : _context(context), _protection(protection), _connectivity(connectivity), _queue(context) {}

// The flag is shared, so a holder of a copy can still read it after this object is gone and learn
// that it must not touch the members.
SupportBundles::~SupportBundles() { *_alive = false; }

bool SupportBundles::isSupportSessionActive() const {
    return _context.support.principal.has_value() && !_context.supportSessionLapsed();
}

// Answers without side effects, whereas _requireSupportExportPermission applies the same rule but
// audits and throws. Keep the two conditions in step, or an export could be offered and then
// refused.
bool SupportBundles::canExportSupportBundles() const {
    if (isSupportSessionActive()) return true;
    return _context.operatorIsManager() && _context.operatorHasPermission(StaffPermission::backup);
}

std::string SupportBundles::supportExportDirectory() const { return _context.config.supportExportDirectory(); }

std::vector<SupportBundleIntakeRecord> SupportBundles::supportBundleIntakeRecords() const {
    const SyncContext& scope = _context.syncContext;
    return _context.repository->listSupportBundleIntakeRecords(scope.deviceId, scope.storeId, scope.tenantId);
}

void SupportBundles::_requireSupportExportPermission() {
    // The operational context is asserted first, so even an active support session does not bypass
    // it.
    _context.guard().assertOperationalContext();
    if (isSupportSessionActive()) return;
    if (_context.operatorIsManager() && _context.operatorHasPermission(StaffPermission::backup)) return;
    const auto& op = _context.currentOperator();
    JsonMap details = JsonMap::object();
    details["action"] = "Support export";
    details["requiredPermission"] = "backup";
    // The role is written as null when no operator is signed in, so the refusal can still be
    // audited.
    details["operatorRole"] = op ? JsonMap(std::string(name(op->role))) : JsonMap(nullptr);
    details["requiresManagerScope"] = true;
    // The refusal is recorded before the throw, because nothing after the throw runs; exportInto
    // turns the exception into a status message.
    _context.audit().record(
        {.eventType = "access.denied", .entityType = "authorization", .entityId = "support_export", .details = details});
    throw StateError(std::string(kRefusal));
}

SupportBundleInspection SupportBundles::inspect(const std::string& folder) const {
    const SyncContext& scope = _context.syncContext;
    return support_bundle::inspect(folder, scope.branchId, scope.deviceId, scope.storeId, scope.tenantId);
}

SupportBundleIntakeRecord SupportBundles::_buildSupportBundleIntakeRecord(const SupportBundleInspection& inspection,
                                                                          const std::string& folder,
                                                                          const QueueSupportIntakePacket& packet,
                                                                          const std::optional<std::string>& recordId) const {
    const SyncContext& scope = _context.syncContext;
    // Read once, so a newly created id and inspectedAt carry the same moment. A recordId passed in
    // is kept, which lets a repeated inspection update a bundle under its existing identity.
    const DateTime now = _context.clock.nowUtc();
    return SupportBundleIntakeRecord{
        .recordId = recordId ? *recordId
                             : ScopedIdFactory::create("support_intake", {.tenantId = scope.tenantId,
                                                                          .storeId = scope.storeId,
                                                                          .deviceId = scope.deviceId,
                                                                          .now = now}),
        .bundlePath = folder,
        .inspectedAt = now,
        .tenantId = scope.tenantId,
        .storeId = scope.storeId,
        .branchId = std::nullopt,
        .deviceId = scope.deviceId,
        .isReadyForHandoff = inspection.isReadyForHandoff(),
        .intakeReady = packet.intakeReady,
        .boundaryWarningCount = static_cast<std::int64_t>(inspection.boundaryWarnings.size()),
        .missingFileCount = static_cast<std::int64_t>(inspection.requiredFilesMissing.size()),
        .inspectionJson = json::compact(inspection.toMap()),
        .intakePacketJson = json::compact(packet.toMap()),
    };
}

void SupportBundles::_rememberLatestSupportBundle(const std::string& folder) {
    // Set before the try, so the path survives when the inspection or the saving fails.
    _lastSupportBundlePath = folder;
    try {
        SupportBundleInspection inspection = inspect(folder);
        const QueueSupportIntakePacket packet = _queue.buildSupportIntakePacket(inspection);
        SupportBundleIntakeRecord record = _buildSupportBundleIntakeRecord(inspection, folder, packet);
        _context.repository->saveSupportBundleIntakeRecord(record);
        // The queue is updated only after the record was saved, so a failed save leaves its
        // previous inspection and intake in place. The inspection is moved last because the packet
        // and the record are both built from it.
        _queue.setLatestSupportBundleInspection(std::move(inspection));
        _queue.setLatestSupportBundleIntake(std::move(record));
    } catch (const std::exception&) {
        // The bundle stays the latest one; its intake is simply not recorded.
    }
}

void SupportBundles::_restoreLastSupportBundleIntake() {
    // Cleared first so that nothing from an earlier scope remains; the loop below also relies on
    // an empty inspection to recognise the first usable record.
    _queue.setLatestSupportBundleInspection(std::nullopt);
    _queue.setLatestSupportBundleIntake(std::nullopt);
    const SyncContext& scope = _context.syncContext;
    const std::optional<std::string> tenant = scope.tenantId;
    const std::optional<std::string> store = scope.storeId;
    const std::optional<std::string> device = scope.deviceId;
    std::int64_t foreign = 0;
    for (const auto& record : _context.repository->listSupportBundleIntakeRecords()) {
        // Counted before the purge, since the records are gone afterwards. One differing part is
        // enough: a record with the same tenant and store but another device counts as foreign.
        if (record.tenantId != tenant || record.storeId != store || record.deviceId != device) ++foreign;
    }
    _context.repository->purgeSupportBundleIntakeRecordsOutsideScope(device, store, tenant);
    const std::vector<SupportBundleIntakeRecord> scoped = supportBundleIntakeRecords();
    std::int64_t restored = 0;
    std::int64_t purged = 0;
    std::optional<std::string> restoredRecordId;
    for (const SupportBundleIntakeRecord& record : scoped) {
        try {
            SupportBundleInspection inspection = inspect(record.bundlePath);
            const QueueSupportIntakePacket packet = _queue.buildSupportIntakePacket(inspection);
            // Passes the old record id along, so the renewed record keeps its identity while its
            // inspection time and findings are refreshed.
            SupportBundleIntakeRecord renewed =
                _buildSupportBundleIntakeRecord(inspection, record.bundlePath, packet, record.recordId);
            _context.store->recordSupportBundleIntake(renewed);
            // Only the first record that passes fills the queue. As the list runs newest first,
            // that is the newest usable bundle; later ones are still renewed and counted. A bundle
            // path that is already set is not replaced.
            if (!_queue.latestSupportBundleInspection()) {
                _queue.setLatestSupportBundleInspection(std::move(inspection));
                _queue.setLatestSupportBundleIntake(renewed);
                if (!_lastSupportBundlePath) _lastSupportBundlePath = record.bundlePath;
                restoredRecordId = renewed.recordId;
            }
            ++restored;
        } catch (const std::exception&) {
            // Reached when inspecting, building or storing throws. The record is dropped and the
            // loop goes on, so one unreadable bundle does not stop the others from being restored.
            _context.repository->removeSupportBundleIntakeRecord(record.recordId);
            ++purged;
        }
    }
    // The event is written only when this scope had records. With three of them and one
    // unreadable, it reports scopedRecordCount 3, restoredCount 2 and purgedCount 1.
    if (scoped.empty()) return;
    // Empty when every scoped record was purged; the event then has no entity id and a null
    // restoredRecordId.
    const auto& latest = _queue.latestSupportBundleIntake();
    JsonMap details = JsonMap::object();
    details["scopedRecordCount"] = static_cast<std::int64_t>(scoped.size());
    details["foreignScopedPurgedCount"] = foreign;
    details["restoredCount"] = restored;
    details["purgedCount"] = purged;
    details["restoredRecordId"] = fields::nullable(restoredRecordId);
    _context.audit().record({.eventType = "support_bundle.intake_reconciled",
                             .entityType = "supportBundleIntake",
                             .entityId = latest ? std::optional<std::string>(latest->recordId) : std::nullopt,
                             .details = details});
}

QCoro::Task<bool> SupportBundles::exportInto(std::optional<std::string> destination) {
    try {
        // Inside the try, so a refusal ends in the status message and a false result like any
        // other failed step.
        _requireSupportExportPermission();
        const std::optional<std::string>& lastBackup = _protection.lastBackupPath();
        std::optional<BackupManifest> backupManifest;
        // Without a previous backup the bundle simply lacks the manifest file. A manifest that
        // throws while being read ends the export before anything is written.
        if (lastBackup) backupManifest = SqliteLocalStore::readBackupManifest(*lastBackup);
        const fs::path folder = destination ? fs::path(*destination) : fs::path(supportExportDirectory());

        SqliteLocalStore::SupportBundleFiles files = _queue.supportBundleQueueFiles();
        if (backupManifest) files.emplace_back("latest_backup_manifest.json", backupManifest->toMap());

        // The overview and the resolved count are taken once, so support_context.json and the
        // audit event below report the same numbers.
        const SyncOverview overview = _connectivity.syncOverview();
        const std::int64_t resolvedCount = static_cast<std::int64_t>(_queue.resolvedSyncTasks().size());
        const SyncContext& scope = _context.syncContext;
        // A callback because the context names its own bundle folder, which is known only once the
        // store supplies it. It captures locals by reference, so it must not be kept beyond the
        // exportSupportBundle call.
        const auto builder = [&](const fs::path& bundleFolder) {
            JsonMap context = JsonMap::object();
            context["generatedAt"] = _context.clock.nowUtc().toIso8601();
            context["tenantId"] = scope.tenantId;
            context["storeId"] = scope.storeId;
            context["branchId"] = scope.branchId;
            context["deviceId"] = scope.deviceId;
            context["lastBackupPath"] = fields::nullable(lastBackup);
            context["lastSupportBundlePath"] = bundleFolder.string();
            context["terminalRegistrationStatus"] = std::string(name(_context.terminalProfile.registrationStatus));
            context["pendingSyncCount"] = overview.pendingSyncCount;
            context["failedSyncCount"] = overview.failedSyncCount;
            context["resolvedSyncTaskCount"] = resolvedCount;
            // Counted while the bundle is being built, so the "support_bundle.exported" event
            // recorded further down is not included.
            context["auditEventCount"] = static_cast<std::int64_t>(
                _context.repository->listAuditEvents(scope.deviceId, scope.storeId, scope.tenantId).size());
            return SqliteLocalStore::SupportBundleFiles{{"support_context.json", context}};
        };
        const std::string bundle = _context.store->exportSupportBundle(files, builder, folder).string();
        _lastSupportBundlePath = bundle;
        JsonMap details = JsonMap::object();
        details["supportBundlePath"] = bundle;
        details["failedSyncCount"] = overview.failedSyncCount;
        details["resolvedSyncTaskCount"] = resolvedCount;
        _context.audit().record({.eventType = "support_bundle.exported",
                                 .entityType = "supportBundle",
                                 .entityId = bundle,
                                 .details = details});
        // Follows the audit event and handles its own standard exceptions, so a bundle that cannot
        // be inspected still counts as exported and gets the success message.
        _rememberLatestSupportBundle(bundle);
        _context.setStatus("Support bundle exported to " + bundle);
        co_return true;
    } catch (const std::exception& error) {
        _context.setStatus(BackupAccess::_safeBackupActionFailure(error, std::string(kExportFallback)));
    }
    co_return false;
}

QCoro::Task<void> SupportBundles::exportSupportBundle(std::optional<std::string> destination) {
    // A call made while another command is busy is dropped without a message. Nothing suspends
    // between this test and setBusy, so a second call on the same thread cannot slip in between.
    if (_context.isBusy()) co_return;
    _context.setBusy(true);
    _context.notify();
    (void)co_await exportInto(std::move(destination));
    // Also reached after a refused or failed export, because exportInto reports those through the
    // status and its return value. The second notify lets listeners see the cleared flag together
    // with the final message.
    _context.setBusy(false);
    _context.notify();
}

}  // namespace pos
