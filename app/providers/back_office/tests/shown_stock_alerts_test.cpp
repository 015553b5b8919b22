// The stock alert tally read beside the screens, over a shop made by onboarding, against a whole read made when
// asked.
#include "providers/back_office/shown_stock_alerts.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "data_local/store/snapshot_connection.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/back_office/back_office.h"
#include "providers/controller_context.h"
#include "tests/real_shop.h"
#include "tests/sell_fixture.h"
#include "tests/worker_page_waits.h"

namespace pos {
namespace {

using test::RealShop;

struct Tallied {
    StockAlertCounts counts;
    std::vector<std::string> shortest;
    bool operator==(const Tallied&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Tallied& tallied) {
    out << tallied.counts.summary() << " (" << tallied.counts.products << " products):";
    for (const std::string& id : tallied.shortest) out << " " << id;
    return out;
}

Tallied talliedOf(const StockAlertTally& tally) { return {tally.counts(), tally.shortestStockIds(100)}; }

class ShownStockAlertsInARealShop : public testing::Test {
protected:
    static constexpr int kDays = 30;

    RealShop shop;
    ControllerContext& ctx = shop.internals();
    SqliteLocalStore& store = *ctx.store;
    const ScopeFilter scope{
        .branchId = ctx.syncContext.branchId, .storeId = ctx.syncContext.storeId, .tenantId = ctx.syncContext.tenantId};
    // Every catalogue counts as large: each whole read runs beside.
    ShownStockAlerts shown{ctx, 1};

    DateTime localNow() { return ctx.clock.now().toLocal(); }
    void write(const std::string& id, std::int64_t stock, std::optional<DateTime> expiry = std::nullopt) {
        test::writeShopProduct(shop.controller(), id, 5, stock, std::nullopt, [&](Product& p) {
            p.name = "Item " + id;
            p.reorderLevel = 5;
            p.expiryDate = expiry;
        });
    }
    // A whole read made now on the store's own connection.
    Tallied readNow() {
        StockAlertTally fresh;
        fresh.refresh(store, scope, localNow(), kDays);
        return talliedOf(fresh);
    }
    // The shown tally once its reads beside arrived (each arrival may find a newer write and read again).
    Tallied settled() {
        for (int ask = 0; ask < 10; ++ask) {
            const ShownStockAlerts::Shown answer = shown.tally(scope, localNow(), kDays);
            if (answer.current) return talliedOf(*answer.tally);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.isReading(); }, test::kWorkerWaitMs));
        }
        ADD_FAILURE() << "never current";
        return {};
    }
};

