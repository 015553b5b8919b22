/*
 * Times barcode scans and cash checkouts through the controller's sell flow, and times the
 * repository lookup and checkout service on their own for comparison. The benchmarks share one
 * controller and database, built when the first of them asks for LargeCatalogue, before its timed
 * loop starts. Sales and cart contents therefore carry over from one benchmark to the next. Scans
 * and controller checkouts use the flow's shared cart, while the service benchmark builds a
 * separate cart for each sale. Each benchmark calls application() before it touches the
 * controller.
 */
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <exception>
#include <string>

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <qcoro/qcorotask.h>

#include "bench_event_loop.h"
#include "bench_shop_config.h"
#include "config/app_config.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "platform/data_protection.h"
#include "providers/demo_pos_controller.h"
#include "providers/sell/sell_flow.h"
#include "sales/checkout_service.h"
#include "shop_history.h"
#include "sync_engine/sync_coordinator.h"
#include "tests/controller_internals.h"

// The sell flow over a large catalogue, each beside the store operation it wraps: a scan beside the barcode
// lookup, a whole cash checkout (five lines, through the controller, receipt rendered) beside the checkout
// engine's completion of the same basket.
namespace {

namespace fs = std::filesystem;
using namespace pos;

constexpr int kProducts = 200'000;
// Large enough that the repeated sales do not run a product out of stock.
constexpr int kStock = 1'000'000'000;

class LargeCatalogue {
public:
    // The function-local static is built once, on the first call, so the cost of filling the
    // catalogue is not repeated for each benchmark or repetition.
    static LargeCatalogue& instance() {
        static LargeCatalogue shop;
        return shop;
    }
    DemoPosController& controller() { return *_controller; }
    // Both the stored products and the simulated scans get their codes here, so they must match.
    // Zero padding keeps each code at 12 digits: 997 becomes 600000000997.
    static std::string barcode(int i) { return fmt::format("600{:09}", i); }

    // This body runs before any member is destroyed, so the controller is disposed while its
    // config, protector and folder still exist.
    ~LargeCatalogue() { _controller->dispose(); }

private:
    LargeCatalogue() {
        _config = std::make_unique<AppConfig>(bench::registerConfig(_folder.path()));
        _protector = std::make_shared<platform::UserKeyDataProtector>(_folder / "keys" / "data-protection.key");
        _controller = std::make_unique<DemoPosController>(
            ControllerOptions{.config = _config.get(), .dataProtector = _protector});
        ControllerContext& ctx = ControllerInternals::context(*_controller);
        const SyncContext& scope = ctx.syncContext;
        bench::saveBenchStoreProfile(*ctx.store, scope);
        // One transaction around all 200,000 upserts avoids a commit per product.
        ctx.store->runInImmediateTransaction([&] {
            for (int i = 0; i < kProducts; ++i) {
                // Product 997 gets category-37, price 125.25 and the name "Item 095243". 7919
                // shares no factor with 200,000, so names are distinct but do not follow id order.
                // Prices step by a quarter, which a double holds exactly, so basket totals carry
                // no rounding error. The scope ids must equal those the barcode lookup passes.
                ctx.store->upsertProduct(Product{.id = fmt::format("product-{:06}", i),
                                                 .sku = fmt::format("SKU-{:06}", i),
                                                 .name = fmt::format("Item {:06}", (i * 7919) % kProducts),
                                                 .categoryId = fmt::format("category-{}", i % 40),
                                                 .tenantId = scope.tenantId,
                                                 .storeId = scope.storeId,
                                                 .branchId = scope.branchId,
                                                 .deviceId = scope.deviceId,
                                                 .unitPrice = 1 + (i % 500) / 4.0,
                                                 .stockOnHand = kStock,
                                                 .barcode = barcode(i),
                                                 .updatedAt = DateTime::utc(2024, 1, 1)});
            }
        });
        // The service benchmark names this same id as the operator of its sales.
        ControllerInternals::seatOperator(ctx, UserAccount{.id = "bench_cashier",
                                          .username = "bench",
                                          .displayName = "Bench",
                                          .role = UserRole::cashier,
                                          .tenantId = scope.tenantId,
                                          .storeId = scope.storeId,
                                          .branchId = scope.branchId,
                                          .deviceId = scope.deviceId});
    }

