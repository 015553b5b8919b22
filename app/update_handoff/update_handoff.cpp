/*
 * Installs a downloaded release beside the running one and switches to it, or goes back. run()
 * waits for the program to end, checks its inputs, records the user data, unpacks into a partial
 * folder, renames that into place, moves the current link and starts the new release;
 * resumeAfterSwitch() enters at the check of a release already started. Errors travel as
 * exceptions to _fail, where _switched decides between cleaning up and rolling back. Each stage is
 * written to the status file, through which the started release also answers and a later start
 * learns how far the update came.
 */
#include "update_handoff/update_handoff.h"

#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <QProcess>
#include <QStorageInfo>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "core_domain/json_text.h"
#include "core_domain/value_objects/date_time.h"
#include "platform/file_digest.h"
#include "self_update/release_bundle.h"
#include "self_update/release_manifest.h"
#include "self_update/running_process.h"
#include "self_update/update_state.h"
#include "update_handoff/protected_tree.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

// Required on top of the package size: a 100 MiB package needs 356 MiB free.
constexpr std::int64_t kSpareBytes = 256LL * 1024 * 1024;
// The wait loops use the count of their duration as a number of polls, so this interval sets their
// real length: at two seconds, a health wait of 30 would last 60 s.
constexpr auto kPollInterval = std::chrono::seconds(1);

struct ZipCloser {
    // The archive is only read, so it is discarded, which closes it without writing anything back.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

// The path is examined without following links, so a link to the right file still counts as
// missing. The size is compared first, which spares hashing a file of the wrong length.
void assertFileDigest(const fs::path& path, std::int64_t size, const std::string& sha256, const std::string& label) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path, error))) throw std::runtime_error(label + " is missing.");
    if (static_cast<std::int64_t>(fs::file_size(path)) != size) {
        throw std::runtime_error(label + " size does not match signed metadata.");
    }
    if (platform::sha256FileHex(path) != sha256) {
        throw std::runtime_error(label + " SHA-256 does not match signed metadata.");
    }
}

}  // namespace

// With installDir at root/releases/0.0.23, the root is two levels up, and the new release and its
// partial folder become siblings of the running one. Being siblings is what lets a finished
// partial folder be renamed into place.
UpdateHandoff::UpdateHandoff(HandoffParameters parameters, StepHook afterStep)
    : _p(std::move(parameters)),
      _afterStep(std::move(afterStep)),
      _root(_p.installDir.parent_path().parent_path()),
      _newRelease(_p.installDir.parent_path() / _p.toVersion),
      _partial(_p.installDir.parent_path() / (_p.toVersion + ".partial")) {}

// Swallows every error, so a log that cannot be written stops neither an update nor a rollback.
// The file is opened and closed for each line, so a line already written remains if the process is
// killed next.
void UpdateHandoff::_log(const std::string& message) const {
    try {
        fs::create_directories(_p.handoffLog.parent_path());
        std::ofstream out(_p.handoffLog, std::ios::app | std::ios::binary);
        out << "[" << DateTime::nowUtc().toIso8601() << "] " << message << "\n";
    } catch (...) {
    }
}

// Writes the complete object each time, first to the shared status file, then to the transaction's
// own copy, then to the log; a reader who sees a status may not find its log line yet. Unlike
// _log, it lets exceptions out, so a write that throws fails the update.
void UpdateHandoff::_writeStatus(const std::string& status, const std::string& message) const {
    const fs::path transaction = _p.handoffLog.parent_path();
    JsonMap object = JsonMap::object();
    object["schemaVersion"] = 2;
    object["status"] = status;
    object["transactionId"] = _p.transactionId;
    object["releaseId"] = _p.releaseId;
    object["fromVersion"] = _p.fromVersion;
    object["toVersion"] = _p.toVersion;
    object["backupPath"] = _p.backupPath.string();
    object["backupSha256"] = _p.backupSha256;
    object["packagePath"] = _p.installerPath.string();
    object["packageSha256"] = _p.installerSha256;
    object["packageSize"] = _p.installerSize;
    object["signerThumbprint"] = _p.signerThumbprint;
    object["timestampSignerThumbprint"] = _p.timestampSignerThumbprint;
    object["rollbackDirectory"] = _p.rollbackDir.string();
    object["rollbackManifestPath"] = _p.rollbackManifest.string();
    object["userDataManifestPath"] = _p.userDataManifest.string();
    object["installerLogPath"] = (transaction / "installer.log").string();
    object["handoffLogPath"] = _p.handoffLog.string();
    object["message"] = message;
    object["updatedAt"] = DateTime::nowUtc().toIso8601();
    update_state::writeJsonAtomic(_p.statusPath, object);
    update_state::writeJsonAtomic(transaction / update_state::kTransactionStatusFileName, object);
    _log(status + ": " + message);
}

