#include "test_support/temp_store.h"

namespace pos::test {

TempStore::TempStore()
    : _protector(std::make_shared<platform::UserKeyDataProtector>(_dir / "user-keys" / "data-protection.key")) {
    open();
}

void TempStore::reopen() {
    _repository.reset();
    _store.reset();
    open();
}

void TempStore::open() {
    _store = std::make_unique<SqliteLocalStore>(databasePath(), _clock);
    _store->setDataProtector(_protector);
    _repository = std::make_unique<PosRepository>(*_store);
}

}  // namespace pos::test
