#pragma once

#include <filesystem>
#include <memory>

#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "platform/data_protection.h"
#include "test_support/fixed_clock.h"
#include "test_support/temp_dir.h"

namespace pos::test {

// A store opened over a new nelbar_pos.db in its own temporary folder, with a fixed clock and a data protector
// whose key file lives in the same temporary folder (never the real home folder). The file is a copy of one new
// database made once per test executable; tests of the schema step itself open their own files.
class TempStore {
public:
    TempStore();

    SqliteLocalStore& store() { return *_store; }
    PosRepository& repository() { return *_repository; }
    FixedClock& clock() { return _clock; }
    const TempDir& dir() const { return _dir; }
    std::filesystem::path databasePath() const { return _dir / SqliteLocalStore::kDatabaseFileName; }
    const std::shared_ptr<const platform::DataProtector>& dataProtector() const { return _protector; }
    // Closes the store and opens the same file again.
    void reopen();

private:
    void open();

    TempDir _dir;
    FixedClock _clock;
    std::shared_ptr<const platform::DataProtector> _protector;
    std::unique_ptr<SqliteLocalStore> _store;
    std::unique_ptr<PosRepository> _repository;
};

}  // namespace pos::test
