/*
 * Drops the triggers and views of a database whose names do not occur in a newly created store.
 * The names to keep are not a written list: a throwaway store is built in a temporary folder and
 * its schema is read, so they follow the schema by themselves.
 */
#include <stdlib.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "data_local/store/sqlite_local_store.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

// The triggers and views a database made by this program holds, read once from a new one.
const std::set<std::string>& ownTriggerAndViewNames() {
    // The static is filled on the first call and shared afterwards; if filling it throws, the next
    // call tries again.
    static const std::set<std::string> names = [] {
        std::string pattern = (fs::temp_directory_path() / "nelbar_schema_names_XXXXXX").string();
        // mkdtemp writes the real folder name over the X characters in pattern.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw fs::filesystem_error("cannot create a folder for the schema names", fs::path(pattern),
                                       std::error_code(errno, std::generic_category()));
        }
        const fs::path folder = pattern;
        std::set<std::string> found;
        try {
            SqliteLocalStore fresh(folder / SqliteLocalStore::kDatabaseFileName);
            SQLite::Statement query(fresh.connection(),
                                    "SELECT name FROM sqlite_master WHERE type IN ('trigger', 'view')");
            while (query.executeStep()) found.insert(query.getColumn(0).getString());
        } catch (...) {
            // The query and the store are already destroyed here, so their files are closed before
            // the folder goes.
            std::error_code ignored;
            fs::remove_all(folder, ignored);
            throw;
        }
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        return found;
    }();
    return names;
}

}  // namespace

void SqliteLocalStore::_dropForeignTriggersAndViews(SQLite::Database& db) {
    const std::set<std::string>& own = ownTriggerAndViewNames();
    // Names are collected and the query closed first, so the schema is not changed while it is
    // being read.
    std::vector<std::pair<std::string, std::string>> foreign;
    {
        SQLite::Statement query(db, "SELECT type, name FROM sqlite_master WHERE type IN ('trigger', 'view')");
        while (query.executeStep()) {
            std::string name = query.getColumn(1).getString();
            if (!own.contains(name)) foreign.emplace_back(query.getColumn(0).getString(), std::move(name));
        }
    }
    for (const auto& [type, name] : foreign) {
        // Dropping a view also removes the triggers on it, which may come later in this list; IF
        // EXISTS lets those pass.
        db.exec(std::string(type == "view" ? "DROP VIEW IF EXISTS " : "DROP TRIGGER IF EXISTS ") +
                _quoteIdentifier(name));
    }
}

}  // namespace pos
