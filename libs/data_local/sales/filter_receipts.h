#pragma once

#include <string>
#include <vector>

#include "core_domain/entities/sale.h"

namespace SQLite {
class Database;
}

namespace pos {

class SqliteLocalStore;

// What a report's customer and shift filters need of a shop's whole history, read without reading that history:
// for every customer id and every shift id the tenant's and store's receipts name (trimmed, not blank), the newest
// receipt naming it (latest time, then greatest id). Of each only its id, time and status, and either its customer
// id and name or its shift id are filled; a receipt newest for both comes once for each. Newest first. Receipts
// whose time or status cannot be read are passed over, as the whole ledger's read leaves them out.
std::vector<Sale> readFilterReceipts(SqliteLocalStore& store, const std::string& tenantId, const std::string& storeId);
// The same on `db`: the store's connection or a page reader's.
std::vector<Sale> readFilterReceipts(SQLite::Database& db, const std::string& tenantId, const std::string& storeId);

}  // namespace pos
