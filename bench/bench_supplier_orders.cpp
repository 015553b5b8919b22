/*
 * Times supplier-order work done through the controller, the purchases page and the purchase
 * editor, and pairs it with bare SQL or one repository commit over like data. SupplierShop builds
 * a till in its own folder; the reading and widget benchmarks share three shops made on first use,
 * while the two writing benchmarks build a fresh one outside the timing for each round. The widget
 * benchmarks run on the one QApplication made in main and pump its event loop by hand until rows
 * or items have arrived. Several benchmarks check a count or a state after their loop and report
 * an error when it is not the expected one, so a half-filled screen does not pass as a fast one.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <qcoro/qcorotask.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_event_loop.h"
#include "bench_shop_config.h"
#include "config/app_config.h"
#include "core_domain/value_objects/supplier_return_evidence.h"
#include "data_local/batch/scoped_mutation_batch.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "design_system/components/search_input.h"
#include "features/suppliers/dialogs/purchase_editor_dialog.h"
#include "features/suppliers/list/purchase_list_model.h"
#include "features/suppliers/purchases_page.h"
#include "page_bench.h"
#include "page_window.h"
#include "platform/data_protection.h"
#include "providers/controller_context.h"
#include "providers/demo_pos_controller.h"
#include "providers/suppliers/supplier_orders.h"
#include "shop_history.h"
#include "sync_engine/sync_coordinator.h"
#include "tests/controller_internals.h"

// Supplier orders in a shop with years of selling behind it:
// - a return dialog's reads (the return-ledger fingerprint and every line's returnable units) among 1,000,000 sale
//   movements, beside the floor of the supplier-return index query alone;
// - a received-purchase import of 50,000 lines (5,000 orders of 10 lines over 10,000 stocked products) into a till
//   whose outbox is empty, beside the floor of committing the same records and tasks in one batch;
// - the supplier orders page over 20,000 orders (half received, a fifth of those paid and partly returned: 2,000
//   returns): opening it and one search keystroke, beside the floor of the same rows read by bare SQL (orders with
//   their lines, the payments summed, the scope's returns, the products' stock) and each row's figures (returned
//   units, payable text, returnable units) worked out from them;
// - the supplier order editor over a 50,000-product catalogue: opened to its first screen and to every product
//   in its "Item" list (a new order, and a waiting order of many lines opened to be changed), a notification that
//   wrote nothing and a type-ahead key that finds nothing (ASCII and not), beside the floor of the list's labels
//   by bare SQL.
namespace {

namespace fs = std::filesystem;
using namespace pos;

// Also the modulus that picks products for the stored orders and the imported lines, so a shop
// used with either needs a catalogue of at least this size.
constexpr int kProducts = 10'000;
// Five sale movements a receipt.
constexpr int kReceipts = 200'000;
// Line i of the received order holds product i, so the order covers products 0 to 4 with 1000
// units each.
constexpr int kOrderLines = 5;
// Dealt round-robin over the five lines, one unit each: every line gets 8 returns, which leaves
// 992 of its 1000 units not yet sent back.
constexpr int kReturns = 40;
// With ten lines an order this makes 50,000 lines over 10,000 products, so each product is on five
// lines and gains 5 x 5 = 25 units. The floor benchmark adds that 25 directly and must follow when
// these counts change.
constexpr int kImportOrders = 5'000;
constexpr int kImportLinesPerOrder = 10;
// At two lines an order this stores 40,000 purchase lines, so each of the 10,000 products is on
// four of them.
constexpr int kPageOrders = 20'000;
// The editor benchmarks wait until the item count equals this number exactly, so the whole
// catalogue has to qualify for the list; one product left out would keep the wait from being met.
constexpr int kEditorProducts = 50'000;
// A large delivery's order opened again for a change.
constexpr int kEditedOrderLines = 150;
// One fixed instant for receipts, payments and movements, so that the stored data do not depend on
// the day of the run.
const DateTime kStart = DateTime::utc(2022, 1, 1, 8);

// Ids and SKUs come from the same generator as the catalogue, so a line built from index i matches
// the stored product i. The index has to lie inside the catalogue the shop was built with.
std::string productId(int i) { return bench::catalogueProduct(i).id; }
std::string productSku(int i) { return bench::catalogueProduct(i).sku; }

// Gives the head of an order without lines, in the till's scope. Callers add the lines, and those
// that change the status to something other than received also clear receivedAt, so that a waiting
// order carries no receipt time.
Purchase receivedOrder(const std::string& id, const std::string& reference, const SyncContext& scope) {
    return Purchase{.id = id,
                    .reference = reference,
                    .supplierName = "Bench Supplies",
                    .purchaseDate = DateTime::utc(2022, 1, 1),
                    .status = PurchaseStatus::received,
                    .tenantId = scope.tenantId,
                    .storeId = scope.storeId,
                    .branchId = scope.branchId,
                    .deviceId = scope.deviceId,
                    .receivedAt = kStart,
                    .createdAt = kStart,
                    .updatedAt = kStart};
}

// A till with a 10,000-product catalogue, a manager signed in and an empty outbox; with history, also 1,000,000
// sale movements and a received order of five lines with earlier returns.
class SupplierShop {
public:
    // Made on first use; closed by main before the Qt application goes, whose objects their controllers and pages
    // use (left to the exit, they outlived it and the program crashed there).
    static SupplierShop& withHistory() {
        // Keeps the default catalogue size, because the constructor grows the history over
        // kProducts whatever product count it was given.
        return made(history(), [] { return std::make_unique<SupplierShop>(true); });
    }
    static SupplierShop& withOrders() {
        // Also on the default catalogue: writeOrders takes its products modulo kProducts. No sale
        // history is written, so the movements added here are the 2,000 supplier returns.
        return made(orders(), [] { return std::make_unique<SupplierShop>(false, kPageOrders); });
    }
    static SupplierShop& withLargeCatalogue() {
        // Zero orders skips writeOrders; the shop holds the profile, the operator and 50,000
        // products.
        return made(largeCatalogue(), [] { return std::make_unique<SupplierShop>(false, 0, kEditorProducts); });
    }
    // References handed out by the with... functions dangle after this call, so it comes after the
    // last benchmark. A shop that was never made, for instance because a filter left its
    // benchmarks out, is a null pointer here and its reset does nothing.
    static void closeAll() {
        history().reset();
        orders().reset();
        largeCatalogue().reset();
    }
    // Builds the till from the bottom up: configuration and key protector, then the controller
    // that uses them, then profile, operator and catalogue, and last the records that refer to
    // those products. It is public because make_unique and optional::emplace call it from outside
    // the class.
    explicit SupplierShop(bool history, int orders = 0, int products = kProducts) : _folder("pos-bench-suppliers") {
        _config = std::make_unique<AppConfig>(bench::registerConfig(_folder.path()));
        // The key file lies inside the shop's own folder, so two shops do not share a key.
        _protector = std::make_shared<platform::UserKeyDataProtector>(_folder.path() / "keys" / "data-protection.key");
        // The controller gets a raw pointer to the configuration, which therefore has to outlive
        // it; the order of the members below sees to that.
        _controller = std::make_unique<DemoPosController>(
            ControllerOptions{.config = _config.get(), .dataProtector = _protector});
        // The benchmarks reach the store, repository and scope through this internals helper, so
        // rows written here land in the same store that the controller reads.
        ControllerContext& ctx = ControllerInternals::context(*_controller);
        const SyncContext& scope = ctx.syncContext;
        bench::saveBenchStoreProfile(*ctx.store, scope);
        // The id is the same one that the hand-written movements and the payments name as their
        // operator, and the user carries the till's whole scope.
        ControllerInternals::seatOperator(ctx, UserAccount{.id = "bench_manager",
                                          .username = "bench",
                                          .displayName = "Bench",
                                          .role = UserRole::manager,
                                          .tenantId = scope.tenantId,
                                          .storeId = scope.storeId,
                                          .branchId = scope.branchId,
                                          .deviceId = scope.deviceId});
        // Comes before history and orders, whose rows name catalogue products by id.
        bench::writeCatalogue(*ctx.store, products);
        if (history) {
            // 200,000 receipts of five sale movements give the 1,000,000 movements among which the
            // return reads have to find their 40 rows.
            bench::growHistory(*ctx.store, 0, kReceipts, kProducts, true);
            // The order goes first: writeReturns takes its lines from _order and puts their ids
            // into the evidence text of each return.
            writeReceivedOrder(ctx);
            writeReturns(ctx.store->connection(), scope);
        }
        if (orders > 0) writeOrders(*ctx.store, scope, orders);
        // Stands after the last setup write and before a benchmark gets the shop, so this work
        // falls outside the timing.
        ctx.store->checkpoint();
    }
    // Disposes the controller while the configuration, the protector and the folder still exist;
    // the members are destroyed only after this body has run.
    ~SupplierShop() { _controller->dispose(); }

    DemoPosController& controller() { return *_controller; }
    ControllerContext& context() { return ControllerInternals::context(*_controller); }
    // The setup's own copy of the received order. It is filled only in a shop with history; in the
    // others it is a default Purchase without lines.
    const Purchase& order() const { return _order; }

private:
    // Each of these three functions owns one slot as a function-local static. It starts null, so a
    // shop costs nothing until a benchmark that needs it runs.
    static std::unique_ptr<SupplierShop>& history() {
        static std::unique_ptr<SupplierShop> shop;
        return shop;
    }
    static std::unique_ptr<SupplierShop>& orders() {
        static std::unique_ptr<SupplierShop> shop;
        return shop;
    }
    static std::unique_ptr<SupplierShop>& largeCatalogue() {
        static std::unique_ptr<SupplierShop> shop;
        return shop;
    }
    // The maker runs only while the slot is empty, so repetitions and different benchmarks get the
    // same shop and the same rows. Callers ask for it before their timed loop, which keeps the
    // long setup out of the results. There is no lock: the first use is expected on one thread.
    template <class Make>
    static SupplierShop& made(std::unique_ptr<SupplierShop>& shop, Make make) {
        if (!shop) shop = make();
        return *shop;
    }

    void writeReceivedOrder(ControllerContext& ctx) {
        const SyncContext& scope = ctx.syncContext;
        // Kept in the member as well as stored, since writeReturns and the return benchmark need
        // the order's id and lines later.
        _order = receivedOrder("purchase-bench", "PO-BENCH", scope);
        for (int i = 0; i < kOrderLines; ++i) {
            // 1000 units a line is far above the 8 sent back, so the purchased quantity is not
            // used up by the returns.
            _order.lines.push_back(PurchaseLine{.id = fmt::format("purchase-bench-line-{}", i),
                                                .purchaseId = _order.id,
                                                .productId = productId(i),
                                                .sku = productSku(i),
                                                .productName = fmt::format("Item {:05}", i),
                                                .quantity = 1000,
                                                .unitCost = 6});
        }
        ctx.repository->upsertPurchase(_order);
    }

    // Orders of two lines each: every second one received, a fifth of those paid and with a unit sent back; the
    // rest waiting, draft or cancelled.
    void writeOrders(SqliteLocalStore& store, const SyncContext& scope, int count) {
        // The orders are built in memory first because three passes use them: the purchases, the
        // return movements and the payments.
        std::vector<Purchase> orders;
        orders.reserve(static_cast<std::size_t>(count));
        for (int o = 0; o < count; ++o) {
            // The number is padded to five digits, and the later passes read it back from the id:
            // "po-00010" without its first three characters gives 10. A change of the prefix
            // length has to be made there too.
            Purchase order = receivedOrder(fmt::format("po-{:05}", o), fmt::format("PO-{:05}", o), scope);
            order.supplierName = fmt::format("Supplier {:03}", o % 300);
            // Spreads the orders over 1,000 days, so 20 orders share each date and the newest is
            // dated 999 days after the first of January 2022.
            order.purchaseDate = DateTime::utc(2022, 1, 1).addSeconds(static_cast<std::int64_t>(o % 1000) * 86'400);
            const PurchaseStatus statuses[4] = {PurchaseStatus::received, PurchaseStatus::ordered,
                                                PurchaseStatus::received, PurchaseStatus::draft};
            // Even numbers are received and o % 4 == 1 is ordered; o % 4 == 3 is draft, except
            // every twentieth order, which is cancelled. Of 20,000 orders this makes 10,000
            // received, 5,000 ordered, 4,000 draft and 1,000 cancelled. For example, order 19
            // would be a draft by the table but is cancelled.
            order.status = o % 20 == 19 ? PurchaseStatus::cancelled : statuses[o % 4];
            if (order.status != PurchaseStatus::received) order.receivedAt.reset();
            order.paymentTermsDays = 30;
            // Thirty days in seconds, in step with paymentTermsDays above; both have to change
            // together.
            order.dueDate = order.purchaseDate.addSeconds(30 * 86'400);
            for (int l = 0; l < 2; ++l) {
                // Neighbouring products go on one order, so its two lines never share a product:
                // order 0 has products 0 and 1, order 4,999 has 9,998 and 9,999, and order 5,000
                // starts again at 0.
                const int product = (o * 2 + l) % kProducts;
                order.lines.push_back(PurchaseLine{.id = fmt::format("{}-line-{}", order.id, l),
                                                   .purchaseId = order.id,
                                                   .productId = productId(product),
                                                   .sku = productSku(product),
                                                   .productName = fmt::format("Item {:05}", product),
                                                   .quantity = 10,
                                                   .unitCost = 4.5});
            }
            orders.push_back(std::move(order));
        }
        // One transaction around all the upserts, so 20,000 orders cost one commit instead of one
        // each.
        store.runInImmediateTransaction([&] {
            for (const Purchase& order : orders) store.upsertPurchase(order);
        });
        SQLite::Database& db = store.connection();
        // The movements go in through the store's own connection with one prepared statement.
        // Leaving this function by an exception before the commit rolls them back, as the
        // transaction object does so when it is destroyed.
        SQLite::Transaction transaction(db);
        SQLite::Statement back(db,
                               "INSERT INTO stock_movements (id, product_id, tenant_id, store_id, branch_id, "
                               "device_id, quantity_delta, quantity_before, quantity_after, type, occurred_at, "
                               "reference, operator_id, conflict_status) VALUES (?, ?, ?, ?, ?, ?, -1, 100, 99, "
                               "'supplierReturn', ?, ?, 'bench_manager', 'none')");
        for (const Purchase& order : orders) {
            if (order.status != PurchaseStatus::received) continue;
            const int o = std::stoi(order.id.substr(3));
            // Multiples of ten are even and therefore always received, which gives 2,000 orders, a
            // fifth of the received ones. The payments below use the same test, so the same orders
            // are both partly returned and partly paid.
            if (o % 10 == 0) {
                const PurchaseLine& line = order.lines[0];
                // SQLite refuses new bindings on a statement that has been stepped and not reset,
                // so the reset has to come before the binds of each row.
                back.reset();
                back.bind(1, "back-" + order.id);
                back.bind(2, line.productId);
                back.bind(3, scope.tenantId);
                back.bind(4, scope.storeId);
                back.bind(5, scope.branchId);
                back.bind(6, scope.deviceId);
                back.bind(7, kStart.toIso8601());
                // The reference is not free text: the reads parse it to find out which purchase
                // and which line a movement belongs to, so it has to come from this builder with
                // the ids of the stored order.
                back.bind(8, SupplierReturnEvidence::build({.purchaseId = order.id,
                                                            .purchaseLineId = line.id,
                                                            .purchaseReference = order.reference,
                                                            .reason = SupplierReturnReason::damagedOnReceipt}));
                back.exec();
            }
        }
        // Has to end before the next block, which opens a transaction on the same store: SQLite
        // does not nest one BEGIN inside another.
        transaction.commit();
        store.runInImmediateTransaction([&] {
            for (const Purchase& order : orders) {
                if (order.status != PurchaseStatus::received || std::stoi(order.id.substr(3)) % 10 != 0) continue;
                // 40 is less than the order costs: two lines of 10 units at 4.50 are 90.00, one
                // unit sent back takes off 4.50, and 45.50 stays outstanding, so the page still
                // has a due text to work out.
                store.saveSupplierPayment(SupplierPayment{.id = "pay-" + order.id,
                                                          .purchaseId = order.id,
                                                          .purchaseReference = order.reference,
                                                          .supplierName = order.supplierName,
                                                          .operatorId = "bench_manager",
                                                          .tenantId = scope.tenantId,
                                                          .storeId = scope.storeId,
                                                          .branchId = scope.branchId,
                                                          .deviceId = scope.deviceId,
                                                          .method = SupplierPaymentMethod::bankTransfer,
                                                          .amount = 40,
                                                          .occurredAt = kStart,
                                                          .externalReference = "TRF-" + order.id});
            }
        });
    }

    // A few earlier returns of the order's lines.
    void writeReturns(SQLite::Database& db, const SyncContext& scope) {
        // One commit for all 40 rows; the statement below is reused for each of them.
        SQLite::Transaction transaction(db);
        SQLite::Statement insert(db,
                                 "INSERT INTO stock_movements (id, product_id, tenant_id, store_id, branch_id, "
                                 "device_id, quantity_delta, quantity_before, quantity_after, type, occurred_at, "
                                 "sale_id, reference, operator_id, conflict_status) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, 100, 100, ?, ?, ?, ?, 'bench_manager', 'none')");
        // Binds one movement and runs it. The two optional texts become SQL NULL when absent, so
        // the helper can write rows with or without a sale and a reference.
        const auto row = [&](const std::string& id, const std::string& product, int delta, const std::string& type,
                             const DateTime& at, const std::optional<std::string>& saleId,
                             const std::optional<std::string>& reference) {
            insert.reset();
            insert.bind(1, id);
            insert.bind(2, product);
            insert.bind(3, scope.tenantId);
            insert.bind(4, scope.storeId);
            insert.bind(5, scope.branchId);
            insert.bind(6, scope.deviceId);
            insert.bind(7, delta);
            insert.bind(8, type);
            insert.bind(9, at.toIso8601());
            // A reset keeps the former bindings, so the absent case has to bind NULL itself;
            // otherwise the row would take over the value of the row before it.
            if (saleId) insert.bind(10, *saleId); else insert.bind(10);
            if (reference) insert.bind(11, *reference); else insert.bind(11);
            insert.exec();
        };
        for (int i = 0; i < kReturns; ++i) {
            const PurchaseLine& line = _order.lines[i % kOrderLines];
            row(fmt::format("move-return-{:03}", i), line.productId, -1, "supplierReturn",
                kStart.addSeconds(i * 3600LL), std::nullopt,
                SupplierReturnEvidence::build({.purchaseId = _order.id,
                                               .purchaseLineId = line.id,
                                               .purchaseReference = _order.reference,
                                               .reason = SupplierReturnReason::damagedOnReceipt}));
        }
        transaction.commit();
    }

    // Members are destroyed in reverse order, so the controller goes before the protector and the
    // configuration it was given, and the folder object goes after everything made from its path.
    // Keep this order when adding members.
    bench::BenchFolder _folder;
    std::unique_ptr<AppConfig> _config;
    std::shared_ptr<const platform::DataProtector> _protector;
    std::unique_ptr<DemoPosController> _controller;
    Purchase _order;
};

// The reads a return dialog makes when it opens.
void BM_ReturnDialogReads(benchmark::State& state) {
    SupplierShop& shop = SupplierShop::withHistory();
    SupplierOrders& orders = shop.controller().supplierOrders();
    for (auto _ : state) {
        // Read anew in each round, as the dialog's first read; the setup's copy supplies just the
        // id. The result is used unchecked because the setup stored this order.
        const std::optional<Purchase> order = orders.purchaseById(shop.order().id);
        std::string fingerprint = orders.supplierReturnLedgerFingerprint(*order);
        std::int64_t returnable = 0;
        // One call for each of the five lines, so the cost of a search repeated for every line
        // shows up in the time.
        for (const PurchaseLine& line : order->lines) returnable += orders.supplierReturnableQuantityForLine(*order, line);
        benchmark::DoNotOptimize(fingerprint.data());
        benchmark::DoNotOptimize(returnable);
    }
}
BENCHMARK(BM_ReturnDialogReads)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The floor: the scope's supplier returns through their partial index, nothing else.
void BM_SupplierReturnIndexQuery(benchmark::State& state) {
    // The same shop as the dialog reads, so both run over the same movements and their times can
    // be compared.
    ControllerContext& ctx = SupplierShop::withHistory().context();
    const SyncContext& scope = ctx.syncContext;
    for (auto _ : state) {
        // Prepared inside the loop, so the timing includes compiling the SQL as well as stepping
        // through the rows.
        SQLite::Statement query(ctx.store->connection(),
                                "SELECT id, reference FROM stock_movements WHERE type = 'supplierReturn' AND "
                                "tenant_id = ? AND store_id = ? AND branch_id = ? AND device_id = ?");
        query.bind(1, scope.tenantId);
        query.bind(2, scope.storeId);
        query.bind(3, scope.branchId);
        query.bind(4, scope.deviceId);
        int rows = 0;
        while (query.executeStep()) ++rows;
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_SupplierReturnIndexQuery)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Builds the parsed form of an import file in memory, so reading and parsing CSV text is not part
// of the measured import. The round goes into the references, which keeps files of different
// rounds from naming the same orders.
PurchaseCsvImportResult importFile(int round) {
    PurchaseCsvImportResult result;
    result.rows.reserve(kImportOrders * kImportLinesPerOrder);
    // Line numbers run on across the orders without a gap, from 2 to 50,001.
    int line = 2;
    for (int o = 0; o < kImportOrders; ++o) {
        for (int l = 0; l < kImportLinesPerOrder; ++l) {
            // The ten lines of an order hold ten neighbouring products, and the catalogue is used
            // up after 1,000 orders: order 0 has products 0 to 9, order 1,000 has them again.
            const int product = (o * kImportLinesPerOrder + l) % kProducts;
            result.rows.push_back({.lineNumber = line++,
                                   .purchaseReference = fmt::format("IMP-{}-{:05}", round, o),
                                   .supplierName = "Bench Supplies",
                                   .purchaseDate = DateTime::utc(2024, 1, 1),
                                   .paymentTermsDays = 30,
                                   .sku = productSku(product),
                                   .quantity = 5,
                                   .unitCost = 6,
                                   .sellingPrice = 10});
        }
    }
    return result;
}

void BM_ImportFiftyThousandReceivedLines(benchmark::State& state) {
    // An optional rather than a plain local, so the shop can be replaced inside the paused part;
    // emplace builds it in place, since the class can be neither copied nor moved.
    std::optional<SupplierShop> shop;  // made and dropped outside the timing
    for (auto _ : state) {
        state.PauseTiming();
        shop.reset();
        // A new till for each round: the file always carries the same references, and the import
        // is meant to meet an outbox without tasks and a store without those orders.
        shop.emplace(false);
        PurchaseCsvImportResult file = importFile(0);
        state.ResumeTiming();
        try {
            // The import is a coroutine task, so the helper drives it to its end here, within the
            // timing. The file is moved in, which avoids copying 50,000 rows.
            pos::bench::settle(shop->controller().supplierOrders().importReceivedPurchasesFromCsv(std::move(file)));
        } catch (...) {
            // The reason reported is the controller's status text, read before the shop goes.
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError(shop->controller().statusMessage().c_str());
            break;
        }
    }
}
BENCHMARK(BM_ImportFiftyThousandReceivedLines)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// The floor: the same kinds and numbers of records, with their tasks prepared beforehand, in one batch.
void BM_CommitSameRecordsInOneBatch(benchmark::State& state) {
    std::optional<SupplierShop> shop;  // made and dropped outside the timing
    for (auto _ : state) {
        state.PauseTiming();
        shop.reset();
        shop.emplace(false);
        // The references belong to the shop made just above and are taken again in each round,
        // because the former shop and its context are gone.
        ControllerContext& ctx = shop->context();
        const SyncContext& scope = ctx.syncContext;
        const int r = 0;
        ScopedMutationBatch batch;
        // Asked for once and then counted up locally, since nothing is stored before the commit.
        // The batch ends with 10,000 product, 50,000 movement and 5,000 purchase tasks, so 65,000
        // consecutive numbers are used.
        std::int64_t sequence = ctx.syncCoordinator->nextPendingSequenceNumber();
        for (int i = 0; i < kProducts; ++i) {
            // The result is dereferenced without a check: the index stays below the size of the
            // catalogue the constructor has just written.
            Product product = *ctx.repository->getProductById(productId(i));
            // The sum of the import's five lines of 5 units for this product, so the floor writes
            // each product once with its final stock.
            product.stockOnHand += 25;
            // The task takes its payload from the product before the product is moved into the
            // batch on the next step; the other way round it would describe an emptied object.
            batch.syncTasks.push_back(ctx.syncCoordinator->preparePendingTask(
                product.id, "product", SyncOperation::update, product.toMap(), sequence++));
            batch.productsToUpsert.push_back(std::move(product));
        }
        for (int o = 0; o < kImportOrders; ++o) {
            Purchase order =
                receivedOrder(fmt::format("floor-{}-{:05}", r, o), fmt::format("FLOOR-{}-{:05}", r, o), scope);
            for (int l = 0; l < kImportLinesPerOrder; ++l) {
                const int product = (o * kImportLinesPerOrder + l) % kProducts;
                // Each line has one stock movement beside it, with the same product and quantity,
                // as goods that were received.
                order.lines.push_back({.id = order.id + "-" + std::to_string(l),
                                       .purchaseId = order.id,
                                       .productId = productId(product),
                                       .sku = productSku(product),
                                       .productName = "Item",
                                       .quantity = 5,
                                       .unitCost = 6});
                StockMovement movement{.id = order.id + "-move-" + std::to_string(l),
                                       .productId = productId(product),
                                       .tenantId = scope.tenantId,
                                       .storeId = scope.storeId,
                                       .branchId = scope.branchId,
                                       .deviceId = scope.deviceId,
                                       .quantityDelta = 5,
                                       .type = StockMovementType::purchase,
                                       .occurredAt = kStart,
                                       .reference = "Purchase " + order.reference,
                                       .operatorId = "bench_manager"};
                // Here too the task is made first and the movement moved afterwards.
                batch.syncTasks.push_back(ctx.syncCoordinator->preparePendingTask(
                    movement.id, "stock_movement", SyncOperation::create, movement.toMap(), sequence++));
                batch.stockMovements.push_back(std::move(movement));
            }
            // Waits until the ten lines are in the order, because toMap has to see them.
            batch.syncTasks.push_back(ctx.syncCoordinator->preparePendingTask(
                order.id, "purchase", SyncOperation::create, order.toMap(), sequence++));
            batch.purchasesToUpsert.push_back(std::move(order));
        }
        state.ResumeTiming();
        try {
            // Preparing the records and tasks lies behind in the paused part, so the measured work
            // starts with this single commit.
            ctx.repository->commitScopedMutationBatch(batch);
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            break;
        }
    }
}
BENCHMARK(BM_CommitSameRecordsInOneBatch)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// Shown in the window, and its rows read (on the page's worker) and drawn.
std::unique_ptr<PurchasesPage> shownPage(SupplierShop& shop, bench::PageWindow& window) {
    // The page is given the window's address and is owned by the returned pointer. Callers declare
    // the window first, so the page is destroyed before it; a Qt parent that went first would
    // delete the child, and the pointer would delete it again.
    auto page = std::make_unique<PurchasesPage>(shop.controller(), &window);
    window.place(*page);
    // Delivers the events of being shown before the wait below looks at the loading state.
    QCoreApplication::processEvents();
    // The rows are read on another thread, so a single pass of the event loop would not do; the
    // loop has to keep running for the result to be delivered.
    bench::runEventsUntil([&] { return !page->isLoading(); });
    // The end of loading is not yet a painted screen: this last pass lets the pending repaint
    // happen inside the caller's timing.
    QCoreApplication::processEvents();
    return page;
}

// From the page made to its first rows drawn, and the longest step the event loop took meanwhile. Each repetition
// shown: the first is the first page of the process.
void BM_OpenSupplierOrdersPage(benchmark::State& state) {
    SupplierShop& shop = SupplierShop::withOrders();
    // Made once before the loop, so creating the window is not counted as opening the page.
    bench::PageWindow window;
    int rows = 0;
    double longestStep = 0;
    for (auto _ : state) {
        // Starts before the page exists, so a long constructor counts as a stall just as a long
        // paint does.
        bench::LongestEventLoopStall stall;
        auto page = shownPage(shop, window);
        longestStep = std::max(longestStep, stall.stop());
        rows = page->model()->rowCount();
        // Closing the page is left out of the time; its row count was taken just before.
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
    // All statuses count here, cancelled orders included. Fewer rows would mean that the wait
    // ended early or that the list was filtered.
    if (rows != kPageOrders) state.SkipWithError("the page did not list every order");
    state.counters["orders"] = rows;
    state.counters["longest_ui_step_ms"] = longestStep;
}
BENCHMARK(BM_OpenSupplierOrdersPage)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// One key typed into (or erased from) the search field, until the rows are redrawn: "0", "01", "012" and back.
void BM_SupplierOrdersSearchKeystroke(benchmark::State& state) {
    SupplierShop& shop = SupplierShop::withOrders();
    bench::PageWindow window;
    const auto page = shownPage(shop, window);
    SearchInput* search = page->searchField();
    // Sends a press and a release directly to the field. sendEvent delivers at once and does not
    // take ownership, so the events can live on the stack.
    const auto type = [search](int key, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(search, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(search, &release);
    };
    int i = 0;
    double longestStep = 0;
    for (auto _ : state) {
        bench::LongestEventLoopStall stall;
        // Six rounds make one turn: "0", "01", "012", "01", "0" and empty. Narrowing and widening
        // of the result are therefore measured equally often.
        switch (i++ % 6) {
            case 0: type(Qt::Key_0, QStringLiteral("0")); break;
            case 1: type(Qt::Key_1, QStringLiteral("1")); break;
            case 2: type(Qt::Key_2, QStringLiteral("2")); break;
            default: type(Qt::Key_Backspace, QString()); break;
        }
        // Gives the event loop one pass, so that repaints requested by the key fall inside the
        // timing and the stall measurement.
        QCoreApplication::processEvents();
        longestStep = std::max(longestStep, stall.stop());
        benchmark::DoNotOptimize(page->model()->rowCount());
    }
    if (!search->text().isEmpty()) state.SkipWithError("the keystrokes did not reach the search field");
    state.counters["longest_ui_step_ms"] = longestStep;
}
// 60 rounds are ten whole turns of the six keys, so the field ends empty, as the check after the
// loop requires. Another count has to be a multiple of six as well.
BENCHMARK(BM_SupplierOrdersSearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(60)->Repetitions(3)->ReportAggregatesOnly(true);

// The floor: the page's rows by bare SQL in the page's scope, without the store's records or the controller: the
// orders and their lines, each order's payments summed, the supplier returns (parsed once) and the stock of the
// products; then each received order's figures from them (returned units, payable text, returnable units).
void BM_FloorOrderRowsBySql(benchmark::State& state) {
    ControllerContext& ctx = SupplierShop::withOrders().context();
    SQLite::Database& db = ctx.store->connection();
    const SyncContext& scope = ctx.syncContext;
    // Binds parameters 1 and 2, so each query that uses it has to name the tenant first and the
    // store second.
    const auto bindScope = [&scope](SQLite::Statement& query) {
        query.bind(1, scope.tenantId);
        query.bind(2, scope.storeId);
    };
    // Days since the epoch: a day has 86,400,000,000 microseconds. A fixed date keeps the due
    // texts the same on any day of the run. It lies after every due date in the shop, the latest
    // being 1,029 days after the first order date against 1,096 for this one.
    const std::int64_t today = DateTime::utc(2025, 1, 1).microsecondsSinceEpoch() / 86'400'000'000LL;
    struct Line {
        std::string id, productId;
        std::int64_t quantity = 0, unitCostMinor = 0;
    };
    // Holds just the columns that the figures below need, with money in hundredths as whole
    // numbers so that sums are exact.
    struct Order {
        std::string id, reference, supplier, status;
        std::optional<std::string> due;
        std::vector<Line> lines;
    };
    for (auto _ : state) {
        std::vector<Order> orders;
        // Maps an id to a position in the vector, not to an address, because the vector moves its
        // elements while it grows.
        std::unordered_map<std::string, std::size_t> byId;
        SQLite::Statement heads(db,
                                "SELECT id, reference, supplier_name, status, due_date FROM purchases WHERE "
                                "tenant_id = ? AND store_id = ? ORDER BY purchase_date DESC, updated_at DESC");
        bindScope(heads);
        while (heads.executeStep()) {
            byId.emplace(heads.getColumn(0).getString(), orders.size());
            orders.push_back(
                {.id = heads.getColumn(0).getString(),
                 .reference = heads.getColumn(1).getString(),
                 .supplier = heads.getColumn(2).getString(),
                 .status = heads.getColumn(3).getString(),
                 .due = heads.getColumn(4).isNull() ? std::nullopt : std::optional(heads.getColumn(4).getString())});
        }
        // The table in its own order, each order's lines in the scope's set of orders (a join sorts every line).
        SQLite::Statement lines(
            db,
            "SELECT purchase_id, id, product_id, quantity, unit_cost FROM purchase_lines WHERE +purchase_id IN "
            "(SELECT id FROM purchases WHERE tenant_id = ? AND store_id = ?) ORDER BY rowid");
        // The unary plus before purchase_id keeps SQLite from using an index for that term, so the
        // table can be read straight through in rowid order and needs no sort.
        bindScope(lines);
        while (lines.executeStep()) {
            // at() throws for an unknown order; that does not happen here because the subquery
            // uses the same scope as the heads. Rounding the cost matters: 4.35 * 100 is slightly
            // below 435 as a double and would be cut to 434.
            orders[byId.at(lines.getColumn(0).getString())].lines.push_back(
                {.id = lines.getColumn(1).getString(),
                 .productId = lines.getColumn(2).getString(),
                 .quantity = lines.getColumn(3).getInt64(),
                 .unitCostMinor = std::llround(lines.getColumn(4).getDouble() * 100)});
        }
        std::unordered_map<std::string, std::int64_t> paid;
        SQLite::Statement payments(db,
                                   "SELECT purchase_id, SUM(CAST(round(amount * 100) AS INTEGER)) FROM "
                                   "supplier_payments WHERE tenant_id = ? AND store_id = ? GROUP BY purchase_id");
        // Each payment is rounded to whole hundredths before the sum, so 40.00 counts as 4,000 and
        // no fractions pile up. Orders without a payment have no entry and count as zero later.
        bindScope(payments);
        while (payments.executeStep()) paid[payments.getColumn(0).getString()] = payments.getColumn(1).getInt64();
        std::unordered_map<std::string, std::int64_t> returned;  // by line fingerprint
        SQLite::Statement returns(db,
                                  "SELECT reference, quantity_delta FROM stock_movements WHERE type = 'supplierReturn' "
                                  "AND tenant_id = ? AND store_id = ?");
        bindScope(returns);
        while (returns.executeStep()) {
            // References that do not parse as evidence are passed over, and so are movements that
            // do not lower the stock. Deltas are negative, so subtracting them counts upwards: a
            // delta of -1 makes the line's total 1.
            const auto evidence = SupplierReturnEvidence::tryParse(std::optional(returns.getColumn(0).getString()));
            if (evidence && returns.getColumn(1).getInt64() < 0)
                returned[evidence->fingerprint] -= returns.getColumn(1).getInt64();
        }
        std::unordered_map<std::string, std::int64_t> stock;
        SQLite::Statement products(db, "SELECT id, stock_on_hand FROM products WHERE tenant_id = ? AND store_id = ?");
        bindScope(products);
        while (products.executeStep()) stock[products.getColumn(0).getString()] = products.getColumn(1).getInt64();

        std::int64_t figures = 0;
        for (const Order& order : orders) {
            if (order.status != "received") continue;
            std::int64_t cost = 0, credit = 0, units = 0, returnable = 0;
            for (const Line& line : order.lines) {
                // Looks the line up by the fingerprint of order id and line id, the key under
                // which the parsed returns were summed. This replaces a search through all returns
                // for every line.
                const auto back = returned.find(SupplierReturnEvidence::fingerprintFor(order.id, line.id));
                const std::int64_t sent = back == returned.end() ? 0 : back->second;
                cost += line.unitCostMinor * line.quantity;
                credit += line.unitCostMinor * sent;
                units += sent;
                const auto onHand = stock.find(line.productId);
                // The returnable units are the smaller of the stock on hand and what is left of
                // the purchase, which is kept from falling below zero. With 10 bought, 1 sent back
                // and 100 in stock this gives 9. A product missing from the stock map adds
                // nothing.
                if (onHand != stock.end())
                    returnable += std::min(onHand->second, std::max<std::int64_t>(line.quantity - sent, 0));
            }
            const auto payment = paid.find(order.id);
            // For order 0: two lines of 10 at 450 cost 9,000, one unit back credits 450 and the
            // payment is 4,000, so 4,550 is outstanding.
            const std::int64_t outstanding = cost - credit - (payment == paid.end() ? 0 : payment->second);
            std::string label = "Paid";
            // An order due on day 30 is 1,066 days past on day 1,096, so its text is "Overdue 1066
            // days". An order with nothing outstanding keeps "Paid".
            if (outstanding >= 1 && order.due) {
                const std::int64_t days =
                    DateTime::parse(*order.due).microsecondsSinceEpoch() / 86'400'000'000LL - today;
                label = days >= 0 ? "Due in " + std::to_string(days) + " days"
                                  : "Overdue " + std::to_string(-days) + " days";
            }
            // Every figure, even the length of the text, goes into one sum handed to
            // DoNotOptimize, so the compiler cannot drop the work that produced it.
            figures += units + returnable + static_cast<std::int64_t>(label.size());
        }
        benchmark::DoNotOptimize(figures);
        state.counters["orders"] = static_cast<double>(orders.size());
    }
}
BENCHMARK(BM_FloorOrderRowsBySql)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The floor of a keystroke: the orders whose reference, supplier or a line's item or SKU holds "01", by one bare SQL
// LIKE in the page's scope.
void BM_FloorOrderSearchBySql(benchmark::State& state) {
    ControllerContext& ctx = SupplierShop::withOrders().context();
    SQLite::Database& db = ctx.store->connection();
    const SyncContext& scope = ctx.syncContext;
    for (auto _ : state) {
        // "01" is the field's content after the second key of the keystroke benchmark. EXISTS
        // stops at the first matching line and yields an order once even when both its lines
        // match, which a join would not. A pattern that starts with % cannot be looked up in an
        // ordinary index.
        SQLite::Statement found(db,
                                "SELECT p.id FROM purchases p WHERE p.tenant_id = ? AND p.store_id = ? AND "
                                "(p.reference LIKE '%01%' OR p.supplier_name LIKE '%01%' OR EXISTS (SELECT 1 FROM "
                                "purchase_lines l WHERE l.purchase_id = p.id AND (l.product_name LIKE '%01%' OR "
                                "l.sku LIKE '%01%')))");
        found.bind(1, scope.tenantId);
        found.bind(2, scope.storeId);
        std::int64_t rows = 0;
        while (found.executeStep()) ++rows;
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_FloorOrderSearchBySql)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true);

// Uses the steady clock, which does not jump when the system time is set, and keeps fractions of a
// millisecond.
double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A waiting order of many lines, as the page hands it to the editor.
Purchase waitingOrderOfManyLines(const SyncContext& scope) {
    // The order is not written to the store; it exists just as the object given to the editor.
    Purchase order = receivedOrder("po-edit", "PO-EDIT", scope);
    order.status = PurchaseStatus::ordered;
    order.receivedAt.reset();
    for (int l = 0; l < kEditedOrderLines; ++l) {
        // The step of 331 scatters the lines over the catalogue without repeating a product: the
        // last line has product 149 x 331 = 49,319, still below 50,000. More lines or a larger
        // step could wrap round and meet a product twice.
        const int product = l * 331 % kEditorProducts;
        order.lines.push_back(PurchaseLine{.id = fmt::format("po-edit-line-{}", l),
                                           .purchaseId = order.id,
                                           .productId = productId(product),
                                           .sku = productSku(product),
                                           .productName = bench::catalogueProduct(product).name,
                                           .quantity = 12,
                                           .unitCost = 4.5,
                                           .sellingPrice = l % 3 == 0 ? std::optional<double>(6.0) : std::nullopt});
    }
    return order;
}

// Counts the line widgets by their object name, at any depth below the host. The name has to match
// the one the editor gives them, or the count stays at zero.
int shownLines(const PurchaseEditorDialog& editor) {
    return static_cast<int>(editor.linesHost()->findChildren<QWidget*>(QStringLiteral("purchase-draft-line")).size());
}

// The editor made and shown until its first paint (products to choose from), then until every product of the
// catalogue (each one an order can stock) is in its "Item" list and every line of the order is shown; the longest
// step the event loop took throughout. A new order, or with the argument 1 a waiting order of many lines opened to
// be changed.
void BM_OpenPurchaseEditor(benchmark::State& state) {
    SupplierShop& shop = SupplierShop::withLargeCatalogue();
    // Built before the loop, so putting the 150 lines together is not counted as opening the
    // editor.
    const std::optional<Purchase> order =
        state.range(0) == 1 ? std::optional<Purchase>(waitingOrderOfManyLines(shop.context().syncContext))
                            : std::nullopt;
    const int orderLines = order ? kEditedOrderLines : 0;
    bench::PageWindow window;
    double firstScreen = 0;
    double whole = 0;
    double longestStep = 0;
    int items = 0;
    int lines = 0;
    for (auto _ : state) {
        bench::LongestEventLoopStall stall;
        const auto start = std::chrono::steady_clock::now();
        // The clock is already running, so the constructor counts towards the first screen.
        auto editor = std::make_unique<PurchaseEditorDialog>(&window, shop.controller(), order);
        editor->show();
        QCoreApplication::processEvents();
        firstScreen = std::max(firstScreen, millisecondsSince(start));
        // Both conditions are needed, since items and lines may be completed at different moments.
        // A new order expects no line widgets, so there the item list alone decides.
        bench::runEventsUntil(
            [&] { return editor->itemField()->count() == kEditorProducts && shownLines(*editor) == orderLines; });
        whole = std::max(whole, millisecondsSince(start));
        longestStep = std::max(longestStep, stall.stop());
        items = editor->itemField()->count();
        lines = shownLines(*editor);
        // Destroying 50,000 items and the events this leaves behind are kept out of the time and
        // do not run into the next round.
        state.PauseTiming();
        editor.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    if (items != kEditorProducts) state.SkipWithError("the editor did not list every product");
    if (lines != orderLines) state.SkipWithError("the editor did not show every line");
    state.counters["first_screen_ms"] = firstScreen;
    state.counters["whole_list_ms"] = whole;
    state.counters["longest_ui_step_ms"] = longestStep;
}
BENCHMARK(BM_OpenPurchaseEditor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// Common setup for the two benchmarks on an open editor: they start from a complete list, so items
// still arriving do not disturb their rounds. As with the page, the caller's window has to outlive
// the editor.
std::unique_ptr<PurchaseEditorDialog> editorListingEveryProduct(SupplierShop& shop, bench::PageWindow& window) {
    auto editor = std::make_unique<PurchaseEditorDialog>(&window, shop.controller(), std::nullopt);
    editor->show();
    bench::runEventsUntil([&] { return editor->itemField()->count() == kEditorProducts; });
    return editor;
}

// A notification that wrote nothing (a scan, a sync pass with nothing new) reaching the open editor.
void BM_PurchaseEditorNotification(benchmark::State& state) {
    SupplierShop& shop = SupplierShop::withLargeCatalogue();
    bench::PageWindow window;
    // Not used again by name, but it has to stay alive: without the open editor the notifications
    // below would not reach one.
    const auto editor = editorListingEveryProduct(shop, window);
    bench::notificationRounds(state, shop.context());
}
BENCHMARK(BM_PurchaseEditorNotification)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// A letter typed into the closed "Item" list that no product starts with: the type-ahead reads every label. The
// key is "z", or with the argument 1 "É", a letter outside ASCII as Ghanaian names hold.
void BM_PurchaseEditorTypeAheadMiss(benchmark::State& state) {
    SupplierShop& shop = SupplierShop::withLargeCatalogue();
    bench::PageWindow window;
    const auto editor = editorListingEveryProduct(shop, window);
    QComboBox* item = editor->itemField();
    const bool nonAscii = state.range(0) == 1;
    const Qt::Key key = nonAscii ? Qt::Key_Eacute : Qt::Key_Z;
    // The text has to fit the key, because Qt's type-ahead compares labels with the text of the
    // event and not with its key code.
    const QString typed = nonAscii ? QStringLiteral("\u00C9") : QStringLiteral("z");
    double longestStep = 0;
    for (auto _ : state) {
        bench::LongestEventLoopStall stall;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, typed);
        QCoreApplication::sendEvent(item, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, typed);
        QCoreApplication::sendEvent(item, &release);
        QCoreApplication::processEvents();
        longestStep = std::max(longestStep, stall.stop());
    }
    // A new order's list stands at index 0 before the first key. A label that starts with the
    // letter would have moved the choice and ended the reading early, so the time would no longer
    // be that of a miss.
    if (item->currentIndex() != 0) state.SkipWithError("the miss moved the choice");
    state.counters["longest_ui_step_ms"] = longestStep;
}
BENCHMARK(BM_PurchaseEditorTypeAheadMiss)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The floor of the list: every stockable product's id and label in list order, by bare SQL in the shop's scope.
void BM_FloorEditorItemsBySql(benchmark::State& state) {
    ControllerContext& ctx = SupplierShop::withLargeCatalogue().context();
    SQLite::Database& db = ctx.store->connection();
    for (auto _ : state) {
        // The filter and the order of columns in ORDER BY decide which products are read and how
        // they are sorted; the id comes last so that equal names keep a fixed order.
        SQLite::Statement items(db,
                                "SELECT id, name || ' (' || sku || ')' FROM products WHERE tenant_id = ? AND "
                                "store_id = ? AND is_stock_tracked = 1 AND unit_type <> 'service' ORDER BY "
                                "is_favorite DESC, name, id");
        items.bind(1, ctx.syncContext.tenantId);
        items.bind(2, ctx.syncContext.storeId);
        int rows = 0;
        while (items.executeStep()) {
            // Fetching the text makes the joined label part of the measured work; the pointer is
            // valid just until the next step.
            benchmark::DoNotOptimize(items.getColumn(1).getText());
            ++rows;
        }
        if (rows != kEditorProducts) state.SkipWithError("the floor did not read every product");
    }
}
BENCHMARK(BM_FloorEditorItemsBySql)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication is constructed, since Qt picks its platform plugin there.
    // The offscreen plugin lets the widgets paint on a machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Takes Qt's own options out of argc and argv before the benchmark library reads the rest, and
    // has to exist before any widget is made.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The shops are held in statics, which would otherwise be destroyed after this function's
    // locals and so after the application object.
    SupplierShop::closeAll();
    return 0;
}
