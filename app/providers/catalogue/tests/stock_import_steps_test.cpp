// A stock list written in steps inside one held transaction, in a shop made by onboarding: the event loop runs
// between the steps, and the import stays all or nothing.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sanitizer/lsan_interface.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core_domain/json_text.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/catalogue/catalogue.h"
#include "providers/controller_context.h"
#include "providers/demo_pos_controller.h"
#include "test_support/run_task.h"
#include "tests/real_shop.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

using test::RealShop;

constexpr int kRows = 12;

// The list as a spreadsheet gives it: each line a product of the Groceries shelf, its count from `stock`.
StockCsvImportResult stockList(std::int64_t stock, int rows = kRows) {
    StockCsvImportResult result;
    for (int i = 0; i < rows; ++i) {
        result.rows.push_back({.sku = "ABN-" + std::to_string(i),
                               .name = "Adwumapa item " + std::to_string(i),
                               .categoryId = "groceries",
                               .unitPrice = 3.5,
                               .stockOnHand = stock + i % 3,
                               .unitTypeName = "unit",
                               .lineNumber = i + 2});
    }
    return result;
}

std::optional<StockCsvImportSummary> import(RealShop& shop, std::int64_t stock) {
    return test::runTask(
        shop.controller().catalogue().importStockProductsFromCsv(stockList(stock), shop.dir().path().string()));
}

// A second on the controller's step clock at every reading: every row, and every record written, is a step of
// its own, whatever the machine's speed.
void makeEveryRecordAStep(RealShop& shop) {
    shop.internals().monotonicMicros = [now = std::int64_t(0)]() mutable { return now += 1'000'000; };
}

// What the import left, told apart from the shop's own ids: each live task (its kind, operation and the SKU or
// reference it carries) in queue order, each product's count, how many tasks were superseded, and the import's
// audit events in the order written.
std::vector<std::string> importOutcome(RealShop& shop) {
    SqliteLocalStore& store = *shop.internals().store;
    std::vector<std::string> outcome;
    std::optional<std::int64_t> previous;
    for (const SyncTask& task : store.getAllSyncTasks()) {
        const JsonMap payload = json::parse(task.payloadJson);
        const std::string label = payload.contains("sku")         ? payload["sku"].get<std::string>()
                                  : payload.contains("reference") ? payload["reference"].get<std::string>()
                                                                  : task.entityId.substr(0, 9);
        const std::int64_t number = task.sequenceNumber.value_or(-1);
        outcome.push_back(task.entityType + "|" + std::string(name(task.operation)) + "|" + label + "|" +
                          (previous && number != *previous + 1 ? "gap" : "next"));
        previous = number;
    }
    for (const Product& product : store.getAllProducts()) {
        outcome.push_back(product.sku + "=" + std::to_string(product.stockOnHand));
    }
    outcome.push_back("superseded " + std::to_string(store.getResolvedSyncTasks().size()));
    SQLite::Statement audits(store.connection(),
                             "SELECT event_type, json_extract(detail_json, '$.sku'), "
                             "json_extract(detail_json, '$.supersededCount') FROM audit_events "
                             "WHERE json_extract(detail_json, '$.source') = 'stock_csv_import' OR "
                             "event_type = 'sync_queue.superseded' ORDER BY rowid");
    while (audits.executeStep()) {
        outcome.push_back(audits.getColumn(0).getString() + "|" + audits.getColumn(1).getString() + "|" +
                          audits.getColumn(2).getString());
    }
    return outcome;
}

