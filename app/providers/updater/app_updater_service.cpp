/*
 * Holds the desktop updater's state and turns it into the labels and banner the user sees. The
 * constructor picks the release channel and manifest address, restores what earlier runs left in
 * the support directory, and then starts the timers that look for a new release. Without a
 * manifest address no timers run and the idle label speaks of manual updates. Phase, manifest,
 * progress, error text and banner flag together form the visible state, and changed() tells
 * listeners to read it again. A critical release can be neither dismissed nor postponed.
 */
#include "providers/updater/app_updater_service.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <algorithm>
#include <cmath>

#include "config/app_config.h"
#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "data_local/store/sqlite_local_store.h"
#include "platform/file_digest.h"
#include "self_update/release_settings.h"
#include "self_update/update_state.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

// Replaces only an empty value; one made of spaces is kept as it is.
std::string orDefault(const std::string& value, std::string_view fallback) {
    return value.empty() ? std::string(fallback) : value;
}

// An unconfigured build (blank or REPLACE_ME host) has no feed: updates are installed by hand.
bool isConfiguredHost(std::string_view host) {
    // Upper-casing is needed because the constructor has already lower-cased the host, so the
    // placeholder arrives as replace_me.
    return !text::isBlank(host) && text::asciiUpper(host).find("REPLACE_ME") == std::string::npos;
}

}  // namespace

AppUpdaterService::AppUpdaterService(const AppConfig& config, QObject* parent)
    : AppUpdaterService(config, AppUpdaterOptions{}, parent) {}

// Several members are computed from _options, which has been moved into place by then. Members are
// initialised in the order the class declares them, so _options must stay declared ahead of
// _clock, _runningVersion, _releaseHost and _verifier.
AppUpdaterService::AppUpdaterService(const AppConfig& config, AppUpdaterOptions options, QObject* parent)
    : QObject(parent),
      _config(config),
      _options(std::move(options)),
      _clock(_options.clock ? *_options.clock : static_cast<const Clock&>(SystemClock::instance())),
      _runningVersion(orDefault(_options.runningVersion, SqliteLocalStore::kBuiltInAppVersion)),
      _releaseHost(text::asciiLower(orDefault(_options.releaseHost, kBuiltInReleaseHost))),
      _verifier(orDefault(_options.trustKeyring, kBuiltInReleaseKeyring)),
      _supportDirectory(config.supportDirectory()) {
    // If the configured mode cannot be read, this default stands: the service still starts, but
    // gets no channel and hence no feed.
    AppEnvironmentMode mode = AppEnvironmentMode::localDevelopment;
    try {
        mode = config.environmentMode();
    } catch (const std::exception&) {
    }
    // Production follows stable and staging follows testing. Local development gets no channel
    // even when the host is configured.
    if (isConfiguredHost(_releaseHost)) {
        if (mode == AppEnvironmentMode::production) _expectedChannel = DesktopReleaseChannel::stable;
        if (mode == AppEnvironmentMode::staging) _expectedChannel = DesktopReleaseChannel::testing;
    }
    // The channel prefix has to bring its own slashes at both ends, since none are added here.
    if (_expectedChannel) {
        _manifestUrl = QUrl(QString::fromStdString("https://" + _releaseHost + std::string(channelPathPrefix(*_expectedChannel)) +
                                                   "linux-x86_64/latest.json"));
    }
    _firstCheck.setSingleShot(true);
    _healthAcknowledgement.setSingleShot(true);
    connect(&_healthAcknowledgement, &QTimer::timeout, this, [this] { acknowledgeHealthyStart(); });
    // Saved state is read back before the checks are scheduled. Timers fire only from the event
    // loop, so a scheduled check cannot run in the middle of these steps.
    _loadUpdatePreferences();
    _reconcileUpdateStatusOnStartup();
    (void)_restoreStagedUpdateOnStartup();
    _scheduleChecks();
}

// Writes through _alive instead of resetting it, so that code still holding the flag can tell the
// service is gone.
AppUpdaterService::~AppUpdaterService() { *_alive = false; }

DateTime AppUpdaterService::_nowUtc() const { return _clock.nowUtc(); }

fs::path AppUpdaterService::statusPath() const { return _supportDirectory / update_state::kStatusFileName; }
fs::path AppUpdaterService::downloadStatePath() const {
    return _supportDirectory / update_state::kDownloadStateFileName;
}
fs::path AppUpdaterService::preferencesPath() const { return _supportDirectory / update_state::kPreferencesFileName; }
fs::path AppUpdaterService::updateCacheDirectory() const { return _supportDirectory / "desktop_updates"; }
fs::path AppUpdaterService::transactionsDirectory() const {
    return _supportDirectory / update_state::kTransactionsFolderName;
}
fs::path AppUpdaterService::releaseCacheDirectory(const DesktopReleaseManifest& manifest) const {
    return updateCacheDirectory() /
           (std::string(name(manifest.channel)) + "_" + manifest.version + "_" + manifest.sha256.substr(0, 16));
}

