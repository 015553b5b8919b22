/*
 * Holds the alerting products of one scope as a byte of kind bits each, with running counts and a
 * sorted set of shortages. A whole read clears and rebuilds all of this from an Ask; a catch-up
 * first compares the terms, then reads again only the ids the store's write log names. Between
 * whole reads the map, the set and the counts change through hold and release alone, which keeps
 * the three in agreement.
 */
#include "providers/back_office/stock_alert_tally.h"

#include "core_domain/entities/catalogue_entry.h"
#include "core_domain/entities/product.h"
#include "core_domain/text.h"
#include "data_local/ledgers/catalogue_reader.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_local/store/store_change_stamp.h"

namespace pos {
namespace {

// One bit per list, so a product in two lists still fits one byte: low and expiring is 2 | 8 = 10.
enum Kind : std::uint8_t { kOutOfStock = 1, kLowStock = 2, kExpired = 4, kExpiring = 8 };
constexpr std::uint8_t kShortage = kOutOfStock | kLowStock;

template <class Item>
std::uint8_t kindsOf(const Item& product, const DateTime& localNow, int expiryWarningDays) {
    const StockAlertKinds kinds = stockAlertKindsOf(product, localNow, expiryWarningDays);
    return static_cast<std::uint8_t>((kinds.outOfStock ? kOutOfStock : 0) | (kinds.lowStock ? kLowStock : 0) |
                                     (kinds.expired ? kExpired : 0) | (kinds.expiring ? kExpiring : 0));
}

// Packs the date into one comparable number: 5 March 2024 gives 20240305. The time of day drops
// out, so asks at 09:00 and 17:00 share a basis, and the first ask after midnight does not.
std::int64_t localDayOf(const DateTime& localNow) {
    const DateTime::Fields day = localNow.fields();
    return day.year * 10'000LL + day.month * 100 + day.day;
}

}  // namespace

StockAlertTally::Ask StockAlertTally::askOf(SqliteLocalStore& store, const ScopeFilter& scope, const DateTime& localNow,
                                            int expiryWarningDays) {
    return {.scope = scope,
            .localNow = localNow,
            .expiryWarningDays = expiryWarningDays,
            .dataVersion = changeStampOf(store).dataVersion,
            .mark = store.catalogueWrites().mark()};
}

StockAlertTally::Basis StockAlertTally::basisOf(const Ask& ask) {
    return {.scope = ask.scope,
            .expiryWarningDays = ask.expiryWarningDays,
            .localDay = localDayOf(ask.localNow),
            .dataVersion = ask.dataVersion};
}

void StockAlertTally::refresh(SqliteLocalStore& store, const ScopeFilter& scope, const DateTime& localNow,
                              int expiryWarningDays) {
    if (!catchUp(store, scope, localNow, expiryWarningDays)) {
        // Runs on the store's own connection, so it also sees the writes of a transaction still
        // open there.
        readWhole(store.connection(), askOf(store, scope, localNow, expiryWarningDays));
    }
}

bool StockAlertTally::catchUp(SqliteLocalStore& store, const ScopeFilter& scope, const DateTime& localNow,
                              int expiryWarningDays) {
    const Basis basis{.scope = scope,
                      .expiryWarningDays = expiryWarningDays,
                      .localDay = localDayOf(localNow),
                      .dataVersion = changeStampOf(store).dataVersion};
    // The terms are compared first because patch changes the tally. Before the first whole read
    // _basis is empty and equals no basis, so the answer is false.
    return _basis == basis && patch(store, scope, localNow, expiryWarningDays);
}

std::vector<std::string> StockAlertTally::shortestStockIds(std::size_t limit) const {
    std::vector<std::string> ids;
    for (auto it = _shortages.begin(); it != _shortages.end() && ids.size() < limit; ++it) ids.push_back(it->id);
    return ids;
}

void StockAlertTally::readWhole(SQLite::Database& db, const Ask& ask) {
    // The mark is the one taken before the read, not the log's position now. A product written in
    // between may be read twice, which does no harm, since patch releases it before holding it
    // again.
    _mark = ask.mark;
    _alerting.clear();
    _shortages.clear();
    _counts = {};
    const std::vector<CatalogueEntry> entries = readCatalogueEntries(db, ask.scope).entries;
    for (const CatalogueEntry& entry : entries) {
        const std::uint8_t kinds = kindsOf(entry, ask.localNow, ask.expiryWarningDays);
        if (kinds != 0) hold(entry, kinds);
    }
    _catalogueSize = entries.size();
    _basis = basisOf(ask);
}

bool StockAlertTally::patch(SqliteLocalStore& store, const ScopeFilter& scope, const DateTime& localNow,
                            int expiryWarningDays) {
    const auto written = store.catalogueWrites().since(_mark);
    if (!written) return false;
    _mark = store.catalogueWrites().mark();
    for (const std::string& id : *written) {
        // The old kinds must go first: hold only adds, and overwriting the map entry would strand
        // the old key in _shortages. When a low product sells out, lowStock falls by one,
        // outOfStock rises by one, and products goes down and up again to the same total.
        if (const auto held = _alerting.find(id); held != _alerting.end()) release(held);
        // A product gone from the scope counts in no list.
        const std::optional<Product> product = store.getProductById(id, scope);
        if (!product) continue;
        const std::uint8_t kinds = kindsOf(*product, localNow, expiryWarningDays);
        if (kinds != 0) hold(*product, kinds);
    }
    return true;
}

// Expects a product that is not held now, and kinds other than 0.
template <class Item>
void StockAlertTally::hold(const Item& product, std::uint8_t kinds) {
    count(kinds, 1);
    Held held{.kinds = kinds};
    if (kinds & kShortage) {
        // Members of the key compare in declared order, and notFavourite is inverted because false
        // sorts before true. The iterator is kept since std::set leaves it valid while other keys
        // come and go; release needs it because the product's old stock and name are no longer at
        // hand.
        held.shortage = _shortages
                            .insert({.stockOnHand = product.stockOnHand,
                                     .foldedName = text::asciiLower(product.name),
                                     .notFavourite = !product.isFavorite,
                                     .name = product.name,
                                     .id = product.id})
                            .first;
    }
    _alerting.insert_or_assign(product.id, held);
}

void StockAlertTally::release(std::unordered_map<std::string, Held>::iterator held) {
    count(held->second.kinds, -1);
    // Must run before the map entry is erased, as the iterator lives in that entry. Without a
    // shortage bit the iterator points nowhere and must not be used.
    if (held->second.kinds & kShortage) _shortages.erase(held->second.shortage);
    _alerting.erase(held);
}

// Kinds 10 with sign 1 adds one to lowStock, one to expiring and only one to products. The totals
// are unsigned, so a sign of -1 may only undo kinds counted before.
void StockAlertTally::count(std::uint8_t kinds, int sign) {
    const auto step = [sign](std::size_t& total) { total = sign > 0 ? total + 1 : total - 1; };
    if (kinds & kOutOfStock) step(_counts.outOfStock);
    if (kinds & kLowStock) step(_counts.lowStock);
    if (kinds & kExpired) step(_counts.expired);
    if (kinds & kExpiring) step(_counts.expiring);
    if (kinds != 0) step(_counts.products);
}

// The parts come in a fixed order that differs from the field order: outOfStock 1 and lowStock 2
// give "2 low stock" before "1 out of stock".
std::string StockAlertCounts::summary() const {
    std::string out;
    const auto add = [&](std::size_t count, std::string_view what) {
        if (count == 0) return;
        if (!out.empty()) out += " \xE2\x80\xA2 ";
        out += std::to_string(count) + std::string(what);
    };
    add(lowStock, " low stock");
    add(outOfStock, " out of stock");
    add(expiring, " expiring soon");
    add(expired, " expired");
    return out.empty() ? std::string(kNone) : out;
}

}  // namespace pos
