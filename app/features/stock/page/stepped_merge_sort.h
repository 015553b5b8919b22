#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace pos {

// A sort made a step at a time: runs of a few thousand sorted at once, then merged in passes that can stop after
// any element. The order is std::sort's for a strict total order (it keeps equal items in their first order).
template <class T>
class SteppedMergeSort {
public:
    using Before = std::function<bool(const T&, const T&)>;
    static constexpr std::size_t kRun = 2048;
    // How many items are placed between two looks at the clock.
    static constexpr std::size_t kChecked = 1024;

    SteppedMergeSort(std::vector<T> items, Before before)
        : _items(std::move(items)), _before(std::move(before)), _right(std::min(_items.size(), kRun)) {}

    // Sorts until `stepEnded()` holds; true once sorted.
    bool step(const std::function<bool()>& stepEnded) {
        const std::size_t count = _items.size();
        while (_runsSorted < count) {
            const std::size_t end = std::min(count, _runsSorted + kRun);
            std::stable_sort(_items.begin() + static_cast<std::ptrdiff_t>(_runsSorted),
                             _items.begin() + static_cast<std::ptrdiff_t>(end), _before);
            _runsSorted = end;
            if (stepEnded()) return done();
        }
        while (_width < count) {
            if (_merged.size() != count) _merged.resize(count);
            std::size_t placed = 0;
            while (_out < count) {
                const std::size_t mid = std::min(count, _low + _width);
                const std::size_t high = std::min(count, _low + 2 * _width);
                // The left run wins ties: equal items keep their order.
                if (_left < mid && (_right >= high || !_before(_items[_right], _items[_left]))) {
                    _merged[_out++] = std::move(_items[_left++]);
                } else {
                    _merged[_out++] = std::move(_items[_right++]);
                }
                if (_out == high) {
                    _low = high;
                    _left = high;
                    _right = std::min(count, high + _width);
                }
                if (++placed % kChecked == 0 && stepEnded()) return false;
            }
            std::swap(_items, _merged);
            _width *= 2;
            _low = _out = _left = 0;
            _right = std::min(count, _width);
        }
        return true;
    }

    bool done() const { return _runsSorted == _items.size() && _width >= _items.size(); }
    // The sorted items, once done().
    std::vector<T>& sorted() { return _items; }

private:
    std::vector<T> _items;
    Before _before;
    // Where the pass stands: the pair of runs from _low, the next of each run, the next place.
    std::size_t _right;
    std::size_t _low = 0, _left = 0, _out = 0;
    std::vector<T> _merged;
    std::size_t _runsSorted = 0;
    std::size_t _width = kRun;
};

}  // namespace pos