// Returns 0 only when the update was verified. A rollback that went well still returns 1.
int UpdateHandoff::run() {
    _log("Updater handoff started.");
    try {
        _install();
        return 0;
    } catch (const std::exception& error) {
        _fail(error.what());
    }
    return 1;
}

int UpdateHandoff::resumeAfterSwitch(std::int64_t startedProcess) {
    _log("Updater handoff resumed after the switch to " + _p.toVersion + ".");
    // Whatever happens next happens to the release current names, which the program found to be the new one.
    _switched = true;
    _newProcess = startedProcess;
    // The release has already run, so a rollback must allow for the files it may have written.
    _newVersionStarted = true;
    try {
        _finishStartedRelease();
        return 0;
    } catch (const std::exception& error) {
        _fail(error.what());
    }
    return 1;
}

// Up to the rename nothing the installed program uses is touched, so any exception before the
// switch leaves the old release in use.
void UpdateHandoff::_install() {
    _waitForProgramToEnd();
    _checkInstaller();
    _checkBackup();
    _checkFreeSpace();
    // Recorded only after the program has ended; writes it made later would look like damage done
    // by the update.
    update_state::writeJsonAtomic(_p.userDataManifest,
                                  protected_tree::manifestOf(_p.dataDir, protected_tree::Exclusion::updaterState));
    _writeStatus("validated", "Installer, signature, database backup, disk space, and user-data baseline verified.");

    // Releases never change once installed, so the running one is the rollback copy once it verifies.
    if (const auto problem = releaseBundleProblem(_p.installDir, _p.fromVersion, kExecutableName)) {
        throw std::runtime_error("Rollback release did not verify: " + *problem);
    }
    _writeStatus("snapshot_complete", "Verified application rollback snapshot created.");

    _writeStatus("installing", "Extracting the verified release bundle.");
    // Clears what an earlier attempt, ended halfway, may have left behind.
    fs::remove_all(_partial);
    _extractBundle(_partial);
    if (const auto problem = releaseBundleProblem(_partial, _p.toVersion, kExecutableName)) {
        throw std::runtime_error(*problem);
    }
    // No program should have written to the data folder since the baseline, so the exact set of
    // files is required here.
    protected_tree::assertMatches(_p.dataDir, _baseline(), true, protected_tree::Exclusion::updaterState);
    // The release that current names is not deleted. If that is the target version, the rename
    // below fails on its non-empty folder and the update ends as failed_safe. Only the parent is
    // resolved, because the new folder may not exist yet.
    if (fs::canonical(_root / "current") != fs::canonical(_newRelease.parent_path()) / _p.toVersion) {
        fs::remove_all(_newRelease);
    }
    fs::rename(_partial, _newRelease);
    // Written before the switch, so if the hand-off dies right after it, the next start finds
    // "applied" and knows the check is still owed.
    _writeStatus("applied", "Installer completed; exact target bundle and user data verified.");

    _pointCurrentAt(_p.toVersion);
    // Set only once the link has moved: if moving it throws, current still names the old release
    // and there is nothing to roll back.
    _switched = true;
    if (_afterStep) _afterStep("switch");
    _newProcess = _start(_newRelease / kExecutableName);
    // If the start failed, the health wait below gives up at once, and the rollback can hold the
    // data to the strict comparison.
    _newVersionStarted = _newProcess.has_value();
    _finishStartedRelease();
}

// Shared by a normal run and a resumed one. It needs _newProcess and _newVersionStarted set
// beforehand, and the baseline on disk.
void UpdateHandoff::_finishStartedRelease() {
    if (!_waitForHealthyStart()) {
        throw std::runtime_error("Updated application did not provide a healthy startup acknowledgement.");
    }
    if (const auto problem = releaseBundleProblem(_newRelease, _p.toVersion, kExecutableName)) {
        throw std::runtime_error(*problem);
    }
    // The new version has run: its database and its support files are its own to change.
    protected_tree::assertMatches(_p.dataDir, _baseline(), false, protected_tree::Exclusion::programWrites);
    _writeStatus("installed_verified",
                 "Update installed, restarted, remained healthy, and preserved protected user data.");
    // The update is already verified, so failing to delete the package does not undo it. After a
    // failure the package is kept.
    std::error_code ignored;
    fs::remove(_p.installerPath, ignored);
}

