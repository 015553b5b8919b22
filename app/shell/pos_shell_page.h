#pragma once

#include <QDate>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/login/login_screen.h"
#include "shell/shell_navigation.h"
#include "shell/shell_pages.h"

class QStackedLayout;

namespace pos {

class AppUpdaterService;
class DemoPosController;
class LoginScreen;
class OnboardingWizard;
class ShellKeyboardWedge;
class ShellStateScreen;
class ShellWorkspace;
struct OperationalBackupResult;

struct PosShellOptions {
    int initialDestination = destination::dashboard;
    // Builds the one controller; by default over the process configuration.
    std::function<std::unique_ptr<DemoPosController>()> makeController;
    ShellPages pages = ShellPages::standard();
    // Where a scanned code goes; the controller's sell flow (handleBarcode) when not set.
    std::function<void(DemoPosController& controller, const std::string& code)> handleBarcode;
    // Monotonic microseconds for the keyboard wedge; the steady clock by default.
    std::function<std::int64_t()> wedgeClock;
};

// The one screen after the splash. It owns the process's controller and, on every change notification, shows the
// first that applies of: the start-up failure screen, the restart screen, the workspace of a signed-in operator,
// first-run setup, and the PIN login; when first-run setup restored a backup, it opens the restored shop anew. Around
// the workspace it turns fast key runs into scans, keeps the scan field focused, drives the sync and backup ticks,
// warns about a missing backup drive and shows the stock alert once per sign-in.
class PosShellPage : public QWidget {
    Q_OBJECT
public:
    enum class Screen { startupFailure, restartRequired, workspace, onboarding, login };

    static constexpr int kFocusKeeperMs = 2000;
    static constexpr int kSyncTickMs = 60'000;
    static constexpr int kBackupTickMs = 60'000;
    static constexpr QRgb kPendriveWarningColor = 0xFFF57F17;

    PosShellPage(AppUpdaterService& updater, PosShellOptions options = {}, QWidget* parent = nullptr);
    ~PosShellPage() override;

    Screen screen() const { return _screen; }
    DemoPosController* controller() const { return _controller.get(); }
    ShellWorkspace* workspace() const { return _workspace; }
    LoginScreen* loginScreen() const { return _login; }
    // The first-run wizard while first-run setup shows, else null.
    OnboardingWizard* onboardingWizard() const { return _screen == Screen::onboarding ? _onboarding : nullptr; }
    const std::optional<std::string>& startupError() const { return _startupError; }

    // The one road of a code into the basket, from the wedge, the barcode stream or the scan field.
    void handleBarcode(const std::string& code);
    // Periodic work, run by the timers (public so tests run a tick at a chosen moment).
    void tickSync();
    void tickBackup();
    void warnIfPendriveMissing(const std::optional<OperationalBackupResult>& result);
    QTimer& focusTimer() { return _focusTimer; }
    QTimer& syncTimer() { return _syncTimer; }
    QTimer& backupTimer() { return _backupTimer; }
    bool stockAlertShown() const { return _stockAlertShown; }
    // The stock alert while it is open.
    QDialog* stockAlert() const { return _stockAlert; }
    bool pendriveWarningShown() const { return _pendriveWarningShown; }
    const std::optional<QDate>& lastFridaySyncDay() const { return _lastFridaySyncDay; }
    ShellKeyboardWedge* keyboardWedge() const { return _wedge; }

private:
    void startUp(int initialDestination);
    // Closes the screens and the controller (once per controller).
    void closeController();
    // First-run setup restored a backup: a new controller over the restored shop, as a restart would open it.
    void reopenController();
    void refresh();
    void showScreen(Screen screen);
    void applyTheme();
    void checkStockAlert();
    // A scan the shell takes while Sell is shown or the stock alert is up; it closes the alert, the one dialog scans
    // go through, and shows Sell.
    void takeScan(const std::string& code);
    void onScannedFromStream(const std::string& code);
    // Lock: asks before a basket is given up, and holds it when told to.
    void lockRegister();
    void holdBasketAndLock();
    // Sell is shown to a signed-in operator, or the sign-in stock alert is up over the workspace.
    bool sellAcceptsScans() const;
    QDate localToday() const;

    AppUpdaterService& _updater;
    PosShellOptions _options;
    std::unique_ptr<DemoPosController> _controller;
    bool _ownsController = false;
    bool _reopenPending = false;
    std::optional<std::string> _startupError;
    Screen _screen = Screen::startupFailure;
    QStackedLayout* _stack = nullptr;
    ShellStateScreen* _failure = nullptr;
    ShellStateScreen* _restart = nullptr;
    OnboardingWizard* _onboarding = nullptr;
    ShellWorkspace* _workspace = nullptr;
    QPointer<LoginScreen> _login;
    QPointer<QDialog> _stockAlert;
    ShellKeyboardWedge* _wedge = nullptr;
    QTimer _focusTimer;
    QTimer _syncTimer;
    QTimer _backupTimer;
    std::optional<QDate> _lastFridaySyncDay;
    bool _pendriveWarningShown = false;
    bool _stockAlertShown = false;
    QString _themeKey;
};

}  // namespace pos
