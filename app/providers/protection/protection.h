#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core_domain/entities/system_settings.h"
#include "core_domain/value_objects/date_time.h"
#include "providers/protection/backup_access.h"
#include "providers/protection/backup_restore_flow.h"
#include "providers/protection/online_backups.h"
#include "providers/protection/restore_options.h"
#include "providers/protection/startup_backup_service.h"

class QTimer;

namespace pos {

class CloudBackupPort;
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

    // After a periodic run whose Documents copy failed, the next one waits this long (not every tick).
    static constexpr std::int64_t kFailedPeriodicRunWaitMinutes = 5;
    static constexpr std::string_view kOnlineRetryMessage =
        "Local automatic backup completed. Online backup will retry automatically after the connection or setup is "
        "available.";

    // The port is the controller's online backup client (none: online backups are not configured).
    explicit Protection(ControllerContext& context, CloudBackupPort* cloudBackup = nullptr);
    // Stops a run still copying on its worker thread and waits for it (it reads the store's file and the
    // configuration); a run cut short leaves no staging file and "Backup stopped at exit" in the crash log.
    ~Protection();
    static constexpr std::string_view kStoppedAtExit = "Backup stopped at exit";
    Protection(const Protection&) = delete;
    Protection& operator=(const Protection&) = delete;

    // Tests give their own volume list and variables.
    void setBackupService(StartupBackupService service) { _service = std::move(service); }
    const StartupBackupService& backupService() const { return _service; }
    // The scope's system settings as the back office holds them (automatic backup switches and interval).
    void setSettingsSource(std::function<const SystemSettings&()> source) { _settings = std::move(source); }
    BackupAccess& access() { return _access; }
    RestoreOptions& restoreOptions() { return _restoreOptions; }
    OnlineBackups& online() { return _online; }
    BackupRestoreFlow& restoreFlow() { return _restoreFlow; }

    // Starts the start-up run and returns at once; the outcome lands in the status message and the last result.
    void runStartupBackups() { (void)runStartupBackupsNow(); }
    // The start-up run, to be awaited: no permission needed (it runs before anyone signs in).
    QCoro::Task<void> runStartupBackupsNow();
    // "Back up now": returns at once while another command or backup runs; needs the Backup permission.
    QCoro::Task<void> runOperationalProtectionBackupNow();
    // The backup tick's run: when automatic backups are on and their interval has passed since the last verified
    // Documents set, one verified run and, for a linked register with online backup on, the upload of its
    // Documents copy. The result, or nullopt when nothing ran or the run failed.
    QCoro::Task<std::optional<OperationalBackupResult>> runPeriodicAutoBackup();

    const std::optional<OperationalBackupResult>& lastOperationalBackup() const { return _lastOperationalBackup; }
    const std::optional<std::string>& lastBackupPath() const { return _lastBackupPath; }
    const std::optional<DateTime>& lastProtectionAt() const { return _lastProtectionAt; }
    const std::optional<DateTime>& lastAutoBackupAt() const { return _lastAutoBackupAt; }
    // The last run that created a verified set on any destination.
    const std::optional<DateTime>& lastVerifiedBackupAt() const { return _lastVerifiedBackupAt; }
    // Asks a run in progress to stop (the destructor does); the run ends as failed.
    void stopRunningBackup() { _stop.request_stop(); }
    bool isBackupRunning() const { return _backupRunning; }
    // The recovery folder of the last run, none before a run.
    std::optional<std::string> lastRecoveryAssetsPath() const;
    std::string documentsBackupDirectory() const;
    // The USB copy of the last run: "OK", "Failed", "No drive", or "Not checked" before a run.
    std::string pendriveProtectionStatusLabel() const;

    // One verified run on the worker thread, taken back on this thread; nullopt when the controller went away.
    QCoro::Task<std::optional<OperationalBackupResult>> runVerifiedBackupsOffThread() { return runOffThread(); }
    // Keeps a run's result, latest path and times.
    void keepRun(const OperationalBackupResult& result) { keep(result); }
    // False once the controller is gone: a command resumed after an await touches nothing then.
    std::shared_ptr<bool> aliveFlag() const { return _alive; }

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
    std::function<const SystemSettings&()> _settings;
    OnlineBackups _online;
    RestoreOptions _restoreOptions;
    BackupRestoreFlow _restoreFlow;
    std::optional<DateTime> _lastFailedPeriodicRunAt{};
    std::unique_ptr<std::thread> _worker;
    std::stop_source _stop;
    // What the worker in flight reports; read after it is joined.
    std::shared_ptr<OperationalBackupResult> _outcome;
    bool _runInFlight = false;
    // Runs waiting for the one in flight, first asked first; each is woken by its own timer.
    std::vector<QTimer*> _waitingRuns{};
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    bool _backupRunning = false;
    std::optional<OperationalBackupResult> _lastOperationalBackup{};
    std::optional<std::string> _lastBackupPath{};
    std::optional<DateTime> _lastProtectionAt{};
    std::optional<DateTime> _lastAutoBackupAt{};
    std::optional<DateTime> _lastVerifiedBackupAt{};
};

}  // namespace pos
