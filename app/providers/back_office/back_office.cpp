/*
 * Holds the register's system settings and stock-alert preferences in memory and answers the
 * labels, printer summary and alert counts drawn from them. At start-up loadSystemSettings and
 * restoreStockAlertSettings fill these fields; later changes run inside runSystemSettingsMutation,
 * and saveSystemSettings commits them before replacing the copy in memory. The selected printer
 * name is reset from the settings when they are loaded, adopted or saved. The alert methods share
 * one scope, the local time and the expiry window; the counts come from a kept tally, while
 * stockLoginAlerts reads the product list itself.
 */
#include "providers/back_office/back_office.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "core_domain/entities/product.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_local/batch/scoped_mutation_batch.h"
#include "data_local/repository/pos_repository.h"
#include "platform/atomic_file.h"
#include "platform/host_platform.h"
#include "platform/path_join.h"
#include "providers/audit_trail.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/identity/local_identity.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

// --- Start-up loads -------------------------------------------------------------------------------------------------

void BackOffice::loadSystemSettings() {
    const SyncContext& scope = _context.syncContext;
    const auto stored =
        _context.repository->getSystemSettings(scope.branchId, scope.deviceId, scope.storeId, scope.tenantId);
    SystemSettings settings = stored ? stored->copyWith()
                                     : SystemSettings::defaults(scope.storeId, scope.tenantId, scope.branchId,
                                                                scope.deviceId, _context.clock);
    // Forced on at each start, whatever was stored. The save comes before the fields are set, so a
    // database error leaves the copy in memory untouched.
    settings.remoteBackupEnabled = true;
    _context.repository->saveSystemSettings(settings);
    _systemSettings = settings;
    _selectedReceiptPrinterName = text::trimToNull(settings.receiptPrinterName);
}

// Changes memory only: the next load, adoption or save of settings overwrites this choice.
void BackOffice::setSelectedReceiptPrinterName(const std::optional<std::string>& name) {
    _selectedReceiptPrinterName = text::trimToNull(name);
}

void BackOffice::adoptRestoredSystemSettings(const SystemSettings& settings) {
    _context.repository->saveSystemSettings(settings);
    _systemSettings = settings;
    _selectedReceiptPrinterName = text::trimToNull(settings.receiptPrinterName);
}

void BackOffice::adoptCommittedSystemSettings(const SystemSettings& settings) {
    _systemSettings = settings;
    _selectedReceiptPrinterName = text::trimToNull(settings.receiptPrinterName);
}

std::string BackOffice::stockAlertSettingsPath() const {
    return platform::joinPath(_context.config.resolvedReceiptDirectory(), kStockAlertSettingsFileName);
}

void BackOffice::restoreStockAlertSettings() {
    // Defaults go in first, so a missing or empty file, a non-object document or a key of the
    // wrong type keeps them.
    _stockAlertsEnabled = true;
    _expiryWarningDays = kDefaultExpiryWarningDays;
    try {
        const std::filesystem::path path(stockAlertSettingsPath());
        if (!std::filesystem::exists(path)) return;
        const std::string content = text::trim(platform::readWholeFile(path).value_or(""));
        if (content.empty()) return;
        const JsonMap value = json::parse(content);
        if (!value.is_object()) return;
        if (const auto enabled = value.find("enabled"); enabled != value.end() && enabled->is_boolean()) {
            _stockAlertsEnabled = enabled->get<bool>();
        }
        if (const auto days = value.find("expiryWarningDays"); days != value.end() && days->is_number()) {
            const double whole = std::trunc(days->get<double>());
            // Cut to whole days and held to 1 to 365 before the cast, so a huge number cannot
            // overflow int: 45.9 gives 45, 0.5 gives 1 and 400 gives 365.
            _expiryWarningDays = static_cast<int>(std::clamp(whole, 1.0, 365.0));
        }
    } catch (const std::exception&) {
        _stockAlertsEnabled = true;
        _expiryWarningDays = kDefaultExpiryWarningDays;
    }
}

// Counted from the same lists the sign-in alert and the dashboard show, so the figures cannot drift apart.
// The kept tally's counts: the same four lists' sizes without reading the whole catalogue at every sign-in.
std::string BackOffice::stockLoginAlertSummary() const { return stockAlertCounts().summary(); }

