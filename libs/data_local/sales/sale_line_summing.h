#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_domain/entities/sale.h"
#include "core_domain/text.h"
#include "data_local/sales/sale_line_sums.h"
#include "data_local/store/record_walk.h"

namespace pos::sale_lines {

// Sums the lines a cursor steps through against the receipts they belong to, in the history's order (the order a
// report lists its receipts in). The cursor gives, for its current line, the rowid of its receipt's row and that
// receipt's id (asked only when the receipt row changes), and the line's rowid, id, product id and name, quantity
// and unit price. A receipt's lines come together, in basket (rowid) order, so each receipt's sums are those of the
// whole receipt to the last bit; lines of a receipt not in the list count nowhere.
template <class Cursor>
SaleLineSums sum(Cursor& cursor, const std::vector<Sale>& receipts) {
    SaleLineSums sums;
    sums.receipts.resize(receipts.size());
    if (receipts.empty()) return sums;
    RecordWalk walk(receipts);
    // A group's key (product id, or line id when it has none, and the sign) and where it was first met: the lowest
    // (receipt position, rowid).
    std::unordered_map<std::string, std::size_t> groupOf;
    std::vector<std::pair<std::uint32_t, std::int64_t>> firstMet;
    std::string key;
    std::optional<std::int64_t> receiptRow;  // the sales row of the lines being read
    std::optional<std::uint32_t> current;
    bool refund = false;
    while (cursor.next()) {
        if (const std::int64_t next = cursor.saleRow(); receiptRow != next) {
            receiptRow = next;
            const std::optional<std::size_t> found = walk.find(cursor.saleId());
            current = found ? std::optional(static_cast<std::uint32_t>(*found)) : std::nullopt;
            refund = current && receipts[*current].totalAmount < 0;
        }
        if (!current) continue;
        const std::int64_t rowid = cursor.rowid();
        const int quantity = cursor.quantity();  // as SaleLine holds it
        const double unitPrice = cursor.unitPrice();
        Sale::LineTotals& totals = sums.receipts[*current];
        totals.any = true;
        totals.subtotal += quantity * unitPrice;
        totals.netItems += quantity;
        totals.totalItems += std::abs(std::int64_t{quantity});

        const std::string_view productId = cursor.productId();
        const bool alone = text::isBlank(productId);
        key.assign(alone ? cursor.lineId() : productId);
        key += '\x1f';
        key += alone ? '=' : refund ? '-' : '+';
        auto [it, inserted] = groupOf.try_emplace(key, sums.groups.size());
        if (inserted) {
            sums.groups.push_back(SaleLineGroup{.productId = std::string(productId), .ofRefundReceipts = refund});
            firstMet.emplace_back(std::numeric_limits<std::uint32_t>::max(), 0);
        }
        SaleLineGroup& group = sums.groups[it->second];
        if (const std::pair<std::uint32_t, std::int64_t> at{*current, rowid}; at < firstMet[it->second]) {
            firstMet[it->second] = at;
            group.productName.assign(cursor.productName());
            group.lineId.assign(cursor.lineId());
        }
        group.quantity += std::abs(std::int64_t{quantity});
        group.amount += std::fabs(quantity * unitPrice);
    }

    // Groups in the order their first lines are met.
    std::vector<std::size_t> order(sums.groups.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return firstMet[a] < firstMet[b]; });
    std::vector<SaleLineGroup> groups;
    groups.reserve(order.size());
    for (std::size_t i : order) groups.push_back(std::move(sums.groups[i]));
    sums.groups = std::move(groups);
    return sums;
}

}  // namespace pos::sale_lines
