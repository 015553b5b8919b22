#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "data_local/store/sqlite_local_store.h"

namespace {

namespace fs = std::filesystem;

// Every start runs the whole schema step over the current file: creation statements, column checks,
// guard installers and the pre-check.
void BM_OpenCurrentDatabase(benchmark::State& state) {
    std::string folder = (fs::temp_directory_path() / "pos-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const fs::path path = fs::path(folder) / pos::SqliteLocalStore::kDatabaseFileName;
    { pos::SqliteLocalStore created(path); }
    for (auto _ : state) {
        pos::SqliteLocalStore store(path);
        benchmark::DoNotOptimize(store.isDisposed());
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_OpenCurrentDatabase)->Unit(benchmark::kMillisecond);

}  // namespace
