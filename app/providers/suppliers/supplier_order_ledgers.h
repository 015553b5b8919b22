#pragma once

#include <string>
#include <unordered_map>

#include "data_local/ledgers/supplier_order_reads.h"
#include "data_local/ledgers/supplier_payment_tally.h"
#include "data_local/ledgers/supplier_return_tally.h"

namespace pos {

// What the figures of many orders (a page of them) are taken from, read once for all of them: the returns and the
// payments of the register's tenant and store, and the stock of the stored products that the orders' lines name, by
// id.
struct SupplierOrderLedgers {
    SupplierReturnTally returns;
    SupplierPaymentTally payments;
    std::unordered_map<std::string, ProductStock> products;
};

}  // namespace pos
