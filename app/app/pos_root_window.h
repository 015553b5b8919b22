#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "design_system/foundation/one_shot_timer.h"
#include "shell/pos_shell_page.h"

class QStackedLayout;

namespace pos {

class AppUpdaterService;
class NelbarSplashScreen;

// The program's window: the splash for 950 ms, then the shell. The shell, and with it the controller, is built
// only when the splash ends; closing the window during the splash builds nothing.
class PosRootWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSplashMs = 950;

    PosRootWindow(AppUpdaterService& updater, std::function<PosShellOptions()> shellOptions = {},
                  QWidget* parent = nullptr);

    // The window's first place on a screen of `available` room (its available geometry): 1366 x 768 or the whole
    // room when that is smaller, centred. Without a window manager to maximise it, this is what the till shows.
    static QRect initialGeometry(const QRect& available);
    // Sizes and places the window on its screen, with a minimum size the screen can hold.
    void placeOnScreen();

    bool isSplashShowing() const { return _splash != nullptr; }
    OneShotTimer& splashTimer() { return _splashTimer; }
    PosShellPage* shell() const { return _shell; }

signals:
    // The shell chose its first whole-window screen.
    void shellReady();

private:
    void openShell();

    AppUpdaterService& _updater;
    std::function<PosShellOptions()> _shellOptions;
    QStackedLayout* _stack;
    NelbarSplashScreen* _splash = nullptr;
    PosShellPage* _shell = nullptr;
    OneShotTimer _splashTimer;
};

}  // namespace pos