// A list and its re-import (each product's queued create superseded), every record a step: the event loop runs
// while the transaction is held, the progress rises to the list's length in both stages, and the shop ends as a
// shop whose import was written in one go ends, task for task.
TEST(StockImportSteps, AListWrittenInStepsLeavesWhatOneWriteLeaves) {
    RealShop inOneGo;
    ASSERT_TRUE(import(inOneGo, 10)) << inOneGo.controller().statusMessage();
    ASSERT_TRUE(import(inOneGo, 40)) << inOneGo.controller().statusMessage();

    RealShop shop;
    ASSERT_TRUE(import(shop, 10)) << shop.controller().statusMessage();
    makeEveryRecordAStep(shop);
    Catalogue& catalogue = shop.controller().catalogue();
    SqliteLocalStore& store = *shop.internals().store;
    std::vector<StockImportProgress> progress;
    catalogue.setStockImportProgressListener([&](const StockImportProgress& step) {
        EXPECT_EQ(catalogue.stockImportProgress(), step);
        progress.push_back(step);
    });
    int notified = 0;
    QObject::connect(&shop.controller(), &DemoPosController::changed, [&] { ++notified; });
    int turnsWhileHeld = 0;
    int notifiedWhileHeld = 0;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        if (store.transactionDepth() == 0) return;
        ++turnsWhileHeld;
        notifiedWhileHeld = std::max(notifiedWhileHeld, notified);
    });
    turn.start();
    const std::optional<StockCsvImportSummary> summary = import(shop, 40);
    turn.stop();
    catalogue.setStockImportProgressListener({});

    ASSERT_TRUE(summary) << shop.controller().statusMessage();
    EXPECT_EQ(summary->updatedCount, kRows);
    EXPECT_GT(turnsWhileHeld, kRows);
    // Told when it began, then not again until it ended.
    EXPECT_EQ(notifiedWhileHeld, 1);
    EXPECT_GT(notified, 1);
    EXPECT_FALSE(catalogue.stockImportProgress());
    EXPECT_EQ(store.transactionDepth(), 0);
    std::vector<int> checked, saved;
    for (const StockImportProgress& step : progress) {
        EXPECT_EQ(step.total, kRows);
        (step.stage == StockImportProgress::Stage::checking ? checked : saved).push_back(step.done);
        if (step.stage == StockImportProgress::Stage::checking) EXPECT_TRUE(saved.empty()) << "checked after saving";
    }
    std::vector<int> everyLine;
    for (int line = 1; line < kRows; ++line) everyLine.push_back(line);
    EXPECT_EQ(checked, everyLine);
    ASSERT_GT(saved.size(), 2u);
    EXPECT_TRUE(std::is_sorted(saved.begin(), saved.end()));
    EXPECT_EQ(saved.back(), kRows);
    EXPECT_EQ(importOutcome(shop), importOutcome(inOneGo));
}

// A catalogue larger than one read of it, imported again with every record a step: it is read a page at a time, the
// event loop running between the pages (the progress says no line was checked yet), and every line finds its
// product, as a read of the whole catalogue at once would have it.
TEST(StockImportSteps, ALargeCatalogueIsReadInPagesAndEveryLineFindsItsProduct) {
    constexpr int kLongList = 1100;
    RealShop shop;
    const auto importList = [&](std::int64_t stock) {
        return test::runTask(shop.controller().catalogue().importStockProductsFromCsv(stockList(stock, kLongList),
                                                                                      shop.dir().path().string()));
    };
    ASSERT_TRUE(importList(10)) << shop.controller().statusMessage();
    makeEveryRecordAStep(shop);
    Catalogue& catalogue = shop.controller().catalogue();
    std::vector<int> checked;
    catalogue.setStockImportProgressListener([&](const StockImportProgress& step) {
        if (step.stage == StockImportProgress::Stage::checking) checked.push_back(step.done);
    });
    const std::optional<StockCsvImportSummary> summary = importList(40);
    catalogue.setStockImportProgressListener({});

    ASSERT_TRUE(summary) << shop.controller().statusMessage();
    EXPECT_EQ(summary->updatedCount, kLongList);
    EXPECT_EQ(summary->createdCount, 0);
    ASSERT_GE(checked.size(), 3u);
    EXPECT_EQ(checked[0], 0);
    EXPECT_EQ(checked[1], 0);
    std::map<std::string, std::int64_t> stock;
    for (const Product& product : shop.internals().store->getAllProducts()) {
        if (product.sku.starts_with("ABN-")) stock[product.sku] = product.stockOnHand;
    }
    ASSERT_EQ(stock.size(), static_cast<std::size_t>(kLongList));
    for (int i = 0; i < kLongList; i += 97) EXPECT_EQ(stock["ABN-" + std::to_string(i)], 40 + i % 3) << i;
}

