/*
 * Takes a staged release from ready to install to a separate hand-off program, then asks this
 * process to quit. applyUpdate leads: it checks the staged file again, lets _prepareHandoff
 * collect the paths and create the transaction folder, awaits a database backup made on a pool
 * thread, and passes everything to _startHandoff. That writes the status and the parameters before
 * it starts the program, since the program is given only the parameter file and its hash.
 * Exceptions from these steps end in applyUpdate, which turns them into the error phase.
 */
#include <qcoro/qcorofuture.h>

#include <QCoreApplication>
#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <unistd.h>

#include "config/app_config.h"
#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "data_local/store/sqlite_local_store.h"
#include "platform/atomic_file.h"
#include "platform/file_digest.h"
#include "providers/updater/app_updater_service.h"
#include "self_update/update_state.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

// A verified copy of the database and its SHA-256, or why there is none.
struct MadeBackup {
    fs::path path;
    std::string sha256;
    // When this is set the path may be filled in as well, since the copy can succeed and its check
    // fail; look here first.
    std::optional<std::string> failure;
};

// Not a coroutine: the pool's call gets its own copies of the paths, never a lambda copied out of a coroutine
// frame. The copy reads the database through a connection of its own; a failure comes back as its message.
QFuture<MadeBackup> startPreUpdateBackup(const fs::path& database, const fs::path& folder, const std::string& channel,
                                         const DateTime& now) {
    return QtConcurrent::run([database, folder, channel, now] {
        MadeBackup made;
        try {
            made.path = SqliteLocalStore::createPreUpdateBackup(database, folder, channel, now);
            // The integrity check precedes the hash, so a hash is recorded only for a copy that
            // passed.
            SqliteLocalStore::verifyBackupIntegrity(made.path);
            made.sha256 = platform::sha256FileHex(made.path);
        } catch (const std::exception& error) {
            made.failure = plainErrorMessage(error);
        }
        return made;
    });
}

}  // namespace

// What one apply needs, gathered before the backup is awaited and unchanged afterwards, so the
// steps after the wait use the same paths and id as those before it.
struct AppUpdaterService::Handoff {
    fs::path staged;
    fs::path executable;
    fs::path installDir;
    fs::path handoffProgram;
    std::string transactionId;
    fs::path transaction;
    fs::path dataDir;
    fs::path database;
};

// Accepts only the layout <root>/releases/<version>/<program> with <root>/current linking to that
// same version. For /opt/pos/releases/0.0.23/pos the link must be /opt/pos/current and lead to
// /opt/pos/releases/0.0.23. The executable path must already be resolved: taken through the link,
// its folder would be called current and be refused.
fs::path AppUpdaterService::_updatableReleaseFolder(const fs::path& executable, const std::string& runningVersion) {
    const fs::path release = executable.parent_path();
    const fs::path releases = release.parent_path();
    const fs::path current = releases.parent_path() / "current";
    std::error_code error;
    // symlink_status looks at the link itself; following it would report the folder behind it.
    const bool linked = fs::is_symlink(fs::symlink_status(current, error));
    const fs::path resolved = linked ? fs::canonical(current, error) : fs::path();
    // The last comparison refuses a link that already names another version, such as 0.0.24 while
    // 0.0.23 is running.
    if (release.filename() != runningVersion || releases.filename() != "releases" || !linked || error ||
        resolved.generic_string() != release.generic_string()) {
        throw StateError("Nelbar POS is not running from an updatable installation.");
    }
    return release;
}

std::string AppUpdaterService::_newTransactionId(const DesktopReleaseManifest& manifest) const {
    // The time tells attempts apart, while the 12 digits depend only on device and release and
    // repeat when the same release is tried again. The result looks like
    // 1700000000000000_abcdef012345.
    return std::to_string(_nowUtc().microsecondsSinceEpoch()) + "_" +
           crypto::sha256Hex(_config.deviceId + ":" + manifest.releaseId()).substr(0, 12);
}

