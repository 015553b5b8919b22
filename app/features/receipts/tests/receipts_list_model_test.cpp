#include <gtest/gtest.h>

#include <QCoreApplication>
#include <set>
#include <string>

#include "features/receipts/receipts_list_model.h"
#include "test_support/ledger_records.h"
#include "test_support/sale_batch_builders.h"
#include "test_support/sale_builders.h"
#include "test_support/temp_store.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// More receipts than the first screen holds, so the count goes on after the rows are shown.
class ReceiptsCount : public ::testing::Test {
protected:
    static constexpr int kReceipts = ReceiptsListModel::kFetchMatches + 50;

    ReceiptsCount() {
        test::openSalesShop(store());
        for (int i = 0; i < kReceipts; ++i) {
            const std::string id = "sale_" + std::to_string(1000 + i);
            const DateTime at = DateTime::utc(2024, 3, 1, 8).addMicros(std::int64_t{i} * 60'000'000);
            Sale sale = i % 3 == 0 ? test::withPayment(test::receiptWithLines(id, {{"p1", 1, 5}}, at),
                                                       PaymentMethod::mobileMoney, 5, "MM-" + std::to_string(i))
                                   : test::cashSale(id, {{"p1", 1, 5}}, at);
            store().saveSaleWithPaymentReferenceGuard(sale);
        }
    }
    SqliteLocalStore& store() { return fixture.store(); }
    ReceiptsListModel::Source source() {
        return {.store = [this] { return &store(); },
                .scope = [] { return ScopeFilter{.storeId = test::kStore, .tenantId = test::kTenant}; },
                .failedSaleSyncIds = [] { return std::set<std::string>{}; },
                .now = [] { return DateTime::utc(2024, 6, 1, 12); }};
    }

    test::TempStore fixture;
};

// A filter's count is made between events, never while the screen waits, and ends exact.
TEST_F(ReceiptsCount, AFilterCountEndsExactAfterTheEventLoopRuns) {
    struct Case {
        const char* name;
        SalesHistoryFilter filter;
        std::int64_t expected;
        bool countsOn;  // false: the first screen already holds every match
    };
    const Case cases[] = {
        {"everything", {}, kReceipts, true},
        {"mobile money", {.paymentFilter = "mobileMoney"}, (kReceipts + 2) / 3, false},
        {"a search", {.query = "sale_1"}, kReceipts, false},
    };
    for (const Case& c : cases) {
        ReceiptsListModel model(source());
        model.setFilter(c.filter);
        EXPECT_EQ(model.isCounting(), c.countsOn) << c.name;
        EXPECT_LE(model.matchCount(), c.expected) << c.name;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model.isCounting(); })) << c.name;
        EXPECT_EQ(model.matchCount(), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace pos
