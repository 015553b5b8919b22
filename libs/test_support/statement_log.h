#pragma once

#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace pos::test {

// The SQL text of every statement the connection runs while the log lives (trigger programs aside), each text
// once, in the order first run.
class StatementLog {
public:
    explicit StatementLog(SQLite::Database& db);
    ~StatementLog();
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;

    const std::vector<std::string>& statements() const { return _statements; }

private:
    static int record(unsigned type, void* log, void* statement, void* text);

    SQLite::Database& _db;
    std::vector<std::string> _statements;
};

// The detail lines of EXPLAIN QUERY PLAN for the statement, its parameters left unbound.
std::vector<std::string> queryPlan(SQLite::Database& db, const std::string& sql);
// The opcodes of EXPLAIN for the statement, trigger programs included.
std::vector<std::string> programOpcodes(SQLite::Database& db, const std::string& sql);

}  // namespace pos::test
