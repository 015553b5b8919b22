#include "app/pos_root_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStackedLayout>

#include "app/startup_screens.h"
#include "design_system/theme/theme_scope.h"

namespace pos {

namespace {

constexpr QSize kPreferredSize(1366, 768);
constexpr QSize kMinimumSize(800, 560);

}  // namespace

PosRootWindow::PosRootWindow(AppUpdaterService& updater, std::function<PosShellOptions()> shellOptions, QWidget* parent)
    : QWidget(parent), _updater(updater), _shellOptions(std::move(shellOptions)), _splashTimer(this) {
    setObjectName(QStringLiteral("posRootWindow"));
    setWindowTitle(QStringLiteral("Nelbar POS"));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    setMinimumSize(kMinimumSize);
    pos::applyTheme(this, AppTheme::light());
    _stack = new QStackedLayout(this);
    _splash = new NelbarSplashScreen(this);
    _stack->addWidget(_splash);
    // The timer is a child: a window closed during the splash takes it along, and no shell is ever built.
    _splashTimer.start(kSplashMs, [this] { openShell(); });
}

QRect PosRootWindow::initialGeometry(const QRect& available) {
    const QSize size = kPreferredSize.boundedTo(available.size());
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(available.center());
    return placed;
}

void PosRootWindow::placeOnScreen() {
    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!where) return;
    const QRect available = where->availableGeometry();
    setMinimumSize(kMinimumSize.boundedTo(available.size()));
    setGeometry(initialGeometry(available));
}

void PosRootWindow::openShell() {
    _shell = new PosShellPage(_updater, _shellOptions ? _shellOptions() : PosShellOptions{}, this);
    _stack->addWidget(_shell);
    _stack->setCurrentWidget(_shell);
    _splash->deleteLater();
    _splash = nullptr;
    emit shellReady();
}

}  // namespace pos
