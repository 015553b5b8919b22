/*
 * Filters and orders one catalogue snapshot for a screen and keeps results while they hold.
 * rebuildEntries() lays the products' lower-cased texts into one string, and visible() and
 * matchingInListOrder() search that string through offsets held in _entries. Positions come in two
 * kinds, places in the snapshot and places in _entries, with _entryOf leading from the first to
 * the second. setProducts() swaps the snapshot and leaves the new generation number to the next
 * visible(), while patchProducts() writes into the shared vector and bumps the number itself.
 */
#include "providers/sell_catalogue/product_search.h"

#include <QString>
#include <algorithm>
#include <numeric>

namespace pos {

// One pass for ASCII text, the common case; the first byte above 0x7f sends the text through Unicode.
void appendLowerCased(std::string& out, const std::string& text) {
    // Where this text begins in `out`, so that a byte outside ASCII found midway can undo the
    // letters already added. With `out` holding "ab" and the text "CÉ", the "c" is added, cut off
    // by the resize to 2, and "cé" follows.
    const std::size_t at = out.size();
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            out.resize(at);
            out += QString::fromStdString(text).toLower().toStdString();
            return;
        }
        out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
}

std::string lowerCased(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    appendLowerCased(out, text);
    return out;
}

std::string trimmedLower(const std::string& text) {
    return lowerCased(QString::fromStdString(text).trimmed().toStdString());
}

bool sameSellProduct(const CatalogueEntry& a, const CatalogueEntry& b) {
    // operator== compares doubles with ==, so a NaN price is never equal, as wanted.
    return a == b;
}

bool sameSellProductSnapshot(const std::vector<CatalogueEntry>& a, const std::vector<CatalogueEntry>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameSellProduct);
}

std::vector<std::string> categoryKeysOf(const std::vector<CatalogueEntry>& products) {
    // Hashed first: a shop has few categories and many products, and a hash probe costs less than the ordered
    // set's string comparisons.
    std::unordered_set<std::string_view> seen{kAllCategories};
    for (const CatalogueEntry& product : products) seen.insert(product.categoryId);
    // The set holds views into `products`, so the keys are copied into strings of their own. An
    // empty catalogue still yields "All".
    std::vector<std::string> keys(seen.begin(), seen.end());
    std::sort(keys.begin(), keys.end());  // plain code-unit order, "All" among the rest
    return keys;
}

// The three keys are searched apart, so a query cannot match across the seam between name and SKU.
// `query` must already be lower-cased.
bool ProductSearch::matches(const Entry& entry, std::string_view query) const {
    return query.empty() || key(entry, 0).find(query) != std::string_view::npos ||
           key(entry, 1).find(query) != std::string_view::npos ||
           (entry.hasBarcode && key(entry, 2).find(query) != std::string_view::npos);
}

// `listOrder` must name each position of `owned` exactly once: it is used as an index without a
// check, and _entryOf is sized by the entries it produces.
void ProductSearch::rebuildEntries(std::vector<CatalogueEntry> owned, std::vector<std::uint32_t> listOrder) {
    // A new vector, not an assignment into the old one: whoever still holds the former snapshot()
    // keeps its products unchanged.
    _products = std::make_shared<std::vector<CatalogueEntry>>(std::move(owned));
    _snapshot = _products;
    // Recorded patches and kept matches speak of positions in the old snapshot. With _patchedFrom
    // at the current generation, patchedSince() answers nullopt for earlier ones.
    _patched.clear();
    _patchedFrom = _generation;
    _matched.clear();
    _listOrder = std::move(listOrder);
    const std::vector<CatalogueEntry>& products = *_products;
    _entries.clear();
    _entries.reserve(products.size());
    _keys.clear();
    _keys.shrink_to_fit();
    // In list order, so the stable sort below leaves products of equal keys in the store's order.
    for (const std::uint32_t at : _listOrder) {
        const int i = static_cast<int>(at);
        const CatalogueEntry& product = products[at];
        // Offsets, not views, since _keys may move as it grows. For name "Tea", SKU "T1" and
        // barcode "99" at the start of _keys, `start` is 0 and the ends are 3, 5 and 7; without
        // the barcode the last two are both 5.
        Entry entry{.index = i, .start = static_cast<std::uint32_t>(_keys.size()), .ends = {},
                    .hasBarcode = product.barcode.has_value(), .favourite = product.isFavorite};
        appendLowerCased(_keys, product.name);
        entry.ends[0] = static_cast<std::uint32_t>(_keys.size());
        appendLowerCased(_keys, product.sku);
        entry.ends[1] = static_cast<std::uint32_t>(_keys.size());
        if (product.barcode) appendLowerCased(_keys, *product.barcode);
        entry.ends[2] = static_cast<std::uint32_t>(_keys.size());
        _entries.push_back(entry);
    }
    _keys.shrink_to_fit();
    const auto displayOrder = [this](const Entry& a, const Entry& b) {
        if (a.favourite != b.favourite) return a.favourite;
        return key(a, 0) < key(b, 0);
    };
    // The store lists the catalogue in nearly this order already (it differs only where case does), and one
    // pass over a sorted catalogue costs far less than sorting it again.
    if (!std::is_sorted(_entries.begin(), _entries.end(), displayOrder))
        std::stable_sort(_entries.begin(), _entries.end(), displayOrder);
    _categoryKeys = categoryKeysOf(products);
    // The inverse of the order just made: entries with snapshot positions 2, 0, 1 give _entryOf =
    // {1, 2, 0}, so entryAt() finds a product's keys without a search.
    _entryOf.assign(_entries.size(), 0);
    for (int position = 0; position < static_cast<int>(_entries.size()); ++position)
        _entryOf[static_cast<std::size_t>(_entries[static_cast<std::size_t>(position)].index)] = position;
}

