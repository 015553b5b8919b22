/*
 * Checks that the number ending each new id stays above earlier ones across a restart, with help
 * from a floor kept in a file, and that a damaged file stops nothing. Both tests reset the
 * factory's shared state first and last, so neither sees ids from another test.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "app/id_counter_floor.h"
#include "core_domain/services/scoped_id_factory.h"
#include "test_support/temp_dir.h"

namespace pos {
namespace {

TEST(IdCounterFloorTest, IdsAfterARestartWithTheClockSetBackStayAboveEveryEarlierId) {
    test::TempDir dir;
    const auto file = dir / "support" / "id_counter_floor";
    const DateTime today = DateTime::utc(2025, 6, 1, 12);
    ScopedIdFactory::resetForTesting();
    persistIdCounterFloor(file);
    const std::string before = ScopedIdFactory::create("audit", {.now = today});

    ScopedIdFactory::resetForTesting();  // the program starts again, its clock a day behind
    persistIdCounterFloor(file);
    // 86400 seconds are one day, so this id is made at noon on 31 May.
    const std::string after = ScopedIdFactory::create("audit", {.now = today.addSeconds(-86400)});
    ScopedIdFactory::resetForTesting();

    // Takes the digits after the last underscore.
    auto number = [](const std::string& id) { return std::stoll(id.substr(id.rfind('_') + 1)); };
    EXPECT_GT(number(after), number(before));
}

TEST(IdCounterFloorTest, ADamagedFloorFileIsIgnored) {
    test::TempDir dir;
    const auto file = dir / "floor";
    std::filesystem::create_directories(dir.path());
    { std::ofstream(file) << "not a number"; }
    ScopedIdFactory::resetForTesting();
    EXPECT_NO_THROW(persistIdCounterFloor(file));
    EXPECT_NO_THROW(ScopedIdFactory::create("x"));
    ScopedIdFactory::resetForTesting();
}

}  // namespace
}  // namespace pos
