/*
 * Brings the updater's state in line with what an earlier run left on disk.
 * _reconcileUpdateStatusOnStartup compares the recorded update status with the running version and
 * either publishes a failure, settles an unfinished update, or schedules the health
 * acknowledgement and restarts an ended hand-off. acknowledgeHealthyStart later closes an applied
 * update as installed or failed. Separately, _restoreStagedUpdateOnStartup offers a package that
 * was already downloaded, unless the status file records a terminal failure for that release.
 * Errors while reading or writing these files are swallowed, so they do not stop the program from
 * starting.
 */
#include <unistd.h>

#include <QProcess>

#include "core_domain/errors.h"
#include "platform/file_digest.h"
#include "providers/updater/app_updater_service.h"
#include "self_update/release_bundle.h"
#include "self_update/running_process.h"
#include "self_update/update_state.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

// "toVersion" wins when both members are present; "version" is the fallback.
std::optional<std::string> targetVersionOf(const JsonMap& status) {
    if (auto version = update_state::textMember(status, "toVersion")) return version;
    return update_state::textMember(status, "version");
}

}  // namespace

void AppUpdaterService::_writeStatusEverywhere(const JsonMap& status) const {
    update_state::writeJsonAtomic(statusPath(), status);
    const auto transactionId = update_state::textMember(status, "transactionId");
    // The id becomes a folder name, so it is checked before it is joined to the path. Without a
    // usable id only the main status file is written.
    if (transactionId && update_state::isSafeTransactionId(*transactionId)) {
        update_state::writeJsonAtomic(transactionsDirectory() / *transactionId / update_state::kTransactionStatusFileName,
                                      status);
    }
}

void AppUpdaterService::_reconcileUpdateStatusOnStartup() {
    try {
        if (!update_state::existsOrBackup(statusPath())) return;
        const auto status = update_state::readJsonObjectWithRecovery(statusPath());
        if (!status) return;
        const std::string state = status->at("status").get<std::string>();
        if (update_state::isOneOf(update_state::kTerminalFailures, state)) {
            _publishUpdateFailed();
            return;
        }
        const auto fromVersion = update_state::textMember(*status, "fromVersion");
        const auto toVersion = targetVersionOf(*status);
        const bool startedOrAcknowledged = state == "applied" || state == "applied_recovered" || state == "installed";
        // An absent toVersion never equals the running version, so a status without a target falls
        // through to the checks below.
        if (startedOrAcknowledged && toVersion == _runningVersion) {
            // "installed" has already been acknowledged, so only the two applied states start the
            // timer. The hand-off may still need finishing in all three.
            if (state != "installed") _healthAcknowledgement.start(_options.healthAcknowledgementDelay);
            _resumeEndedHandoff(*status);
            return;
        }
        if (!update_state::isOneOf(update_state::kInFlight, state)) return;
        std::optional<std::pair<const char*, const char*>> outcome;
        // Take an in-flight update from 1.4.0 to 1.5.0. Running 1.4.0 means it did not stay
        // installed, and running 1.3.0 matches neither end. Running 1.5.0 sets no outcome, and the
        // status file is left as it is.
        if (fromVersion == _runningVersion) {
            outcome = {"not_applied_or_rolled_back",
                       "The previous version started; the requested update did not remain installed."};
        } else if (toVersion != _runningVersion) {
            outcome = {"partial_version_detected", "Installed version does not match the signed source or target version."};
        }
        if (!outcome) return;
        // Starting from a copy keeps the other members, such as the transaction id that
        // _writeStatusEverywhere needs.
        JsonMap settled = *status;
        settled["status"] = outcome->first;
        settled["message"] = outcome->second;
        settled["updatedAt"] = _nowUtc().toIso8601();
        _writeStatusEverywhere(settled);
        _publishUpdateFailed();
    } catch (const std::exception&) {
    }
}

// Starts the hand-off program again for a transaction whose earlier process is no longer running.
// A precondition that does not hold ends it quietly, since the update itself is already in place.
void AppUpdaterService::_resumeEndedHandoff(const JsonMap& status) const {
    const auto transactionId = update_state::textMember(status, "transactionId");
    const auto fromVersion = update_state::textMember(status, "fromVersion");
    if (!transactionId || !update_state::isSafeTransactionId(*transactionId) || !fromVersion) return;
    const fs::path executable = _executablePath();
    std::error_code error;
    // Only the installed program itself: a process that merely names the executable has no release to check.
    if (!processRunsExecutable(::getpid(), fs::canonical(executable, error)) || error) return;
    fs::path release;
    try {
        release = _updatableReleaseFolder(executable, _runningVersion);
    } catch (const StateError&) {
        return;
    }
    // The hand-off runs from the previous release (or, resumed before, from this one) until it has settled.
    for (const fs::path& handoff :
         {release.parent_path() / *fromVersion / kHandoffProgramName, release / kHandoffProgramName}) {
        // weakly_canonical accepts a path that does not exist, so a previous release folder that
        // has been removed does not count as an error. If either copy is running, a second one
        // must not start beside it.
        const fs::path resolved = fs::weakly_canonical(handoff, error);
        if (error || anyProcessRunsExecutable(resolved)) return;
    }
    const fs::path parameters = transactionsDirectory() / *transactionId / kHandoffParametersFileName;
    // symlink_status does not follow links, so a symbolic link in place of the parameters file is
    // turned down.
    if (!fs::is_regular_file(fs::symlink_status(parameters, error))) return;
    QProcess handoff;
    handoff.setProgram(QString::fromStdString((release / kHandoffProgramName).string()));
    // The arguments are positional: the parameters file, the SHA-256 of its present content, and
    // the id of this process.
    handoff.setArguments({QString::fromStdString(parameters.string()),
                          QString::fromStdString(platform::sha256FileHex(parameters)),
                          QString::number(static_cast<qint64>(::getpid()))});
    if (_options.handoffEnvironment) handoff.setProcessEnvironment(*_options.handoffEnvironment);
    // Detached, so the hand-off keeps running after this function returns and after the
    // application exits.
    handoff.startDetached();
}