// Listeners run inside the emit and may read any field, so callers set the other fields before
// calling this.
void AppUpdaterService::_setPhase(UpdaterPhase phase) {
    _phase = phase;
    emit changed();
}

// The phase goes last, so listeners see everything cleared at once. A postponement is left
// untouched.
void AppUpdaterService::_clearUpdateState() {
    _manifest.reset();
    _stagedPackagePath.reset();
    _progress = 0;
    _errorMessage.clear();
    _bannerDismissed = false;
    _setPhase(UpdaterPhase::idle);
}

// Keeps the manifest, which lets retryAfterError offer the same release again without a new check.
void AppUpdaterService::_publishUpdateFailed() {
    _errorMessage = std::string(kUpdateFailed);
    _setPhase(UpdaterPhase::error);
}

// Meant to run once: a second call would connect the lambdas again, and each timeout would then
// start two checks.
void AppUpdaterService::_scheduleChecks() {
    if (!_manifestUrl) return;
    connect(&_firstCheck, &QTimer::timeout, this, [this] { checkForUpdate(); });
    _firstCheck.start(_options.firstCheckDelay);
    connect(&_periodicCheck, &QTimer::timeout, this, [this] { checkForUpdate(); });
    _periodicCheck.start(_options.checkPeriod);
}

// Places the device in a bucket from 0 to 99 derived from its id, so the answer is the same on
// each call and a device once included stays in as the percentage grows. Digest bytes 18 and 52
// give 18 * 256 + 52 = 4660 and bucket 60: out at 60 percent, in at 61.
bool AppUpdaterService::isInRollout(std::int64_t rolloutPercent) const {
    if (rolloutPercent >= 100) return true;
    if (rolloutPercent <= 0) return false;
    const std::string digest = crypto::sha256(_config.deviceId);
    // The casts matter where char is signed, as bytes above 127 would turn negative and could
    // yield a negative bucket.
    const int bucket = (static_cast<unsigned char>(digest[0]) * 256 + static_cast<unsigned char>(digest[1])) % 100;
    return bucket < rolloutPercent;
}

// --- Labels and banner ---------------------------------------------------------------------------------------------

std::string AppUpdaterService::currentChannelLabel() const {
    // Falls back to local development just as the constructor does, so label and channel choice
    // agree when the mode cannot be read.
    try {
        return std::string(label(_config.environmentMode()));
    } catch (const std::exception&) {
        return std::string(label(AppEnvironmentMode::localDevelopment));
    }
}

std::string AppUpdaterService::updateStatusLabel() const {
    switch (_phase) {
        case UpdaterPhase::idle:
            return _manifestUrl ? "No update pending" : "Manual updates for " + currentChannelLabel();
        case UpdaterPhase::checking: return "Checking for updates";
        case UpdaterPhase::updateAvailable:
            return text::trim("Update " + (_manifest ? _manifest->version : std::string()) + " available");
        case UpdaterPhase::downloading: {
            // Progress is a fraction, so 0.456 shows as 46%. Clamping keeps a value outside 0 to 1
            // from showing as less than 0% or more than 100%.
            const long percent = std::lround(std::clamp(_progress * 100, 0.0, 100.0));
            return "Downloading update " + std::to_string(percent) + "%";
        }
        case UpdaterPhase::readyToInstall: return "Ready to install after local backup";
        case UpdaterPhase::error: return _errorMessage.empty() ? "Update check failed" : _errorMessage;
    }
    return {};
}

bool AppUpdaterService::showBanner() const {
    const bool critical = _manifest && _manifest->critical;
    // A critical release overrides an earlier dismissal. Without a manifest nothing counts as
    // critical, so a plain error banner can be dismissed.
    if (_bannerDismissed && !critical) return false;
    return _phase == UpdaterPhase::updateAvailable || _phase == UpdaterPhase::downloading ||
           _phase == UpdaterPhase::readyToInstall || _phase == UpdaterPhase::error;
}

bool AppUpdaterService::canDismissUpdate() const { return !(_manifest && _manifest->critical); }

// A running download cannot be postponed, only a release on offer or one ready to install.
bool AppUpdaterService::canPostponeUpdate() const {
    return !(_manifest && _manifest->critical) &&
           (_phase == UpdaterPhase::updateAvailable || _phase == UpdaterPhase::readyToInstall);
}

void AppUpdaterService::dismissBanner() {
    if (_manifest && _manifest->critical) return;
    _bannerDismissed = true;
    emit changed();
}

