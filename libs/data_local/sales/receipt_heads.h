#pragma once

#include <string>
#include <vector>

#include "core_domain/entities/sale.h"

namespace pos {

class SqliteLocalStore;

// Of the given receipts of the tenant and store, only the id and time, all a receipt number is made of
// (core_domain/services/receipt_numbers.h), in one read whatever their number. Ids are matched as stored; ids
// not stored and receipts whose time cannot be read are left out. In no particular order.
std::vector<Sale> readReceiptHeads(SqliteLocalStore& store, const std::vector<std::string>& saleIds,
                                   const std::string& tenantId, const std::string& storeId);

}  // namespace pos