QCoro::Task<void> AppUpdaterService::applyUpdate() {
    // A call out of turn, or a second one while the first still waits, returns without an error or
    // a change of phase.
    if (!_stagedPackagePath || !_manifest || _phase != UpdaterPhase::readyToInstall || _applyInFlight) co_return;
    // The updater can be destroyed while this coroutine is suspended. The flag is shared and held
    // by the frame, so it can still be read when the members are gone.
    const std::shared_ptr<bool> alive = _alive;
    // Set before the first suspension, which is where a second call could get in.
    _applyInFlight = true;
    try {
        const fs::path staged = *_stagedPackagePath;
        if (!isApprovedStagedPackagePath(staged)) {
            throw FormatException("The staged installer is outside the application-owned update cache.");
        }
        const bool unchanged = co_await isVerifiedArtifactAside(staged, *_manifest);
        // Comes before the result is judged: a throw would lead to the handler below, which writes
        // to members.
        if (!*alive) co_return;
        if (!unchanged) throw FormatException("The staged installer changed after verification.");
        // A copy of its own, so the manifest used after the backup is the one the transaction was
        // prepared for.
        const DesktopReleaseManifest manifest = *_manifest;
        const Handoff handoff = _prepareHandoff(manifest);
        // A large shop's copy takes seconds: made beside the UI thread, and the install starts only once it is
        // verified.
        const fs::path folder = fs::path(_config.resolvedBackupDirectory()) / "pre_update_app_updates";
        QFuture<MadeBackup> making =
            startPreUpdateBackup(handoff.database, folder, std::string(name(manifest.channel)), _nowUtc());
        const MadeBackup backup = co_await making;
        if (!*alive) co_return;
        // The pool task reports failure as a value; throwing it here sends it down the same path
        // as the other errors.
        if (backup.failure) throw StateError(*backup.failure);
        _preUpdateBackupPath = backup.path.string();
        _startHandoff(manifest, handoff, backup.path, backup.sha256);
        // Needed on success too, because asking the application to exit returns to this point.
        _applyInFlight = false;
        co_return;
    } catch (const std::exception& error) {
        _lastFailureDetail = plainErrorMessage(error);
    }
    // Only failures get here. The exception's text is kept as the detail, while the message shown
    // is the fixed kApplyFailed.
    _applyInFlight = false;
    _errorMessage = std::string(kApplyFailed);
    _setPhase(UpdaterPhase::error);
}

AppUpdaterService::Handoff AppUpdaterService::_prepareHandoff(const DesktopReleaseManifest& manifest) {
    Handoff handoff;
    handoff.staged = *_stagedPackagePath;
    handoff.executable = _executablePath();
    // The layout and the hand-off program are checked before any folder is created or pruned.
    handoff.installDir = _updatableReleaseFolder(handoff.executable, _runningVersion);
    handoff.handoffProgram = handoff.installDir / kHandoffProgramName;
    // The status is that of the path itself, so a symbolic link does not pass as a regular file.
    if (!fs::is_regular_file(fs::symlink_status(handoff.handoffProgram))) {
        throw StateError("The update hand-off program is missing.");
    }

    handoff.transactionId = _newTransactionId(manifest);
    handoff.transaction = transactionsDirectory() / handoff.transactionId;
    // Runs before the new folder is created, so that folder cannot be among those considered for
    // removal.
    _pruneUpdateTransactions();
    fs::create_directories(handoff.transaction);

    handoff.dataDir = _config.resolvedDataDirectory();
    handoff.database = handoff.dataDir / "nelbar_pos.db";
    if (!fs::exists(handoff.database)) {
        throw StateError("Cannot apply update before creating a verified local database backup.");
    }
    return handoff;
}

