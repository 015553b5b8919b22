#include "design_system/foundation/design_warm_up.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>
#include <memory>

namespace pos {
namespace {

TEST(DesignWarmUpTest, RunsOneStepPerTurnOfTheEventLoopUntilFinished) {
    DesignWarmUp warmUp;
    QSignalSpy finished(&warmUp, &DesignWarmUp::finished);
    ASSERT_GT(warmUp.stepCount(), 1u);
    warmUp.start();
    EXPECT_EQ(warmUp.stepsDone(), 0u);  // nothing before the event loop turns
    std::size_t turns = 0;
    while (!warmUp.isFinished() && turns <= warmUp.stepCount()) {
        const std::size_t before = warmUp.stepsDone();
        QCoreApplication::processEvents();
        EXPECT_LE(warmUp.stepsDone(), before + 1);
        ++turns;
    }
    EXPECT_TRUE(warmUp.isFinished());
    EXPECT_EQ(finished.count(), 1);
    // Done is done: neither a later turn nor a second start runs a step again.
    warmUp.start();
    QCoreApplication::processEvents();
    EXPECT_EQ(warmUp.stepsDone(), warmUp.stepCount());
    EXPECT_EQ(finished.count(), 1);
}

TEST(DesignWarmUpTest, QuittingOrItsOwnerGoingStopsItMidway) {
    // The application quits after a few steps: no step runs after the event loop ends.
    DesignWarmUp quitting;
    quitting.start();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    const std::size_t atQuit = quitting.stepsDone();
    EXPECT_GT(atQuit, 0u);
    EXPECT_FALSE(quitting.isFinished());
    QCoreApplication::processEvents();
    EXPECT_EQ(quitting.stepsDone(), atQuit);

    // Its owner goes midway: the steps left go with it.
    auto owner = std::make_unique<QObject>();
    auto* owned = new DesignWarmUp(owner.get());
    owned->start();
    QCoreApplication::processEvents();
    owner.reset();
    QCoreApplication::processEvents();
}

}  // namespace
}  // namespace pos