void AppUpdaterService::acknowledgeHealthyStart() {
    try {
        if (!update_state::existsOrBackup(statusPath())) return;
        // The status is read afresh, because it may have changed between startup and this call.
        // Anything but an applied state for the running version is left alone, which also makes a
        // repeated call harmless once "installed" is recorded.
        const auto status = update_state::readJsonObjectWithRecovery(statusPath());
        if (!status) return;
        const auto state = update_state::textMember(*status, "status");
        if ((state != "applied" && state != "applied_recovered") || targetVersionOf(*status) != _runningVersion) return;
        JsonMap acknowledged = *status;
        const std::string now = _nowUtc().toIso8601();
        // Having started is not enough: the release bundle on disk must also verify before the
        // update counts as installed.
        if (_isInstalledReleaseBundleVerified()) {
            acknowledged["status"] = "installed";
            acknowledged["installedAt"] = now;
        } else {
            acknowledged["status"] = "health_verification_failed";
            acknowledged["message"] = "The target version started but its exact installed release bundle did not verify.";
        }
        acknowledged["updatedAt"] = now;
        _writeStatusEverywhere(acknowledged);
    } catch (const std::exception&) {
    }
}

bool AppUpdaterService::_isInstalledReleaseBundleVerified() const {
    const fs::path executable = _executablePath();
    // releaseBundleProblem yields a value when something is wrong, so an empty result means the
    // bundle verified.
    return !releaseBundleProblem(executable.parent_path(), _runningVersion, executable.filename().string());
}

QCoro::Task<void> AppUpdaterService::_restoreStagedUpdateOnStartup() {
    try {
        if (!update_state::existsOrBackup(downloadStatePath())) co_return;
        const auto state = update_state::readJsonObjectWithRecovery(downloadStatePath());
        // A "downloading" record stops here; its partial file is picked up by the next download
        // instead.
        if (!state || update_state::textMember(*state, "status") != "verified" || !state->contains("manifest") ||
            !(*state)["manifest"].is_object()) {
            co_return;
        }
        const auto packagePath = update_state::textMember(*state, "packagePath");
        if (!packagePath) co_return;
        const DesktopReleaseManifest manifest = DesktopReleaseManifest::fromJson((*state)["manifest"], _releaseHost);
        // The manifest comes back from a file on disk, so it goes through the verifier again like
        // a fetched one.
        _verifier.verify(manifest);
        // Must be strictly newer: after 2.1.0 has been installed, the leftover record for 2.1.0
        // compares as 0 and is ignored.
        if (!_expectedChannel || manifest.channel != *_expectedChannel ||
            compareSemanticVersions(manifest.version, _runningVersion) <= 0) {
            co_return;
        }
        // The manifest is kept for display of the failure, but the staged path is dropped so that
        // the failed package is not offered again.
        if (_terminalFailureBlocksStagedRestore(manifest)) {
            _manifest = manifest;
            _stagedPackagePath.reset();
            _progress = 0;
            _publishUpdateFailed();
            co_return;
        }
        // The path is also read from the state file, so it must be approved before the file is
        // opened.
        if (!isApprovedStagedPackagePath(*packagePath)) co_return;
        const std::shared_ptr<bool> alive = _alive;
        // Remembered to detect, after the wait, whether something else moved the updater on.
        const UpdaterPhase phaseBefore = _phase;
        _checkingStagedUpdate = true;
        const bool verified = co_await isVerifiedArtifactAside(fs::path(*packagePath), manifest);
        if (!*alive) co_return;
        _checkingStagedUpdate = false;
        // A check or a download that began meanwhile decides instead; it finds the staged file itself.
        if (!verified || _phase != phaseBefore || _checkInFlight) {
            // The phase stays the same on this path, so the cleared checking flag has to be
            // announced separately.
            emit changed();
            co_return;
        }
        _manifest = manifest;
        _stagedPackagePath = fs::path(*packagePath);
        _progress = 1;
        _errorMessage.clear();
        _setPhase(UpdaterPhase::readyToInstall);
    } catch (const std::exception&) {
        // An exception during the file check would otherwise leave the flag set.
        _checkingStagedUpdate = false;
    }
}

bool AppUpdaterService::_terminalFailureBlocksStagedRestore(const DesktopReleaseManifest& manifest) const {
    const auto status = update_state::readJsonObjectWithRecovery(statusPath());
    if (!status) return false;
    const auto state = update_state::textMember(*status, "status");
    if (!state || !update_state::isOneOf(update_state::kTerminalFailures, *state)) return false;
    // A recorded release id decides alone, even if the versions agree. The version is compared
    // only when there is no id, and with neither the restore is not blocked.
    if (const auto releaseId = update_state::textMember(*status, "releaseId")) return *releaseId == manifest.releaseId();
    if (const auto version = targetVersionOf(*status)) return *version == manifest.version;
    return false;
}

}  // namespace pos
