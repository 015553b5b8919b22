#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core_domain/value_objects/date_time.h"
#include "data_local/ledgers/catalogue_write_log.h"
#include "data_local/store/scope_filter.h"

namespace SQLite {
class Database;
}

namespace pos {

class SqliteLocalStore;

// The sizes of the four alert lists, and how many products they name between them.
struct StockAlertCounts {
    static constexpr std::string_view kNone = "No stock alerts";

    std::size_t outOfStock = 0;
    std::size_t lowStock = 0;
    std::size_t expired = 0;
    std::size_t expiring = 0;
    // Each product once, however many lists it is in (low and expiring is one product to look at).
    std::size_t products = 0;

    bool empty() const { return outOfStock == 0 && lowStock == 0 && expired == 0 && expiring == 0; }
    // The non-zero counts ("2 low stock • 1 expired"), or kNone.
    std::string summary() const;
    bool operator==(const StockAlertCounts&) const = default;
};

// Which alert lists one product belongs to: out of stock or else low; expired or else expiring within the window.
struct StockAlertKinds {
    bool outOfStock = false;
    bool lowStock = false;
    bool expired = false;
    bool expiring = false;
};
// `now` is the local time of the check. `Item` is a Product or a CatalogueEntry (a screen's whole catalogue).
template <class Item>
StockAlertKinds stockAlertKindsOf(const Item& product, const DateTime& now, int expiryWarningDays) {
    StockAlertKinds kinds;
    kinds.outOfStock = product.isOutOfStock();
    kinds.lowStock = !kinds.outOfStock && product.isLowStock();
    kinds.expired = product.isExpired(now);
    kinds.expiring = !kinds.expired && product.isExpiringWithin(now, expiryWarningDays);
    return kinds;
}

// The four counts of a scope kept in step with the store. The whole catalogue is read when the scope, the expiry
// window or the local day moved, when another connection wrote, or when the store's write log no longer reaches
// back to the last read; otherwise only the products written since are read again and their old kinds swapped
// for the new ones. The expiry rules go by calendar day, so within one local day an unwritten product keeps its
// kinds. The low and out-of-stock products are also held in shortage order: least stock first, then the name
// without case, then the catalogue's own order (favourites first, name, id).
class StockAlertTally {
public:
    // The terms of a whole read, and where the store stood when it was asked for.
    struct Ask {
        ScopeFilter scope;
        DateTime localNow;
        int expiryWarningDays = 0;
        std::int64_t dataVersion = 0;
        CatalogueWriteLog::Mark mark{};
    };
    // Taken on the store's own thread before the whole read begins, wherever it runs: the products written after
    // it are read again by the next catchUp, and a write of another connection after it moves the data version.
    static Ask askOf(SqliteLocalStore& store, const ScopeFilter& scope, const DateTime& localNow,
                     int expiryWarningDays);

    // Brings the tally up to the store under these terms.
    void refresh(SqliteLocalStore& store, const ScopeFilter& scope, const DateTime& localNow, int expiryWarningDays);
    // Brings the tally up to the store by reading only the products written since its last read; false, the tally
    // untouched, when only a whole read can (never read, other terms or day, another connection wrote, or the
    // write log no longer reaches back).
    bool catchUp(SqliteLocalStore& store, const ScopeFilter& scope, const DateTime& localNow, int expiryWarningDays);
    // The whole catalogue read on `db` (the store's connection, or a read-only one beside the screens).
    void readWhole(SQLite::Database& db, const Ask& ask);
    // The products of the scope at the last whole read.
    std::size_t catalogueSize() const { return _catalogueSize; }
    // As of the last refresh.
    const StockAlertCounts& counts() const { return _counts; }
    // The ids of the first `limit` low or out-of-stock products in shortage order, as of the last refresh.
    std::vector<std::string> shortestStockIds(std::size_t limit) const;

private:
    struct ShortageKey {
        std::int64_t stockOnHand = 0;
        std::string foldedName;
        bool notFavourite = false;
        std::string name;
        std::string id;
        auto operator<=>(const ShortageKey&) const = default;
    };
    struct Held {
        std::uint8_t kinds = 0;
        std::set<ShortageKey>::iterator shortage{};  // valid when the kinds hold low or out of stock
    };
    template <class Item>
    void hold(const Item& product, std::uint8_t kinds);
    void release(std::unordered_map<std::string, Held>::iterator held);

    struct Basis {
        ScopeFilter scope;
        int expiryWarningDays = 0;
        std::int64_t localDay = 0;
        std::int64_t dataVersion = 0;
        bool operator==(const Basis&) const = default;
    };
    static Basis basisOf(const Ask& ask);
    bool patch(SqliteLocalStore& store, const ScopeFilter& scope, const DateTime& localNow, int expiryWarningDays);
    void count(std::uint8_t kinds, int sign);

    std::optional<Basis> _basis;
    CatalogueWriteLog::Mark _mark{};
    // Only the products in some list, so a shop with few alerts holds little.
    std::unordered_map<std::string, Held> _alerting;
    std::set<ShortageKey> _shortages;
    StockAlertCounts _counts{};
    std::size_t _catalogueSize = 0;
};

}  // namespace pos
