/*
 * Times the making of two kinds of scoped id and the writing of a timestamp as ISO 8601 text, each
 * call given the same fixed values, with DoNotOptimize keeping the compiler from dropping results
 * nothing else reads.
 */
#include <benchmark/benchmark.h>

#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/value_objects/date_time.h"

namespace {

void BM_CreateScopedId(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(pos::ScopedIdFactory::create(
            "sale", {.tenantId = "tenant_1", .storeId = "store_1", .deviceId = "till_1", .parts = {"checkout"}}));
    }
}
BENCHMARK(BM_CreateScopedId);

void BM_CreateEvidenceBoundId(benchmark::State& state) {
    // Made before the loop, so that only the id's own making is timed.
    const auto at = pos::DateTime::utc(2024, 1, 1, 12);
    for (auto _ : state) {
        benchmark::DoNotOptimize(pos::ScopedIdFactory::createEvidenceBound("sale_line", "tenant_1", "store_1",
                                                                           "branch_1", "till_1", {"sale_1", "1"}, at));
    }
}
BENCHMARK(BM_CreateEvidenceBoundId);

void BM_WriteIso8601(benchmark::State& state) {
    auto t = pos::DateTime::utc(2024, 1, 1, 12, 30, 15, 678, 123);
    for (auto _ : state) benchmark::DoNotOptimize(t.toIso8601());
}
BENCHMARK(BM_WriteIso8601);

}  // namespace
