#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <qcoro/qcorotask.h>

#include "core_domain/value_objects/date_time.h"
#include "providers/protection/backup_access.h"
#include "providers/protection/startup_backup_service.h"

namespace pos {

class ControllerContext;

// The controller's verified backups: the start-up run, the on-demand run, the last result and times, and the
// access and failure-text rules every protection command shares. The copying, hashing and checking of a run go to
// a worker thread of their own, so the till keeps drawing and selling meanwhile; the run's outcome is taken back
// on the UI thread. Commands never throw: they end in the status message.
class Protection {
public:
    static constexpr std::string_view kStartupIncomplete =
        "Startup backup did not complete. Create a verified manual backup before trading.";
    static constexpr std::string_view kStartupFailed = "Startup backup failed. Export a manual backup before trading.";
    static constexpr std::string_view kOnDemandFallback =
        "Backup protection did not complete. Check the Documents backup destination and retry before shop handoff.";

    explicit Protection(ControllerContext& context);
    // Waits for a run still copying on its worker thread (it reads the store's file and the configuration).
    ~Protection();
    Protection(const Protection&) = delete;
    Protection& operator=(const Protection&) = delete;

    // Tests give their own volume list and variables.
    void setBackupService(StartupBackupService service) { _service = std::move(service); }
    BackupAccess& access() { return _access; }

    // Starts the start-up run and returns at once; the outcome lands in the status message and the last result.
    void runStartupBackups() { (void)runStartupBackupsNow(); }
    // The start-up run, to be awaited: no permission needed (it runs before anyone signs in).
    QCoro::Task<void> runStartupBackupsNow();
    // "Back up now": returns at once while another command or backup runs; needs the Backup permission.
    QCoro::Task<void> runOperationalProtectionBackupNow();
    // The periodic automatic backup; its schedule is not part of this build, so it runs none.
    QCoro::Task<std::optional<OperationalBackupResult>> runPeriodicAutoBackup() { co_return std::nullopt; }
    // Start-up step; no intake records exist before support bundles do.
    void restoreLastSupportBundleIntake() {}

    const std::optional<OperationalBackupResult>& lastOperationalBackup() const { return _lastOperationalBackup; }
    const std::optional<std::string>& lastBackupPath() const { return _lastBackupPath; }
    const std::optional<DateTime>& lastProtectionAt() const { return _lastProtectionAt; }
    const std::optional<DateTime>& lastAutoBackupAt() const { return _lastAutoBackupAt; }
    bool isBackupRunning() const { return _backupRunning; }

    static std::string _backupProtectionMessage(const std::optional<OperationalBackupResult>& result);
    // The six run details of the backup audit events, in their order.
    static JsonMap runDetails(const std::optional<OperationalBackupResult>& result);

private:
    // One run of the service on the worker thread, resumed on this thread; nullopt when the controller went away
    // meanwhile (nothing of it may be touched then).
    QCoro::Task<std::optional<OperationalBackupResult>> runOffThread();
    void keep(const OperationalBackupResult& result);

    ControllerContext& _context;
    BackupAccess _access;
    StartupBackupService _service;
    std::unique_ptr<std::thread> _worker;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    bool _backupRunning = false;
    std::optional<OperationalBackupResult> _lastOperationalBackup{};
    std::optional<std::string> _lastBackupPath{};
    std::optional<DateTime> _lastProtectionAt{};
    std::optional<DateTime> _lastAutoBackupAt{};
};

}  // namespace pos