void AppUpdaterService::retryAfterError() {
    if (_phase != UpdaterPhase::error) return;
    _errorMessage.clear();
    _bannerDismissed = false;
    // A release refused as below its direct-update range is checked again, so the refusal repeats instead of
    // offering the very release that sent the user to the full installer.
    const bool belowRange = _manifest && compareSemanticVersions(_runningVersion, _manifest->minimumVersion) < 0;
    // Running 1.2.0 against a minimum of 1.5.0 counts as below range and goes on to a fresh check;
    // running 1.5.0 returns straight to the offer.
    if (_manifest && !belowRange) {
        _setPhase(UpdaterPhase::updateAvailable);
        return;
    }
    _manifest.reset();
    _setPhase(UpdaterPhase::idle);
    checkForUpdate(true);
}

// --- Postponement --------------------------------------------------------------------------------------------------

void AppUpdaterService::postponeUpdate(std::chrono::seconds duration) {
    // canPostponeUpdate alone is not enough, because it does not require a manifest and the next
    // line dereferences one.
    if (!_manifest || !canPostponeUpdate()) return;
    _postponedReleaseId = _manifest->releaseId();
    _postponedUntil = _nowUtc().addSeconds(duration.count());
    _bannerDismissed = true;
    JsonMap preferences = JsonMap::object();
    preferences["schemaVersion"] = 1;
    // This key and the next must match the names _loadUpdatePreferences reads; without both, the
    // postponement is lost at the next start.
    preferences["postponedReleaseId"] = *_postponedReleaseId;
    preferences["postponedUntil"] = _postponedUntil->toIso8601();
    preferences["updatedAt"] = _nowUtc().toIso8601();
    update_state::writeJsonAtomic(preferencesPath(), preferences);
    emit changed();
}

void AppUpdaterService::_loadUpdatePreferences() {
    try {
        if (!update_state::existsOrBackup(preferencesPath())) return;
        const auto preferences = update_state::readJsonObjectWithRecovery(preferencesPath());
        if (!preferences) return;
        const auto releaseId = update_state::textMember(*preferences, "postponedReleaseId");
        const auto until = update_state::textMember(*preferences, "postponedUntil");
        if (!releaseId || !until) return;
        const auto parsed = DateTime::tryParse(*until);
        // A postponement ending exactly now has already expired. It is ignored here, though the
        // file stays on disk.
        if (!parsed || !parsed->toUtc().isAfter(_nowUtc())) return;
        _postponedReleaseId = *releaseId;
        _postponedUntil = parsed->toUtc();
    } catch (const std::exception&) {
        // Clears both fields together, so an exception between the two assignments cannot leave a
        // release id without its end time.
        _postponedReleaseId.reset();
        _postponedUntil.reset();
    }
}

// --- Staged files --------------------------------------------------------------------------------------------------

bool AppUpdaterService::isVerifiedArtifact(const fs::path& file, const DesktopReleaseManifest& manifest) {
    try {
        std::error_code error;
        // Looks at the entry itself without following links, so a symbolic link is refused even if
        // it points to the right package.
        const fs::file_status status = fs::symlink_status(file, error);
        if (error || !fs::is_regular_file(status)) return false;
        // Comparing sizes is cheap and spares hashing a large file that cannot match.
        if (static_cast<std::int64_t>(fs::file_size(file)) != manifest.artifactSize) return false;
        // A plain text comparison, so the manifest's digest must use the same letter case as
        // sha256FileHex.
        return platform::sha256FileHex(file) == manifest.sha256;
    } catch (const std::exception&) {
        return false;
    }
}

bool AppUpdaterService::isApprovedStagedPackagePath(const fs::path& file) const {
    try {
        const fs::path cache = updateCacheDirectory();
        const fs::file_status fileStatus = fs::symlink_status(file);
        const fs::file_status cacheStatus = fs::symlink_status(cache);
        // Refuses a link at either end; canonical below then resolves links in the folders
        // between.
        if (!fs::exists(fileStatus) || fs::is_symlink(fileStatus)) return false;
        if (!fs::exists(cacheStatus) || fs::is_symlink(cacheStatus)) return false;
        const std::string resolvedFile = fs::canonical(file).string();
        // The trailing slash stops a sibling such as desktop_updates_old from passing as a prefix
        // match, and it also rules out the cache folder itself.
        const std::string resolvedCache = fs::canonical(cache).string() + "/";
        return resolvedFile.starts_with(resolvedCache);
    } catch (const std::exception&) {
        return false;
    }
}

// Resolves links so that callers get the real location of the program; if that fails, the
// unresolved path is returned instead of an error.
fs::path AppUpdaterService::_executablePath() const {
    const fs::path path = _options.executablePath.empty()
                              ? fs::path(QCoreApplication::applicationFilePath().toStdString())
                              : fs::path(_options.executablePath);
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    return error ? path : resolved;
}

}  // namespace pos
