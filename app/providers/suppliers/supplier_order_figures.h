#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/purchase.h"
#include "core_domain/value_objects/date_time.h"
#include "data_local/store/scope_filter.h"
#include "providers/suppliers/supplier_order_ledgers.h"

namespace pos {

// The figures of many orders from their ledgers read once, in the register's scope taken beforehand: nothing here
// reads the store, so a worker thread may work them out (given an instant, not the clock). Each figure is what the
// one-order form of SupplierOrders finds.
class SupplierOrderFigures {
public:
    // `now` is asked only for the aging of an order with something outstanding and a due date.
    SupplierOrderFigures(const SupplierOrderLedgers& ledgers, ScopeFilter registerScope, std::function<DateTime()> now)
        : _ledgers(ledgers), _scope(std::move(registerScope)), _now(std::move(now)) {}

    std::int64_t returnedQuantity(const Purchase& order, const PurchaseLine& line) const;
    std::int64_t returnedUnits(const Purchase& order) const;
    std::int64_t returnableQuantity(const Purchase& order, const PurchaseLine& line) const;
    std::int64_t returnableUnits(const Purchase& order) const;
    // Throws StateError for an order the ledger cannot count (a cost finer than a pesewa).
    std::int64_t outstandingMinor(const Purchase& order) const;
    std::string payableAgingLabel(const Purchase& order) const;

    // Every figure of one order's row, each as the forms above find it, its lines' returns looked up once for all.
    struct OrderFigures {
        std::int64_t returnedUnits = 0;
        std::int64_t returnableUnits = 0;
        // None for an order the ledger cannot count.
        std::optional<std::string> payableAgingLabel;
    };
    OrderFigures of(const Purchase& order) const;

private:
    using LineReturns = SupplierReturnTally::LineReturns;
    std::int64_t returnableQuantity(const Purchase& order, const PurchaseLine& line, std::int64_t returned) const;
    std::string payableAgingLabel(const Purchase& order, std::int64_t outstandingMinor) const;

    const SupplierOrderLedgers& _ledgers;
    ScopeFilter _scope;
    std::function<DateTime()> _now;
};

// Every order of the register's scope with their ledgers, as a worker read them, and the instant the read was asked
// for (the aging's "today").
struct SupplierOrdersSnapshot {
    std::vector<Purchase> purchases;
    SupplierOrderLedgers ledgers;
    ScopeFilter registerScope;
    DateTime now;

    SupplierOrderFigures figures() const {
        return SupplierOrderFigures(ledgers, registerScope, [at = now] { return at; });
    }
};

}  // namespace pos
