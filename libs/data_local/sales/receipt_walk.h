#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_domain/entities/sale.h"
#include "data_local/store/raw_query.h"
#include "data_local/store/row_cells.h"

// Child rows (lines, payments) of a list of receipts read in the receipts' own order, shared by the history reads.
namespace pos {

// Finds the receipts of child rows read in the receipts' own order: a receipt's rows come together, right after
// those of the receipt before, so they are matched by walking the list; an id lookup only past a receipt without
// rows, or for rows of a receipt not in the list, which find no home. The walk keeps the look-ups off a hash table
// of thousands of receipts, whose every probe is a cache miss.
class ReceiptWalk {
public:
    explicit ReceiptWalk(const std::vector<Sale>& receipts) : _receipts(receipts) {}

    // The position of the receipt with the id, looked for from just after the last one found.
    std::optional<std::size_t> find(std::string_view saleId) {
        for (std::size_t i = _next; i < _receipts.size() && i < _next + 2; ++i) {
            if (_receipts[i].id == saleId) return found(i);
        }
        if (_byId.empty()) {
            _byId.reserve(_receipts.size());
            // The first of an id listed twice, as the walk would find it.
            for (std::size_t i = 0; i < _receipts.size(); ++i) _byId.try_emplace(_receipts[i].id, i);
        }
        const auto it = _byId.find(saleId);
        if (it == _byId.end()) return std::nullopt;
        return found(it->second);
    }

private:
    std::size_t found(std::size_t position) {
        _next = position + 1;
        return position;
    }

    const std::vector<Sale>& _receipts;
    std::size_t _next = 0;
    std::unordered_map<std::string_view, std::size_t> _byId;
};

// Steps through `statement`, child rows of the receipts in their list order, giving each row to the receipt it
// names (in column `saleIdColumn`) as `read(row)` makes it, appended to `member`; rows of a receipt not in the
// list find no home. Within a receipt the rows keep the basket's order, their rowid order (column `rowidColumn`).
template <class Member, class Read>
void readChildRows(RawQuery& statement, int rowidColumn, int saleIdColumn, std::vector<Sale>& sales, Member member,
                   Read read) {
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
    ReceiptWalk walk(sales);
    while (statement.next()) {
        const std::string_view saleId = row.view(saleIdColumn);
        if (!current || sales[*current].id != saleId) {
            settle();
            current = walk.find(saleId);
        }
        if (current) rows.emplace_back(row.integer(rowidColumn), read(row));
    }
    settle();
}

}  // namespace pos