std::vector<int> ProductSearch::matchingInListOrder(const std::string& searchText,
                                                    const std::unordered_set<std::string>& categoryIds) const {
    const std::string query = trimmedLower(searchText);
    // A blank query ignores `categoryIds`, and its result is not kept.
    if (query.empty()) return {_listOrder.begin(), _listOrder.end()};
    const auto kept = std::find_if(_matched.begin(), _matched.end(),
                                   [&](const Matched& m) { return m.query == query && m.categoryIds == categoryIds; });
    if (kept != _matched.end()) return kept->positions;
    // What this query finds, a shorter query inside it with these categories or more found too.
    const Matched* wider = nullptr;
    // The longest such query wins: with "mi" and "mil" kept, "milk" is looked for among the finds
    // of "mil". The categories must be covered too, since a product found by its category alone
    // need not hold the text.
    for (const Matched& m : _matched) {
        if (query.find(m.query) == std::string::npos || (wider && wider->query.size() >= m.query.size())) continue;
        if (std::all_of(categoryIds.begin(), categoryIds.end(),
                        [&](const std::string& id) { return m.categoryIds.contains(id); }))
            wider = &m;
    }
    std::vector<int> found;
    found.reserve(256);
    const auto consider = [&](int index) {
        if (matches(entryAt(index), query) ||
            (!categoryIds.empty() && categoryIds.contains((*_snapshot)[static_cast<std::size_t>(index)].categoryId))) {
            found.push_back(index);
        }
    };
    if (wider) {
        for (const int index : wider->positions) consider(index);
    } else {
        for (const std::uint32_t at : _listOrder) consider(static_cast<int>(at));
    }
    // Only now may the oldest result go: `wider` points into _matched, and the erase and the push
    // can move its elements. The method is const but writes here, so two threads must not call it
    // on one object at once.
    if (_matched.size() == kMatchesKept) _matched.erase(_matched.begin());
    _matched.push_back({query, categoryIds, found});
    return found;
}

bool ProductSearch::setProducts(std::vector<CatalogueEntry> products) {
    std::vector<std::uint32_t> listOrder(products.size());
    std::iota(listOrder.begin(), listOrder.end(), 0u);
    return setProducts(std::move(products), std::move(listOrder));
}

bool ProductSearch::setProducts(std::vector<CatalogueEntry> products, std::vector<std::uint32_t> listOrder) {
    // Equal products in the same places have the same list order.
    if (sameSellProductSnapshot(*_snapshot, products) && !_entries.empty()) return false;
    // An empty read over an empty snapshot counts as new only until visible() has taken the
    // snapshot up: the first one reports true, a later one false.
    if (products.empty() && _snapshot->empty() && !_snapshotChanged) return false;
    rebuildEntries(std::move(products), std::move(listOrder));
    _snapshotChanged = true;
    return true;
}

