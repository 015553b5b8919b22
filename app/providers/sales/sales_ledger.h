#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/sale.h"

namespace pos {

class ControllerContext;

// The receipts of the current scope as every screen sees them: newest createdAt first, equal times by larger id
// first. Reads only; repository errors pass.
class SalesLedger {
public:
    explicit SalesLedger(const ControllerContext& context) : _context(context) {}

    // This register's receipts merged with the store-wide ones (this register's copy wins), every status.
    std::vector<Sale> sales() const;
    // Completed and refunded receipts only: never drafts or voided sales.
    std::vector<Sale> salesHistoryLedger() const;
    std::optional<Sale> latestSale() const;
    // This register's copy first, else the store-wide one; none for a blank id (without reading).
    std::optional<Sale> saleById(const std::string& saleId) const;

    // The ledger order as a comparison: true when a comes before b.
    static bool ledgerBefore(const Sale& a, const Sale& b);

private:
    const ControllerContext& _context;
};

}  // namespace pos