// After every kind of change, the tally read beside and caught up equals a whole read made when asked: the first
// read, writes made while a read runs, a write of another connection, a new day and a new window.
TEST_F(ShownStockAlertsInARealShop, TheTallyReadBesideEqualsAReadMadeWhenAsked) {
    const DateTime today = ctx.clock.nowUtc();
    write("empty", 0);
    write("low", 3);
    write("plenty", 40);
    write("expires_tomorrow", 10, today.addSeconds(86'400));
    write("expires_in_forty_days", 10, today.addSeconds(40 * 86'400));

    const ShownStockAlerts::Shown first = shown.tally(scope, localNow(), kDays);
    EXPECT_FALSE(first.current);
    EXPECT_EQ(first.tally, nullptr) << "nothing to show before the first read arrives";
    EXPECT_TRUE(shown.isReading());
    EXPECT_EQ(settled(), readNow()) << "first read";
    EXPECT_EQ(settled().counts,
              (StockAlertCounts{.outOfStock = 1, .lowStock = 1, .expired = 0, .expiring = 1, .products = 3}));

    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"own writes while the read runs",
         [&] {
             // Another connection's write starts a whole read; the till's writes go on meanwhile.
             SQLite::Database other(store.databasePath().string(), SQLite::OPEN_READWRITE);
             other.exec("UPDATE products SET stock_on_hand = 2 WHERE id = 'plenty'");
             EXPECT_FALSE(shown.tally(scope, localNow(), kDays).current);
             write("low", 0);
             write("empty", 20);
             write("new_and_low", 1);
         }},
        {"another connection wrote",
         [&] {
             const Tallied before = settled();
             SQLite::Database other(store.databasePath().string(), SQLite::OPEN_READWRITE);
             other.exec("UPDATE products SET stock_on_hand = 0 WHERE id = 'new_and_low'");
             const ShownStockAlerts::Shown meanwhile = shown.tally(scope, localNow(), kDays);
             EXPECT_FALSE(meanwhile.current);
             EXPECT_EQ(talliedOf(*meanwhile.tally), before) << "the last tally meanwhile";
         }},
        {"another connection wrote while the read runs",
         [&] {
             write("plenty", 50);
             EXPECT_TRUE(shown.tally(scope, localNow(), kDays).current) << "own writes are caught up when asked";
             SQLite::Database other(store.databasePath().string(), SQLite::OPEN_READWRITE);
             other.exec("UPDATE products SET stock_on_hand = 1 WHERE id = 'empty'");
             EXPECT_FALSE(shown.tally(scope, localNow(), kDays).current);
             other.exec("UPDATE products SET stock_on_hand = 0 WHERE id = 'plenty'");
         }},
        {"the next day", [&] { shop.clock().advanceSeconds(86'400); }},
        {"ten days on", [&] { shop.clock().advanceSeconds(10 * 86'400); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        settled();
        change();
        EXPECT_EQ(settled(), readNow());
    }
    EXPECT_EQ(readNow().counts,
              (StockAlertCounts{.outOfStock = 3, .lowStock = 1, .expired = 1, .expiring = 1, .products = 6}));

    // Inside a transaction nothing is read beside: its writes are invisible to another connection.
    SQLite::Database other(store.databasePath().string(), SQLite::OPEN_READWRITE);
    other.exec("UPDATE products SET stock_on_hand = 30 WHERE id = 'low'");
    const Tallied outside = settled();
    store.runInImmediateTransaction([&] {
        write("plenty", 60);
        EXPECT_TRUE(shown.tally(scope, localNow(), kDays).current);
        EXPECT_EQ(talliedOf(*shown.tally(scope, localNow(), kDays).tally), readNow());
        EXPECT_FALSE(shown.isReading());
    });
    EXPECT_NE(settled(), outside);
}

// A read cut short by its owner going leaves no connection open and calls nobody.
TEST_F(ShownStockAlertsInARealShop, GoneWhileReading) {
    write("empty", 0);
    bool called = false;
    {
        ShownStockAlerts going(ctx, 1);
        going.tally(scope, localNow(), kDays);
        ASSERT_TRUE(going.isReading());
        going.whenRead([&] { called = true; });
    }
    QTest::qWait(20);
    EXPECT_FALSE(called);
    EXPECT_EQ(SnapshotConnection::openConnections(), 0);
}

// The sign-in alert's lists read beside are the lists read when asked, in the same order.
TEST_F(ShownStockAlertsInARealShop, TheLoginListsReadBesideAreTheListsReadWhenAsked) {
    const DateTime today = ctx.clock.nowUtc();
    write("b_low", 3);
    write("a_empty", 0);
    write("c_low", 1, today.addSeconds(-86'400));
    write("d_expiring", 9, today.addSeconds(2 * 86'400));
    write("e_fine", 90);
    std::optional<StockLoginAlerts> read;
    shown.readLoginAlerts(scope, localNow(), kDays, [&](StockLoginAlerts alerts) { read = std::move(alerts); });
    EXPECT_FALSE(read) << "read beside";
    ASSERT_TRUE(QTest::qWaitFor([&] { return read.has_value(); }, test::kWorkerWaitMs));
    const StockLoginAlerts now = stockLoginAlertsOf(store.getAllProducts(scope), localNow(), kDays);
    const auto ids = [](const std::vector<Product>& list) {
        std::vector<std::string> out;
        for (const Product& product : list) out.push_back(product.id);
        return out;
    };
    EXPECT_EQ(ids(read->outOfStock), ids(now.outOfStock));
    EXPECT_EQ(ids(read->lowStock), ids(now.lowStock));
    EXPECT_EQ(ids(read->expired), ids(now.expired));
    EXPECT_EQ(ids(read->expiring), ids(now.expiring));
    EXPECT_EQ(read->summary(),
              "2 low stock \xE2\x80\xA2 1 out of stock \xE2\x80\xA2 1 expiring soon \xE2\x80\xA2 1 expired");
}

}  // namespace
}  // namespace pos
