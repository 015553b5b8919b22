#pragma once

#include <optional>
#include <string>

namespace pos {

class ControllerContext;

// The controller's backups and support-bundle intake. The verified backup copies arrive with the protection
// subsystem; until then nothing is copied and nothing claims it was.
class Protection {
public:
    static constexpr std::string_view kNotAvailable = "Start-up backups are not available in this build.";

    explicit Protection(ControllerContext& context) : _context(context) {}

    // Runs no copy yet; records that none was made.
    void runStartupBackups() { _lastBackupNote = std::string(kNotAvailable); }
    const std::optional<std::string>& lastBackupNote() const { return _lastBackupNote; }
    // Start-up step; no intake records exist before support bundles do.
    void restoreLastSupportBundleIntake() {}

private:
    [[maybe_unused]] ControllerContext& _context;
    std::optional<std::string> _lastBackupNote{};
};

}  // namespace pos
