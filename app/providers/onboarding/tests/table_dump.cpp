/*
 * Renders a SQLite database as repeatable text: tables come in name order and each table's rows
 * are turned into lines and sorted, so two dumps can be compared as plain strings.
 */
#include "providers/onboarding/tests/table_dump.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <vector>

namespace pos::test {

std::string dumpTables(const std::filesystem::path& databasePath) {
    SQLite::Database db(databasePath.string(), SQLite::OPEN_READONLY);
    std::vector<std::string> tables;
    {
        SQLite::Statement query(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
        while (query.executeStep()) tables.push_back(query.getColumn(0).getString());
    }
    std::string dump;
    for (const std::string& table : tables) {
        dump += "# " + table + "\n";
        SQLite::Statement rows(db, "SELECT * FROM \"" + table + "\"");
        std::vector<std::string> lines;
        while (rows.executeStep()) {
            std::string line;
            for (int column = 0; column < rows.getColumnCount(); ++column) {
                // A null is written out to keep it apart from an empty text: null, 5 and empty
                // give NULL|5||.
                line += rows.getColumn(column).isNull() ? std::string("NULL") : rows.getColumn(column).getString();
                line += '|';
            }
            lines.push_back(std::move(line));
        }
        // SELECT without ORDER BY promises no row order. Duplicate rows stay, so a doubled row
        // shows.
        std::sort(lines.begin(), lines.end());
        for (const std::string& line : lines) dump += line + "\n";
    }
    return dump;
}

}  // namespace pos::test