void AppUpdaterService::_startHandoff(const DesktopReleaseManifest& manifest, const Handoff& plan,
                                      const fs::path& backup, const std::string& backupSha256) {
    const fs::path& staged = plan.staged;
    const fs::path& executable = plan.executable;
    const fs::path& installDir = plan.installDir;
    const fs::path& handoffProgram = plan.handoffProgram;
    const std::string& transactionId = plan.transactionId;
    const fs::path& transaction = plan.transaction;
    const fs::path& dataDir = plan.dataDir;

    const std::string now = _nowUtc().toIso8601();
    JsonMap status = JsonMap::object();
    status["schemaVersion"] = 2;
    status["status"] = "pending_apply";
    status["transactionId"] = transactionId;
    status["releaseId"] = manifest.releaseId();
    status["fromVersion"] = _runningVersion;
    status["toVersion"] = manifest.version;
    status["channel"] = std::string(name(manifest.channel));
    status["backupPath"] = backup.string();
    status["backupSha256"] = backupSha256;
    status["packagePath"] = staged.string();
    status["packageSha256"] = manifest.sha256;
    status["packageSize"] = manifest.artifactSize;
    status["signerThumbprint"] = manifest.signerThumbprint;
    status["timestampSignerThumbprint"] = manifest.timestampSignerThumbprint;
    status["startedAt"] = now;
    status["updatedAt"] = now;
    // Written twice: the shared file tells the next start what was under way, and the copy in the
    // transaction folder lets pruning match the folder to its id and state.
    update_state::writeJsonAtomic(statusPath(), status);
    update_state::writeJsonAtomic(transaction / update_state::kTransactionStatusFileName, status);

    JsonMap parameters = JsonMap::object();
    parameters["installerPath"] = staged.string();
    parameters["installerSha256"] = manifest.sha256;
    parameters["installerSize"] = manifest.artifactSize;
    parameters["signerThumbprint"] = manifest.signerThumbprint;
    parameters["timestampSignerThumbprint"] = manifest.timestampSignerThumbprint;
    parameters["exePath"] = executable.string();
    parameters["installDir"] = installDir.string();
    parameters["dataDir"] = dataDir.string();
    parameters["fromVersion"] = _runningVersion;
    parameters["toVersion"] = manifest.version;
    parameters["releaseId"] = manifest.releaseId();
    parameters["transactionId"] = transactionId;
    parameters["backupPath"] = backup.string();
    parameters["backupSha256"] = backupSha256;
    parameters["statusPath"] = statusPath().string();
    // The folder to roll back to is that of the running release, so it equals installDir.
    parameters["rollbackDir"] = installDir.string();
    parameters["rollbackManifest"] = (installDir / update_state::kReleaseBundleFileName).string();
    parameters["userDataManifest"] = (transaction / "user_data_before.json").string();
    parameters["handoffLog"] = (transaction / "self_update_handoff.log").string();
    // Takes the hexadecimal tail of the id, giving for example
    // NelbarPOS-SelfUpdate-0.0.24-abcdef012345. The id always ends in 12 such digits, so the
    // subtraction cannot wrap.
    parameters["recoveryTask"] =
        "NelbarPOS-SelfUpdate-" + manifest.version + "-" + transactionId.substr(transactionId.size() - 12);
    parameters["processId"] = static_cast<std::int64_t>(::getpid());
    parameters["processWaitSeconds"] = static_cast<std::int64_t>(_options.handoffProcessWait.count());
    parameters["healthWaitSeconds"] = static_cast<std::int64_t>(_options.handoffHealthWait.count());
    const fs::path parametersPath = transaction / kHandoffParametersFileName;
    platform::writeFileAtomically(parametersPath, json::indented(parameters) + "\n");
    // Hashed from the file on disk once it is complete, and passed beside its path so that the
    // receiver can compare the two. The file must not change after this.
    const std::string parametersSha256 = platform::sha256FileHex(parametersPath);

    if (_beforeHandoff) _beforeHandoff();
    QProcess handoff;
    handoff.setProgram(QString::fromStdString(handoffProgram.string()));
    handoff.setArguments({QString::fromStdString(parametersPath.string()), QString::fromStdString(parametersSha256)});
    if (_options.handoffEnvironment) handoff.setProcessEnvironment(*_options.handoffEnvironment);
    // Detached, so the program keeps running when this process ends. A failed start throws before
    // any exit is requested.
    if (!handoff.startDetached()) throw StateError("The update hand-off program could not be started.");
    if (_options.exitProcess) {
        _options.exitProcess(0);
    } else {
        // This only tells the event loop to stop; the function still returns to its caller.
        QCoreApplication::exit(0);
    }
}

// Deletes old transaction folders but keeps the two most recent finished ones. A folder is spared
// if the shared status names it, if it is a link, if its own status is missing or carries another
// id, or if its state is not a finished one.
void AppUpdaterService::_pruneUpdateTransactions() {
    const fs::path folder = transactionsDirectory();
    std::error_code error;
    const fs::file_status folderStatus = fs::symlink_status(folder, error);
    // A transactions folder that is itself a link is left alone, so nothing is deleted wherever it
    // leads.
    if (error || !fs::is_directory(folderStatus) || fs::is_symlink(folderStatus)) return;
    std::optional<std::string> current;
    if (const auto status = update_state::readJsonObjectWithRecovery(statusPath())) {
        current = update_state::textMember(*status, "transactionId");
    }
    std::vector<std::pair<fs::file_time_type, fs::path>> candidates;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const fs::file_status status = entry.symlink_status(error);
        if (error || fs::is_symlink(status) || !fs::is_directory(status)) continue;
        const std::string name = entry.path().filename().string();
        // Without a readable shared status, current is empty and equals no name, so the checks
        // below decide alone.
        if (name == current) continue;
        const auto transaction =
            update_state::readJsonObjectWithRecovery(entry.path() / update_state::kTransactionStatusFileName);
        if (!transaction || update_state::textMember(*transaction, "transactionId") != name) continue;
        const auto state = update_state::textMember(*transaction, "status");
        if (!state || !update_state::isOneOf(update_state::kFinished, *state)) continue;
        candidates.emplace_back(fs::last_write_time(entry.path(), error), entry.path());
    }
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // Sorted newest first, the indexes 0 and 1 are kept: of five finished folders the three oldest
    // go, and with two or fewer the loop does not run.
    for (std::size_t i = 2; i < candidates.size(); ++i) fs::remove_all(candidates[i].second, error);
}

}  // namespace pos
