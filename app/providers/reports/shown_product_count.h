#pragma once

#include <QObject>
#include <cstdint>
#include <optional>

#include "data_local/store/scope_filter.h"
#include "data_local/store/store_change_stamp.h"
#include "providers/read_beside.h"

namespace pos {

class ControllerContext;

// The catalogue's product count as the Dashboard shows it. A small catalogue is counted when asked; the store keeps
// that count until a write. A large one passes its whole index after every write, milliseconds at two hundred
// thousand products: it is counted again beside the screens while its last count is shown, and the screens are told
// when the new count arrives.
class ShownProductCount {
public:
    static constexpr std::int64_t kCountedBesideFrom = 5'000;

    explicit ShownProductCount(ControllerContext& context);
    ~ShownProductCount();
    ShownProductCount(const ShownProductCount&) = delete;
    ShownProductCount& operator=(const ShownProductCount&) = delete;

    // The scope's count; while a large catalogue is counted beside, its last count, none before the first.
    std::optional<std::int64_t> count(const ScopeFilter& scope);
    bool isCounting() const { return _read.running(); }

private:
    struct Kept {
        StoreChangeStamp stamp;
        ScopeFilter scope;
        std::int64_t count = 0;
    };

    ControllerContext& _context;
    std::optional<Kept> _kept;
    QObject _answers;  // where the worker's answer is delivered; gone with this object
    BesideRead _read;  // last: joined before the members above go
};

}  // namespace pos
