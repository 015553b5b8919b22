#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core_domain/json.h"
#include "self_update/running_process.h"
#include "update_handoff/handoff_parameters.h"

namespace pos {

// Replaces the release the program runs from, alone, after the program has ended: checks the staged bundle, the
// database backup, the free space and the running release; records the data folder; extracts the bundle into a
// release folder of its own and verifies it; switches <root>/current to it in one rename; starts it and waits for
// its healthy start-up acknowledgement. Any failure before the switch leaves everything as it was ("failed_safe");
// after it, current goes back to the previous release ("rolled_back"). Each step is written to the update status
// file and the log.
class UpdateHandoff {
public:
    static constexpr std::string_view kExecutableName = "pos";
    // Called after the named step ("switch": current names the new release); tests stop the process there.
    using StepHook = std::function<void(std::string_view step)>;

    explicit UpdateHandoff(HandoffParameters parameters, StepHook afterStep = {});
    // The process's exit code: 0 after a verified install, 1 after any failure.
    int run();
    // For a hand-off that ended after the switch (a power loss): the new release started again as this process
    // and found no hand-off running. Waits for its healthy start and checks it as run() would have, rolling back
    // on failure; the same exit codes.
    int resumeAfterSwitch(std::int64_t startedProcess);

private:
    void _install();
    void _finishStartedRelease();
    void _fail(const std::string& error);
    void _rollBack();
    void _log(const std::string& message) const;
    void _writeStatus(const std::string& status, const std::string& message) const;
    void _waitForProgramToEnd() const;
    void _checkInstaller() const;
    void _checkBackup() const;
    void _checkFreeSpace() const;
    void _extractBundle(const std::filesystem::path& target) const;
    void _pointCurrentAt(const std::string& version) const;
    std::optional<std::int64_t> _start(const std::filesystem::path& executable) const;
    bool _waitForHealthyStart() const;
    JsonMap _baseline() const;

    HandoffParameters _p;
    StepHook _afterStep;
    std::filesystem::path _root;
    std::filesystem::path _newRelease;
    std::filesystem::path _partial;
    bool _switched = false;
    bool _newVersionStarted = false;
    std::optional<std::int64_t> _newProcess;
};

}  // namespace pos
