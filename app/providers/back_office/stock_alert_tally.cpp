#include "providers/back_office/stock_alert_tally.h"

#include <vector>

#include "core_domain/entities/catalogue_entry.h"
#include "core_domain/entities/product.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_local/store/store_change_stamp.h"

namespace pos {
namespace {

enum Kind : std::uint8_t { kOutOfStock = 1, kLowStock = 2, kExpired = 4, kExpiring = 8 };

template <class Item>
std::uint8_t kindsOf(const Item& product, const DateTime& localNow, int expiryWarningDays) {
    const StockAlertKinds kinds = stockAlertKindsOf(product, localNow, expiryWarningDays);
    return static_cast<std::uint8_t>((kinds.outOfStock ? kOutOfStock : 0) | (kinds.lowStock ? kLowStock : 0) |
                                     (kinds.expired ? kExpired : 0) | (kinds.expiring ? kExpiring : 0));
}

std::int64_t localDayOf(const DateTime& localNow) {
    const DateTime::Fields day = localNow.fields();
    return day.year * 10'000LL + day.month * 100 + day.day;
}

}  // namespace

StockAlertCounts StockAlertTally::counts(SqliteLocalStore& store, const ScopeFilter& scope,
                                         const DateTime& localNow, int expiryWarningDays) {
    const Basis basis{.scope = scope,
                      .expiryWarningDays = expiryWarningDays,
                      .localDay = localDayOf(localNow),
                      .dataVersion = changeStampOf(store).dataVersion};
    if (_basis != basis || !patch(store, scope, localNow, expiryWarningDays)) {
        readAll(store, scope, localNow, expiryWarningDays);
    }
    _basis = basis;
    return _counts;
}

void StockAlertTally::readAll(SqliteLocalStore& store, const ScopeFilter& scope, const DateTime& localNow,
                              int expiryWarningDays) {
    _mark = store.catalogueWrites().mark();
    _alerting.clear();
    _counts = {};
    for (CatalogueEntry& entry : store.getCatalogueEntries(scope)) {
        const std::uint8_t kinds = kindsOf(entry, localNow, expiryWarningDays);
        if (kinds == 0) continue;
        count(kinds, 1);
        _alerting.emplace(std::move(entry.id), kinds);
    }
}

bool StockAlertTally::patch(SqliteLocalStore& store, const ScopeFilter& scope, const DateTime& localNow,
                            int expiryWarningDays) {
    const auto written = store.catalogueWrites().since(_mark);
    if (!written) return false;
    _mark = store.catalogueWrites().mark();
    for (const std::string& id : *written) {
        // A product gone from the scope counts in no list.
        const std::optional<Product> product = store.getProductById(id, scope);
        const std::uint8_t now = product ? kindsOf(*product, localNow, expiryWarningDays) : 0;
        const auto held = _alerting.find(id);
        const std::uint8_t before = held == _alerting.end() ? 0 : held->second;
        if (now == before) continue;
        count(before, -1);
        count(now, 1);
        if (now == 0) {
            _alerting.erase(held);
        } else if (held == _alerting.end()) {
            _alerting.emplace(id, now);
        } else {
            held->second = now;
        }
    }
    return true;
}

void StockAlertTally::count(std::uint8_t kinds, int sign) {
    const auto step = [sign](std::size_t& total) { total = sign > 0 ? total + 1 : total - 1; };
    if (kinds & kOutOfStock) step(_counts.outOfStock);
    if (kinds & kLowStock) step(_counts.lowStock);
    if (kinds & kExpired) step(_counts.expired);
    if (kinds & kExpiring) step(_counts.expiring);
}

}  // namespace pos
