/*
 * Checks how a shop's sales history is read back: in pages, as counts, as whole periods and as the
 * reduced receipts a report uses. The fixture fills a temporary store with five receipts of one
 * shop and one of another, and some tests save more. Paging and stepped counting both hand the
 * returned cursor to the next call until none comes back, so their results can be set against a
 * plain count. The period reads are compared with lists written by hand or with a plain filter
 * over the stored sales, so a receipt added to the fixture changes expected numbers in several
 * tests.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core_domain/errors.h"
#include "data_local/sales/report_receipts.h"
#include "data_local/store/sqlite_local_store.h"
#include "test_support/sale_batch_builders.h"
#include "test_support/sale_builders.h"
#include "test_support/statement_log.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

class SalesHistoryPages : public ::testing::Test {
protected:
    // The members are built before this body runs, so store() can be used here. The list order is
    // newest first and, at equal times, higher id first, which makes it sale_d, sale_e, sale_c,
    // sale_b, sale_a.
    SalesHistoryPages() {
        test::openSalesShop(store());
        // Two receipts share one instant (ids break the tie); one differs from another only in microseconds.
        save(test::cashSale("sale_a", {{"p1", 1, 5}}, DateTime::utc(2024, 3, 1, 8)));
        // The shop's one receipt not paid in cash, so the bank transfer filter must find exactly
        // this id.
        save(test::withPayment(test::receiptWithLines("sale_b", {{"p1", 1, 5}}, DateTime::utc(2024, 3, 1, 9)),
                               PaymentMethod::bankTransfer, 5, "BT-1"));
        save(test::cashSale("sale_c", {{"p2", 1, 3}}, DateTime::utc(2024, 3, 1, 9)));
        // The 250 microseconds put this receipt ahead of sale_e. If a sort or a cursor dropped
        // them, the two would tie and the higher id would move sale_e to the front.
        save(test::cashSale("sale_d", {{"p2", 2, 3}}, DateTime::utc(2024, 3, 2, 9).addMicros(250)));
        Sale synced = test::cashSale("sale_e", {{"p1", 1, 5}}, DateTime::utc(2024, 3, 2, 9));
        // No other receipt here gets a syncedAt, so the synced filter must give this one and its
        // opposite the other four.
        synced.syncedAt = DateTime::utc(2024, 3, 2, 10);
        save(synced);
        // Has the same instant as sale_e but belongs to store s2, so a read that ignored the store
        // would show a sixth id among the newest receipts.
        Sale elsewhere = test::cashSale("sale_other_store", {{"p1", 1, 5}}, DateTime::utc(2024, 3, 2, 9));
        elsewhere.storeId = "s2";
        save(elsewhere);
    }
    void save(const Sale& sale) { store().saveSaleWithPaymentReferenceGuard(sale); }
    SqliteLocalStore& store() { return fixture.store(); }

    // The count made in steps of `limit`, with the number of steps it took.
    std::pair<std::int64_t, int> countInSteps(const SalesHistoryQuery& query, int limit) {
        std::int64_t counted = 0;
        int steps = 0;
        // An empty cursor asks for the first step. The loop tests the cursor at its end because
        // there is none to follow until one step has run.
        std::optional<SalesHistoryCursor> after;
        do {
            const SalesHistoryCountStep step = store().countSalesHistoryStep(query, after, limit);
            // A step may count fewer receipts than the limit but not more; the returned cursor,
            // not the count, decides whether to go on.
            EXPECT_LE(step.counted, limit);
            counted += step.counted;
            after = step.next;
            ++steps;
        } while (after);
        return {counted, steps};
    }

    // Collects the ids exactly in the order met, without sorting or removing repeats, so a receipt
    // skipped or given twice at a page boundary shows in the comparison.
    std::vector<std::string> allPages(SalesHistoryQuery query, int limit) {
        std::vector<std::string> ids;
        std::optional<SalesHistoryCursor> after;
        do {
            const SalesHistoryPage page = store().getSalesHistoryPage(query, after, limit);
            for (const std::string& id : test::idsOf(page.sales)) ids.push_back(id);
            after = page.next;
        } while (after);
        return ids;
    }

    test::TempStore fixture;
    const ScopeFilter shop{.storeId = test::kStore, .tenantId = test::kTenant};
};

TEST_F(SalesHistoryPages, PagesFollowTheListOrderWhateverTheirSize) {
    const std::vector<std::string> expected = {"sale_d", "sale_e", "sale_c", "sale_b", "sale_a"};
    // Size 1 puts a page boundary between all neighbours, including the tied sale_c and sale_b; 5
    // ends exactly on the last receipt and 50 asks for more than there are.
    for (int limit : {1, 2, 3, 5, 50}) {
        EXPECT_EQ(allPages({.scope = shop}, limit), expected) << "limit " << limit;
    }
    EXPECT_EQ(store().countSalesHistory({.scope = shop}), 5);
    // A full page that ends on the last receipt must not offer a cursor, or the caller would go on
    // to fetch an empty page.
    EXPECT_FALSE(store().getSalesHistoryPage({.scope = shop}, std::nullopt, 5).next);
}

TEST_F(SalesHistoryPages, FiltersTheStoreCanAnswer) {
    struct Case {
        const char* name;
        SalesHistoryQuery query;
        std::vector<std::string> ids;
    };
    // Results come in list order, not in the order asked: sale_b and sale_e are returned as
    // sale_e, sale_b, and an unknown id is ignored. A day runs up to the next midnight without
    // including it. An empty saleIds list matches nothing, whereas leaving it unset does not
    // filter at all. Session ids are compared exactly, so a trailing space means another shift.
    const std::vector<Case> cases = {
        {"a day",
         {.scope = shop, .createdFrom = DateTime::utc(2024, 3, 1), .createdBefore = DateTime::utc(2024, 3, 2)},
         {"sale_c", "sale_b", "sale_a"}},
        {"synced", {.scope = shop, .synced = true}, {"sale_e"}},
        {"here only", {.scope = shop, .synced = false}, {"sale_d", "sale_c", "sale_b", "sale_a"}},
        {"listed ids",
         {.scope = shop, .saleIds = std::vector<std::string>{"sale_b", "sale_e", "gone"}},
         {"sale_e", "sale_b"}},
        {"no ids", {.scope = shop, .saleIds = std::vector<std::string>{}}, {}},
        {"bank or other",
         {.scope = shop, .paymentMethods = {PaymentMethod::other, PaymentMethod::bankTransfer}},
         {"sale_b"}},
        {"refunded only", {.scope = shop, .statuses = {SaleStatus::refunded}}, {}},
        {"their shift", {.scope = shop, .sessionId = test::kShift}, {"sale_d", "sale_e", "sale_c", "sale_b", "sale_a"}},
        {"another shift", {.scope = shop, .sessionId = "shift-2"}, {}},
        {"the shift's id with a space", {.scope = shop, .sessionId = std::string(test::kShift) + " "}, {}},
    };
    for (const Case& c : cases) {
        // Each filter is read as pages, as one count and as a stepped count. All three must agree,
        // or a total would not fit the list it belongs to.
        EXPECT_EQ(allPages(c.query, 2), c.ids) << c.name;
        EXPECT_EQ(store().countSalesHistory(c.query), static_cast<std::int64_t>(c.ids.size())) << c.name;
        for (int limit : {1, 2, 50}) {
            EXPECT_EQ(countInSteps(c.query, limit).first, static_cast<std::int64_t>(c.ids.size()))
                << c.name << " in steps of " << limit;
        }
    }
    // Two receipts share an instant (sale_b, sale_c): a step ending between them neither skips nor repeats one.
    EXPECT_EQ(countInSteps({.scope = shop}, 2), (std::pair<std::int64_t, int>{5, 3}));
    // A limit of zero could never move the cursor forward, so it is refused. An empty status list
    // is refused too, unlike the empty id list above, which just finds nothing.
    EXPECT_THROW(store().countSalesHistoryStep({.scope = shop}, std::nullopt, 0), ArgumentError);
    EXPECT_THROW(store().getSalesHistoryPage({.scope = shop, .statuses = {}}, std::nullopt, 5), ArgumentError);
    EXPECT_THROW(store().getSalesHistoryPage({.scope = shop}, std::nullopt, 0), ArgumentError);
}

TEST_F(SalesHistoryPages, RefundedAmountsOfTheGivenReceipts) {
    const Sale original = test::cashSale("sale_r", {{"p1", 4, 2.5}}, DateTime::utc(2024, 3, 3, 9));
    save(original);
    save(test::refundReceipt(original, "refund_1", {{"p1", 1}}, false, DateTime::utc(2024, 3, 3, 10)));
    save(test::refundReceipt(original, "refund_2", {{"p1", 2}}, false, DateTime::utc(2024, 3, 3, 11)));
    const auto refunded = store().refundedMinorForSales({"sale_r", "sale_a", "unknown"}, shop);
    // sale_a has no refund and the third id is not stored; both are left out rather than given as
    // zero, so a caller has to read a missing id as nothing refunded.
    ASSERT_EQ(refunded.size(), 1u);
    // One and two items came back at 2.50 each: 3 x 2.50 = 7.50, which is 750 in minor units.
    EXPECT_EQ(refunded.at("sale_r"), 750);
    EXPECT_TRUE(store().refundedMinorForSales({}, shop).empty());
}

TEST_F(SalesHistoryPages, PagesAndCountsSeekTheHistoryIndexWithoutSorting) {
    // Created once the fixture has saved its receipts, so the loop below deals with the reads made
    // from here on.
    test::StatementLog log(store().connection());
    const SalesHistoryPage first = store().getSalesHistoryPage({.scope = shop}, std::nullopt, 2);
    store().getSalesHistoryPage({.scope = shop, .synced = false}, first.next, 2);
    store().countSalesHistory({.scope = shop, .createdFrom = DateTime::utc(2024, 3, 1)});
    store().countSalesHistory({.scope = shop, .paymentMethods = {PaymentMethod::cash}});
    // A period's receipts with their lines and payments (its count is the one above): the children too come in list
    // order without a sort.
    store().getSalesHistory({.scope = shop, .createdFrom = DateTime::utc(2024, 3, 1)});
    int reads = 0;
    for (const std::string& sql : log.statements()) {
        // Only statements with this exact text are checked. Changing the table alias in the
        // queries would leave the loop with nothing to check, which the exact number of reads at
        // the end catches.
        if (sql.find("FROM sales AS sale") == std::string::npos) continue;
        ++reads;
        const auto plan = test::queryPlan(store().connection(), sql);
        std::string text;
        for (const std::string& line : plan) text += line + "\n";
        // Both columns must appear as equality terms, which shows a seek and not a scan of the
        // same index. The closing bracket is left out of the text because more terms, such as a
        // time range, may follow.
        EXPECT_NE(text.find("INDEX idx_sales_history_scope (tenant_id=? AND store_id=?"), std::string::npos)
            << text << sql;
        // SQLite names a temporary B-tree in the plan when it has to sort rows itself; for a page
        // that would mean going through all matching history before giving the first row.
        EXPECT_EQ(text.find("TEMP B-TREE"), std::string::npos) << text << sql;
        // A payment filter looks at each sale's own payments, never at every payment of the method.
        if (sql.find("FROM payments AS payment") != std::string::npos) {
            EXPECT_NE(text.find("INDEX idx_payments_sale (sale_id=?)"), std::string::npos) << text << sql;
        }
    }
    EXPECT_EQ(reads, 7);
}

// A receipt whose time cannot be read is left out of both period reads, and its payments go to no other receipt,
// though it sits between two that are kept.
TEST_F(SalesHistoryPages, PeriodReadsLeaveOutAnUnreadableReceiptAndItsPayments) {
    // A day number SQLite takes for a time (noon, 1 March 2024) but the receipt's own reader does not.
    store().connection().exec("UPDATE sales SET created_at = '2460371.0' WHERE id = 'sale_d'");
    // Sets no time bounds, so sale_d is not dropped by a date filter but because its time cannot
    // be read.
    const SalesHistoryQuery all{.scope = {.storeId = test::kStore, .tenantId = test::kTenant}};
    const std::vector<Sale> whole = store().getSalesHistory(all);
    EXPECT_EQ(test::idsOf(whole), (std::vector<std::string>{"sale_e", "sale_c", "sale_b", "sale_a"}));
    std::vector<Sale> forReport;
    for (const Sale& sale : whole) forReport.push_back(test::asReadForReport(sale));
    const std::vector<Sale> read = readReportReceipts(store().connection(), all);
    EXPECT_EQ(read, forReport);
    // Each kept receipt was saved with one payment. Had the payment of sale_d gone to a neighbour
    // in the list, that neighbour would hold two.
    for (const Sale& sale : read) EXPECT_EQ(sale.payments.size(), 1u) << sale.id;
}

// The whole-period read gives the receipts the per-receipt read gives, each whole (header, tax lines, lines in
// basket order, split tenders), for every kind of receipt a report adds up; the report's read gives the same
// receipts, each with what a report reads of it.
TEST_F(SalesHistoryPages, PeriodReadMatchesTheReceiptByReceiptRead) {
    // Line ids chosen so their text order is not the basket order.
    Sale split = test::receiptWithLines("sale_split", {{"p2", 1, 3}, {"p1", 2, 5}, {"p2", 4, 3}},
                                        DateTime::utc(2024, 3, 3, 8, 30));
    // The first basket line gets the id that sorts last and the third one the id that sorts first,
    // so a read ordered by id would turn them round.
    split.lines[0].id = "z_line";
    split.lines[2].id = "a_line";
    // The basket comes to 3 + 10 + 12 = 25, paid as 10 in cash and 15 by mobile money.
    split =
        test::withPayment(test::withPayment(split, PaymentMethod::cash, 10), PaymentMethod::mobileMoney, 15, "MM-7");
    save(split);
    // An id as long as the id factory makes them in a shop made by onboarding.
    Sale discounted = test::receiptWithLines("sale_discount_" + std::string(498, 'k'), {{"p1", 4, 5}},
                                             DateTime::utc(2024, 3, 3, 9));
    // 4 x 5 less 2 is 18; 15 percent of it is 2.70 and 2.5 percent is 0.45, so the tax is 3.15 and
    // the total 21.15, which the card payment covers exactly.
    discounted.discountAmount = 2;
    discounted.taxLines = {{"VAT", "VAT", 15, 2.7}, {"NHIL", "NHIL", 2.5, 0.45}};
    discounted.taxAmount = 3.15;
    discounted.totalAmount = 21.15;
    discounted.customerName = "Ama (walk-in)";
    discounted.notes = "Loyal buyer";
    save(test::withPayment(discounted, PaymentMethod::card, 21.15, "CARD-1"));
    const Sale credit =
        test::creditSale("sale_credit", {{"p1", 2, 5}}, 6, "customer_1", 30, DateTime::utc(2024, 3, 3, 10));
    save(credit);
    // Wholly on account, two in a row: no payments, between receipts that have some.
    save(test::creditSale("sale_account", {{"p2", 2, 3}}, 6, "customer_1", 30, DateTime::utc(2024, 3, 3, 10, 30)));
    save(test::creditSale("sale_account_2", {{"p2", 1, 3}}, 3, "customer_1", 30, DateTime::utc(2024, 3, 3, 10, 45)));
    const Sale original = test::cashSale("sale_returned", {{"p1", 3, 5}}, DateTime::utc(2024, 3, 3, 11));
    save(original);
    save(test::refundReceipt(original, "sale_refund", {{"p1", 1}}, false, DateTime::utc(2024, 3, 3, 12)));
    save(test::refundReceipt(credit, "sale_credit_back", {{"p1", 1}}, false, DateTime::utc(2024, 3, 3, 13), 5));
    Sale voided = test::cashSale("sale_voided", {{"p1", 1, 5}}, DateTime::utc(2024, 3, 3, 14));
    voided.status = SaleStatus::voided;
    save(voided);

    // Works out the expected receipts in plain code from getAllSales: the start of the period is
    // included and its end is not. The lists are compared element by element, so getAllSales has
    // to give the same order as the history read.
    const auto perReceipt = [&](const SalesHistoryQuery& query) {
        std::vector<Sale> kept;
        for (Sale& sale : store().getAllSales(test::kTenant, test::kStore)) {
            // A query that names no statuses still carries a default set, and voided is not in it.
            const bool listed =
                std::find(query.statuses.begin(), query.statuses.end(), sale.status) != query.statuses.end();
            const bool from = !query.createdFrom || sale.createdAt >= *query.createdFrom;
            const bool before = !query.createdBefore || sale.createdAt < *query.createdBefore;
            if (listed && from && before) kept.push_back(std::move(sale));
        }
        return kept;
    };
    struct Case {
        const char* name;
        SalesHistoryQuery query;
        std::size_t count;
    };
    // Five fixture receipts and the eight saved here that are not voided make 13. Between 09:00
    // and 12:00 on 3 March there are five: the discounted sale at exactly 09:00 is in, the refund
    // at exactly 12:00 is out.
    const std::vector<Case> cases = {
        {"all history", {.scope = shop}, 13},
        {"one day",
         {.scope = shop, .createdFrom = DateTime::utc(2024, 3, 3), .createdBefore = DateTime::utc(2024, 3, 4)},
         8},
        {"to a receipt's instant, excluded",
         {.scope = shop, .createdFrom = DateTime::utc(2024, 3, 3, 9), .createdBefore = DateTime::utc(2024, 3, 3, 12)},
         5},
        {"with voided", {.scope = shop, .statuses = {SaleStatus::voided}}, 1},
        {"nothing", {.scope = shop, .createdFrom = DateTime::utc(2025, 1, 1)}, 0},
    };
    for (const Case& c : cases) {
        const std::vector<Sale> read = store().getSalesHistory(c.query);
        EXPECT_EQ(read, perReceipt(c.query)) << c.name;
        // Checked apart from the comparison, because two reads that both came back empty would
        // also be equal.
        EXPECT_EQ(read.size(), c.count) << c.name;
        std::vector<Sale> forReport;
        for (const Sale& sale : read) forReport.push_back(test::asReadForReport(sale));
        EXPECT_EQ(readReportReceipts(store().connection(), c.query), forReport) << c.name;
    }
    // Index 1 is the one-day case, so a new case placed before it would change what is read here.
    const std::vector<Sale> day = store().getSalesHistory(cases[1].query);
    const auto found = std::find_if(day.begin(), day.end(), [](const Sale& sale) { return sale.id == "sale_split"; });
    ASSERT_NE(found, day.end());
    EXPECT_EQ(found->lines.front().id, "z_line") << "basket order, not id order";
    ASSERT_EQ(found->payments.size(), 2u);
}

}  // namespace
}  // namespace pos
