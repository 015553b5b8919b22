/*
 * Links a shop that so far lives only on this register to a cloud tenant, and fetches a fresh sync
 * token for a terminal that is already linked. One attempt runs at a time: it checks for a usable
 * link, sends the local shop to the provisioning port, stores the returned ids and token, rebuilds
 * the runtime scope and then closes the queued onboarding tasks. That order matters, because the
 * tasks are looked up with the scope as it stands after the rebuild. A failure is turned into user
 * text and saved in the terminal profile, which screens and later attempts read through the shared
 * controller context.
 */
#include "providers/onboarding/cloud_provisioning.h"

#include <QPromise>

#include <qcoro/qcorofuture.h>

#include "core_domain/errors.h"
#include "core_domain/status_text.h"
#include "core_domain/text.h"
#include "data_local/identity/offline_first_identity_service.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_remote/tenant_provisioning_client.h"
#include "providers/audit_trail.h"
#include "providers/connectivity/connectivity.h"
#include "providers/controller_context.h"
#include "providers/onboarding/cloud_link_profiles.h"
#include "providers/onboarding/onboarding_text.h"
#include "providers/sign_in/sign_in.h"
#include "sync_engine/port/remote_sync_errors.h"
#include "sync_engine/sync_boundary_guard.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

// finalizeCloudTenantOnboardingTasks picks its tasks by this exact type; tasks of another type in
// the same scope are left alone.
constexpr std::string_view kOnboardingEntityType = "tenant_onboarding";
// Takes the place of the general failure text on a terminal that has a link, where local work goes
// on and only the token is stale.
constexpr std::string_view kTokenRefreshFailed =
    "Terminal sync token refresh could not complete. Local work remains saved and will retry automatically.";
// The answer for errors the table does not know. recordFailure recognises it by its opening words
// "Online setup could not complete", so a new wording must keep them or change that check too.
constexpr std::string_view kCouldNotComplete =
    "Online setup could not complete. Check online service availability and retry.";

bool isOwnerOrAdmin(const UserAccount& account) {
    return account.role == UserRole::owner || account.role == UserRole::admin;
}

// A missing value becomes a default JsonMap rather than a left-out key, so the payload has the
// same keys for every shop.
JsonMap optionalText(const std::optional<std::string>& value) { return value ? JsonMap(*value) : JsonMap(); }

// The failure's own message, and the text the table below is matched against: its kind and message.
struct FailureText {
    // Without the kind in front, because this part may be shown to the user.
    std::string message;
    std::string form;
};

// The kind is found by dynamic_cast, so classes derived from these three count as well. A
// StateError with the message "No token" gives the form "StateError: No token"; an exception of
// another kind has what() in both fields.
FailureText failureText(const std::exception& error) {
    if (const auto* state = dynamic_cast<const StateError*>(&error)) {
        return {state->message(), "StateError: " + state->message()};
    }
    if (const auto* format = dynamic_cast<const FormatException*>(&error)) {
        return {format->message(), "FormatException: " + format->message()};
    }
    if (const auto* http = dynamic_cast<const HttpFailure*>(&error)) {
        return {http->message(), "HttpFailure: " + http->message()};
    }
    return {error.what(), error.what()};
}

// A plain, case-sensitive substring search: "503" is found wherever it stands in the text. With
// such broad needles the order of the checks in safeCloudProvisioningError decides the result.
bool containsAny(const std::string& haystack, std::initializer_list<std::string_view> needles) {
    for (const std::string_view needle : needles) {
        if (haystack.find(needle) != std::string::npos) return true;
    }
    return false;
}

// The search goes on behind the inserted text, so a replacement that contains the searched words
// is not replaced again. The searched text must not be empty: it would be found at every position
// and the loop would not end.
std::string replaceAll(std::string value, std::string_view from, std::string_view to) {
    for (std::size_t at = value.find(from); at != std::string::npos; at = value.find(from, at + to.size())) {
        value.replace(at, from.size(), to);
    }
    return value;
}

}  // namespace

// The context, connectivity and sign-in objects are held by reference and must outlive this one,
// including an attempt that is still waiting for the cloud.
CloudProvisioning::CloudProvisioning(ControllerContext& context, Connectivity& connectivity, const SignIn& signIn,
                                     std::function<TenantProvisioningPort&()> port)
    : _context(context), _connectivity(connectivity), _signIn(signIn), _port(std::move(port)) {}

// --- Readiness and labels ----------------------------------------------------------------------------------------

