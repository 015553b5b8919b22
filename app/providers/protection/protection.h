#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

namespace pos {

class ControllerContext;

// What one automatic backup run achieved.
struct OperationalBackupResult {
    bool removableCopyCreated = false;
    bool removableReady() const { return removableCopyCreated; }
};

// The controller's backups and support-bundle intake. The verified backup copies arrive with the protection
// subsystem; until then nothing is copied and nothing claims it was.
class Protection {
public:
    static constexpr std::string_view kNotAvailable = "Start-up backups are not available in this build.";

    explicit Protection(ControllerContext& context) : _context(context) {}

    // Runs no copy yet; records that none was made.
    void runStartupBackups() { _lastBackupNote = std::string(kNotAvailable); }
    const std::optional<std::string>& lastBackupNote() const { return _lastBackupNote; }
    // The periodic automatic backup; nothing is due before backups exist, so it runs none.
    QCoro::Task<std::optional<OperationalBackupResult>> runPeriodicAutoBackup() { co_return std::nullopt; }
    // Start-up step; no intake records exist before support bundles do.
    void restoreLastSupportBundleIntake() {}

private:
    [[maybe_unused]] ControllerContext& _context;
    std::optional<std::string> _lastBackupNote{};
};

}  // namespace pos
