#pragma once

// What the page benchmarks share: their main, a stock change written and notified until a page's model shows it,
// and the floor of a search keystroke, one LIKE over the shop's products.
#include <sys/resource.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "data_local/repository/pos_repository.h"
#include "providers/controller_context.h"

namespace pos::bench {

// Each round lowers the first shown product's stock by one (back to 80 at 1), writes it, notifies and runs the
// events; the round ends when `model` holds the new figure in its first row.
template <class Model>
void stockChangeUntilShown(benchmark::State& state, ControllerContext& context, const Model& model) {
    Product changed = model.productAt(0);
    for (auto _ : state) {
        changed.stockOnHand = changed.stockOnHand > 1 ? changed.stockOnHand - 1 : 80;
        context.repository->upsertProduct(changed);
        context.notify();
        QCoreApplication::processEvents();
        if (model.productAt(0).id != changed.id || model.productAt(0).stockOnHand != changed.stockOnHand) {
            state.SkipWithError("the page did not show the new stock");
            break;
        }
    }
}

// One LIKE over name, SKU and barcode of store s1's products per round, for each of the typed queries in turn.
inline void floorSqlLike(benchmark::State& state, const std::filesystem::path& database,
                         const std::array<const char*, 4>& queries) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT id FROM products WHERE tenant_id = 't1' AND store_id = 's1' "
                       "AND (name LIKE ?1 OR sku LIKE ?1 OR barcode LIKE ?1)",
                       -1, &statement, nullptr);
    std::size_t i = 0;
    for (auto _ : state) {
        sqlite3_bind_text(statement, 1, queries[i++ % queries.size()], -1, SQLITE_STATIC);
        int rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) ++rows;
        sqlite3_reset(statement);
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// A page benchmark's main: widgets drawn offscreen, the peak resident memory reported at the end.
inline int runPageBenchmarks(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %ld MiB\n", usage.ru_maxrss / 1024);
    return 0;
}

}  // namespace pos::bench
