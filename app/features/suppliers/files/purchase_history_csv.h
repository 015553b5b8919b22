#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core_domain/entities/purchase.h"

namespace pos {

class SupplierOrders;

// The supplier-order history file: an unquoted header line, then one line per order with every cell guarded
// against formulas and quoted. Outstanding and aging come from the supplier ledger at the moment it is built; an
// order the ledger cannot count (a unit cost finer than a pesewa) leaves those two cells empty.
namespace purchase_history_csv {

inline constexpr std::string_view kHeader =
    "orderRef,supplier,supplierInvoiceNumber,date,paymentTermsDays,dueDate,status,itemLines,units,totalCost,"
    "outstanding,aging,notes";

std::string build(const std::vector<Purchase>& orders, const SupplierOrders& ledger);

}  // namespace purchase_history_csv
}  // namespace pos