// The error text is saved and logged first, so it is kept even if the rollback then fails as well.
void UpdateHandoff::_fail(const std::string& error) {
    try {
        std::ofstream(_p.handoffLog.parent_path() / "self_update_error.txt", std::ios::trunc) << error << "\n";
    } catch (...) {
    }
    _log("Update failed: " + error);
    std::error_code ignored;
    try {
        if (_switched) {
            _writeStatus("rollback_started", error);
            _rollBack();
            _writeStatus("rolled_back", "Verified previous application snapshot restored; user data remained intact.");
        } else {
            // Removed before the status is written, so whoever sees failed_safe finds no partial
            // folder unless the removal itself failed.
            fs::remove_all(_partial, ignored);
            _writeStatus("failed_safe", "No application replacement occurred. " + error);
        }
        // Reached after a clean-up or a finished rollback, so the till has a program running
        // again. A rollback that throws skips it.
        if (fs::exists(_p.exePath)) _start(_p.exePath);
    } catch (const std::exception& rollback) {
        _log(std::string("Rollback failed: ") + rollback.what());
        try {
            _writeStatus("rollback_failed", error + "\nRollback: " + rollback.what());
        } catch (...) {
        }
    }
}

// Only the program goes back; the data folder is compared with its baseline, not restored.
void UpdateHandoff::_rollBack() {
    // The system may have given the process id to another program by now, so the process is killed
    // only if it still runs the new release's executable.
    if (_newProcess && processRunsExecutable(*_newProcess, fs::canonical(_newRelease) / kExecutableName)) {
        ::kill(static_cast<pid_t>(*_newProcess), SIGKILL);
    }
    _pointCurrentAt(_p.fromVersion);
    if (const auto problem = releaseBundleProblem(_p.installDir, _p.fromVersion, kExecutableName)) {
        throw std::runtime_error(*problem);
    }
    // If the new version never ran, any change to the data is unexpected and the exact set must
    // match. Once it has run, its own writes are allowed for.
    protected_tree::assertMatches(_p.dataDir, _baseline(), !_newVersionStarted,
                                  _newVersionStarted ? protected_tree::Exclusion::programWrites
                                                     : protected_tree::Exclusion::updaterState);
}

// With a wait of 5 the program is looked for at 0, 1, 2, 3 and 4 seconds and a last time at 5;
// with 0 it is looked for once. An id now used by another executable counts as ended.
void UpdateHandoff::_waitForProgramToEnd() const {
    for (std::int64_t check = 0; check < _p.processWait.count(); ++check) {
        if (!processRunsExecutable(_p.processId, _p.exePath)) return;
        std::this_thread::sleep_for(kPollInterval);
    }
    if (processRunsExecutable(_p.processId, _p.exePath)) {
        throw std::runtime_error("Nelbar POS files remain locked by the running application.");
    }
}

void UpdateHandoff::_checkInstaller() const {
    assertFileDigest(_p.installerPath, _p.installerSize, _p.installerSha256, "Update installer");
}

void UpdateHandoff::_checkBackup() const {
    std::error_code error;
    const auto size = fs::file_size(_p.backupPath, error);
    // The parameters carry no size for the backup, so its own measured size is passed in and the
    // digest alone decides. A missing file is reported before the -1 is compared.
    assertFileDigest(_p.backupPath, error ? -1 : static_cast<std::int64_t>(size), _p.backupSha256,
                     "Pre-update database backup");
}

void UpdateHandoff::_checkFreeSpace() const {
    const QStorageInfo storage(QString::fromStdString(_root.string()));
    // Qt reports -1 for a volume it cannot examine, which also counts as too little space.
    if (storage.bytesAvailable() < _p.installerSize + kSpareBytes) {
        throw std::runtime_error("Insufficient disk space to install the verified update safely.");
    }
}

