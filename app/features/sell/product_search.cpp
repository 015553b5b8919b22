/*
 * Keeps a lower-cased, sorted index of the products and finds those that match a search text and a
 * category. setProducts swaps the snapshot and rebuilds the index; visible filters it and caches
 * the result. Two kinds of number are in play: positions in _entries, which carry the display
 * order, and indexes into the snapshot, which callers receive.
 */
#include "features/sell/product_search.h"

#include <QString>
#include <algorithm>

namespace pos {

// Plain ASCII is lowered byte by byte; a single byte of 0x80 or above sends the whole text through
// QString, which knows Unicode case. The cast matters where char is signed, as such bytes would be
// negative and pass as ASCII.
std::string lowerCased(const std::string& text) {
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) return QString::fromStdString(text).toLower().toStdString();
    std::string out = text;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string trimmedLower(const std::string& text) {
    return lowerCased(QString::fromStdString(text).trimmed().toStdString());
}

bool sameSellProduct(const Product& a, const Product& b) {
    // operator== compares doubles with ==, so a NaN price is never equal, as wanted.
    return a == b;
}

bool sameSellProductSnapshot(const std::vector<Product>& a, const std::vector<Product>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameSellProduct);
}

// Expects a query already trimmed and lower-cased like the entry's own fields.
bool ProductSearch::Entry::matches(const std::string& query) const {
    return query.empty() || name.find(query) != std::string::npos || sku.find(query) != std::string::npos ||
           (hasBarcode && barcode.find(query) != std::string::npos);
}

void ProductSearch::rebuildEntries(std::vector<Product> owned) {
    _snapshot = std::make_shared<const std::vector<Product>>(std::move(owned));
    const std::vector<Product>& products = *_snapshot;
    _entries.clear();
    _entries.reserve(products.size());
    for (int i = 0; i < static_cast<int>(products.size()); ++i) {
        const Product& product = products[static_cast<std::size_t>(i)];
        _entries.push_back({i, lowerCased(product.name), lowerCased(product.sku),
                            product.barcode ? lowerCased(*product.barcode) : std::string{},
                            product.barcode.has_value()});
    }
    // Favourites come first, then names in byte order, so "école" sorts after "zebra". Equal names
    // keep the order they were given in.
    std::stable_sort(_entries.begin(), _entries.end(), [&products](const Entry& a, const Entry& b) {
        const bool favA = products[static_cast<std::size_t>(a.index)].isFavorite;
        const bool favB = products[static_cast<std::size_t>(b.index)].isFavorite;
        if (favA != favB) return favA;
        return a.name < b.name;
    });
}

bool ProductSearch::setProducts(std::vector<Product> products) {
    if (sameSellProductSnapshot(*_snapshot, products) && !_entries.empty()) return false;
    // An empty list has no entries, so the test above never stops it. Empty over empty is dropped
    // here, unless a change still waits for visible to pick it up.
    if (products.empty() && _snapshot->empty() && !_snapshotChanged) return false;
    rebuildEntries(std::move(products));
    _snapshotChanged = true;
    return true;
}

// The reference points at a member that the next recalculating call overwrites.
const std::vector<int>& ProductSearch::visible(const std::string& searchText, const std::string& category) {
    const std::string query = trimmedLower(searchText);
    const bool changed = _snapshotChanged;
    if (!changed && _lastQuery == query && _lastCategory == category) return _visible;

    // A longer query within the same snapshot and category can only narrow the previous result.
    const bool narrowing = !changed && _lastQuery && _lastCategory == category && !_lastQuery->empty() &&
                           query.size() > _lastQuery->size() && query.find(*_lastQuery) != std::string::npos;
    _snapshotChanged = false;

    std::vector<int> entryPositions;
    const bool all = category == kAllCategories;
    auto consider = [&](int position) {
        const Entry& entry = _entries[static_cast<std::size_t>(position)];
        if (!all && (*_snapshot)[static_cast<std::size_t>(entry.index)].categoryId != category) return;
        if (entry.matches(query)) entryPositions.push_back(position);
    };
    // After "col", the queries "cola" and "ecol" recheck only the last matches, because a field
    // that contains them also contains "col". Going back to "co" scans every entry. Both paths
    // keep the sorted order.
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
    // Moves only when the result was recalculated; the cached return above leaves it alone.
    ++_generation;
    return _visible;
}

}  // namespace pos
