/*
 * Carries out the user's choice for a shop the cloud reports as a duplicate, from permission
 * checks through an optional backup and the cloud call to the local link. The three online choices
 * share one coroutine and differ by an action string and a backup flag. A cloud result is
 * committed to the local database first, then copied into the shared context, and only after that
 * may a merge push the queue. An error before the commit becomes a failed status on the terminal
 * profile, while an error in the push becomes a note behind the success text. Coroutines check a
 * shared alive flag on resuming, because this object can be destroyed while they wait.
 */
#include "providers/duplicate_resolution/duplicate_resolution.h"

#include "core_domain/errors.h"
#include "core_domain/record_fields.h"
#include "core_domain/status_text.h"
#include "core_domain/text.h"
#include "data_local/identity/offline_first_identity_service.h"
#include "data_local/repository/pos_repository.h"
#include "data_remote/duplicate_resolution_client.h"
#include "data_remote/tenant_provisioning_client.h"
#include "providers/audit_trail.h"
#include "providers/command_guard.h"
#include "providers/connectivity/connectivity.h"
#include "providers/controller_context.h"
#include "providers/onboarding/cloud_link_profiles.h"
#include "providers/onboarding/cloud_provisioning.h"
#include "providers/protection/protection.h"

namespace pos {

namespace {

// Shown for an error that is not a cloud refusal, and for a refusal that carries no text.
constexpr std::string_view kGenericFailure =
    "The online shop could not be linked. Local data remains safe. Retry once, then send the support file if the "
    "problem continues.";
constexpr std::string_view kOwnerEmailTaken =
    "This owner email already belongs to an online shop. Choose Link existing if it is the same business, or Merge to "
    "keep both sets of records. Local data remains safe.";

// The last text is also the fallback for an action that is neither create nor merge.
std::string successBase(std::string_view action) {
    if (action == DuplicateResolution::kCreateNewOnline) return "Created a separate online identity for this local shop.";
    if (action == DuplicateResolution::kMergeRecords) return "Linked the duplicate online shop for safe merge.";
    return "Linked this terminal to the existing online shop.";
}

// The terminal's cloud id, else the store profile's of the same kind.
std::optional<std::string> cloudIdOr(const std::optional<std::string>& terminal, const std::optional<std::string>& store) {
    // A blank id counts as absent, so it cannot hide a usable one: a terminal id of "" with a
    // store id of "t-9" gives "t-9". With both blank the result is nullopt and not an empty
    // string.
    if (!text::isBlankOrNull(terminal)) return terminal;
    if (!text::isBlankOrNull(store)) return store;
    return std::nullopt;
}

}  // namespace

// The families struct holds references and is copied member by member, so the context and every
// family in it must outlive this object.
DuplicateResolution::DuplicateResolution(ControllerContext& context, Families families,
                                         std::function<DuplicateOnlineResolutionPort&()> port)
    : _context(context), _families(families), _port(std::move(port)) {}

// Waiting coroutines hold their own pointer to the flag, so it can still be read after this object
// is gone. It is a plain bool, so destruction and resumption have to happen on the same thread.
DuplicateResolution::~DuplicateResolution() { *_alive = false; }

// The action is passed as an owned string, which the coroutine keeps in its frame across its
// awaits.
QCoro::Task<void> DuplicateResolution::createNewOnlineIdentityForDuplicate() {
    return resolveOnlineDuplicateWithBackend(std::string(kCreateNewOnline), true);
}

QCoro::Task<void> DuplicateResolution::mergeOnlineDuplicate() {
    return resolveOnlineDuplicateWithBackend(std::string(kMergeRecords), true);
}

// Linking takes no backup. The success text decides by the action, not by this flag, whether to
// mention a backup, so the two must be changed together.
QCoro::Task<void> DuplicateResolution::linkExistingOnlineDuplicate() {
    return resolveOnlineDuplicateWithBackend(std::string(kLinkExisting), false);
}

std::string DuplicateResolution::duplicateResolutionFailureMessage(std::string_view action,
                                                                   const std::exception& error) {
    // Only a cloud refusal can have its own words shown. Any other exception gets the generic
    // text, whatever its what() says.
    const auto* refusal = dynamic_cast<const DuplicateOnlineResolutionException*>(&error);
    if (!refusal) return std::string(kGenericFailure);
    const std::string message = text::trim(refusal->message());
    // When creating, every 409 is read as a taken owner email. For linking and merging, the
    // refusal's code or the word "email" in its message decides: link_existing with "Email in use"
    // gives the email text, with "Branch was changed" the text about a changed shop.
    if (refusal->statusCode() == 409) {
        if (action == kCreateNewOnline || refusal->code() == "owner_email_already_active" ||
            text::containsIgnoreAsciiCase(message, "email")) {
            return std::string(kOwnerEmailTaken);
        }
        return "The online shop changed while it was being linked. Retry Link existing. If it repeats, send the support "
               "file so Nelbar can confirm the correct shop safely.";
    }
    // Other refusals pass the cloud's sentence on, so "Shop is closed." becomes "Shop is closed.
    // Local data remains safe." A message that is empty after trimming falls through to the
    // generic text.
    if (!message.empty()) return message + " Local data remains safe.";
    return std::string(kGenericFailure);
}

// --- Continuing offline --------------------------------------------------------------------------------------------

void DuplicateResolution::continueOfflineWithDuplicate() {
    // A command already running owns the status line, so this one ends without a message.
    if (_context.isBusy()) return;
    // Pausing the shop's online setup is a cloud setup decision: the same people may take it as resolve it.
    if (!_families.provisioning.canRunCloudSetupActions()) {
        _context.setStatus("Resolving an online duplicate requires a manager, admin, or owner with backup permission.");
        _context.notify();
        return;
    }
    // One clock reading serves both times, so the attempt and the last-seen stamp agree exactly.
    const DateTime now = _context.clock.nowUtc();
    _context.terminalProfile = _context.terminalProfile.copyWith(
        {.lastProvisioningAttemptAt = now,
         .lastSeenAt = now,
         .cloudProvisioningStatus = CloudProvisioningStatus::failed,
         .cloudProvisioningError = std::string("Duplicate online setup ignored temporarily. Sync is paused, but local "
                                               "sales and backups remain safe on this computer.")});
    // The save and the audit entry share one try: the closing status is reached only when neither
    // has thrown.
    try {
        _context.repository->saveTerminalProfile(_context.terminalProfile);
        _context.audit().record({.eventType = "cloud_tenant.duplicate_ignored_temporarily",
                                 .entityType = "tenant",
                                 .entityId = _context.syncContext.tenantId,
                                 .details = JsonMap{{"syncPaused", true}, {"localWorkSafe", true}}});
    } catch (const std::exception& error) {
        _context.setStatus("Continue offline failed: " + CommandGuard::sanitizedReason(error));
        _context.notify();
        return;
    }
    _context.setStatus("Continuing offline for now. Resolve the duplicate before expecting web/mobile sync.");
    _context.notify();
}

// --- Resolving with the cloud --------------------------------------------------------------------------------------

QCoro::Task<void> DuplicateResolution::resolveOnlineDuplicateWithBackend(std::string action, bool safetyBackup) {
    if (_context.isBusy()) co_return;
    if (!_families.provisioning.canRunCloudSetupActions()) {
        _context.setStatus("Resolving an online duplicate requires a manager, admin, or owner with backup permission.");
        _context.notify();
        co_return;
    }
    // Checked before the busy flag is set and before a backup starts, so a build without cloud
    // setup neither waits nor changes the terminal profile.
    if (!_context.config.cloudTenantProvisioningCanRun()) {
        _context.setStatus("Duplicate resolution needs the online tenant setup key configured for this desktop build.");
        _context.notify();
        co_return;
    }
    // The copy lives in the coroutine's frame. Reading the member after an await would itself
    // touch an object that may be gone.
    const std::shared_ptr<bool> alive = _alive;
    // Nothing suspends between the busy check at the top and this line, so two commands cannot
    // both get past that check.
    _context.setBusy(true);
    _context.notify();

    // Declared outside the try because the code after it needs them: the handlers only store a
    // text, and the profile and status are changed further down, once the object is known to be
    // alive.
    std::optional<DuplicateOnlineResolutionResult> result;
    std::optional<std::string> failure;
    std::optional<std::string> backupPath;
    try {
        // Inside the try, so a throw here takes the same path as other failures: it is recorded on
        // the terminal and the busy flag is cleared.
        _context.guard().requirePermission(StaffPermission::backup, "Online duplicate resolution");
        if (safetyBackup) {
            auto run = _families.protection.runVerifiedBackupsOffThread();
            const std::optional<OperationalBackupResult> backup = co_await std::move(run);
            if (!*alive || !backup) co_return;
            _families.protection.keepRun(*backup);
            backupPath = text::trimToNull(backup->latestBackupPath());
            // A run without a usable path counts as a failure. The throw comes before the request
            // is built, so the cloud is not asked to create or merge unless there is a backup to
            // name.
            if (!backupPath) {
                throw StateError("A verified safety backup could not be created before resolving the duplicate.");
            }
        }
        std::optional<JsonMap> ownerAdmin;
        if (action == kCreateNewOnline) {
            const UserAccount owner = _families.provisioning.primaryOwnerAdminForCloudProvisioning();
            // The address comes from the store profile, not from the owner's account, and is
            // checked before it goes into the owner map. Only creating needs it; the other actions
            // send no owner.
            const std::string email = text::trim(_context.storeProfile.email.value_or(""));
            if (!text::isEmailForm(email)) {
                throw StateError("Owner/admin email is required before cloud web portal setup can run.");
            }
            ownerAdmin = ownerAdminMap(owner, email);
        }
        const SyncContext scope = _context.syncContext;
        // Unlike the copied scope, these two refer straight into the context. They are read only
        // while the request is built, before the next await, and must not be used after it.
        const TerminalProfile& terminal = _context.terminalProfile;
        const StoreProfile& store = _context.storeProfile;
        // A new identity names no target. Linking and merging send the cloud ids known here, each
        // taken from the terminal before the store. The device id has no store fallback, so a
        // blank one on the terminal is sent as absent.
        const bool targeted = action != kCreateNewOnline;
        DuplicateOnlineResolutionRequest request{
            .action = action,
            .localTenantId = scope.tenantId,
            .localStoreId = scope.storeId,
            .localBranchId = scope.branchId,
            .localDeviceId = scope.deviceId,
            .storeName = store.name,
            .storePhone = store.phone,
            .storeEmail = store.email,
            .storeAddress = store.address,
            .deviceLabel = terminal.deviceLabel,
            .ownerAdmin = std::move(ownerAdmin),
            .targetCloudTenantId = targeted ? cloudIdOr(terminal.cloudTenantId, store.cloudTenantId) : std::nullopt,
            .targetCloudStoreId = targeted ? cloudIdOr(terminal.cloudStoreId, store.cloudStoreId) : std::nullopt,
            .targetCloudBranchId = targeted ? cloudIdOr(terminal.cloudBranchId, store.cloudBranchId) : std::nullopt,
            .targetCloudDeviceId = targeted ? cloudIdOr(terminal.cloudDeviceId, std::nullopt) : std::nullopt,
            .mergePlan = action == kMergeRecords ? std::optional<JsonMap>(buildDuplicateMergePlan(backupPath))
                                                 : std::nullopt};
        DuplicateOnlineResolutionPort& port = _port();
        auto resolve = port.resolveDuplicate(std::move(request));
        result = co_await std::move(resolve);
        if (!*alive) co_return;
        // Applying stays inside the try: a result without a token, or a transaction that throws,
        // is recorded as a failed resolution although the cloud has already answered.
        applyDuplicateOnlineResolutionResult(*result);
    } catch (const std::exception& error) {
        // This function is static and uses no member, so it may run even when the awaited call
        // threw after this object was destroyed.
        failure = duplicateResolutionFailureMessage(action, error);
    } catch (...) {
        failure = std::string(kGenericFailure);
    }
    // An await that ends in an exception skips the check placed right after it, so the flag is
    // tested again here before the context is touched.
    if (!*alive) co_return;
    if (failure) {
        // The status is set before busy is cleared, and a single notification then shows both.
        recordFailure(*failure);
        _context.setBusy(false);
        _context.notify();
        co_return;
    }

    // The link is committed: from here on the register stays linked, and a failed push is told beside it.
    std::string message = successBase(action);
    // Holds because creating and merging both ask for a backup and cannot get this far without
    // one.
    if (action != kLinkExisting) message += " Safety backup created before the change.";
    // The cloud's answer decides whether to push, not the chosen action, so linking can lead to an
    // upload too.
    if (result->mergeRequired) {
        // The push takes the result by reference. It stays valid because it lives in this frame,
        // which waits for the push to finish.
        auto push = pushForMerge(*result);
        const std::string notes = co_await std::move(push);
        if (!*alive) co_return;
        message += notes;
    }
    _context.setStatus(message);
    _context.setBusy(false);
    _context.notify();
}

// Validates the token, writes everything in one transaction, then updates the context, rebuilds
// the connection and records the audit entry. The order matters: memory changes only after the
// database has accepted the link.
void DuplicateResolution::applyDuplicateOnlineResolutionResult(const DuplicateOnlineResolutionResult& result) {
    const std::string token = text::trim(result.deviceSyncToken.value_or(""));
    // Checked before the first write. A token of spaces counts as missing, and the trimmed form is
    // the one stored.
    if (token.empty()) throw StateError("Cloud did not return a terminal sync token for this resolved duplicate.");
    const DateTime now = _context.clock.nowUtc();
    // The transaction works on copies, so a throw inside it leaves the context's profiles as they
    // were.
    StoreProfile store = _context.storeProfile;
    TerminalProfile terminal = _context.terminalProfile;
    // The link, both profiles and the acknowledgement of the queued onboarding task are one change: a failure
    // leaves the register as it was, never half linked and never linked with its onboarding still queued.
    _context.repository->runInImmediateTransaction([&] {
        // The mapping returned here supplies the local ids written to the terminal below, so the
        // saved profile and the identity mapping name the same tenant, store, branch and device.
        const LocalCloudIdentityMapping mapping = _context.identityService->saveCloudLink(
            result.cloudBranchId, result.cloudDeviceId, result.cloudStoreId, result.cloudTenantId, std::nullopt);
        store = cloud_link::linkedStore(store, mapping, result);
        _context.repository->saveStoreProfile(store);
        terminal = cloud_link::linkedTerminal(terminal, result, token, now)
                       .copyWith({.deviceId = mapping.localDeviceId,
                                  .tenantId = mapping.localTenantId,
                                  .storeId = mapping.localStoreId,
                                  .branchId = mapping.localBranchId,
                                  .lastSeenAt = now});
        _context.repository->saveTerminalProfile(terminal);
        _families.provisioning.finalizeCloudTenantOnboardingTasks(result.linkedAt, result.responseBody);
    });
    // Reached only when the transaction returned without throwing, so memory never shows a link
    // the database refused.
    _context.storeProfile = store;
    _context.terminalProfile = terminal;
    // The link is committed and stands whatever follows. The new token reaches the cloud port through the rebuild.
    try {
        _families.connectivity.rebuildRuntimeScope();
    } catch (...) {
        // The next sync pass rebuilds the transport.
    }

    // The audit details name the cloud ids and the merge state. The sync token is not among them
    // and must stay out.
    JsonMap details = JsonMap::object();
    details["status"] = result.status;
    details["cloudTenantId"] = result.cloudTenantId;
    details["cloudStoreId"] = result.cloudStoreId;
    details["cloudBranchId"] = result.cloudBranchId;
    details["cloudDeviceId"] = result.cloudDeviceId;
    details["mergeRequired"] = result.mergeRequired;
    details["mergeSessionId"] = fields::nullable(result.mergeSessionId);
    details["mergeAcceptedAt"] = fields::nullable(result.mergeAcceptedAt);
    // The key is written even when the cloud sent no workflow; it then holds an empty value.
    details["mergeWorkflow"] = result.mergeWorkflow.value_or(JsonMap());
    _context.audit().recordAfterCommit({.eventType = "cloud_tenant.duplicate_resolved",
                                        .entityType = "tenant",
                                        .entityId = _context.syncContext.tenantId,
                                        .details = std::move(details)});
}

// Repairs the queue, makes failed tasks due again, then flushes, so that the upload also covers
// tasks that had been stuck. Returns text to append to the success message; a standard exception
// becomes such a text too and does not undo the link.
QCoro::Task<std::string> DuplicateResolution::pushForMerge(const DuplicateOnlineResolutionResult& result) {
    const std::shared_ptr<bool> alive = _alive;
    std::string notes;
    int repaired = 0;
    int uploaded = 0;
    try {
        Connectivity& connectivity = _families.connectivity;
        // The two repairs are added up: 2 rejected tasks and 3 missing ones report 5. Without a
        // repair function the second part is 0.
        repaired = connectivity.repairScopeRejectedSyncTasksForRetry() + (_missingTaskRepair ? _missingTaskRepair() : 0);
        connectivity.makeFailedSyncTasksRetryableNow();
        // Without a configured sync nothing is sent and uploaded stays 0, which leads to the "run
        // Sync now" note below.
        if (connectivity.onlineSyncConfigured()) {
            auto flush = connectivity.flushActiveCoordinator();
            uploaded = co_await std::move(flush);
            // The caller tests its own copy of the flag next and drops these notes.
            if (!*alive) co_return notes;
        }
    } catch (const std::exception& error) {
        // Replaces the other notes, so a repair count is not reported when the push fails. No
        // member is touched here, so no alive check is needed.
        co_return " The merge upload could not complete: " + CommandGuard::sanitizedReason(error) +
                  " Local data remains safe; run Sync now to retry.";
    }
    // Each note starts with a space because it is appended to a finished sentence. With 2 repaired
    // and 0 uploaded, the recovery note is followed by the advice to run Sync now.
    if (repaired >= 1) notes += " Recovered " + std::to_string(repaired) + " missing local queue item(s) before upload.";
    if (uploaded < 1) {
        notes += " Merge is linked; run Sync now if any local records remain queued.";
    } else {
        notes += " " + std::to_string(uploaded) + " local record(s) were uploaded for merge.";
    }
    if (result.mergeSessionId) notes += " Merge session: " + *result.mergeSessionId + ".";
    co_return notes;
}

// Expects a live object, so the caller checks the flag first. Clearing busy and notifying are left
// to the caller as well.
void DuplicateResolution::recordFailure(const std::string& message) {
    const DateTime now = _context.clock.nowUtc();
    _context.terminalProfile = _context.terminalProfile.copyWith({.lastProvisioningAttemptAt = now,
                                                                  .lastSeenAt = now,
                                                                  .cloudProvisioningStatus = CloudProvisioningStatus::failed,
                                                                  .cloudProvisioningError = message});
    try {
        _context.repository->saveTerminalProfile(_context.terminalProfile);
    } catch (...) {
        // The failure stays in memory and on screen.
    }
    _context.setStatus(message);
}

}  // namespace pos
