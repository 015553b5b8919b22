/*
 * Runs the program from launch to exit. The steps depend on each other: the instance lock comes
 * before any configuration is read, the configuration before the crash log and id floor whose
 * paths it gives, and all of these before the window. A held lock or a refused configuration leads
 * to a stop screen with its own event loop instead of the main window. Objects the window refers
 * to are locals of runProgram, which stays on the stack until the event loop ends.
 */
#include "app/program_entry.h"

#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/id_counter_floor.h"
#include "app/pos_root_window.h"
#include "app/printing/qt_receipt_print_backend.h"
#include "app/startup_screens.h"
#include "config/app_config.h"
#include "config/crash_hooks.h"
#include "core_domain/errors.h"
#include "core_domain/services/crash_log_sanitizer.h"
#include "features/receipt_preview/sale_receipt_preview.h"
#include "platform/path_join.h"
#include "providers/demo_pos_controller.h"
#include "providers/updater/app_updater_service.h"

namespace pos {

namespace {

int runStopScreen(QApplication& app, QWidget* screen, const ProgramEntryOptions& options) {
    // The stop screens are made without a parent, so this owner deletes them after the loop ends.
    std::unique_ptr<QWidget> owned(screen);
    screen->show();
    // A zero timer fires once the event loop runs, so the callback gets a window already shown.
    // The screen as context drops the call if it is gone.
    if (options.onWindowShown) QTimer::singleShot(0, screen, [screen, &options] { options.onWindowShown(*screen); });
    return app.exec();
}

// TOLSA_POS_STARTUP_TIMING=1 prints how long the start took up to the first screen of the shell.
bool startupTimingRequested() {
    // An unset variable gives an empty array and so means no; " YES " is trimmed and lowered and
    // means yes.
    const QByteArray value = qgetenv("TOLSA_POS_STARTUP_TIMING").trimmed().toLower();
    return value == "1" || value == "true" || value == "yes" || value == "on";
}

}  // namespace

void installSystemReceiptPrinting() {
    setReceiptPrintBackendFactory([](QWidget* parent) -> std::unique_ptr<ReceiptPrintBackend> {
        return std::make_unique<QtReceiptPrintBackend>(parent);
    });
}

int runProgram(QApplication& app, ProgramEntryOptions options) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    QApplication::setApplicationName(QStringLiteral("Nelbar POS"));
    installSystemReceiptPrinting();

    // Declared first among the objects here, so it is released last, after the window and updater
    // are destroyed.
    InstanceLock lock;
    // Another copy keeps its data to itself: nothing is read or created before the lock is ours. A lock that
    // cannot be opened at all (no loopback) does not keep the till from selling.
    if (lock.acquire(options.lockPort) == InstanceLock::Result::heldElsewhere) {
        return runStopScreen(app, StartupStopScreen::alreadyRunning(), options);
    }

    const AppConfig* config = nullptr;
    try {
        // Only the address is kept, so a configuration supplied by the options must live until
        // runProgram returns.
        config = options.config ? &options.config() : &AppConfig::current();
        config->validate();
        config->ensureLocalDirectories();
    } catch (const std::exception& error) {
        // Only the folders are touched on disk; every other refusal is about the value of a setting.
        const auto problem = dynamic_cast<const std::filesystem::filesystem_error*>(&error)
                                 ? StartupStopScreen::ConfigurationProblem::workspaceFolder
                                 : StartupStopScreen::ConfigurationProblem::setting;
        return runStopScreen(app,
                             StartupStopScreen::configurationFailure(
                                 problem, QString::fromStdString(sanitizeCrashMessage(plainErrorMessage(error)))),
                             options);
    }
    // Installed after ensureLocalDirectories has succeeded; failures before this point are shown
    // on a stop screen instead.
    CrashHooks::install(config->crashLogPath());
    // The stored floor is restored before the window can build a controller, so new ids start
    // above it.
    persistIdCounterFloor(platform::joinPath(config->supportDirectory(), kIdCounterFloorFileName));

    AppUpdaterService updater(*config);
    auto shellOptions = options.shellOptions;
    if (!shellOptions) {
        // Runs when the splash ends, not here. The controller is wrapped in a further factory, so
        // making the options does not yet build one.
        shellOptions = [config] {
            PosShellOptions shell;
            shell.makeController = [config] {
                return std::make_unique<DemoPosController>(ControllerOptions{.config = config});
            };
            return shell;
        };
    }
    // Holds a reference to the updater, so it is declared after it and destroyed before it.
    PosRootWindow window(updater, shellOptions);
    if (startupTimingRequested()) {
        // The timer is captured by reference, which holds because the signal arrives while
        // app.exec below is running.
        QObject::connect(&window, &PosRootWindow::shellReady, &window, [&sinceStart] {
            std::fprintf(stderr, "startup: first shell screen after %lld ms (splash %d ms included)\n",
                         static_cast<long long>(sinceStart.elapsed()), PosRootWindow::kSplashMs);
        });
    }
    window.placeOnScreen();
    window.showMaximized();
    if (options.onWindowShown) QTimer::singleShot(0, &window, [&window, &options] { options.onWindowShown(window); });
    const int code = app.exec();
    CrashHooks::uninstall();
    return code;
}

}  // namespace pos