    // Members are destroyed in reverse order, so the folder must stay first and the controller
    // last: the controller was given a raw pointer to the config and works on files in the folder.
    bench::BenchFolder _folder{"pos-bench-sell"};
    std::unique_ptr<AppConfig> _config;
    std::shared_ptr<const platform::DataProtector> _protector;
    std::unique_ptr<DemoPosController> _controller;
};

using pos::bench::application;
using pos::bench::settle;


// Scans five different products, 997 apart, wrapping at the end of the catalogue. Round 0 takes 0,
// 997, 1994, 2991 and 3988; the next round starts at 5.
void fillBasket(SellFlow& sell, int round) {
    for (int line = 0; line < 5; ++line) sell.handleBarcode(LargeCatalogue::barcode((round * 5 + line * 997) % kProducts));
}

// The floor of a scan: the store's barcode lookup in the same scope.
void BM_FindProductByBarcode(benchmark::State& state) {
    application();
    DemoPosController& controller = LargeCatalogue::instance().controller();
    ControllerContext& ctx = ControllerInternals::context(controller);
    const SyncContext& scope = ctx.syncContext;
    int i = 0;
    for (auto _ : state) {
        auto product = ctx.repository->findProductByBarcode(
            LargeCatalogue::barcode(i++ * 7919 % kProducts),
            {.branchId = scope.branchId, .deviceId = scope.deviceId, .storeId = scope.storeId, .tenantId = scope.tenantId});
        benchmark::DoNotOptimize(product);
    }
}
BENCHMARK(BM_FindProductByBarcode)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_HandleBarcode(benchmark::State& state) {
    application();
    SellFlow& sell = LargeCatalogue::instance().controller().sellFlow();
    int i = 0;
    for (auto _ : state) {
        sell.handleBarcode(LargeCatalogue::barcode(i++ * 7919 % kProducts));
        // Emptying the cart at 50 lines keeps scan time from depending on how many iterations ran,
        // and the pause keeps the clearing out of the result.
        if (sell.cart().lines().size() >= 50) {
            state.PauseTiming();
            sell.clearCart(false);
            state.ResumeTiming();
        }
    }
    // The cart outlives this function, so leftover lines would end up in the next basket.
    sell.clearCart(false);
}
BENCHMARK(BM_HandleBarcode)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The floor of a checkout: the checkout engine completing the same five-line basket in one store batch.
void BM_CheckoutServiceCompleteSale(benchmark::State& state) {
    application();
    DemoPosController& controller = LargeCatalogue::instance().controller();
    ControllerContext& ctx = ControllerInternals::context(controller);
    SellFlow& sell = controller.sellFlow();
    // One untimed sale goes through the flow first, because the dereference needs a current
    // session. Its id is then used for every sale below.
    const SessionRecord shift = [&] {
        fillBasket(sell, 0);
        auto sale = settle(sell.completeCashSale(PaymentMethod::cash));
        return *ctx.currentSession();
    }();
    // Every run of this function (Google Benchmark makes several) needs sale ids of its own.
    static int round = 1;
    for (auto _ : state) {
        state.PauseTiming();
        Cart cart;
        for (int line = 0; line < 5; ++line) {
            // Picks products by the same formula as fillBasket, but by id. The modulo keeps the
            // index within the stored range, which the unchecked dereference relies on.
            cart.addProduct(*ctx.repository->getProductById(fmt::format("product-{:06}", (round * 5 + line * 997) % kProducts)));
        }
        const double total = cart.subtotal();
        const SyncContext& scope = ctx.syncContext;
        // The round advances only here, after the cart has used it, so sale-floor-1 holds the
        // basket of round 1. Subtotal, total and the single cash tender are all the same amount,
        // leaving no change or balance.
        SaleCompletionRequest request{.saleId = fmt::format("sale-floor-{}", round++),
                                      .tenantId = scope.tenantId,
                                      .storeId = scope.storeId,
                                      .deviceId = scope.deviceId,
                                      .operatorId = "bench_cashier",
                                      .sessionId = shift.id,
                                      .subtotalAmount = total,
                                      .totalAmount = total,
                                      .paymentTenders = std::vector<CheckoutTender>{{.method = PaymentMethod::cash,
                                                                                     .amount = total}}};
        CheckoutService service(*ctx.repository, *ctx.syncCoordinator, ctx.clock);
        state.ResumeTiming();
        try {
            Sale sale = settle(service.completeSale(cart, std::move(request)));
            benchmark::DoNotOptimize(sale.id.data());
        } catch (const std::exception& error) {
            // SkipWithError marks the run as failed but does not leave a range-based loop, hence
            // the break.
            state.SkipWithError(error.what());
            break;
        }
    }
}
BENCHMARK(BM_CheckoutServiceCompleteSale)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ControllerCashCheckout(benchmark::State& state) {
    application();
    DemoPosController& controller = LargeCatalogue::instance().controller();
    SellFlow& sell = controller.sellFlow();
    // Baskets start at product 100,000, since 500,000 wraps around the catalogue, and each run
    // begins again from there.
    int round = 100'000;
    for (auto _ : state) {
        state.PauseTiming();
        fillBasket(sell, round++);
        state.ResumeTiming();
        auto sale = settle(sell.completeCashSale(PaymentMethod::cash));
        // A checkout counts only if it returned a sale and left a receipt with text. The receipt
        // is tested before its text is read.
        if (!sale || !sell.lastCommittedReceipt() || sell.lastCommittedReceipt()->text.empty()) {
            state.SkipWithError(controller.statusMessage().c_str());
        }
    }
}
BENCHMARK(BM_ControllerCashCheckout)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
