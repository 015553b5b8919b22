#include "data_local/store/statement_cache.h"

#include <SQLiteCpp/Database.h>

namespace pos {

struct CachedStatement::Slot {
    explicit Slot(SQLite::Statement prepared) : statement(std::move(prepared)) {}
    SQLite::Statement statement;
    bool lent = false;
};

CachedStatement::CachedStatement(std::shared_ptr<Slot> slot, std::unique_ptr<SQLite::Statement> owned)
    : _slot(std::move(slot)), _owned(std::move(owned)), _statement(_slot ? &_slot->statement : _owned.get()) {
    if (_slot) _slot->lent = true;
}

CachedStatement::CachedStatement(CachedStatement&& other) noexcept
    : _slot(std::move(other._slot)), _owned(std::move(other._owned)), _statement(other._statement) {
    other._statement = nullptr;
}

CachedStatement::~CachedStatement() {
    if (!_slot) return;
    // The result of the last step was already reported to the user of the lease; reset only ends the read.
    _slot->statement.tryReset();
    try {
        _slot->statement.clearBindings();
    } catch (...) {
        // Clearing cannot fail on a prepared statement; a lease's end must not throw either way.
    }
    _slot->lent = false;
}

StatementCache::StatementCache(SQLite::Database& db) : _db(db) {}

StatementCache::~StatementCache() = default;

CachedStatement StatementCache::acquire(std::string_view sql) {
    const auto found = _slots.find(sql);
    if (found != _slots.end()) {
        if (!found->second->lent) return CachedStatement(found->second, nullptr);
        return CachedStatement(nullptr, std::make_unique<SQLite::Statement>(_db, std::string(sql)));
    }
    if (_slots.size() >= kCapacity) clear();
    auto slot = std::make_shared<CachedStatement::Slot>(SQLite::Statement(_db, std::string(sql)));
    _slots.emplace(std::string(sql), slot);
    return CachedStatement(std::move(slot), nullptr);
}

void StatementCache::clear() { _slots.clear(); }

}  // namespace pos
