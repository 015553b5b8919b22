#include "test_support/temp_store.h"

#include <unistd.h>

#include <optional>
#include <string>

namespace pos::test {

namespace {

namespace fs = std::filesystem;

// Makes a new database at `file`: the schema step with every guard installer, once.
void makeSchemaTemplate(const fs::path& file) {
    const FixedClock clock;  // the stores' own starting time, so the recorded creation event is theirs too
    SqliteLocalStore store(file, clock);
    store.checkpoint();  // the whole database in the one file that is copied
}

// Beside the test executable, shared by its test processes (CTest runs each test in a process of its own) and
// made again whenever the executable is newer. Written under a name of its own, then renamed into place, so a
// process never copies half a file.
std::optional<fs::path> sharedSchemaTemplate() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    const fs::path shared = executable.parent_path() / ("." + executable.filename().string() + ".schema-template.db");
    const auto builtAt = fs::last_write_time(shared, error);
    if (!error && builtAt >= fs::last_write_time(executable, error) && !error) return shared;
    const TempDir scratch;
    const fs::path made = scratch / SqliteLocalStore::kDatabaseFileName;
    makeSchemaTemplate(made);
    const fs::path staged = shared.string() + "." + std::to_string(::getpid()) + ".tmp";
    fs::copy_file(made, staged, fs::copy_options::overwrite_existing, error);
    if (!error) fs::rename(staged, shared, error);
    if (error) {
        fs::remove(staged, error);
        return std::nullopt;
    }
    return shared;
}

// A new database made once per test executable; each store starts as a copy of it, so the schema step (and its
// guard installers) does not run again for every test. The copy's opening is an ordinary start.
const fs::path& schemaTemplate() {
    static const TempDir folder;
    static const fs::path path = [] {
        if (auto shared = sharedSchemaTemplate()) return *shared;
        const fs::path file = folder / SqliteLocalStore::kDatabaseFileName;
        makeSchemaTemplate(file);
        return file;
    }();
    return path;
}

}  // namespace

TempStore::TempStore()
    : _protector(std::make_shared<platform::UserKeyDataProtector>(_dir / "user-keys" / "data-protection.key")) {
    std::filesystem::copy_file(schemaTemplate(), databasePath());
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
