#include "widget_test_support.h"

#include <gtest/gtest.h>

#include <QLayout>
#include <QTest>

#include "design_system/foundation/motion.h"

namespace pos::test {
namespace {

// One QApplication for the whole suite, on the platform the test runner chose (offscreen in CI).
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "design_system_tests";
        static char* argv[] = {name, nullptr};
        _app = new QApplication(argc, argv);
        // End states are read at once; the transitions themselves are not under test.
        motion::setEnabled(false);
    }
    void TearDown() override {
        delete _app;
        _app = nullptr;
    }

private:
    QApplication* _app = nullptr;
};

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void showAt(QWidget& widget, QSize size) {
    widget.resize(size);
    widget.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
    if (widget.size() != size) widget.resize(size);
    settle();
    if (widget.layout()) widget.layout()->activate();
    settle();
}

void showAtWidth(QWidget& widget, int width) {
    const int height = widget.hasHeightForWidth() ? widget.heightForWidth(width) : widget.sizeHint().height();
    showAt(widget, QSize(width, std::max(height, 1)));
}

}  // namespace pos::test
