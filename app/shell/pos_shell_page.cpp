#include "shell/pos_shell_page.h"

#include <qcoro/qcorotask.h>

#include <QApplication>
#include <QLineEdit>
#include <QStackedLayout>

#include "config/app_config.h"
#include "config/crash_hooks.h"
#include "design_system/components/app_adaptive_dialog.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/snack_bar.h"
#include "design_system/foundation/design_warm_up.h"
#include "design_system/theme/theme_scope.h"
#include "hardware/mock_barcode_input.h"
#include "providers/back_office/back_office.h"
#include "providers/connectivity/connectivity.h"
#include "providers/connectivity/lan_sync.h"
#include "providers/demo_pos_controller.h"
#include "providers/protection/protection.h"
#include "providers/sell/sell_flow.h"
#include "providers/sign_in/sign_in.h"
#include "features/setup/onboarding/onboarding_wizard.h"
#include "providers/updater/app_updater_service.h"
#include "shell/keyboard_wedge.h"
#include "shell/login/login_screen.h"
#include "shell/nelbar_branding.h"
#include "shell/operator_access.h"
#include "shell/shell_workspace.h"
#include "shell/startup_failure_screen.h"
#include "shell/stock_login_alert.h"

namespace pos {


PosShellPage::PosShellPage(AppUpdaterService& updater, PosShellOptions options, QWidget* parent)
    : QWidget(parent), _updater(updater), _options(std::move(options)) {
    setObjectName(QStringLiteral("posShellPage"));
    _stack = new QStackedLayout(this);
    connect(&_focusTimer, &QTimer::timeout, this, [this] {
        if (_screen == Screen::workspace) _workspace->keepScanFocus();
    });
    connect(&_syncTimer, &QTimer::timeout, this, &PosShellPage::tickSync);
    connect(&_backupTimer, &QTimer::timeout, this, &PosShellPage::tickBackup);
    // Fonts and icons are made ready while the first screen waits for a sign-in, so the first page opened finds
    // them; it goes with the shell.
    (new DesignWarmUp(this))->startAfterFirstPaint(this);
    startUp(_options.initialDestination);
}

PosShellPage::~PosShellPage() { closeController(); }

void PosShellPage::closeController() {
    _focusTimer.stop();
    _syncTimer.stop();
    _backupTimer.stop();
    if (_controller) disconnect(_controller.get(), nullptr, this, nullptr);
    // Screens hold the controller by reference: they go first.
    delete _wedge;
    _wedge = nullptr;
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    _failure = nullptr;
    _restart = nullptr;
    _onboarding = nullptr;
    _workspace = nullptr;
    _login = nullptr;
    _updater.setBeforeHandoff({});
    if (_controller && _ownsController) _controller->dispose();
}

void PosShellPage::reopenController() {
    _reopenPending = false;
    closeController();
    _controller.reset();
    _ownsController = false;
    _startupError.reset();
    _stockAlertShown = false;
    _pendriveWarningShown = false;
    startUp(_options.initialDestination);
}

void PosShellPage::startUp(int initialDestination) {
    try {
        _controller = _options.makeController ? _options.makeController() : std::make_unique<DemoPosController>();
        _ownsController = true;
        _controller->protection().runStartupBackups();
    } catch (const std::exception& error) {
        _startupError = error.what();
    } catch (...) {
        _startupError = "An error of an unknown kind.";
    }
    if (_startupError || !_controller) {
        if (!_startupError) _startupError = "The controller was not created.";
        CrashHooks::reportHandledError("while opening the local POS workspace", *_startupError);
        _failure = ShellStateScreen::startupFailure(this);
        _stack->addWidget(_failure);
        showScreen(Screen::startupFailure);
        return;
    }

    DemoPosController& controller = *_controller;
    // The hand-off replaces the program only after the store is closed.
    _updater.setBeforeHandoff([this] {
        if (_controller) _controller->dispose();
    });
    if (controller.backOffice().desktopProductEdition() == DesktopProductEdition::hotel) {
        initialDestination = destination::hotel;
    }
    _workspace = new ShellWorkspace({.controller = controller,
                                     .updater = _updater,
                                     .pages = _options.pages,
                                     .handleBarcode = [this](const std::string& code) { handleBarcode(code); },
                                     .logout = [this] { lockRegister(); },
                                     .today = [this] { return localToday(); }},
                                    initialDestination, this);
    _stack->addWidget(_workspace);
    _wedge = new ShellKeyboardWedge(this, {.sellActive = [this] { return sellAcceptsScans(); },
                                           .scanField = [this] { return _workspace->scanField(); },
                                           .searchField = [this] { return _workspace->searchField(); },
                                           .onScan = [this](const std::string& code) { takeScan(code); },
                                           .nowMicros = _options.wedgeClock});
    connect(&controller, &DemoPosController::changed, this, &PosShellPage::refresh);
    connect(
        &controller.barcodeInput(), &MockBarcodeInput::scanned, this,
        [this](const std::string& code) { onScannedFromStream(code); }, Qt::QueuedConnection);

    _focusTimer.setInterval(kFocusKeeperMs);
    _focusTimer.start();
    // The stored LAN pairing is taken up again first (not awaited), then one forced run; the ticks then leave the
    // timing to the controller.
    controller.connectivity().lan().verifyInstalledLanDelegationAuthority();
    controller.connectivity().runPeriodicSyncProtection(true);
    _syncTimer.setInterval(kSyncTickMs);
    _syncTimer.start();
    _backupTimer.setInterval(kBackupTickMs);
    _backupTimer.start();
    refresh();
}

QDate PosShellPage::localToday() const {
    const DateTime::Fields f = _controller->clock().now().toLocal().fields();
    return QDate(f.year, f.month, f.day);
}

void PosShellPage::applyTheme() {
    const QString key = QString::fromStdString(_controller->backOffice().systemSettings().themeMode);
    if (key == _themeKey) return;
    _themeKey = key;
    const AppTheme theme = AppTheme::forMode(key.toStdString(), AppTheme::platformBrightness());
    // Menus, tool tips and dialogs are windows of their own; the application's theme reaches them too.
    applyApplicationTheme(theme);
    pos::applyTheme(window(), theme);
}

void PosShellPage::showScreen(Screen screen) {
    _screen = screen;
    QWidget* target = nullptr;
    switch (screen) {
        case Screen::startupFailure:
            target = _failure;
            break;
        case Screen::restartRequired:
            target = _restart;
            break;
        case Screen::workspace:
            target = _workspace;
            break;
        case Screen::onboarding:
            target = _onboarding;
            break;
        case Screen::login:
            target = _login;
            break;
    }
    if (target) _stack->setCurrentWidget(target);
    // A screen that is gone for now is dropped after the current event: its own handlers may still be running.
    if (screen != Screen::login && _login) {
        _login->hide();
        _login->deleteLater();
        _login = nullptr;
    }
    if (screen != Screen::onboarding && _onboarding) {
        _onboarding->deleteLater();
        _onboarding = nullptr;
    }
}

void PosShellPage::refresh() {
    if (!_controller || _startupError || _screen == Screen::restartRequired) return;
    applyTheme();
    DemoPosController& controller = *_controller;
    if (controller.reopenRequired()) {
        // After the current event: the command that asked for it is still on the stack.
        if (!_reopenPending) QTimer::singleShot(0, this, [this] { reopenController(); });
        _reopenPending = true;
        return;
    }
    if (restartRequired(controller)) {
        _restart = ShellStateScreen::restartRequired(QString::fromStdString(controller.statusMessage()), this);
        _stack->addWidget(_restart);
        showScreen(Screen::restartRequired);
        return;
    }
    if (isAuthenticated(controller)) {
        if (_screen != Screen::workspace) _workspace->requestFreshPage();
        showScreen(Screen::workspace);
        _workspace->refresh();
        checkStockAlert();
        return;
    }
    _stockAlertShown = false;
    if (needsOwnerOnboarding(controller)) {
        // One wizard for as long as first-run setup shows: what was typed survives every notification.
        if (!_onboarding) {
            _onboarding = new OnboardingWizard(controller, new NelbarBrandMark(36, 36, true), this);
            _stack->addWidget(_onboarding);
        }
        showScreen(Screen::onboarding);
        _onboarding->refresh();
        return;
    }
    if (!_login) {
        _login = new LoginScreen(controller, this);
        _stack->addWidget(_login);
    }
    showScreen(Screen::login);
    _login->refresh();
}

void PosShellPage::checkStockAlert() {
    DemoPosController& controller = *_controller;
    BackOffice& backOffice = controller.backOffice();
    if (_stockAlertShown || !backOffice.desktopIncludesPos()) return;
    std::optional<StockAlertCounts> counts;
    if (backOffice.stockAlertsEnabled()) {
        counts = backOffice.currentStockAlertCounts();
        // A large shop's counts are read beside the screens: considered again at the notification of their arrival.
        if (!counts) return;
    }
    // Considered once per sign-in: the lists are read from the whole catalogue, so only when the kept counts say
    // there is something to list.
    _stockAlertShown = true;
    if (!counts || counts->empty()) return;
    QPointer<PosShellPage> self(this);
    backOffice.readStockLoginAlerts([self, signIn = controller.signIn().signIns()](StockLoginAlerts alerts) {
        if (!self || alerts.empty()) return;
        QTimer::singleShot(0, self, [self, signIn, alerts = std::move(alerts)] {
            // Shown only to the sign-in it was read for.
            if (!self || !isAuthenticated(*self->_controller) || self->_controller->signIn().signIns() != signIn)
                return;
            self->_stockAlert =
                showStockLoginAlert(self, alerts, self->_controller->backOffice().expiryWarningDays(), [self] {
                    if (self && self->_workspace) self->_workspace->setSelectedIndex(destination::stock);
                });
            // A cashier who starts scanning at once must not lose the scans to the alert.
            if (self->_stockAlert) ShellKeyboardWedge::letScansThrough(self->_stockAlert);
        });
    });
}

bool PosShellPage::sellAcceptsScans() const {
    if (!_controller || _screen != Screen::workspace || !isAuthenticated(*_controller)) return false;
    // The alert opens over whichever page the operator lands on (the Dashboard, as a rule); the scans under it are
    // the first sale's. It only opens when the workspace includes the POS, whose Sell page every operator may open.
    const bool stockAlertUp = _stockAlert && _stockAlert->isVisible();
    return stockAlertUp || _workspace->visibleSelectedIndex() == destination::sell;
}

void PosShellPage::handleBarcode(const std::string& code) {
    if (!_controller) return;
    if (_options.handleBarcode) _options.handleBarcode(*_controller, code);
    else _controller->sellFlow().handleBarcode(code);
}

void PosShellPage::takeScan(const std::string& code) {
    // Trading has begun: the alert was seen, and the sell page's keys are needed again.
    if (_stockAlert) _stockAlert->reject();
    // A scan under the alert may come off the Sell page: the basket it fills is shown.
    if (_workspace->visibleSelectedIndex() != destination::sell) _workspace->setSelectedIndex(destination::sell);
    handleBarcode(code);
}

void PosShellPage::onScannedFromStream(const std::string& code) {
    QWidget* modal = QApplication::activeModalWidget();
    const bool accepts = sellAcceptsScans() && (!modal || modal == _stockAlert);
    if (accepts) takeScan(code);
    if (QLineEdit* scan = _workspace ? _workspace->scanField() : nullptr) scan->clear();
}

void PosShellPage::lockRegister() {
    DemoPosController& controller = *_controller;
    const std::vector<CartLine> lines = controller.sellFlow().cart().lines();
    if (lines.empty()) return pos::logout(controller);
    std::int64_t items = 0;
    for (const CartLine& line : lines) items += line.quantity;
    // Signing out empties the basket; it is kept as a held sale instead, and only once the cashier says so.
    QPointer<PosShellPage> self(this);
    openAppConfirmationDialog(
        this,
        {.title = QStringLiteral("Basket still open"),
         .message = QStringLiteral("Locking the register holds this basket of %1 item(s) as a held sale, so it can "
                                   "be resumed after the next sign-in.")
                        .arg(items),
         .icon = AppIcon::cart,
         .confirmLabel = QStringLiteral("Hold and lock"),
         .confirmIcon = AppIcon::lock,
         .tone = StatusTone::info,
         .cancelLabel = QStringLiteral("Keep selling"),
         .maxWidth = 500},
        [self](bool hold) {
            if (self && hold) self->holdBasketAndLock();
        })
        ->setObjectName(QStringLiteral("lockWithBasketDialog"));
}

void PosShellPage::holdBasketAndLock() {
    DemoPosController& controller = *_controller;
    if (!isAuthenticated(controller)) return;
    SellFlow& sell = controller.sellFlow();
    if (!sell.cart().isEmpty() && !sell.holdCurrentSale("")) {
        // Not held, so not locked: the basket stays and the reason shows.
        SnackBar::show(this, QString::fromStdString(controller.statusMessage()));
        return;
    }
    pos::logout(controller);
}

void PosShellPage::tickSync() {
    if (!_controller) return;
    Connectivity& connectivity = _controller->connectivity();
    connectivity.runPeriodicSyncProtection(false);
    const QDate today = localToday();
    if (today.dayOfWeek() != Qt::Friday) return;
    if (_lastFridaySyncDay && *_lastFridaySyncDay >= today) return;
    _lastFridaySyncDay = today;
    connectivity.runPeriodicSyncProtection(true);
}

void PosShellPage::tickBackup() {
    if (!_controller) return;
    // Ticks do not wait for each other; the controller refuses a second backup while one runs.
    QCoro::connect(_controller->protection().runPeriodicAutoBackup(), this,
                   [this](const std::optional<OperationalBackupResult>& result) { warnIfPendriveMissing(result); });
}

void PosShellPage::warnIfPendriveMissing(const std::optional<OperationalBackupResult>& result) {
    if (!result) return;
    if (result->removableReady()) {
        _pendriveWarningShown = false;
        return;
    }
    if (_pendriveWarningShown) return;
    _pendriveWarningShown = true;
    QPointer<PosShellPage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        SnackBar::show(self,
                       QStringLiteral("No pendrive detected \u2014 backup saved to Documents only. Insert a USB drive "
                                      "for full data protection."),
                       8000, kPendriveWarningColor);
    });
}

}  // namespace pos