// A sync run that starts one of the superseded tasks between two steps (its claim joins the held transaction) fails
// the import at the batch's last check: nothing of the import is left, nor the claim, nor what a command tried
// meanwhile; the status reads as for any refused batch.
TEST(StockImportSteps, ATaskStartedBetweenStepsRollsBackTheWholeImport) {
    RealShop shop;
    ASSERT_TRUE(import(shop, 10)) << shop.controller().statusMessage();
    SqliteLocalStore& store = *shop.internals().store;
    const std::vector<std::string> before = importOutcome(shop);
    const std::vector<SyncTask> queued = store.getAllSyncTasks();
    const auto cacheSize = [&] { return store.connection().execAndGet("PRAGMA cache_size").getInt64(); };
    const std::int64_t ordinary = cacheSize();
    makeEveryRecordAStep(shop);
    Catalogue& catalogue = shop.controller().catalogue();
    bool claimed = false;
    std::optional<bool> savedMeanwhile;
    catalogue.setStockImportProgressListener([&](const StockImportProgress& step) {
        if (step.stage != StockImportProgress::Stage::saving || claimed) return;
        claimed = true;
        const auto product = std::find_if(queued.begin(), queued.end(),
                                          [](const SyncTask& task) { return task.entityType == "product"; });
        ASSERT_NE(product, queued.end());
        EXPECT_TRUE(store.claimSyncTaskAttempt(shop.controller().clock().nowUtc(), *product, *product));
        savedMeanwhile = test::runTask(catalogue.saveOrUpdateProduct(
            {.name = "Nkatie paste", .categoryId = "groceries", .unitPrice = 6, .stockOnHand = 3}));
    });
    const std::optional<StockCsvImportSummary> summary = import(shop, 40);
    catalogue.setStockImportProgressListener({});

    EXPECT_FALSE(summary);
    EXPECT_TRUE(claimed);
    EXPECT_EQ(savedMeanwhile, false) << "a command ran beside the import";
    EXPECT_EQ(shop.controller().statusMessage(),
              "Stock import failed: Bad state: Scoped mutation supersession does not match the current durable task "
              "attempt");
    EXPECT_EQ(importOutcome(shop), before);
    EXPECT_TRUE(store.getAllSyncTasks() == queued) << "the claim outlived the rollback";
    EXPECT_EQ(store.transactionDepth(), 0);
    EXPECT_EQ(cacheSize(), ordinary);
    EXPECT_FALSE(catalogue.stockImportProgress());
}

// Keeps the leak checker off what is allocated meanwhile: the frames of an import whose controller went during a
// pause are never resumed, so never freed, by design.
struct UnresumedFramesAllowed {
#if defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer))
    __lsan::ScopedDisabler disabled;
#endif
};

// The register closes in the middle of the write: the transaction rolls back with the connection, nothing of the
// list is in the file, and the import ends as a failure saying so. Or the controller goes at once: the paused
// import is never resumed on what is gone.
TEST(StockImportSteps, TheRegisterClosingMidImportLeavesNothingWritten) {
    for (const bool closedFirst : {true, false}) {
        SCOPED_TRACE(closedFirst ? "closed, then gone" : "gone at once");
        UnresumedFramesAllowed unresumed;
        auto shop = std::make_unique<RealShop>();
        const std::filesystem::path database = shop->controller().databasePath();
        makeEveryRecordAStep(*shop);
        bool saving = false;
        shop->controller().catalogue().setStockImportProgressListener([&](const StockImportProgress& step) {
            saving = saving || step.stage == StockImportProgress::Stage::saving;
        });
        auto task =
            shop->controller().catalogue().importStockProductsFromCsv(stockList(5), shop->dir().path().string());
        for (int turn = 0; turn < 10'000 && !saving; ++turn) QCoreApplication::processEvents();
        ASSERT_TRUE(saving);
        if (closedFirst) {
            shop->controller().dispose();
            for (int turn = 0; turn < 10'000 && !task.isReady(); ++turn) QCoreApplication::processEvents();
            ASSERT_TRUE(task.isReady());
            EXPECT_FALSE(test::runTask(std::move(task)));
            EXPECT_EQ(shop->controller().statusMessage(),
                      "Stock import failed: Bad state: The register closed before the stock list was imported.");
            EXPECT_FALSE(shop->controller().isBusy());
            SQLite::Database file(database.string(), SQLite::OPEN_READONLY);
            EXPECT_EQ(file.execAndGet("SELECT COUNT(*) FROM products WHERE sku GLOB 'ABN-*'").getInt(), 0);
            EXPECT_EQ(file.execAndGet("SELECT COUNT(*) FROM stock_movements").getInt(), 0);
        }
        shop.reset();
        // Whatever the loop still holds for the import runs now, on nothing of the controller.
        test::settleEvents();
    }
}

}  // namespace
}  // namespace pos
