/*
 * Checks the ledger against a real store: the order of receipts, which statuses reach history, and
 * how exactly a period is cut. The fixture class saves receipts in the controller's scope and
 * reduces result lists to ids, so that one comparison covers both content and order. Status
 * changes go straight to the database row, and the tests then read through the ledger's public
 * methods.
 */
#include "providers/ledger/sales_ledger.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "data_local/store/sqlite_local_store.h"

#include "data_local/repository/pos_repository.h"
#include "providers/controller_context.h"
#include "test_support/sale_builders.h"
#include "tests/sell_fixture.h"

namespace pos {
namespace {

using test::SellFixture;

class Ledger : public ::testing::Test {
protected:
    // A receipt of the controller's scope; `device` other than the register's stands for another till of the shop.
    void store(const std::string& id, DateTime createdAt, SaleStatus status, const std::string& device = "") {
        const SyncContext& scope = f.internals().syncContext;
        Sale sale = test::cashSale(id, {{.productId = "p", .quantity = 1, .unitPrice = 5}}, createdAt);
        sale.tenantId = scope.tenantId;
        sale.storeId = scope.storeId;
        sale.branchId = scope.branchId;
        sale.deviceId = device.empty() ? scope.deviceId : device;
        // Saved as completed first, whatever status was asked for; the update below then changes
        // only the status column.
        f.internals().repository->saveSaleWithPaymentReferenceGuard(sale);
        // Drafts and voided receipts only arise from other paths; the row is set to the status directly.
        if (status != SaleStatus::completed) {
            SQLite::Statement update(f.internals().store->connection(), "UPDATE sales SET status = ? WHERE id = ?");
            update.bind(1, std::string(name(status)));
            update.bind(2, id);
            update.exec();
        }
    }
    // Keeps the order of the list, so comparing two results also compares their sorting.
    std::vector<std::string> ids(const std::vector<Sale>& sales) {
        std::vector<std::string> out;
        for (const Sale& sale : sales) out.push_back(sale.id);
        return out;
    }
    SellFixture f;
};

TEST_F(Ledger, OrderAndHistory) {
    const DateTime noon = DateTime::utc(2024, 3, 1, 12);
    // The first two share one time, so only the id can order them. The last belongs to another
    // till and is reached only by the store-wide read.
    store("sale_a", noon, SaleStatus::completed);
    store("sale_b", noon, SaleStatus::refunded);
    store("sale_c", noon.addSeconds(60), SaleStatus::draft);
    store("sale_d", noon.addSeconds(-60), SaleStatus::voided);
    store("sale_e", noon.addSeconds(-120), SaleStatus::completed, "other_till");

    SalesLedger& ledger = f.controller().salesLedger();
    EXPECT_EQ(ids(ledger.sales()), (std::vector<std::string>{"sale_c", "sale_b", "sale_a", "sale_d", "sale_e"}));
    EXPECT_EQ(ids(ledger.salesHistoryLedger()), (std::vector<std::string>{"sale_b", "sale_a", "sale_e"}));
    // The draft sale_c is a minute newer but is no history, so the latest sale is sale_b.
    EXPECT_EQ(ledger.latestSale()->id, "sale_b");
    // Covers no receipts, fewer than exist, and more than exist: asking for 10 gives the three
    // that count as history.
    const std::vector<std::pair<int, std::vector<std::string>>> newest = {
        {0, {}}, {1, {"sale_b"}}, {2, {"sale_b", "sale_a"}}, {10, {"sale_b", "sale_a", "sale_e"}}};
    for (const auto& [count, expected] : newest) EXPECT_EQ(ids(ledger.newestReceipts(count)), expected) << count;
    // A shift's receipts are all of its statuses, as the whole ledger lists them.
    EXPECT_EQ(ids(ledger.shiftReceipts(test::kShift)), ids(ledger.sales()));
    EXPECT_TRUE(ledger.shiftReceipts("shift-other").empty());
    // Tests two rules at once: the spaces are trimmed, and the sale of the other till is found by
    // the second, store-wide read.
    EXPECT_EQ(ledger.saleById(" sale_e ")->id, "sale_e");
    EXPECT_FALSE(ledger.saleById("   "));
    EXPECT_FALSE(ledger.saleById("missing"));
}

TEST_F(Ledger, OnlyDraftsAndVoidedLeaveNoHistory) {
    store("sale_x", DateTime::utc(2024, 3, 1, 12), SaleStatus::draft);
    store("sale_y", DateTime::utc(2024, 3, 1, 13), SaleStatus::voided);
    // Both rows are there, so the empty history below comes from their statuses and not from a
    // failed save.
    EXPECT_EQ(f.controller().salesLedger().sales().size(), 2u);
    EXPECT_TRUE(f.controller().salesLedger().salesHistoryLedger().empty());
    EXPECT_FALSE(f.controller().salesLedger().latestSale());
}

// A period's history is read alone, yet equals the whole history cut to the period, to the microsecond at both
// ends, with every till of the shop and neither drafts nor voided receipts.
TEST_F(Ledger, PeriodHistoryIsTheWholeHistoryCutToThePeriod) {
    const DateTime noon = DateTime::utc(2024, 3, 1, 12);
    store("sale_a", noon, SaleStatus::completed);
    store("sale_b", noon, SaleStatus::refunded);
    // One microsecond either side of noon is finer than the store's millisecond comparison, so
    // these two receipts show whether the ledger applies the exact bounds itself.
    store("sale_c", noon.addMicros(1), SaleStatus::completed);
    store("sale_d", noon.addMicros(-1), SaleStatus::completed, "other_till");
    // Lies within the second that the query adds after noon, so it would show up if voided
    // receipts were let through.
    store("sale_e", noon.addMicros(400), SaleStatus::voided);
    store("sale_f", noon.addSeconds(3600), SaleStatus::draft);
    // A day earlier, so only the cases with an open start reach it.
    store("sale_g", noon.addSeconds(-86'400), SaleStatus::completed);

    SalesLedger& ledger = f.controller().salesLedger();
    // Works out the expected ids a second way, by filtering the whole history, which does not use
    // the widened period query.
    const auto cut = [&](std::optional<DateTime> from, std::optional<DateTime> to) {
        std::vector<std::string> kept;
        for (const Sale& sale : ledger.salesHistoryLedger()) {
            if ((!from || sale.createdAt >= *from) && (!to || sale.createdAt <= *to)) kept.push_back(sale.id);
        }
        return kept;
    };
    struct Case {
        std::optional<DateTime> from, to;
        std::vector<std::string> ids;
    };
    // In the first case the widened query also covers sale_c and sale_d, which the exact cut must
    // remove. The last runs from 12:01 to 14:00 and holds only the draft of 13:00, so it stays
    // empty.
    const std::vector<Case> cases = {
        {noon, noon, {"sale_b", "sale_a"}},
        {noon.addMicros(-1), noon.addMicros(1), {"sale_c", "sale_b", "sale_a", "sale_d"}},
        {noon.addMicros(1), std::nullopt, {"sale_c"}},
        {std::nullopt, noon.addMicros(-1), {"sale_d", "sale_g"}},
        {std::nullopt, std::nullopt, {"sale_c", "sale_b", "sale_a", "sale_d", "sale_g"}},
        {noon.addSeconds(60), noon.addSeconds(7200), {}},
    };
    for (const Case& c : cases) {
        const std::vector<Sale> period = ledger.salesHistoryLedger(c.from, c.to);
        EXPECT_EQ(ids(period), c.ids);
        EXPECT_EQ(ids(period), cut(c.from, c.to));
    }
    const std::vector<Sale> whole = ledger.salesHistoryLedger();
    // Compares whole sales and not just ids, so a field filled by only one of the two reads would
    // fail here.
    EXPECT_EQ(ledger.salesHistoryLedger(std::nullopt, std::nullopt), whole) << "the same receipts, whole";
}

}  // namespace
}  // namespace pos
