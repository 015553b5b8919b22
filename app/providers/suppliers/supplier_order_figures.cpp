/*
 * Works out the returned, returnable and owed figures of supplier orders from ledgers already held
 * in memory. A returned figure comes from the return tally; a returnable one takes that from the
 * line's quantity and caps the rest by the product's stock. The whole-row form looks up the
 * returns of an order's lines once and hands them to the same private overloads the single figures
 * use. The ledgers are held by reference, so they must outlive this object.
 */
#include "providers/suppliers/supplier_order_figures.h"

#include <algorithm>

#include "data_local/ledgers/supplier_order_reads.h"
#include "providers/suppliers/supplier_orders.h"

namespace pos {

std::int64_t SupplierOrderFigures::returnedQuantity(const Purchase& order, const PurchaseLine& line) const {
    return _ledgers.returns.returnedQuantityFor(order, line, _scope);
}

std::int64_t SupplierOrderFigures::returnedUnits(const Purchase& order) const {
    std::int64_t units = 0;
    for (const PurchaseLine& line : order.lines) units += returnedQuantity(order, line);
    return units;
}

std::int64_t SupplierOrderFigures::returnableQuantity(const Purchase& order, const PurchaseLine& line) const {
    // Answers before the tally is searched. The overload repeats the test because of() calls it
    // directly.
    if (order.status != PurchaseStatus::received) return 0;
    return returnableQuantity(order, line, returnedQuantity(order, line));
}

std::int64_t SupplierOrderFigures::returnableQuantity(const Purchase& order, const PurchaseLine& line,
                                                      std::int64_t returned) const {
    if (order.status != PurchaseStatus::received) return 0;
    const std::int64_t remaining = line.quantity - returned;
    if (remaining <= 0) return 0;
    const auto product = _ledgers.products.find(line.productId);
    // A product absent from the ledger is treated like one without stock: nothing of it can go
    // back.
    if (product == _ledgers.products.end() ||
        !SupplierOrders::isReceivable(product->second.isStockTracked, product->second.unitType) ||
        product->second.stockOnHand <= 0) {
        return 0;
    }
    // With 10 ordered, 4 returned and 5 on hand, 6 remain but only 5 can be returned.
    return std::min(product->second.stockOnHand, remaining);
}

std::int64_t SupplierOrderFigures::returnableUnits(const Purchase& order) const {
    std::int64_t units = 0;
    for (const PurchaseLine& line : order.lines) units += returnableQuantity(order, line);
    return units;
}

std::int64_t SupplierOrderFigures::outstandingMinor(const Purchase& order) const {
    return supplierOutstandingMinor(order, _ledgers.returns, _ledgers.payments);
}

std::string SupplierOrderFigures::payableAgingLabel(const Purchase& order) const {
    return payableAgingLabel(order, outstandingMinor(order));
}

std::string SupplierOrderFigures::payableAgingLabel(const Purchase& order, std::int64_t outstanding) const {
    if (outstanding < 1 || !order.dueDate) return SupplierOrders::payableAgingLabel(outstanding, std::nullopt);
    return SupplierOrders::payableAgingLabel(outstanding, SupplierOrders::daysUntilDue(order, _now()));
}

SupplierOrderFigures::OrderFigures SupplierOrderFigures::of(const Purchase& order) const {
    const std::vector<LineReturns> byLine = _ledgers.returns.returnsByLine(order);
    OrderFigures figures;
    // byLine[i] holds the returns of order.lines[i], so both lists must keep the same order.
    for (std::size_t i = 0; i < byLine.size(); ++i) {
        const PurchaseLine& line = order.lines[i];
        const std::int64_t returned = SupplierReturnTally::returnedQuantityFor(line, byLine[i], _scope);
        figures.returnedUnits += returned;
        figures.returnableUnits += returnableQuantity(order, line, returned);
    }
    // An order whose credit or balance cannot be counted loses only its label; the unit figures
    // added up above are kept.
    try {
        const std::int64_t credit = SupplierReturnTally::creditMinorFor(order, byLine);
        figures.payableAgingLabel = payableAgingLabel(order, supplierOutstandingMinor(order, credit, _ledgers.payments));
    } catch (const std::exception&) {
        figures.payableAgingLabel.reset();
    }
    return figures;
}

}  // namespace pos