bool CloudProvisioning::cloudSetupAvailable() const {
    // A local-only backend rules online setup out even when a link is stored. Past this check a
    // link alone is enough, because a linked terminal still needs this path to renew its token.
    if (_connectivity.backendIsLocalOnly()) return false;
    return _context.config.cloudTenantProvisioningCanRun() || _connectivity.hasCloudIdentityLink();
}

bool CloudProvisioning::syncWaitsForConnection() const {
    return !_connectivity.operationalSyncConfigured() && !cloudSetupAvailable();
}

bool CloudProvisioning::canRunCloudSetupActions() const {
    if (!_context.operatorIsManager() || !_context.operatorHasPermission(StaffPermission::backup)) return false;
    return cloudSetupAvailable();
}

std::string CloudProvisioning::webMobileVisibilityLabel() const {
    return _connectivity.hasCloudIdentityLink() ? "Web and mobile can see this store after sync."
                                                : "Web and mobile will see this store after online setup completes.";
}

// The limit is two minutes in microseconds and is inclusive: an attempt of 10:00:00 is stale from
// 10:02:00 on. A terminal without a recorded attempt counts as stale, so nothing holds back its
// first one.
bool CloudProvisioning::isStaleCloudProvisioningAttempt(const DateTime& now) const {
    const auto& last = _context.terminalProfile.lastProvisioningAttemptAt;
    return !last || now.microsecondsSinceEpoch() - last->microsecondsSinceEpoch() >= 120'000'000;
}

// The signed-in operator comes first, and only when active and owner or admin; a signed-in cashier
// is passed over for the first match in the staff list. The text thrown here is one that
// safeCloudProvisioningError lets through to the user, so both must change together.
UserAccount CloudProvisioning::primaryOwnerAdminForCloudProvisioning() const {
    if (const auto& op = _context.currentOperator(); op && op->isActive && isOwnerOrAdmin(*op)) return *op;
    for (const UserAccount& account : _signIn.staffUsers()) {
        if (account.isActive && isOwnerOrAdmin(account)) return account;
    }
    throw StateError(
        "Online setup requires an active owner/admin account. Create or reactivate a tenant admin before linking this "
        "shop online.");
}

// The checks run from special to general and the first match wins. "Cloud tenant provisioning
// failed (503)" stops at the 503 group and becomes a request to retry, while the same text with
// (500) passes every group and is shown as it is, on one line.
std::string CloudProvisioning::safeCloudProvisioningError(const std::exception& error) {
    if (dynamic_cast<const RemoteTransportException*>(&error) != nullptr) return "Internet or cloud server is not reachable.";
    const FailureText failure = failureText(error);
    const std::string& form = failure.form;
    // These messages are already written for the user, so they are passed on without their kind;
    // only the older words "Cloud setup" become "Online setup".
    if (containsAny(form, {"Owner/admin email is required", "Cloud setup requires an active owner/admin account",
                           "Online setup requires an active owner/admin account", "terminal sync token"})) {
        return replaceAll(failure.message, "Cloud setup", "Online setup");
    }
    // Some timeouts arrive as plain text instead of a RemoteTransportException; they get the same
    // answer.
    if (containsAny(form, {"timed out"})) return "Internet or cloud server is not reachable.";
    if (containsAny(form, {"503", "502", "504", "Service Unavailable", "offline_tenant_provisioning_disabled",
                           "Cloud tenant provisioning failed (503)"})) {
        return "Online service is temporarily unavailable. Retry in a few minutes.";
    }
    // Must stand before the 401/403 check: a 403 that also carries one of these texts would
    // otherwise lose the hint about the setup key.
    if (containsAny(form, {"offline_tenant_provisioning_forbidden", "not authorised for this terminal"})) {
        return "Online setup is not authorised for this device. Install the current desktop release so the app uses "
               "the approved setup key, then restart and run Fix online setup.";
    }
    if (containsAny(form, {"401", "403"})) {
        return "Online setup is not authorised for this device. Install the current desktop release, then restart and "
               "run Fix online setup.";
    }
    if (containsAny(form, {"409"})) {
        return "Online setup found a duplicate business or device record. Open Resolve online duplicate to link, merge, "
               "keep local, or send support files.";
    }
    // Keeps unknown texts, such as the message of a database error, off the screen.
    if (!containsAny(form, {"Cloud tenant provisioning failed"})) return std::string(kCouldNotComplete);
    return text::oneLine(failure.message);
}

// --- The queued onboarding task -----------------------------------------------------------------------------------

