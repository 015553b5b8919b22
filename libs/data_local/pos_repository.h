#pragma once

#include <functional>

namespace pos {

class SqliteLocalStore;

// The one persistence interface the rest of the system calls. Each operation forwards to exactly one store
// operation and lets its exceptions pass unchanged; nothing is cached. Operations are grouped by family as
// the store grows.
class PosRepository {
public:
    explicit PosRepository(SqliteLocalStore& store) : _store(store) {}

    SqliteLocalStore& store() const { return _store; }

    // --- Transactions and batches -----------------------------------------------------------------------------
    void runInImmediateTransaction(const std::function<void()>& action);

private:
    SqliteLocalStore& _store;
};

}  // namespace pos
