#include "features/stock/page/stepped_merge_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pos {
namespace {

struct Item {
    int key = 0;
    int position = 0;
    bool operator==(const Item&) const = default;
};

struct SortCase {
    std::size_t count;
    int distinctKeys;       // few keys: many ties, settled by the position
    std::size_t stepEvery;  // the step ends after this many looks at the clock
};

// Whatever the length, the runs left over and where the steps end, the stepped sort ends in std::sort's order of a
// strict total order, and a step that ends at once still makes progress.
TEST(SteppedMergeSort, EndsInTheOrderOfAWholeSort) {
    using Sort = SteppedMergeSort<Item>;
    const std::size_t run = Sort::kRun;
    for (const SortCase c :
         {SortCase{0, 5, 1}, SortCase{1, 5, 1}, SortCase{run, 7, 1}, SortCase{run + 1, 3, 2},
          SortCase{3 * run + 5, 1000, 1}, SortCase{5 * run - 1, 2, 3}, SortCase{8 * run, 50'000, 1000}}) {
        std::vector<Item> items;
        std::uint32_t seed = 12345;
        for (std::size_t i = 0; i < c.count; ++i) {
            seed = seed * 1664525u + 1013904223u;
            items.push_back(
                {static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(c.distinctKeys)), static_cast<int>(i)});
        }
        const auto before = [](const Item& a, const Item& b) {
            return a.key != b.key ? a.key > b.key : a.position < b.position;
        };
        std::vector<Item> expected = items;
        std::sort(expected.begin(), expected.end(), before);

        Sort sort(items, before);
        std::size_t looks = 0;
        const auto stepEnded = [&] { return ++looks % c.stepEvery == 0; };
        int steps = 0;
        const int bound = static_cast<int>(c.count) + 10;
        while (!sort.step(stepEnded) && ++steps < bound) {
        }
        ASSERT_TRUE(sort.done()) << c.count << " items, not done after " << steps << " steps";
        EXPECT_EQ(sort.sorted(), expected) << c.count << " items, " << c.distinctKeys << " keys";
    }
}

}  // namespace
}  // namespace pos
