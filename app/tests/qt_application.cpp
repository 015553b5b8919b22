/*
 * Registers, during static initialisation, a GoogleTest environment that creates a QApplication
 * unless one exists, offscreen when no platform is set.
 */
#include <memory>

#include <QApplication>

#include <gtest/gtest.h>

namespace {

// The app's suites need an application object for event loops, timers and widgets.
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (QCoreApplication::instance()) return;
        qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
        _app = std::make_unique<QApplication>(_argc, _argv);
    }
    void TearDown() override { _app.reset(); }

private:
    // QApplication keeps referring to argc and argv, so they are members declared before _app and
    // outlive it.
    int _argc = 1;
    char _name[16] = "pos_app_tests";
    char* _argv[2] = {_name, nullptr};
    std::unique_ptr<QApplication> _app;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
