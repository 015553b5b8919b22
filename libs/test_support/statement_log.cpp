/*
 * Watches what a SQLite connection executes, through its statement trace hook, and separately asks
 * SQLite to explain a statement without running it. SQLite calls record back with the log's own
 * address, from construction until the destructor clears the hook. A connection holds one trace
 * callback, so a second log on it replaces the first.
 */
#include "test_support/statement_log.h"

#include <algorithm>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

namespace pos::test {

StatementLog::StatementLog(SQLite::Database& db) : _db(db) {
    sqlite3_trace_v2(_db.getHandle(), SQLITE_TRACE_STMT, &StatementLog::record, this);
}

StatementLog::~StatementLog() { sqlite3_trace_v2(_db.getHandle(), 0, nullptr, nullptr); }

int StatementLog::record(unsigned, void* log, void* statement, void* text) {
    auto& self = *static_cast<StatementLog*>(log);
    const char* traced = static_cast<const char*>(text);
    if (traced && traced[0] == '-' && traced[1] == '-') return 0;  // a trigger program starting
    // This text keeps its parameter placeholders, so runs that differ only in bound values count
    // as one statement.
    const std::string sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (std::find(self._statements.begin(), self._statements.end(), sql) == self._statements.end()) {
        self._statements.push_back(sql);
    }
    return 0;
}

std::vector<std::string> queryPlan(SQLite::Database& db, const std::string& sql) {
    SQLite::Statement explain(db, "EXPLAIN QUERY PLAN " + sql);
    // Column 3 is the readable detail, after id, parent and an unused column.
    std::vector<std::string> details;
    while (explain.executeStep()) details.push_back(explain.getColumn(3).getString());
    return details;
}

std::vector<std::string> programOpcodes(SQLite::Database& db, const std::string& sql) {
    SQLite::Statement explain(db, "EXPLAIN " + sql);
    std::vector<std::string> opcodes;
    while (explain.executeStep()) opcodes.push_back(explain.getColumn(1).getString());
    return opcodes;
}

}  // namespace pos::test
