/*
 * Runs the verified backups on a worker thread for three triggers, start-up, a command and the
 * periodic timer, and turns each result into kept state, an audit entry and a status message. They
 * all go through one routine that lets a single run copy at a time and wakes waiting callers in
 * order. The worker touches only its own outcome and what it is handed; the coroutines resume on
 * the owner's thread and change the members there. The destructor clears a shared alive flag,
 * which each coroutine copies before its first await and tests after it.
 */
#include "providers/protection/protection.h"

#include <QTimer>
#include <nlohmann/json.hpp>
#include <qcoro/qcorosignal.h>

#include "config/app_config.h"
#include "core_domain/enums/staff_permission.h"
#include "core_domain/services/crash_log_handler.h"
#include "providers/audit_trail.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"

namespace pos {

namespace {

// Ends without a full stop, because the message that joins the parts adds it.
std::string destinationPart(const char* name, const BackupDestinationResult& destination) {
    return std::string(name) + " backup OK and verified with " + std::to_string(destination.productImageCount) +
           " product image(s) and " + std::to_string(destination.receiptFileCount) + " receipt file(s)";
}

// A skipped destination's own sentence stands in for its "failed" part (the parts are joined with full stops).
std::string skippedPart(const BackupDestinationResult& destination, const char* failed) {
    if (!destination.spaceWarning) return failed;
    // Works on a copy and drops one full stop: "Drive is full." becomes "Drive is full", and the
    // joined message closes it again.
    std::string sentence = *destination.spaceWarning;
    if (!sentence.empty() && sentence.back() == '.') sentence.pop_back();
    return sentence;
}

// The warnings go in front of the message; without any it is returned unchanged.
std::string withSpaceWarnings(const OperationalBackupResult& result, const std::string& message) {
    const std::string warnings = result.spaceWarnings();
    return warnings.empty() ? message : warnings + " " + message;
}

// Fractions are kept, so 90 seconds give 1.5. The result is negative when the second time is the
// earlier one.
double minutesBetween(const DateTime& from, const DateTime& to) {
    return static_cast<double>(to.microsecondsSinceEpoch() - from.microsecondsSinceEpoch()) / 60'000'000.0;
}

}  // namespace

// OnlineBackups receives this object while it is still being built, and its constructor only
// stores the reference.
Protection::Protection(ControllerContext& context, CloudBackupPort* cloudBackup)
    : _context(context),
      _access(context),
      _service({}, {}, context.clock),
      _online(context, *this, cloudBackup),
      _restoreOptions(context, *this, cloudBackup),
      _restoreFlow(context, *this) {}

// The flag goes down first, so a coroutine resumed later returns without using members. The join
// is needed because the worker holds references to the configuration and the store.
Protection::~Protection() {
    *_alive = false;
    if (!_worker || !_worker->joinable()) return;
    // Quitting does not wait for a backup of a large shop to finish: the run stops and removes what it wrote.
    _stop.request_stop();
    _worker->join();
    // After the join the outcome can be read without a lock. A run that still got one destination
    // ready before it stopped leaves no entry.
    if (_outcome && !_outcome->documentsReady() && !_outcome->removableReady()) {
        writeSanitizedCrashEntry(_context.config.crashLogPath(), std::string(kStoppedAtExit), std::nullopt);
    }
}

// An empty result means only that the owner is gone, so callers test the alive flag and may then
// dereference the result.
QCoro::Task<std::optional<OperationalBackupResult>> Protection::runOffThread() {
    const std::shared_ptr<bool> alive = _alive;
    // One run at a time, in the order asked: a run started while another copies (the start-up run still going
    // when a command asks for its own backup) waits for it, so two never share a worker or a file name.
    while (_runInFlight) {
        // The timer lives in this suspended frame, and the finishing run takes its pointer off the
        // list before starting it. The loop tests again on waking, because another caller may have
        // taken the free slot first.
        QTimer wake;
        wake.setSingleShot(true);
        _waitingRuns.push_back(&wake);
        co_await qCoro(&wake, &QTimer::timeout);
        if (!*alive) co_return std::nullopt;
    }
    // No await lies between the test above and this line, so two callers on this thread cannot
    // both pass.
    _runInFlight = true;
    // Replacing a std::thread that is still joinable would end the program.
    if (_worker && _worker->joinable()) _worker->join();
    // Shared by the worker, this frame and the member the destructor reads, so it lasts as long as
    // any of them needs it.
    auto outcome = std::make_shared<OperationalBackupResult>();
    _outcome = outcome;
    // Lives on this thread; the worker starts it when done, so the awaiting coroutine resumes here.
    auto done = std::make_unique<QTimer>();
    done->setSingleShot(true);
    QTimer* signal = done.get();
    // The service and the stop token are copied in, while the configuration and the store are
    // references. The object itself is not captured.
    _worker = std::make_unique<std::thread>(
        [outcome, signal, service = _service, &config = _context.config, &store = *_context.store,
         stop = _stop.get_token()] {
            // An exception leaving a thread's function ends the program, so it becomes a result
            // with both destinations failed.
            try {
                *outcome = service.runVerifiedBackups(config, store, stop);
            } catch (...) {
                *outcome = {.documents = BackupDestinationResult::failed(),
                            .removable = BackupDestinationResult::failed()};
            }
            // A timer may only be started on its own thread, so the start is posted to that
            // thread's event loop.
            QMetaObject::invokeMethod(signal, [signal] { signal->start(0); }, Qt::QueuedConnection);
        });
    // The posted start is handled only when the event loop runs, after this await has connected,
    // so even a very short run cannot signal too early.
    co_await qCoro(signal, &QTimer::timeout);
    if (!*alive) co_return std::nullopt;
    // The worker posts its signal as its last step, so this wait is short. It has to come before
    // the reset, which destroys the thread object.
    _worker->join();
    _worker.reset();
    _outcome.reset();
    _runInFlight = false;
    // The slot is already free here. The longest-waiting caller is woken through the event loop,
    // so it does not run inside this coroutine.
    if (!_waitingRuns.empty()) {
        QTimer* next = _waitingRuns.front();
        _waitingRuns.erase(_waitingRuns.begin());
        next->start(0);
    }
    co_return *outcome;
}

// The result is kept even when it failed, but the times are not treated alike. With a failed
// Documents copy and a good removable one, the verified time moves on while the automatic time
// stays, so the periodic run remains due.
void Protection::keep(const OperationalBackupResult& result) {
    const DateTime now = _context.clock.nowUtc();
    _lastOperationalBackup = result;
    _lastBackupPath = result.latestBackupPath();
    _lastProtectionAt = now;
    if (result.documentsReady()) _lastAutoBackupAt = now;
    if (result.documentsReady() || result.removableReady()) _lastVerifiedBackupAt = now;
}

// Checks no permission and leaves the busy flag alone, so the till can be used while it runs.
QCoro::Task<void> Protection::runStartupBackupsNow() {
    const std::shared_ptr<bool> alive = _alive;
    _backupRunning = true;
    // The run ends while the till is already in use: a verified run must not overwrite what a command reported
    // meanwhile (a refused PIN, a sale); a failed one still says so.
    const std::string statusAtStart = _context.statusMessage();
    std::optional<OperationalBackupResult> result;
    try {
        result = co_await runOffThread();
        if (!*alive) co_return;
        keep(*result);
        _context.audit().record({.eventType = "backup.startup.completed",
                                 .entityType = "store",
                                 .entityId = _context.storeProfile.id,
                                 .details = runDetails(result)});
        // A failed Documents copy is reported whatever the status says by now. A good run speaks
        // only if the status is unchanged or there is a space warning to show.
        if (!result->documentsReady()) {
            _context.setStatus(withSpaceWarnings(*result, std::string(kStartupIncomplete)));
        } else if (_context.statusMessage() == statusAtStart || !result->spaceWarnings().empty()) {
            _context.setStatus(_backupProtectionMessage(result));
        }
    } catch (...) {
        if (!*alive) co_return;
        _context.setStatus(std::string(kStartupFailed));
    }
    _backupRunning = false;
    _context.notify();
}

// Returns silently while something is busy or a backup is running. Otherwise the outcome, a
// refused permission included, becomes the status message.
QCoro::Task<void> Protection::runOperationalProtectionBackupNow() {
    if (_context.isBusy() || _backupRunning) co_return;
    const std::shared_ptr<bool> alive = _alive;
    _context.setBusy(true);
    _context.notify();
    try {
        _context.guard().requirePermission(StaffPermission::backup, "Backup protection");
        // Set only after the permission check, so a refused request does not count as a running
        // backup.
        _backupRunning = true;
        const std::optional<OperationalBackupResult> result = co_await runOffThread();
        if (!*alive) co_return;
        _backupRunning = false;
        keep(*result);
        _context.audit().record({.eventType = "backup.operational.completed",
                                 .entityType = "store",
                                 .entityId = _context.storeProfile.id,
                                 .details = runDetails(result)});
        _context.setStatus(_backupProtectionMessage(result));
    } catch (const std::exception& error) {
        if (!*alive) co_return;
        _context.setStatus(BackupAccess::_safeBackupActionFailure(error, std::string(kOnDemandFallback)));
    }
    // Needed for the path through the catch; after a good run the flag is already down.
    _backupRunning = false;
    _context.setBusy(false);
    _context.notify();
}

// Gives the result of a completed run, and nothing when the run was not due, was blocked or threw.
QCoro::Task<std::optional<OperationalBackupResult>> Protection::runPeriodicAutoBackup() {
    // Static, so the reference below stays valid when no settings source is set.
    static const SystemSettings kDefaults{};
    const SystemSettings& settings = _settings ? _settings() : kDefaults;
    if (!settings.autoBackupEnabled || _context.isBusy() || _backupRunning) co_return std::nullopt;
    const DateTime now = _context.clock.nowUtc();
    const std::int64_t interval = settings.autoBackupIntervalMinutes;
    // With an interval of 30, a last run 29.5 minutes ago is too recent and one exactly 30 minutes
    // ago is due.
    if (_lastAutoBackupAt && minutesBetween(*_lastAutoBackupAt, now) < static_cast<double>(interval)) {
        co_return std::nullopt;
    }
    // A failed run does not move the automatic time and so would be due again at once. This second
    // wait spaces out the retries.
    if (_lastFailedPeriodicRunAt && minutesBetween(*_lastFailedPeriodicRunAt, now) < kFailedPeriodicRunWaitMinutes) {
        co_return std::nullopt;
    }
    const std::shared_ptr<bool> alive = _alive;
    _backupRunning = true;
    std::optional<OperationalBackupResult> kept;
    try {
        const std::optional<OperationalBackupResult> result = co_await runOffThread();
        if (!*alive) co_return std::nullopt;
        // Unlike keep(), this uses the time from before the run, so the interval counts from start
        // to start: a 5-minute run begun at 10:00 with an interval of 60 is due again at 11:00.
        _lastOperationalBackup = *result;
        _lastBackupPath = result->latestBackupPath();
        _lastProtectionAt = now;
        if (result->documentsReady() || result->removableReady()) _lastVerifiedBackupAt = now;
        if (!result->spaceWarnings().empty()) _context.setStatus(result->spaceWarnings());
        // Stays like this whenever no upload is tried, also when the reason is a failed Documents
        // copy.
        std::string onlineStatus = "not_configured";
        if (!result->documentsReady()) {
            _lastFailedPeriodicRunAt = now;
        } else {
            _lastFailedPeriodicRunAt.reset();
            _lastAutoBackupAt = now;
            // Only the Documents copy is uploaded; a good removable copy alone does not lead here.
            if (settings.remoteBackupEnabled && _access._hasCloudBackupDeviceAccess() && result->documents.backupPath) {
                // Has its own try so that a failed upload leaves the local run a success and its
                // audit entry is still written.
                try {
                    const CloudBackupSnapshotUploadResult uploaded = co_await _online._uploadBackupPathToCloud(
                        *result->documents.backupPath, "automatic", std::string(OnlineBackups::kAutomaticNote));
                    (void)uploaded;
                    onlineStatus = "uploaded";
                } catch (const std::exception&) {
                    onlineStatus = "failed";
                }
                if (!*alive) co_return std::nullopt;
                if (onlineStatus == "failed") {
                    // The automatic time is already set, so the next attempt comes with the next
                    // due run; hence the interval as the retry time.
                    _context.audit().recordBestEffort({.eventType = "backup.online.auto_failed",
                                                       .entityType = "store",
                                                       .entityId = _context.storeProfile.id,
                                                       .details = JsonMap{{"retryAfterMinutes", interval}}});
                    _context.setStatus(std::string(kOnlineRetryMessage));
                }
            }
        }
        JsonMap details = runDetails(result);
        // True for a failed copy as well: only the status for no drive counts as not detected.
        details["pendriveDetected"] = result->removable.status != BackupDestinationResult::kNotAvailable;
        details["onlineDatabaseBackupStatus"] = onlineStatus;
        details["configuredIntervalMinutes"] = interval;
        _context.audit().record({.eventType = "backup.auto.completed",
                                 .entityType = "store",
                                 .entityId = _context.storeProfile.id,
                                 .details = details});
        // Assigned last, so an exception up to here, even from the audit entry, returns nothing
        // although the run's state is kept.
        kept = _lastOperationalBackup;
    } catch (...) {
        if (!*alive) co_return std::nullopt;
        kept.reset();
    }
    _backupRunning = false;
    _context.notify();
    co_return kept;
}

// Empty until a run has been kept.
std::optional<std::string> Protection::lastRecoveryAssetsPath() const {
    return _lastOperationalBackup ? _lastOperationalBackup->latestRecoveryAssetsPath() : std::nullopt;
}

std::string Protection::documentsBackupDirectory() const { return _context.config.documentsBackupDirectory(); }

std::string Protection::pendriveProtectionStatusLabel() const {
    if (!_lastOperationalBackup) return "Not checked";
    const std::string& status = _lastOperationalBackup->removable.status;
    if (status == BackupDestinationResult::kCreated) return "OK";
    if (status == BackupDestinationResult::kFailed) return "Failed";
    if (status == BackupDestinationResult::kNotAvailable) return "No drive";
    // Any status other than the three above reads the same as no run at all.
    return "Not checked";
}

// Joins one part for each destination, for instance "Documents backup failed. Pendrive backup not
// available."
std::string Protection::_backupProtectionMessage(const std::optional<OperationalBackupResult>& result) {
    if (!result) return "Backup protection did not complete.";
    const std::string documents = result->documentsReady() ? destinationPart("Documents", result->documents)
                                                           : skippedPart(result->documents, "Documents backup failed");
    // Stands when the removable status is none of those tested below.
    std::string removable = "Pendrive backup not checked";
    if (result->removableReady()) {
        removable = destinationPart("Pendrive", result->removable);
    } else if (result->removable.status == BackupDestinationResult::kFailed) {
        removable = skippedPart(result->removable, "Pendrive backup failed");
    } else if (result->removable.status == BackupDestinationResult::kNotAvailable) {
        removable = "Pendrive backup not available";
    }
    return documents + ". " + removable + ".";
}

// Without a result the same keys are written with null statuses and zero counts, so the entries
// keep one shape. The periodic run adds its own keys afterwards.
JsonMap Protection::runDetails(const std::optional<OperationalBackupResult>& result) {
    const auto status = [](const BackupDestinationResult* destination) {
        return destination ? JsonMap(destination->status) : JsonMap(nullptr);
    };
    const BackupDestinationResult* documents = result ? &result->documents : nullptr;
    const BackupDestinationResult* removable = result ? &result->removable : nullptr;
    JsonMap details = JsonMap::object();
    details["documentsBackupStatus"] = status(documents);
    details["documentsProductImageCount"] = documents ? documents->productImageCount : 0;
    details["documentsReceiptFileCount"] = documents ? documents->receiptFileCount : 0;
    details["pendriveBackupStatus"] = status(removable);
    details["pendriveProductImageCount"] = removable ? removable->productImageCount : 0;
    details["pendriveReceiptFileCount"] = removable ? removable->receiptFileCount : 0;
    return details;
}

}  // namespace pos
