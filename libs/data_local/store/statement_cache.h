#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

namespace SQLite {
class Database;
}

namespace pos {

// A statement of the cache lent for one use. When the lease ends the statement is reset (its read ends) and its
// bindings cleared, so the next use starts clean. Reads like the statement itself: bind, step, columns, or pass
// it where a SQLite::Statement& is expected.
class CachedStatement {
public:
    CachedStatement(CachedStatement&& other) noexcept;
    CachedStatement& operator=(CachedStatement&&) = delete;
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;
    ~CachedStatement();

    SQLite::Statement& operator*() const { return *_statement; }
    SQLite::Statement* operator->() const { return _statement; }
    operator SQLite::Statement&() const { return *_statement; }

    template <class... Args>
    void bind(Args&&... args) {
        _statement->bind(std::forward<Args>(args)...);
    }
    bool executeStep() { return _statement->executeStep(); }
    int exec() { return _statement->exec(); }
    void reset() { _statement->reset(); }
    void clearBindings() { _statement->clearBindings(); }
    SQLite::Column getColumn(int index) const { return _statement->getColumn(index); }
    SQLite::Column getColumn(const char* name) const { return _statement->getColumn(name); }

private:
    friend class StatementCache;
    struct Slot;
    CachedStatement(std::shared_ptr<Slot> slot, std::unique_ptr<SQLite::Statement> owned);

    std::shared_ptr<Slot> _slot;                // the cache's slot, or null for a one-off statement
    std::unique_ptr<SQLite::Statement> _owned;  // the one-off statement
    SQLite::Statement* _statement;
};

// The prepared statements of one connection, keyed by their SQL text (always the code's own text; values are
// bound). Preparing costs more than running most of the store's statements, so each text is prepared once.
// A text already lent out (a nested use of the same query) gets a one-off statement instead.
// Empty it whenever the schema changes under it (after the schema step) and before the connection closes.
class StatementCache {
public:
    explicit StatementCache(SQLite::Database& db);
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    CachedStatement acquire(std::string_view sql);
    // Finalises every statement not lent out; lent ones are finalised when their lease ends.
    void clear();
    std::size_t size() const { return _slots.size(); }

    // More distinct texts than this means texts are being built from values; the cache then starts over.
    static constexpr std::size_t kCapacity = 512;

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    SQLite::Database& _db;
    std::unordered_map<std::string, std::shared_ptr<CachedStatement::Slot>, TextHash, std::equal_to<>> _slots;
};

}  // namespace pos
