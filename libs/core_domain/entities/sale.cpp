/*
 * Serialises a sale and works out its subtotal, tax, taxable amount and item counts. lineTotals
 * walks the lines once, and the overloads that take its result let one pass serve several figures.
 * For subtotal and tax, a stored amount other than zero wins and zero is taken as not recorded.
 * toMap writes the stored amounts, not the derived ones.
 */
#include "core_domain/entities/sale.h"

#include <nlohmann/json.hpp>

#include "core_domain/record_fields.h"
#include "core_domain/value_objects/money.h"

namespace pos {

JsonMap Sale::toMap() const {
    JsonMap map = JsonMap::object();
    map["id"] = id;
    map["tenantId"] = fields::nullable(tenantId);
    map["storeId"] = storeId;
    map["branchId"] = fields::nullable(branchId);
    map["deviceId"] = fields::nullable(deviceId);
    map["operatorId"] = operatorId;
    map["lines"] = fields::mapList(lines);
    map["payments"] = fields::mapList(payments);
    map["subtotalAmount"] = subtotalAmount;
    map["discountAmount"] = discountAmount;
    map["taxAmount"] = taxAmount;
    map["taxLines"] = fields::mapList(taxLines);
    map["totalAmount"] = totalAmount;
    map["receivableAmount"] = receivableAmount;
    map["receivableMinor"] = money::roundedMinorUnits(receivableAmount);
    map["creditTermsDays"] = fields::nullable(creditTermsDays);
    map["dueDate"] = dueDate ? JsonMap(dueDate->toUtc().toIso8601()) : JsonMap();
    map["createdAt"] = createdAt.toIso8601();
    map["status"] = name(status);
    map["sessionId"] = fields::nullable(sessionId);
    map["originalSaleId"] = fields::nullable(originalSaleId);
    map["customerId"] = fields::nullable(customerId);
    map["customerName"] = fields::nullable(customerName);
    map["notes"] = fields::nullable(notes);
    map["syncedAt"] = fields::nullable(syncedAt);
    return map;
}

Sale Sale::copyWith() const { return copyWith(Changes{}); }

Sale Sale::copyWith(const Changes& changes) const {
    Sale copy = *this;
    if (changes.status) copy.status = *changes.status;
    if (changes.syncedAt) copy.syncedAt = changes.syncedAt;
    return copy;
}

Sale::LineTotals Sale::lineTotals() const {
    LineTotals totals{.any = !lines.empty()};
    for (const auto& line : lines) {
        // A negative quantity lowers the subtotal and netItems but adds its size to totalItems:
        // lines of 3 and -1 give 2 net and 4 total.
        totals.subtotal += line.quantity * line.unitPrice;
        totals.netItems += line.quantity;
        // Widened before the sign change, so the lowest value of a narrower type can be negated
        // without overflow.
        totals.totalItems += line.quantity < 0 ? -std::int64_t{line.quantity} : line.quantity;
    }
    return totals;
}

double Sale::lineSubtotal() const { return lineTotals().subtotal; }

double Sale::effectiveSubtotalAmount() const {
    // Looks at the stored amount first to spare the walk over the lines.
    return subtotalAmount != 0 ? subtotalAmount : effectiveSubtotalAmount(lineTotals());
}

double Sale::effectiveSubtotalAmount(const LineTotals& totals) const {
    if (subtotalAmount != 0) return subtotalAmount;
    return totals.any ? totals.subtotal : subtotalAmount;
}

double Sale::effectiveTaxAmount() const { return effectiveTaxAmount(lineTotals()); }

double Sale::effectiveTaxAmount(const LineTotals& totals) const {
    // Sources are tried in order: the stored tax, the sum of the tax lines, then what the total
    // leaves over. With total 108, subtotal 110 and discount 10, the last gives 108 - 110 + 10 =
    // 8.
    if (taxAmount != 0) return taxAmount;
    if (!taxLines.empty()) {
        double sum = 0.0;
        for (const auto& line : taxLines) sum += line.amount;
        return sum;
    }
    return (totalAmount - effectiveSubtotalAmount(totals)) + discountAmount;
}

std::int64_t Sale::totalItems() const { return lineTotals().totalItems; }

std::int64_t Sale::netItems() const { return lineTotals().netItems; }

double Sale::taxableAmount() const { return taxableAmount(lineTotals()); }

double Sale::taxableAmount(const LineTotals& totals) const {
    const double net = effectiveSubtotalAmount(totals) - discountAmount;
    const double tax = effectiveTaxAmount(totals);
    // Tax counts as included only when the total matches the net and not net plus tax. With net
    // 100 and tax 8, a total of 108 returns 100, while a total of 100 returns 92. With no tax both
    // sums match, and the net is returned unchanged.
    const bool taxInsidePrices = !money::amountsMatch(totalAmount, net + tax) && money::amountsMatch(totalAmount, net);
    return taxInsidePrices ? net - tax : net;
}

}  // namespace pos