QCoro::Task<void> CloudProvisioning::queueCloudTenantProvisioning(const UserAccount& owner, const DateTime& time,
                                                                  const StoreProfile& store,
                                                                  const TerminalProfile& terminal) {
    // Only the configuration counts here. A stored link, which is enough for cloudSetupAvailable,
    // does not cause a task to be queued.
    if (!_context.config.cloudTenantProvisioningCanRun()) co_return;
    JsonMap payload = JsonMap::object();
    payload["localTenantId"] = optionalText(store.tenantId);
    payload["localStoreId"] = store.id;
    payload["localBranchId"] = optionalText(store.branchId);
    payload["localDeviceId"] = terminal.deviceId;
    payload["storeName"] = store.name;
    payload["storePhone"] = optionalText(store.phone);
    payload["storeAddress"] = optionalText(store.address);
    payload["ownerAdminId"] = owner.id;
    payload["ownerAdminUsername"] = owner.username;
    payload["ownerAdminDisplayName"] = owner.displayName;
    payload["ownerAdminRole"] = std::string(name(owner.role));
    // The address comes from the store profile, not from the account; provisionOnce checks the
    // same field before it sends a new shop.
    payload["ownerAdminEmail"] = optionalText(store.email);
    payload["taxProfileCode"] = onboarding_text::taxProfileCode(store.taxDisplayName);
    payload["selectedModules"] = store.selectedModules;
    payload["onboardingMode"] = std::string(name(_context.config.onboardingMode()));
    payload["requestedAt"] = time.toIso8601();
    payload["visibility"] = "web_mobile_after_cloud_link";
    // The task is filed under the tenant, or under the store when the tenant id is missing or
    // blank: with no tenant and the store "s1" the entity id is "s1".
    std::string entityId = text::isBlankOrNull(store.tenantId) ? store.id : *store.tenantId;
    co_await _context.syncCoordinator->enqueueMutation(std::move(entityId), std::move(payload));
}

void CloudProvisioning::finalizeCloudTenantOnboardingTasks(const DateTime& time,
                                                           const std::optional<std::string>& responseBody) {
    const SyncContext& scope = _context.syncContext;
    // All four ids of the current scope narrow the search, so tasks queued under another device or
    // branch are not acknowledged here.
    const auto tasks = _context.store->getAllSyncTasks(
        {.branchId = scope.branchId, .deviceId = scope.deviceId, .storeId = scope.storeId, .tenantId = scope.tenantId});
    for (const SyncTask& task : tasks) {
        if (task.entityType != kOnboardingEntityType) continue;
        // The link can be older than the task: linked at 10:00 and queued at 10:05, the task is
        // acknowledged with the current time, so that it is not closed before it was created.
        const DateTime at = time < task.createdAt ? _context.clock.nowUtc() : time;
        // A task must be claimed before it can be closed, and the acknowledgement carries the
        // claimed copy, not the listed one. Without a claim the exception ends the loop and the
        // remaining tasks stay for a later pass.
        const auto leased = _context.store->claimSyncTaskAttempt(at, task, SyncBoundaryGuard::normalizeTask(scope, task));
        if (!leased) throw StateError("Cloud onboarding acknowledgement could not claim its durable sync task.");
        // The provisioning call stands in for the upload of the task, so outcome and status are
        // fixed values. The receipt id is built from the task id and is therefore the same on
        // every try: task "t1" gives "cloud_tenant_linked_t1".
        const outbox::SuccessfulSyncAcknowledgement acknowledgement{.remoteOutcome = "APPLIED",
                                                                    .remoteStatusCode = 200,
                                                                    .responseBody = responseBody,
                                                                    .syncReceiptId = "cloud_tenant_linked_" + task.id,
                                                                    .syncedAt = at,
                                                                    .task = *leased};
        // Called inside the caller's transaction (the link that this acknowledges), it commits or rolls back with it.
        if (_context.store->transactionDepth() >= 1) {
            _context.store->finalizeSuccessfulSyncTaskInOpenTransaction(acknowledgement);
        } else {
            _context.store->finalizeSuccessfulSyncTask(acknowledgement);
        }
    }
}

// --- Provisioning ----------------------------------------------------------------------------------------------------

