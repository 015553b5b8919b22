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
    using Child = typename std::remove_reference_t<decltype(sales.front().*member)>::value_type;
    std::vector<std::pair<std::int64_t, Child>> rows;  // the rows of the receipt being read
    std::optional<std::size_t> current;
    const auto settle = [&] {
        if (current) {
            const auto byRowid = [](const auto& a, const auto& b) { return a.first < b.first; };
            if (!std::is_sorted(rows.begin(), rows.end(), byRowid)) std::sort(rows.begin(), rows.end(), byRowid);
            auto& children = sales[*current].*member;
            children.reserve(rows.size());
            for (auto& child : rows) children.push_back(std::move(child.second));
        }
        rows.clear();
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
        }
        if (current) rows.emplace_back(row.integer(rowidColumn), read(row));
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
