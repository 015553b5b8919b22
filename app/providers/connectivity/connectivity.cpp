#include "providers/connectivity/connectivity.h"

#include <QTimer>

#include "core_domain/text.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_remote/backend_sync_port.h"
#include "providers/back_office/back_office.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/identity/local_identity.h"
#include "sync_engine/port/unconfigured_sync_port.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

Connectivity::Connectivity(ControllerContext& context, BackOffice& backOffice, LocalIdentity& identity)
    : _context(context), _backOffice(backOffice), _identity(identity) {
    _context.guard().setSyncRunner([this]() { return runPeriodicSyncProtection(true); });
}

Connectivity::~Connectivity() = default;

std::string Connectivity::runtimeSyncAccessToken() const {
    if (auto token = text::trimToNull(_context.terminalProfile.deviceSyncToken)) return *token;
    return text::trim(_context.config.accessToken);
}

std::vector<std::pair<std::string, std::string>> Connectivity::remoteSyncHeaders() const {
    std::vector<std::pair<std::string, std::string>> headers = {{"accept", "application/json"}};
    const std::string token = runtimeSyncAccessToken();
    if (!token.empty()) headers.emplace_back("authorization", "Bearer " + token);
    return headers;
}

SyncOverview Connectivity::syncOverview() const {
    const SyncContext& scope = _context.syncContext;
    // Synced work leaves the live outbox, so this list stays short however long the shop has traded.
    const auto tasks = _context.store->getAllSyncTasks({.branchId = scope.branchId,
                                                        .deviceId = scope.deviceId,
                                                        .storeId = scope.storeId,
                                                        .tenantId = scope.tenantId});
    return SyncOverview::fromLiveTasks(tasks, std::string());
}

std::set<std::string> Connectivity::failedSaleSyncIds() const {
    std::set<std::string> ids;
    if (_context.isDisposed()) return ids;
    const SyncContext& scope = _context.syncContext;
    // Store-wide: the history lists receipts of every register of the store.
    for (const SyncTask& task :
         _context.store->getAllSyncTasks({.storeId = scope.storeId, .tenantId = scope.tenantId})) {
        if (task.state == SyncState::failed && task.entityType == "sale") ids.insert(task.entityId);
    }
    return ids;
}

namespace {

// Both roads refuse the same way before the support service exists.
bool refuseSupportSignIn(ControllerContext& context) {
    if (context.currentOperator() || context.support.principal) {
        context.setStatus("Lock the current operator before starting a Nelbar support session.");
    } else if (context.isBusy()) {
        context.setStatus("Wait for the current register operation to finish.");
    } else {
        context.setStatus("Nelbar support sign-in is not available in this build.");
    }
    context.notify();
    return false;
}

}  // namespace

QCoro::Task<bool> Connectivity::activateOnlineNelbarSupport(std::string credential) {
    // The credential is a secret: it is neither kept nor logged.
    credential.assign(credential.size(), '\0');
    co_return refuseSupportSignIn(_context);
}

QCoro::Task<bool> Connectivity::activateOfflineNelbarSupport(std::string passText) {
    passText.assign(passText.size(), '\0');
    co_return refuseSupportSignIn(_context);
}

bool Connectivity::hasSyncRoute() const {
    // No LAN client pairing exists before LAN sync lands, so the only route is the cloud: a configured API with
    // a credential, or a shop already linked to the cloud.
    if (text::isBlank(_context.config.backendBaseUrl)) return false;
    return !runtimeSyncAccessToken().empty() || _identity.hasCloudIdentityLink();
}

void Connectivity::rebuildRuntimeSyncTransport() {
    // The cloud when an API is configured, with the current token; no LAN client pairing exists yet.
    if (text::isBlank(_context.config.backendBaseUrl)) {
        _context.syncPort = std::make_shared<UnconfiguredSyncPort>();
    } else {
        _context.syncPort = std::make_shared<BackendSyncPort>(std::make_shared<HttpRemoteBackend>(
            QUrl(QString::fromStdString(text::trim(_context.config.backendBaseUrl))), remoteSyncHeaders()));
    }
    _context.syncCoordinator =
        std::make_unique<SyncCoordinator>(*_context.store, _context.syncPort, _context.syncContext, _context.clock);
}

QCoro::Task<void> Connectivity::runPeriodicSyncProtection(bool force) {
    if (_context.isDisposed()) co_return;
    if (_hotelReplay) co_await _hotelReplay();
    if (_context.isDisposed() || !hasSyncRoute()) co_return;
    if (force) {
        _context.setStatus("Sync is not available in this build; changes stay queued on this register.");
        _context.notify();
    }
    co_return;
}

QCoro::Task<void> Connectivity::refreshLanAuthorityRuntime() {
    const SystemSettings& settings = _backOffice.systemSettings();
    if (_context.isDisposed() || !settings.lanSyncEnabled || settings.lanSyncRole != LanSyncRole::authority ||
        !settings.lanPort) {
        co_return;
    }
    _context.setStatus("Main register LAN/Wi-Fi listener could not start: LAN sync is not available in this build.");
    _context.notify();
    co_return;
}

void Connectivity::resetForScopeChange() {
    _businessSettingsRevision = -1;
    _businessSettingsFingerprint.reset();
}

const std::optional<NelbarSupportSessionPrincipal>& Connectivity::supportPrincipal() const {
    return _context.support.principal;
}

void Connectivity::endNelbarSupportSession(const std::string& reason) {
    if (_context.isBusy() || _context.isPaymentEntryOpen) {
        _context.setStatus("Wait for the current register operation to finish.");
        _context.notify();
        return;
    }
    for (auto& timer : _supportTimers) {
        if (timer) timer->stop();
        timer.reset();
    }
    _context.support = SupportSessionState{.endReason = reason};
    _context.forgetOperatorAndShift();
    _context.clearBasket();
    _context.notify();
}

void Connectivity::dispose() {
    for (auto& timer : _supportTimers) {
        if (timer) timer->stop();
        timer.reset();
    }
    _cloudRecoveryPassword.reset();
}

}  // namespace pos