QCoro::Task<bool> CloudProvisioning::provisionCloudTenantNow(bool force) {
    // The force flag of a second caller has no effect: it gets the result of the attempt already
    // running, forced or not.
    if (_inFlight) {
        // One request per shop at a time: two could create two tenants or device registrations.
        QFuture<bool> running = *_inFlight;
        // Awaited through a local copy, because the first caller empties _inFlight before it
        // publishes the result.
        const bool linked = co_await running;
        co_return linked;
    }
    QPromise<bool> promise;
    // Set before the first co_await, so a call that arrives while this one is suspended finds it.
    _inFlight = promise.future();
    promise.start();
    bool linked = false;
    // provisionOnce handles its own errors, but its failure handler can throw too. Without this
    // catch the promise would get no result and _inFlight would stay set, so later calls would
    // never start an attempt.
    try {
        linked = co_await provisionOnce(force);
    } catch (...) {
        linked = false;
    }
    // Cleared before the result is published: a waiter that resumes and calls again then starts a
    // new attempt instead of awaiting the finished one.
    _inFlight.reset();
    promise.addResult(linked);
    promise.finish();
    co_return linked;
}

QCoro::Task<bool> CloudProvisioning::provisionOnce(bool force) {
    // Read once at the start, because it decides three things below: whether the quick path
    // applies, whether the request is a join, and how a failure is recorded.
    const bool linkedAtStart = _connectivity.hasCloudIdentityLink();
    // Leaves without touching the profile: no attempt time, no error and no status text.
    if (!_context.config.cloudTenantProvisioningCanRun() && !linkedAtStart) co_return false;
    const DateTime now = _context.clock.nowUtc();
    // A linked terminal whose token is blank or expired does not take the quick path; it goes on
    // and asks the cloud for a new token.
    const bool tokenUsable =
        !text::isBlankOrNull(_context.terminalProfile.deviceSyncToken) && !_connectivity.terminalSyncTokenExpired();
    try {
        // Nothing to ask the cloud for, even with force. The scope is still rebuilt and the tasks
        // still closed, which picks up onboarding tasks left open by an earlier pass.
        if (linkedAtStart && tokenUsable) {
            _connectivity.rebuildRuntimeScope();
            finalizeCloudTenantOnboardingTasks(_context.terminalProfile.cloudLinkedAt.value_or(now));
            co_return true;
        }
        const CloudProvisioningStatus status = _context.terminalProfile.cloudProvisioningStatus;
        // _inFlight lives only in memory, while this status is saved and can outlast the process
        // that set it. An attempt from 90 seconds ago still blocks an unforced call; one from 130
        // seconds ago is taken as abandoned.
        if (!force && status == CloudProvisioningStatus::syncing && !isStaleCloudProvisioningAttempt(now)) {
            co_return false;
        }
        // A shop set to local only goes online by a forced call alone.
        if (!force && status == CloudProvisioningStatus::localOnly) co_return false;

        const auto registration = _context.identityService->currentDeviceRegistration();
        // A linked terminal always joins, whatever its registration says. Sent as a new shop, its
        // token renewal would ask the cloud for a second tenant.
        const bool joining =
            linkedAtStart || (registration && registration->setupMode == DeviceSetupMode::joinExistingShop);
        // Stays empty for a join: such a request names no owner and no modules and needs no email,
        // since the shop already exists in the cloud.
        std::optional<UserAccount> owner;
        if (!joining) {
            owner = primaryOwnerAdminForCloudProvisioning();
            if (!text::isEmailForm(text::trim(_context.storeProfile.email.value_or("")))) {
                throw StateError("Owner/admin email is required before cloud web portal setup can run.");
            }
        }
        // The ids in the request come from the runtime scope, not from the store and terminal
        // profiles sent beside them.
        const SyncContext scope = _context.syncContext;
        TenantProvisioningRequest request{
            .setupMode = joining ? DeviceSetupMode::joinExistingShop : DeviceSetupMode::createNewShop,
            .localTenantId = scope.tenantId,
            .localStoreId = scope.storeId,
            .localBranchId = scope.branchId,
            .localDeviceId = scope.deviceId,
            .store = _context.storeProfile,
            .terminal = _context.terminalProfile,
            .ownerAdmin = owner,
            .selectedModules = joining ? std::vector<std::string>{} : _context.storeProfile.selectedModules};

        // Marked and saved before the request goes out, so the screens show the running attempt
        // and a restart during the wait finds its start time.
        _context.terminalProfile = _context.terminalProfile.copyWith({.lastProvisioningAttemptAt = now,
                                                                      .cloudProvisioningStatus =
                                                                          CloudProvisioningStatus::syncing,
                                                                      .cloudProvisioningError = std::nullopt});
        _context.repository->saveTerminalProfile(_context.terminalProfile);
        _context.notify();

        TenantProvisioningPort& port = _port();
        const TenantProvisioningResult result = co_await port.createTenantFromLocalOnboarding(request);
        const std::string token = text::trim(result.deviceSyncToken.value_or(""));
        // A token of spaces counts as missing. The check stands before the first write of the
        // link, so an answer without a token leaves no half-linked shop behind.
        if (token.empty()) throw StateError("Cloud did not return a terminal sync token for this linked terminal.");

        // The order is branch, device, store, tenant, owner admin, not tenant first as in most of
        // this code; a mix-up would store the wrong ids.
        const LocalCloudIdentityMapping mapping = _context.identityService->saveCloudLink(
            result.cloudBranchId, result.cloudDeviceId, result.cloudStoreId, result.cloudTenantId,
            result.cloudOwnerAdminId);
        // The mapping just saved feeds the new store profile, so it has to exist first. Each
        // profile is replaced in memory and then written.
        _context.storeProfile = cloud_link::linkedStore(_context.storeProfile, mapping, result);
        _context.repository->saveStoreProfile(_context.storeProfile);
        _context.terminalProfile = cloud_link::linkedTerminal(_context.terminalProfile, result, token, now);
        _context.repository->saveTerminalProfile(_context.terminalProfile);
        // The new token reaches the cloud port through the rebuild.
        _connectivity.rebuildRuntimeScope();
        // An error from here on finds the link already stored; recordFailure then keeps the
        // terminal linked and only adds the error.
        finalizeCloudTenantOnboardingTasks(result.linkedAt, result.responseBody);

        // Holds ids and modules but not the device sync token, which must stay out of the audit
        // trail.
        JsonMap details = JsonMap::object();
        details["cloudTenantId"] = result.cloudTenantId;
        details["cloudStoreId"] = result.cloudStoreId;
        details["cloudBranchId"] = result.cloudBranchId;
        details["cloudDeviceId"] = result.cloudDeviceId;
        details["webMobileVisibility"] = webMobileVisibilityLabel();
        details["selectedModules"] = _context.storeProfile.selectedModules;
        // The link is stored: a failed audit write must not report it as failed.
        _context.audit().recordAfterCommit({.eventType = "cloud_tenant.linked",
                                            .entityType = "tenant",
                                            .entityId = _context.syncContext.tenantId,
                                            .details = std::move(details)});
        // A blank owner id means the answer names no web admin, so the text must not promise one
        // or send the user to the login page.
        if (text::isBlankOrNull(result.cloudOwnerAdminId)) {
            _context.setStatus(
                "Online setup complete. This joined device can sync with the existing web account after branch data "
                "sync.");
        } else {
            _context.setStatus("Online setup complete. Web admin account is created for " +
                               _context.storeProfile.email.value_or("") +
                               ". Set or reset the online password, then sign in at /admin/login to view shop reports.");
        }
        _context.notify();
        co_return true;
    } catch (const std::exception& error) {
        recordFailure(error, linkedAtStart);
    } catch (...) {
        recordFailure(std::runtime_error("unknown failure"), linkedAtStart);
    }
    co_return false;
}