// Unpacks entry by entry and throws at the first one it refuses, leaving what was already written
// for the caller to remove. Whether the files are the declared ones is checked afterwards by
// releaseBundleProblem.
void UpdateHandoff::_extractBundle(const fs::path& target) const {
    int openError = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(_p.installerPath.c_str(), ZIP_RDONLY, &openError));
    if (!archive) throw std::runtime_error("Release bundle cannot be opened as a zip archive.");
    fs::create_directories(target);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    std::int64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
            throw std::runtime_error("Release bundle entry cannot be read.");
        }
        std::string name = stat.name;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive.get(), static_cast<zip_uint64_t>(i), 0, &system, &attributes);
        // Zips made on Unix keep the file mode in the upper 16 bits of the attributes. For other
        // systems the mode is 0, meaning unknown, and the entry becomes a plain, non-executable
        // file.
        const mode_t mode = system == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) : 0;
        const bool directory = name.ends_with('/');
        // The slash only marks a folder; it is dropped so the path check sees the bare name.
        if (directory) name.pop_back();
        if (!isSafeRelativePath(name)) throw std::runtime_error("Release bundle contains an unsafe path: " + name);
        // Refuses symbolic links above all: a later entry could be written through one to a place
        // outside the target.
        if (mode != 0 && !S_ISREG(mode) && !S_ISDIR(mode)) {
            throw std::runtime_error("Release bundle contains an entry that is not a regular file: " + name);
        }
        const fs::path destination = target / name;
        if (directory || S_ISDIR(mode)) {
            fs::create_directories(destination);
            continue;
        }
        // Adds up the declared sizes before the entry is written. The loop below holds each entry
        // to its declared size, so together they bound what really reaches the disk.
        total += static_cast<std::int64_t>(stat.size);
        if (total > DesktopReleaseManifest::kMaxArtifactSize) {
            throw std::runtime_error("Release bundle expands beyond the signed size limit.");
        }
        fs::create_directories(destination.parent_path());
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> entry(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0),
                                                               zip_fclose);
        if (!entry) throw std::runtime_error("Release bundle entry cannot be opened: " + name);
        std::ofstream out(destination, std::ios::binary | std::ios::trunc);
        std::vector<char> buffer(1 << 16);
        std::int64_t written = 0;
        while (true) {
            const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
            if (n < 0) throw std::runtime_error("Release bundle entry cannot be read: " + name);
            if (n == 0) break;
            written += n;
            if (written > static_cast<std::int64_t>(stat.size)) {
                throw std::runtime_error("Release bundle entry is longer than declared: " + name);
            }
            out.write(buffer.data(), n);
        }
        // Buffered data may fail to reach the disk only on closing, so the stream is checked after
        // it.
        out.close();
        if (!out) throw std::runtime_error("Release bundle entry cannot be written: " + name);
        const bool executable = (mode & S_IXUSR) != 0;
        // Set explicitly, so the result does not depend on the umask: a stored mode of 0700
        // becomes 0755, and 0600 becomes 0644.
        fs::permissions(destination,
                        executable ? fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec
                                   : fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                         fs::perms::others_read);
    }
}

void UpdateHandoff::_pointCurrentAt(const std::string& version) const {
    const fs::path current = _root / "current";
    const fs::path next = _root / "current.next";
    std::error_code ignored;
    // A link left by an interrupted switch would make creating the new one fail.
    fs::remove(next, ignored);
    // The target is relative to the root, so the link reads releases/0.0.24 and still holds if the
    // whole root is moved.
    fs::create_directory_symlink(fs::path("releases") / version, next);
    // One rename: at every moment current names one whole release.
    fs::rename(next, current);
}

// Started detached, so the program outlives the hand-off. An empty result means it could not be
// started; a process id says nothing yet about its health.
std::optional<std::int64_t> UpdateHandoff::_start(const fs::path& executable) const {
    qint64 pid = 0;
    QProcess process;
    process.setProgram(QString::fromStdString(executable.string()));
    process.setWorkingDirectory(QString::fromStdString(executable.parent_path().string()));
    if (!process.startDetached(&pid)) return std::nullopt;
    _log("Started " + executable.string() + ".");
    return pid;
}

// Healthy means the process is still running and its updater has written "installed" for this
// version. The hand-off never writes that status itself, so it cannot mistake its own "applied"
// for an answer. An unreadable status just leads to another poll.
bool UpdateHandoff::_waitForHealthyStart() const {
    if (!_newProcess) return false;
    const fs::path executable = fs::canonical(_newRelease) / kExecutableName;
    for (std::int64_t check = 0; check < _p.healthWait.count(); ++check) {
        std::this_thread::sleep_for(kPollInterval);
        // Ends the wait as soon as the process is gone, so a release that crashes at start is
        // rolled back after about a second.
        if (!processRunsExecutable(*_newProcess, executable)) return false;
        const auto status = update_state::readJsonObjectWithRecovery(_p.statusPath);
        if (status && update_state::textMember(*status, "status") == "installed" &&
            update_state::textMember(*status, "toVersion") == _p.toVersion) {
            return true;
        }
    }
    return false;
}

// Read from disk each time, since a resumed hand-off did not record it itself. A missing baseline
// is an error: taken as an empty one, it would have no files to protect.
JsonMap UpdateHandoff::_baseline() const {
    const auto baseline = update_state::readJsonObjectWithRecovery(_p.userDataManifest);
    if (!baseline) throw std::runtime_error("Protected tree manifest is missing.");
    return *baseline;
}

}  // namespace pos
