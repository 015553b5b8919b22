#pragma once

#include <string_view>
#include <vector>

#include "data_local/schema/schema_tables.h"

// The tables and named indexes of each area of the schema; schema_tables.cpp joins them.
namespace pos::schema {

struct IndexDef {
    std::string_view name;
    std::string_view table;
    std::string_view keys;  // the indexed columns and expressions, as written between the parentheses
    std::string_view where = {};  // the rows a partial index holds; empty for every row
};

// Shop profile, settings, audit trail, staff and catalogue.
std::vector<TableDef> shopTables();
std::vector<IndexDef> shopIndexes();
// Customers, sales, stock, purchasing and shifts.
std::vector<TableDef> salesTables();
std::vector<IndexDef> salesIndexes();
// Outbox and its history, identity, LAN, hotel and support.
std::vector<TableDef> syncTables();
std::vector<IndexDef> syncIndexes();

inline constexpr std::string_view kLanJournalTriggerName = "trg_sync_tasks_lan_journal_insert";
// "CREATE TRIGGER IF NOT EXISTS trg_sync_tasks_lan_journal_insert ..." feeding the LAN journal from the outbox.
std::string_view lanJournalTriggerStatement();

}  // namespace pos::schema
