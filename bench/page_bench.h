#pragma once

// What the page benchmarks share: their main, a stock change written and notified until a page's model shows it,
// the floor of a search keystroke (one LIKE over the shop's products), and the memory figures.
#include <SQLiteCpp/Database.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "bench_event_loop.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "inventory/inventory_service.h"
#include "providers/controller_context.h"
#include "shop_history.h"

namespace pos::bench {

// The process's peak resident memory is counted again from now: what a bench does to make its shop (a catalogue
// built in memory, a bulk insert's cache) is not the page's. Linux only; elsewhere the peak stays the process's.
inline void restartPeakMemory() {
    malloc_trim(0);
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

// The process's anonymous resident memory (heap and stacks; not the database file the store maps), in MiB, sampled
// every millisecond on a thread of its own from start() to the end of the program, so a page's own memory shows
// apart from the mapped file that its store reads through. Linux only.
class AnonymousMemoryPeak {
public:
    static AnonymousMemoryPeak& instance() {
        static AnonymousMemoryPeak peak;
        return peak;
    }
    void start() {
        _baseline = current();
        _peak = _baseline.load();
        _sampler = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                const long now = current();
                if (now > _peak) _peak = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    long baselineMiB() const { return _baseline / (1024 * 1024); }
    long peakMiB() const { return _peak / (1024 * 1024); }
    static long current() {
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        if (!statm) return 0;
        long size = 0, resident = 0, shared = 0;
        const int read = std::fscanf(statm, "%ld %ld %ld", &size, &resident, &shared);
        std::fclose(statm);
        return read == 3 ? (resident - shared) * ::sysconf(_SC_PAGESIZE) : 0;
    }

private:
    std::atomic<long> _baseline{0};
    std::atomic<long> _peak{0};
    std::jthread _sampler;
};

// The peak resident memory since the last restartPeakMemory(), in MiB; -1 when it cannot be read.
inline long peakMemoryMiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    }
    std::fclose(status);
    return kib < 0 ? -1 : kib / 1024;
}

// Both figures once the shop was made: the peak resident memory (mapped database pages included) and the
// anonymous resident memory's baseline and peak.
inline void printMemory() {
    const AnonymousMemoryPeak& anonymous = AnonymousMemoryPeak::instance();
    std::printf("peak resident memory once the shop was made: %ld MiB (database file mapped by the store included)\n",
                peakMemoryMiB());
    std::printf("anonymous resident memory: %ld MiB with the shop made, peak %ld MiB, the pages' share %ld MiB\n",
                anonymous.baselineMiB(), anonymous.peakMiB(), anonymous.peakMiB() - anonymous.baselineMiB());
}

// Writes catalogue product 0 (untimed) with one less in stock than the last call, back to `refill` after 1, so the
// next read of the page has a stock change to take in.
inline void lowerFirstProductStock(ControllerContext& context, std::int64_t refill) {
    static std::int64_t stock = 0;
    stock = stock > 1 && stock <= refill ? stock - 1 : refill;
    Product product = catalogueProduct(0);
    product.stockOnHand = stock;
    context.repository->upsertProduct(product);
}

// Rewrites one product's row through a connection of its own (untimed), as a sync pull or the LAN does: the store's
// connection sees another writer's commit, so what a screen keeps of the catalogue must be read again.
inline void writeFromAnotherConnection(ControllerContext& context) {
    SQLite::Database other(context.store->databasePath().string(), SQLite::OPEN_READWRITE);
    // A real change: SQLite commits nothing for a row written as it was.
    other.exec("UPDATE products SET stock_on_hand = stock_on_hand + 1 - 2 * (stock_on_hand % 2) "
               "WHERE rowid = (SELECT MIN(rowid) FROM products)");
}

// Each round notifies the controller and runs the events until the page has drawn itself again; `untimedWrite`,
// when given, writes before each round outside the timing. The longest step the event loop took in a round is
// the counter "longest_ui_step_ms".
inline void notificationRounds(benchmark::State& state, ControllerContext& context,
                               const std::function<void()>& untimedWrite = {}) {
    double longestStep = 0;
    for (auto _ : state) {
        if (untimedWrite) {
            state.PauseTiming();
            untimedWrite();
            state.ResumeTiming();
        }
        LongestEventLoopStall stall;
        context.notify();
        QCoreApplication::processEvents();
        longestStep = std::max(longestStep, stall.stop());
    }
    state.counters["longest_ui_step_ms"] = longestStep;
}

// Each round lowers the first shown product's stock by one (back to 80 at 1), writes it, notifies and runs the
// events; the round ends when `model` holds the new figure in its first row. The longest step the event loop took
// from the notification on is the counter "longest_ui_step_ms" (the write is the command's, not the page's).
template <class Model>
void stockChangeUntilShown(benchmark::State& state, ControllerContext& context, const Model& model) {
    // The page holds catalogue entries; the write takes the product as the store has it.
    std::optional<Product> stored =
        context.repository->getProductById(model.productAt(0).id, InventoryService(*context.repository).scope());
    if (!stored) {
        state.SkipWithError("the first product is not in the store");
        return;
    }
    Product changed = std::move(*stored);
    double longestStep = 0;
    for (auto _ : state) {
        changed.stockOnHand = changed.stockOnHand > 1 ? changed.stockOnHand - 1 : 80;
        context.repository->upsertProduct(changed);
        LongestEventLoopStall stall;
        context.notify();
        QCoreApplication::processEvents();
        longestStep = std::max(longestStep, stall.stop());
        if (model.productAt(0).id != changed.id || model.productAt(0).stockOnHand != changed.stockOnHand) {
            state.SkipWithError("the page did not show the new stock");
            break;
        }
    }
    state.counters["longest_ui_step_ms"] = longestStep;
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

// A page benchmark's main: widgets drawn offscreen, the memory figures reported at the end.
inline int runPageBenchmarks(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printMemory();
    return 0;
}

}  // namespace pos::bench