void BackOffice::requireLanMainForSharedAdministration(const std::string& action) {
    const SystemSettings& settings = _systemSettings;
    // Passes at once unless LAN sync is on and this register is the client. The audit below is
    // best effort, so a failed write cannot replace the refusal thrown after it.
    if (!settings.lanSyncEnabled || settings.lanSyncRole != LanSyncRole::client) return;
    _context.audit().recordBestEffort(
        {.eventType = "lan.shared_admin.main_required",
         .entityType = "authorization",
         .entityId = CommandGuard::actionEntityId(action),
         .details = JsonMap{{"action", action},
                            {"lanRole", std::string(name(settings.lanSyncRole))},
                            {"mainHost", settings.lanHost.value_or("")},
                            {"mainPort", settings.lanPort ? std::to_string(*settings.lanPort) : std::string()}}});
    throw StateError(action +
                     " must be completed on the Main register while this device is configured as a LAN client.");
}

// --- Settings changes -----------------------------------------------------------------------------------------------

bool BackOffice::runSystemSettingsMutation(const std::string& action, const std::function<void()>& change) {
    if (_context.isBusy()) {
        _context.setStatus(action + " paused while another action finishes.");
        _context.notify();
        return false;
    }
    try {
        // Inside the try, so a refused permission ends as a status text and false, like a failure
        // of the change itself. Success sets no status here; that is left to the change.
        _context.guard().requirePermission(StaffPermission::settings, action);
        change();
        return true;
    } catch (const std::exception& error) {
        _context.setStatus(action + " failed: " + CommandGuard::sanitizedReason(error));
        _context.notify();
        return false;
    }
}

void BackOffice::saveSystemSettings(const SystemSettings& settings, const JsonMap& auditDetails,
                                    const std::string& eventType) {
    _context.guard().requireBusinessWriteAllowed("System settings");
    const SystemSettings stamped = settings.copyWith({.updatedAt = _context.clock.nowUtc()});

    ScopedMutationBatch batch{.systemSettings = stamped};
    std::optional<PreparedMutableSyncMutation> prepared;
    // Judged on the settings being saved, not the current ones: a save that turns this register
    // into a LAN client already writes no sync task.
    const bool lanClient = stamped.lanSyncEnabled && stamped.lanSyncRole == LanSyncRole::client;
    if (!_identity.hasCloudIdentityLink() && !lanClient) {
        prepared = prepareUpdateTask(stamped.id, "system_settings", stamped.toMap());
        batch.addPreparedMutation(*prepared);
    }
    // The settings and any task go in one batch, and memory follows only once the commit returns,
    // so a failed commit leaves the old settings in use.
    _context.repository->commitScopedMutationBatch(batch);

    _systemSettings = stamped;
    _selectedReceiptPrinterName = text::trimToNull(stamped.receiptPrinterName);
    // The change is already committed here, so an audit failure must not reach the change frame,
    // which would report the saved change as failed.
    _context.audit().recordBestEffort(
        {.eventType = eventType, .entityType = "systemSettings", .entityId = stamped.id, .details = auditDetails});
    // A second event is written only when the new task displaced queued ones: three resolution
    // records give a supersededCount of 3.
    if (prepared && !prepared->resolutionRecords.empty()) {
        _context.audit().recordBestEffort(
            {.eventType = "sync_queue.superseded",
             .entityType = "systemSettings",
             .entityId = stamped.id,
             .details = JsonMap{{"supersededCount", prepared->resolutionRecords.size()},
                                {"replacementTaskId", prepared->task.id}}});
    }
    _context.setStatus("System settings saved");
    _context.notify();
}

const std::optional<UserAccount>& BackOffice::signedInOperator() const { return _context.currentOperator(); }

PreparedMutableSyncMutation BackOffice::prepareUpdateTask(const std::string& entityId, const std::string& entityType,
                                                          const JsonMap& payload) const {
    // With nobody signed in, role and id are both passed as nullopt.
    const auto& op = signedInOperator();
    return _context.syncCoordinator->prepareMutableMutation(
        entityId, entityType, SyncOperation::update, payload,
        op ? std::optional<std::string>(name(op->role)) : std::nullopt,
        op ? std::optional<std::string>(op->id) : std::nullopt);
}

