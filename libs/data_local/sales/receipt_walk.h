#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core_domain/entities/sale.h"
#include "data_local/store/raw_query.h"
#include "data_local/store/record_walk.h"
#include "data_local/store/row_cells.h"

// Child rows (lines, payments) of a list of receipts read in the receipts' own order, shared by the history reads.
namespace pos {

// Steps through `statement`, child rows of the receipts in their list order, giving each row to the receipt its
// key (column `keyColumn`) names as `read(row)` makes it, appended to `member`; rows of a receipt not in the list
// find no home. `keys[i]` is the key of `sales[i]`: the receipt itself (its id), or its row id. Within a receipt the
// rows keep the basket's order, their rowid order (column `rowidColumn`).
template <class Key, class Member, class Read>
void readChildRows(RawQuery& statement, int rowidColumn, int keyColumn, const std::vector<Key>& keys,
                   std::vector<Sale>& sales, Member member, Read read) {
    const sql::RawCells row(statement.handle());
    // Each row goes straight to its receipt; the rowids are kept only to put a receipt's rows back in basket order
    // should they come out of it.
    std::vector<std::int64_t> rowids;  // of the rows given to the current receipt, in the order read
    bool inOrder = true;
    std::size_t first = 0;  // the current receipt's first row given here
    std::optional<std::size_t> current;
    const auto settle = [&] {
        if (current && !inOrder) {
            auto& children = sales[*current].*member;
            std::vector<std::size_t> order(rowids.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(),
                             [&](std::size_t a, std::size_t b) { return rowids[a] < rowids[b]; });
            std::remove_reference_t<decltype(children)> sorted;
            sorted.reserve(order.size());
            for (std::size_t i : order) sorted.push_back(std::move(children[first + i]));
            std::move(sorted.begin(), sorted.end(), children.begin() + static_cast<std::ptrdiff_t>(first));
        }
        rowids.clear();
        inOrder = true;
    };
    const auto keyOf = [&] {
        if constexpr (std::is_same_v<typename RecordWalk<Key>::Key, std::int64_t>) {
            return row.integer(keyColumn);
        } else {
            return row.view(keyColumn);
        }
    };
    // A receipt's rows come together, right after those of the receipt before: found by walking the list, off a
    // hash table of thousands of receipts whose every probe is a cache miss.
    RecordWalk walk(keys);
    while (statement.next()) {
        const auto key = keyOf();
        if (!current || walkKey(keys[*current]) != key) {
            settle();
            current = walk.find(key);
            if (current) first = (sales[*current].*member).size();
        }
        if (current) {
            const std::int64_t rowid = row.integer(rowidColumn);
            if (!rowids.empty() && rowid < rowids.back()) inOrder = false;
            rowids.push_back(rowid);
            (sales[*current].*member).push_back(read(row));
        }
    }
    settle();
}

// The same with the receipts known by their ids, in column `saleIdColumn`.
template <class Member, class Read>
void readChildRows(RawQuery& statement, int rowidColumn, int saleIdColumn, std::vector<Sale>& sales, Member member,
                   Read read) {
    readChildRows(statement, rowidColumn, saleIdColumn, sales, sales, member, read);
}

}  // namespace pos