void CloudProvisioning::recordFailure(const std::exception& error, bool linkedAtStart) {
    std::string message = safeCloudProvisioningError(error);
    // Asked again because the link may have been stored during this very attempt, before a later
    // step failed.
    const bool linked = linkedAtStart || _connectivity.hasCloudIdentityLink();
    // Example: a linked terminal gets an unknown error, the table returns the general text, and
    // the user reads that the token refresh will be retried. More exact texts, such as the one for
    // 503, stay.
    if (linked && text::startsWith(message, "Online setup could not complete")) message = std::string(kTokenRefreshFailed);
    // A linked shop keeps the status linked, with the error beside it. Set to failed, it would
    // look as if it had lost its cloud shop because of one missed token renewal.
    _context.terminalProfile = _context.terminalProfile.copyWith(
        {.lastProvisioningAttemptAt = _context.clock.nowUtc(),
         .cloudProvisioningStatus = linked ? CloudProvisioningStatus::linked : CloudProvisioningStatus::failed,
         .cloudProvisioningError = message});
    try {
        _context.repository->saveTerminalProfile(_context.terminalProfile);
    } catch (...) {
        // The state stays in memory; the next pass tries again.
    }
    _context.setStatus(message);
    // Records the text the user saw, not the raw exception.
    _context.audit().recordBestEffort({.eventType = "cloud_tenant.provisioning_failed",
                                       .entityType = "tenant",
                                       .entityId = _context.syncContext.tenantId,
                                       .details = JsonMap{{"message", message}}});
    _context.notify();
}

}  // namespace pos