// --- Workspace and labels -------------------------------------------------------------------------------------------

DesktopProductEdition BackOffice::desktopProductEdition() const { return _context.storeProfile.desktopProductEdition; }

std::string BackOffice::environmentLabel() const { return _context.config.environmentLabel(); }

std::string BackOffice::themeLabel() const {
    // "system" and unknown keys both read as the platform's choice.
    return std::string(SystemSettings::themeModeLabel(_systemSettings.themeMode).value_or("System"));
}

ScopeFilter BackOffice::alertScope() const {
    const SyncContext& scope = _context.syncContext;
    return {.branchId = scope.branchId, .storeId = scope.storeId, .tenantId = scope.tenantId};
}

// Reads the whole product list on every call, and the single-list getters each call it again, so
// take one result when several lists are needed. Local time is passed because expiry is judged by
// the register's own day.
StockLoginAlerts BackOffice::stockLoginAlerts() const {
    return stockLoginAlertsOf(_context.repository->listProducts(alertScope()), _context.clock.now().toLocal(),
                              _expiryWarningDays);
}

void BackOffice::readStockLoginAlerts(std::function<void(StockLoginAlerts)> answer) {
    _shownAlerts.readLoginAlerts(alertScope(), _context.clock.now().toLocal(), _expiryWarningDays, std::move(answer));
}

// Can bring the tally up to date although const, as _shownAlerts is mutable. The count methods and
// shortestStockAlerts start here, so they agree on scope, time and window.
ShownStockAlerts::Shown BackOffice::refreshedAlertTally() const {
    return _shownAlerts.tally(alertScope(), _context.clock.now().toLocal(), _expiryWarningDays);
}

void BackOffice::prepareStockAlerts() {
    _shownAlerts.prepare(alertScope(), _context.clock.now().toLocal(), _expiryWarningDays);
}

StockAlertCounts BackOffice::stockAlertCounts() const {
    const ShownStockAlerts::Shown shown = refreshedAlertTally();
    // Before the first whole read has arrived there is no tally and the counts are empty; a caller
    // who must tell that from a real zero uses currentStockAlertCounts.
    return shown.tally ? shown.tally->counts() : StockAlertCounts{};
}

std::optional<StockAlertCounts> BackOffice::currentStockAlertCounts() const {
    const ShownStockAlerts::Shown shown = refreshedAlertTally();
    // An out-of-date tally is refused here, though stockAlertCounts would still show it. The
    // dereference below relies on a current answer carrying a tally.
    if (!shown.current) return std::nullopt;
    return shown.tally->counts();
}

std::vector<Product> BackOffice::shortestStockAlerts(std::size_t limit) const {
    const ShownStockAlerts::Shown shown = refreshedAlertTally();
    std::vector<Product> products;
    if (!shown.tally) return products;
    for (const std::string& id : shown.tally->shortestStockIds(limit)) {
        // An id whose product is not found in the scope is skipped, so the result can be shorter
        // than limit; the tally's order is kept.
        if (auto product = _context.repository->getProductById(id, alertScope())) {
            products.push_back(std::move(*product));
        }
    }
    return products;
}

std::string BackOffice::receiptPrinterLabel() const {
    if (_selectedReceiptPrinterName && !text::isBlank(*_selectedReceiptPrinterName)) {
        return *_selectedReceiptPrinterName;
    }
    return std::string(platform::hostPlatformName()) + " default printer";
}

// Modes other than escpos_network and system fall through to the archive line. Host till-printer
// with port 9100 and the fallback on reads "ESC/POS network printer till-printer:9100 with archive
// fallback"; a blank host drops the port and reads "not configured".
std::string BackOffice::printerSummary() const {
    const SystemSettings& s = _systemSettings;
    if (s.receiptPrinterMode == "escpos_network") {
        const std::string host = text::trim(s.receiptPrinterHost.value_or(""));
        std::string summary = "ESC/POS network printer " +
                              (host.empty() ? std::string("not configured")
                                            : host + ":" + std::to_string(s.receiptPrinterPort));
        if (s.receiptArchiveFallback) summary += " with archive fallback";
        return summary;
    }
    if (s.receiptPrinterMode == "system") return "System printer " + receiptPrinterLabel() + " with PDF fallback";
    return "File receipt archive only";
}

}  // namespace pos
