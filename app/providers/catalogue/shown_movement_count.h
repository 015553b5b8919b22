#pragma once

#include <QObject>
#include <cstdint>
#include <optional>

#include "data_local/store/scope_filter.h"
#include "providers/read_beside.h"

namespace pos {

class ControllerContext;

// The stock movement count the Stock page shows. The store keeps the last count and adds the movements written
// since; the first count of a shop's years of movements, or the rows a large import added, would pass tens of
// thousands of rows on the UI thread: those are counted beside the screens while the last count is shown, and the
// screens are told when the count arrives.
class ShownMovementCount {
public:
    static constexpr std::int64_t kCountedBesideFrom = 5'000;

    explicit ShownMovementCount(ControllerContext& context);
    ~ShownMovementCount();
    ShownMovementCount(const ShownMovementCount&) = delete;
    ShownMovementCount& operator=(const ShownMovementCount&) = delete;

    // None while the first count of a large shop runs beside the screens.
    std::optional<std::int64_t> count(const ScopeFilter& scope);
    bool isCounting() const { return _read.running(); }

private:
    ControllerContext& _context;
    QObject _answers;  // where the worker's answer is delivered; gone with this object
    BesideRead _read;  // last: joined before the members above go
};

}  // namespace pos
