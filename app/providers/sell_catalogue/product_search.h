#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core_domain/entities/catalogue_entry.h"

namespace pos {

inline constexpr const char* kAllCategories = "All";

// The sell page's product filter: favourites first, then by lower-cased name; a query matches the lower-cased
// name, SKU or barcode as a plain substring; the category "All" lets every category through. Search keys are
// built once per catalogue snapshot, and an unchanged query, category and snapshot returns the last result.
class ProductSearch {
public:
    using Snapshot = std::shared_ptr<const std::vector<CatalogueEntry>>;

    // Takes a fresh read of the catalogue; true when it differs from the snapshot (which it then replaces). The
    // products come in list order, or in any order with `listOrder` giving their positions in list order.
    bool setProducts(std::vector<CatalogueEntry> products);
    bool setProducts(std::vector<CatalogueEntry> products, std::vector<std::uint32_t> listOrder);
    // Fresh reads of a few products (a sale's stock, a price edit) put in their places, the snapshot shared with
    // the grid changed in place. False, with nothing changed, when one of them is not in the snapshot or would
    // move or be found by other text (favourite, name, SKU, barcode or category changed): the caller then reads
    // the whole catalogue. A patch that changes something bumps generation().
    bool patchProducts(const std::vector<CatalogueEntry>& fresh);
    // Snapshot positions that patches changed after generation `since`, each once; nullopt when the record of
    // patches no longer reaches back that far (a new snapshot starts it afresh). A screen that keeps a figure per
    // product redoes only these.
    std::optional<std::vector<int>> patchedSince(long long since) const;
    // Positions into snapshot(), in display order. The same object is returned while nothing changed.
    const std::vector<int>& visible(const std::string& searchText, const std::string& category);
    // Positions into snapshot(), in list order, of the products whose name, SKU or barcode holds the query (as
    // visible() matches) or whose category id is one of `categoryIds`; every position for a blank query. Bumps
    // nothing; the last few results are kept for the snapshot, so a query typed on narrows a kept one and an erased
    // letter finds its own.
    std::vector<int> matchingInListOrder(const std::string& searchText,
                                         const std::unordered_set<std::string>& categoryIds) const;
    // The lower-cased name and SKU of the product at a snapshot position.
    std::string_view nameKey(int index) const { return key(entryAt(index), 0); }
    std::string_view skuKey(int index) const { return key(entryAt(index), 1); }
    const Snapshot& snapshot() const { return _snapshot; }
    // "All" and the snapshot's category ids, each once, in code-unit order; made with the search keys (on the
    // catalogue loader's thread for a large catalogue).
    const std::vector<std::string>& categoryKeys() const { return _categoryKeys; }
    // Bumped whenever the result or the snapshot changes.
    long long generation() const { return _generation; }

private:
    // A product's lower-cased name, SKU and barcode lie one after another in _keys, from `start` to the three ends.
    struct Entry {
        int index;
        std::uint32_t start;
        std::uint32_t ends[3];
        bool hasBarcode;
        bool favourite;
    };
    std::string_view key(const Entry& entry, int which) const {
        const std::uint32_t from = which == 0 ? entry.start : entry.ends[which - 1];
        return std::string_view(_keys).substr(from, entry.ends[which] - from);
    }
    bool matches(const Entry& entry, std::string_view query) const;
    void rebuildEntries(std::vector<CatalogueEntry> products, std::vector<std::uint32_t> listOrder);
    const Entry& entryAt(int index) const { return _entries[static_cast<std::size_t>(_entryOf[static_cast<std::size_t>(index)])]; }

    std::shared_ptr<std::vector<CatalogueEntry>> _products = std::make_shared<std::vector<CatalogueEntry>>();
    Snapshot _snapshot = _products;  // the same vector, as the grid reads it
    std::string _keys;            // every entry's search keys, in snapshot order
    std::vector<Entry> _entries;  // display order
    std::vector<int> _entryOf;    // snapshot position -> position in _entries
    std::vector<std::uint32_t> _listOrder;  // snapshot positions in the store's list order
    std::vector<std::string> _categoryKeys{kAllCategories};
    std::vector<int> _visible;
    std::vector<int> _visibleEntries;
    std::optional<std::string> _lastQuery;
    std::optional<std::string> _lastCategory;
    bool _snapshotChanged = true;
    long long _generation = 0;
    // Positions changed in place, with the generation their patch made, oldest first; every patch after
    // _patchedFrom is in it.
    struct Patched {
        long long generation;
        int position;
    };
    std::vector<Patched> _patched;
    long long _patchedFrom = 0;
    // matchingInListOrder()'s latest results, newest last. A patch keeps them: it changes no text a query finds.
    struct Matched {
        std::string query;
        std::unordered_set<std::string> categoryIds;
        std::vector<int> positions;
    };
    static constexpr std::size_t kMatchesKept = 6;
    mutable std::vector<Matched> _matched;
};

// "All" and the products' category ids, each once, in code-unit order.
std::vector<std::string> categoryKeysOf(const std::vector<CatalogueEntry>& products);
// Trimmed, lower-cased, ASCII fast path; other text through Unicode lower-casing.
std::string lowerCased(const std::string& text);
// The same, added to the end of `out`.
void appendLowerCased(std::string& out, const std::string& text);
std::string trimmedLower(const std::string& text);
// Equal in every stored field; a price that is not a number is never equal.
bool sameSellProduct(const CatalogueEntry& a, const CatalogueEntry& b);
bool sameSellProductSnapshot(const std::vector<CatalogueEntry>& a, const std::vector<CatalogueEntry>& b);

}  // namespace pos
