#pragma once

#include <cstdint>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

namespace pos {

// A statement prepared on the connection's handle, so rows are read straight from SQLite's column buffers rather
// than through a wrapper object per value: for reads of whole tables (a restored file's audits, the catalogue).
class RawQuery {
public:
    RawQuery(SQLite::Database& db, const std::string& sql) : _db(db.getHandle()) {
        const int rc = sqlite3_prepare_v2(_db, sql.c_str(), static_cast<int>(sql.size()), &_statement, nullptr);
        if (rc != SQLITE_OK) throw SQLite::Exception(_db, rc);
    }
    ~RawQuery() { sqlite3_finalize(_statement); }
    RawQuery(const RawQuery&) = delete;
    RawQuery& operator=(const RawQuery&) = delete;

    bool next() {
        const int rc = sqlite3_step(_statement);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw SQLite::Exception(_db, rc);
    }
    // Back to before the first row, its values kept, to run again.
    void reset() { sqlite3_reset(_statement); }
    void bind(int index, const std::string& text) {
        check(sqlite3_bind_text(_statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    }
    void bind(int index, std::int64_t value) { check(sqlite3_bind_int64(_statement, index, value)); }
    // NULL, as SQLite::Statement::bind(index).
    void bind(int index) { check(sqlite3_bind_null(_statement, index)); }
    sqlite3_stmt* handle() const { return _statement; }

private:
    void check(int rc) const {
        if (rc != SQLITE_OK) throw SQLite::Exception(_db, rc);
    }

    sqlite3* _db;
    sqlite3_stmt* _statement = nullptr;
};

}  // namespace pos
