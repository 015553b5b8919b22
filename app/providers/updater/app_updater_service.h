#pragma once

#include <qcoro/qcorotask.h>

#include <QNetworkAccessManager>
#include <QObject>
#include <QProcessEnvironment>
#include <QSslConfiguration>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"
#include "self_update/manifest_verifier.h"
#include "self_update/release_manifest.h"

class QNetworkReply;

namespace pos {

struct AppConfig;

enum class UpdaterPhase { idle, checking, updateAvailable, downloading, readyToInstall, error };

// Build settings, delays and process hooks of the updater; the defaults are the program's own.
struct AppUpdaterOptions {
    const Clock* clock = nullptr;
    // Empty: the build's settings.
    std::string releaseHost{};
    std::string trustKeyring{};
    std::string runningVersion{};
    // Trust for the feed's TLS; the system's when unset.
    std::optional<QSslConfiguration> sslConfiguration{};
    // Where the release host is reached instead of its own address and port 443, its name still verified.
    std::optional<std::pair<QString, quint16>> releaseEndpoint{};
    std::chrono::milliseconds firstCheckDelay{15'000};
    std::chrono::milliseconds checkPeriod{240 * 60'000};
    std::chrono::milliseconds healthAcknowledgementDelay{20'000};
    // The hand-off's waits for the old process to end and for the new one to acknowledge.
    std::chrono::seconds handoffProcessWait{90};
    std::chrono::seconds handoffHealthWait{180};
    // The running program's resolved executable; the application's file when empty.
    std::string executablePath{};
    // The environment the hand-off and the programs it starts get; the process's own when unset.
    std::optional<QProcessEnvironment> handoffEnvironment{};
    // Ends the process after the hand-off started; QCoreApplication::exit by default.
    std::function<void(int)> exitProcess{};
};

// The self-updater: checks the signed release feed, downloads and stages a release bundle, hands it to the
// separate hand-off program with a verified database backup, and at each start settles what the last update left.
// Everything runs on the UI thread's event loop but the hashing of release files (update_file_check.cpp) and the
// pre-update backup (update_apply.cpp).
class AppUpdaterService : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view kVerificationFailed =
        "Update verification failed. Nelbar POS remains usable offline; reconnect later or use an approved "
        "installer.";
    static constexpr std::string_view kBelowMinimumVersion =
        "This computer is older than the signed direct-update range. Use the approved full installer; local data "
        "remains untouched.";
    static constexpr std::string_view kUpdateFailed =
        "Update failed. Your current version is safe. Retry the update when ready.";
    static constexpr std::string_view kDownloadFailed =
        "Update download paused or failed. The verified partial download is retained and will resume safely.";
    static constexpr std::string_view kApplyFailed =
        "Update installation could not start safely. Nelbar POS and local data were not replaced.";
    static constexpr std::string_view kHandoffProgramName = "pos_update_handoff";
    static constexpr std::string_view kHandoffParametersFileName = "handoff_parameters.json";

    explicit AppUpdaterService(const AppConfig& config, QObject* parent = nullptr);
    AppUpdaterService(const AppConfig& config, AppUpdaterOptions options, QObject* parent = nullptr);
    ~AppUpdaterService() override;

    UpdaterPhase phase() const { return _phase; }
    const std::optional<DesktopReleaseManifest>& manifest() const { return _manifest; }
    // Download progress, 0 to 1.
    double progress() const { return _progress; }
    const std::string& errorText() const { return _errorMessage; }
    const std::optional<std::string>& preUpdateBackupPath() const { return _preUpdateBackupPath; }
    const std::optional<std::filesystem::path>& stagedPackagePath() const { return _stagedPackagePath; }
    // The staged release found at start is still being hashed; the phase turns ready to install once it matches.
    bool isCheckingStagedUpdate() const { return _checkingStagedUpdate; }
    bool hasUpdateFeed() const { return _manifestUrl.has_value(); }
    const std::optional<QUrl>& manifestUrl() const { return _manifestUrl; }
    const std::string& runningVersion() const { return _runningVersion; }
    // Why the last install could not start, in detail (the phase shows only the general sentence).
    const std::string& lastFailureDetail() const { return _lastFailureDetail; }

    bool showBanner() const;
    bool canDismissUpdate() const;
    bool canPostponeUpdate() const;
    std::string updateStatusLabel() const;
    std::string currentChannelLabel() const;

    QCoro::Task<void> checkForUpdate(bool manual = false);
    QCoro::Task<void> downloadAndInstall();
    QCoro::Task<void> downloadAndStage();
    // On success the process ends; otherwise the phase is error.
    QCoro::Task<void> applyUpdate();
    void postponeUpdate(std::chrono::seconds duration = std::chrono::hours(24));
    void dismissBanner();
    void retryAfterError();
    // Run just before the hand-off starts: the shell closes the controller's store here.
    void setBeforeHandoff(std::function<void()> action) { _beforeHandoff = std::move(action); }

    // The scheduled first check and the pending health acknowledgement (tests look at them and run them early).
    QTimer& firstCheckTimer() { return _firstCheck; }
    QTimer& healthAcknowledgementTimer() { return _healthAcknowledgement; }
    // Runs the health acknowledgement now (its timer calls it).
    void acknowledgeHealthyStart();

    // The folders and files of the updater's state.
    std::filesystem::path supportDirectory() const { return _supportDirectory; }
    std::filesystem::path statusPath() const;
    std::filesystem::path downloadStatePath() const;
    std::filesystem::path preferencesPath() const;
    std::filesystem::path updateCacheDirectory() const;
    std::filesystem::path transactionsDirectory() const;
    std::filesystem::path releaseCacheDirectory(const DesktopReleaseManifest& manifest) const;

    // Whether the register's device id falls inside a rollout of this percentage.
    bool isInRollout(std::int64_t rolloutPercent) const;
    bool isApprovedStagedPackagePath(const std::filesystem::path& file) const;
    static bool isVerifiedArtifact(const std::filesystem::path& file, const DesktopReleaseManifest& manifest);
    // isVerifiedArtifact on Qt's thread pool: a release file takes longer to hash than a frame. The caller checks
    // its alive flag after the await.
    static QCoro::Task<bool> isVerifiedArtifactAside(std::filesystem::path file, DesktopReleaseManifest manifest);

signals:
    void changed();

private:
    struct TransferLimits;
    void _setPhase(UpdaterPhase phase);
    void _clearUpdateState();
    void _publishUpdateFailed();
    void _loadUpdatePreferences();
    void _scheduleChecks();
    void _handleManifest(const DesktopReleaseManifest& manifest);
    QNetworkRequest _releaseRequest(const QUrl& url) const;
    QCoro::Task<void> _downloadWithResume(DesktopReleaseManifest manifest, std::filesystem::path partial);
    void _writeDownloadState(const DesktopReleaseManifest& manifest, const std::filesystem::path& packagePath,
                             const std::string& status, std::optional<std::int64_t> receivedBytes = std::nullopt);
    // Apply steps, once the staged file was found unchanged: the checks and the transaction folder, then, with the
    // pre-update backup made beside the UI thread (update_apply.cpp), the status files and the hand-off itself.
    struct Handoff;
    Handoff _prepareHandoff(const DesktopReleaseManifest& manifest);
    void _startHandoff(const DesktopReleaseManifest& manifest, const Handoff& plan,
                       const std::filesystem::path& backup, const std::string& backupSha256);
    // The running release folder when the program runs from an updatable installation: <root>/releases/<version>/
    // holding the executable and the hand-off program, with <root>/current a link naming that folder; throws
    // otherwise.
    static std::filesystem::path _updatableReleaseFolder(const std::filesystem::path& executable,
                                                         const std::string& runningVersion);
    std::string _newTransactionId(const DesktopReleaseManifest& manifest) const;
    void _pruneUpdateTransactions();
    // Start-up.
    void _reconcileUpdateStatusOnStartup();
    QCoro::Task<void> _restoreStagedUpdateOnStartup();
    bool _terminalFailureBlocksStagedRestore(const DesktopReleaseManifest& manifest) const;
    bool _isInstalledReleaseBundleVerified() const;
    // Starts this release's hand-off to finish the check of an update whose hand-off ended after the switch.
    void _resumeEndedHandoff(const JsonMap& status) const;
    // Writes the object to the status file and to its transaction's copy when its id is safe.
    void _writeStatusEverywhere(const JsonMap& status) const;
    std::filesystem::path _executablePath() const;
    DateTime _nowUtc() const;

    const AppConfig& _config;
    AppUpdaterOptions _options;
    const Clock& _clock;
    std::string _runningVersion;
    std::string _releaseHost;
    DesktopUpdateManifestVerifier _verifier;
    std::optional<QUrl> _manifestUrl{};
    std::optional<DesktopReleaseChannel> _expectedChannel{};
    std::filesystem::path _supportDirectory;

    UpdaterPhase _phase = UpdaterPhase::idle;
    std::optional<DesktopReleaseManifest> _manifest{};
    double _progress = 0;
    std::string _errorMessage{};
    std::string _lastFailureDetail{};
    std::optional<std::filesystem::path> _stagedPackagePath{};
    std::optional<std::string> _preUpdateBackupPath{};
    bool _bannerDismissed = false;
    bool _checkInFlight = false;
    std::optional<std::string> _postponedReleaseId{};
    std::optional<DateTime> _postponedUntil{};
    std::function<void()> _beforeHandoff{};
    bool _checkingStagedUpdate = false;
    bool _applyInFlight = false;
    // False once the updater is gone: a coroutine resumed after a hash touches nothing then.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

    QNetworkAccessManager _network;
    QTimer _firstCheck;
    QTimer _periodicCheck;
    QTimer _healthAcknowledgement;
};

}  // namespace pos
