#include "app/pos_root_window.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStackedLayout>
#include <algorithm>
#include <cstdint>

#include "app/startup_screens.h"
#include "data_local/store/open_progress.h"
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
    // A restored or upgraded file is checked whole as the store opens, which can take minutes on a long history:
    // the splash says how far it is and keeps painting, while input waits for the shell.
    const StoreOpenProgressScope progress([this](const StoreOpenProgress& step) {
        if (!_splash) return;
        const std::int64_t percent = step.total > 0 ? std::min<std::int64_t>(99, step.done * 100 / step.total) : -1;
        const QString text =
            percent >= 0 ? QStringLiteral("Checking stored records\u2026 %1%").arg(percent)
                         : QString::fromUtf8(step.step.data(), static_cast<qsizetype>(step.step.size())) +
                               QStringLiteral("\u2026");
        if (text == _splash->progressText()) return;
        _splash->showProgress(text);
        _splash->repaint();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    _shell = new PosShellPage(_updater, _shellOptions ? _shellOptions() : PosShellOptions{}, this);
    _stack->addWidget(_shell);
    _stack->setCurrentWidget(_shell);
    _splash->deleteLater();
    _splash = nullptr;
    emit shellReady();
}

}  // namespace pos
