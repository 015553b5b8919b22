#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "data_local/ledgers/catalogue_use_reads.h"
#include "data_local/store/scope_filter.h"
#include "data_local/store/store_change_stamp.h"
#include "providers/read_beside.h"

namespace pos {

class ControllerContext;

// The product counts by category and unit type the Catalog page shows. A small catalogue is counted when asked; the
// store keeps that count until a write. A large one takes a pass over its whole index at the first ask and after
// every write, tens of milliseconds at two hundred thousand products: its last counts are shown while it is counted
// again beside the screens, which are told when the new counts arrive. Commands that act on a count ask the store.
class ShownCatalogueUses {
public:
    static constexpr std::int64_t kCountedBesideFrom = 5'000;

    explicit ShownCatalogueUses(ControllerContext& context);
    ~ShownCatalogueUses();
    ShownCatalogueUses(const ShownCatalogueUses&) = delete;
    ShownCatalogueUses& operator=(const ShownCatalogueUses&) = delete;

    // None while the first count of a large catalogue runs beside the screens.
    std::optional<std::vector<SqliteLocalStore::CatalogueUse>> uses(const ScopeFilter& scope);
    bool isCounting() const { return _read.running(); }

private:
    struct Kept {
        StoreChangeStamp stamp;
        ScopeFilter scope;
        std::vector<SqliteLocalStore::CatalogueUse> uses;
        std::int64_t products = 0;
    };
    void countBeside(const StoreChangeStamp& stamp, const ScopeFilter& scope);

    ControllerContext& _context;
    std::optional<Kept> _kept;
    QObject _answers;                         // where the worker's answer is delivered; gone with this object
    BesideRead _read;  // last: joined before the members above go
};

}  // namespace pos