bool ProductSearch::patchProducts(const std::vector<CatalogueEntry>& fresh) {
    // _listOrder is the store's list order: favourites first, then name, then id.
    const auto before = [](const CatalogueEntry& a, const CatalogueEntry& b) {
        if (a.isFavorite != b.isFavorite) return a.isFavorite;
        if (const int names = a.name.compare(b.name); names != 0) return names < 0;
        return a.id < b.id;
    };
    // All places are found before the first write, so a product that cannot be patched returns
    // false with the snapshot untouched.
    std::vector<std::size_t> places;
    places.reserve(fresh.size());
    const std::vector<CatalogueEntry>& held = *_products;
    for (const CatalogueEntry& product : fresh) {
        const auto found = std::lower_bound(
            _listOrder.begin(), _listOrder.end(), product,
            [&](std::uint32_t at, const CatalogueEntry& sought) { return before(held[at], sought); });
        if (found == _listOrder.end()) return false;
        const CatalogueEntry& match = held[*found];
        // Name, SKU and barcode are laid down in _keys, and the category in _categoryKeys and the
        // kept matches; a patch rebuilds none of these.
        if (match.id != product.id || match.name != product.name || match.sku != product.sku ||
            match.barcode != product.barcode || match.categoryId != product.categoryId) {
            return false;
        }
        places.push_back(*found);
    }
    bool changed = false;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        CatalogueEntry& entry = (*_products)[places[i]];
        if (sameSellProduct(entry, fresh[i])) continue;
        entry = fresh[i];
        changed = true;
        // The number _generation takes after the loop, shared by all changes of this call.
        _patched.push_back({_generation + 1, static_cast<int>(places[i])});
    }
    if (changed) ++_generation;
    // A record that only grows would hold every sale of the day; the oldest half goes.
    constexpr std::size_t kPatchedKept = 4096;
    if (_patched.size() > kPatchedKept) {
        // For 4097 patches the cut falls at 2048. If the patch before the cut belongs to
        // generation 90, the rest of 90 goes too, so patchedSince(90) is still complete and
        // patchedSince(89) gives nullopt.
        const auto dropped = _patched.begin() + static_cast<std::ptrdiff_t>(_patched.size() / 2);
        _patchedFrom = std::prev(dropped)->generation;
        // Positions of the last dropped patch may lie on both sides.
        _patched.erase(_patched.begin(), std::find_if(dropped, _patched.end(),
                                                      [&](const Patched& p) { return p.generation > _patchedFrom; }));
    }
    return true;
}

std::optional<std::vector<int>> ProductSearch::patchedSince(long long since) const {
    if (since < _patchedFrom || since > _generation) return std::nullopt;
    std::vector<int> positions;
    // Generations never fall along the record, so walking back can stop at the first old one. With
    // patches (5, 3), (6, 1), (7, 3) as generation and position, `since` 5 collects 3 and 1,
    // returned as 1, 3.
    for (auto it = _patched.rbegin(); it != _patched.rend() && it->generation > since; ++it)
        positions.push_back(it->position);
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

const std::vector<int>& ProductSearch::visible(const std::string& searchText, const std::string& category) {
    const std::string query = trimmedLower(searchText);
    const bool changed = _snapshotChanged;
    if (!changed && _lastQuery == query && _lastCategory == category) return _visible;

    // A longer query within the same snapshot and category can only narrow the previous result.
    const bool narrowing = !changed && _lastQuery && _lastCategory == category && !_lastQuery->empty() &&
                           query.size() > _lastQuery->size() && query.find(*_lastQuery) != std::string::npos;
    _snapshotChanged = false;

    // Filled apart from _visibleEntries, which a narrowing pass is still reading.
    std::vector<int> entryPositions;
    const bool all = category == kAllCategories;
    auto consider = [&](int position) {
        const Entry& entry = _entries[static_cast<std::size_t>(position)];
        if (!all && (*_snapshot)[static_cast<std::size_t>(entry.index)].categoryId != category) return;
        if (matches(entry, query)) entryPositions.push_back(position);
    };
    if (narrowing) {
        for (const int position : _visibleEntries) consider(position);
    } else {
        for (int position = 0; position < static_cast<int>(_entries.size()); ++position) consider(position);
    }
    _visibleEntries = std::move(entryPositions);
    _visible.clear();
    _visible.reserve(_visibleEntries.size());
    for (const int position : _visibleEntries) _visible.push_back(_entries[static_cast<std::size_t>(position)].index);
    _lastQuery = query;
    _lastCategory = category;
    // Bumped even when the new query finds the same products. Callers hold a reference to
    // _visible, whose contents were replaced above.
    ++_generation;
    return _visible;
}

}  // namespace pos
