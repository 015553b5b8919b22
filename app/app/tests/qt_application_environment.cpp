#include <gtest/gtest.h>

#include <QApplication>

#include "app/program_entry.h"

namespace {

// One QApplication for the program library's suite, made before any test (widgets need it; the shared test helpers
// then find it). Offscreen unless the caller chose a platform.
class QtApplicationEnvironment final : public testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "pos_app_tests";
        static char* argv[] = {name, nullptr};
        _app = std::make_unique<QApplication>(argc, argv);
        // As the program does: receipt previews print through the system's printing unless a test installs a fake.
        pos::installSystemReceiptPrinting();
    }
    void TearDown() override { _app.reset(); }

private:
    std::unique_ptr<QApplication> _app;
};

const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
