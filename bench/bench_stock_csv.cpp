// Reading a 50,000-line stock list: the full import check and preview, beside the tokenizer alone (the floor:
// the least work that still splits the text into cells).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "core_domain/csv/csv_tokenizer.h"
#include "inventory/stock_csv_service.h"

namespace {

constexpr int kLines = 50'000;

// A catalogue as shops keep it: every column filled, one name in ten quoted, one in four products already known.
struct StockFile {
    std::string text;
    std::vector<std::string> existingSkus;

    // The list is built once, on first use, and both benchmarks call this before their timed loop,
    // so generating it is never measured.
    static const StockFile& instance() {
        static const StockFile file = make();
        return file;
    }

private:
    static StockFile make() {
        StockFile file;
        file.text = pos::StockCsvService::templateCsv();
        // Keeps only the template's header line with its newline; the generated rows follow it.
        file.text.resize(file.text.find('\n') + 1);
        for (int i = 0; i < kLines; ++i) {
            // The quoted names hold a comma and doubled quotes, so the tokenizer has to unescape
            // them: row 20 reads Rice, "Jasmine" 20kg.
            const std::string name =
                i % 10 == 0 ? fmt::format("\"Rice, \"\"Jasmine\"\" {}kg\"", i % 50) : fmt::format("Item {:06}", i);
            // Six digits keep every SKU distinct up to row 49,999. The day stays within 1 to 28,
            // so the date exists in any month: row 27 gets 2026-04-28.
            file.text += fmt::format(
                "SKU-{:06},{},Soft Drinks & Juices,60340{:08},images/{:06}.png,{}.50,{}.25,{},{},true,Pcs,{},#e6f4ea,"
                "true,2026-{:02}-{:02},1.25\n",
                i, name, i, i, 1 + i % 400, i % 400, i % 120, i % 9, i % 13 == 0 ? "yes" : "no", 1 + i % 12,
                1 + i % 28);
            // Lower case here against upper case in the text, so these count as updates only if
            // the preview matches SKUs regardless of case.
            if (i % 4 == 0) file.existingSkus.push_back(fmt::format("sku-{:06}", i));
        }
        return file;
    }
};

void BM_TokenizeOnly(benchmark::State& state) {
    const StockFile& file = StockFile::instance();
    for (auto _ : state) {
        const auto rows = pos::csv::tokenize(file.text, "unterminated");
        // The header counts as a row, so 50,001 are expected, with none for the final newline.
        if (rows.size() != kLines + 1) state.SkipWithError("row count");
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.text.size()));
}
BENCHMARK(BM_TokenizeOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ParseAndPreview(benchmark::State& state) {
    const StockFile& file = StockFile::instance();
    for (auto _ : state) {
        const pos::StockCsvImportResult result = pos::StockCsvService::parseProducts(file.text);
        const pos::StockCsvImportPreview preview = pos::StockCsvService::previewImport(result, file.existingSkus);
        // Rows 0, 4, 8 and so on are known, which makes 12,500 updates out of 50,000.
        if (result.hasErrors() || preview.totalRows != kLines || preview.updateCount != kLines / 4) {
            state.SkipWithError("unexpected import result");
        }
        benchmark::DoNotOptimize(preview);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.text.size()));
}
BENCHMARK(BM_ParseAndPreview)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
