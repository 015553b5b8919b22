/*
 * Checks the receipt history filter from two sides: the predicate that judges one sale, and the
 * query that narrows what the store returns. Sales come from small builders, except in the last
 * test, which sells through a RealShop. Several tests are tables of a sale or time, a filter and
 * the expected verdict. The matches helper supplies a fixed current time by default, so date keys
 * don't depend on the day the suite runs. The window test ties both sides together by feeding the
 * query's own limits back to the predicate.
 */
#include "features/receipts/sales_history_filter.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <set>
#include <string>
#include <vector>

#include "core_domain/services/receipt_numbers.h"
#include "test_support/sale_builders.h"
#include "tests/real_shop.h"

namespace pos {
namespace {

// Local days throughout; the suite runs in whatever zone the machine has.
Sale saleAt(const std::string& id, DateTime createdAt) { return test::cashSale(id, {{"p1", 2, 25}}, createdAt); }

// The failed ids come last here but before now in matchesSalesHistoryFilters, so arguments can't
// be copied from one call to the other in the same order.
bool matches(const Sale& sale, SalesHistoryFilter filter, DateTime now = DateTime::local(2026, 3, 4, 15),
             const std::set<std::string>& failed = {}) {
    return matchesSalesHistoryFilters(sale, filter, failed, now);
}

TEST(SalesHistoryFilterTest, SearchWordsCoverNumberPaymentsProductsAndLocalDays) {
    Sale sale = saleAt("sale_20260304_000123", DateTime::local(2026, 3, 4, 9, 7));
    sale.customerName = "Ama Mensah";
    sale.payments.front().reference = "nelbar-cash-v1:10000:5000";  // 100 handed over, 50 back
    Sale momo =
        test::withPayment(test::receiptWithLines("sale_m", {{"p2", 1, 8}}), PaymentMethod::mobileMoney, 8, " TX-77 ");
    struct Case {
        const Sale* sale;
        const char* query;
        bool matches;
    };
    // Letter case and blanks around a query don't matter, and an empty query lets the sale
    // through. The table holds pointers, so both sales must outlive it.
    const std::vector<Case> cases = {
        {&sale, "  RCP-2026 ", true},
        {&sale, "receipt rcp-", true},
        {&sale, "04/03/2026", true},
        {&sale, "2026-03-04", true},
        {&sale, "04/03/2026 09:07", true},
        {&sale, "received 100.00", true},
        {&sale, "change 50.00", true},
        {&sale, "nelbar-cash", false},  // the evidence reference is not a search word
        {&sale, "product p1", true},
        {&sale, "ama mensah", true},
        {&sale, "op-1", true},
        {&sale, "card", false},
        {&momo, "mobile money", true},
        {&momo, "mobilemoney", true},
        {&momo, "tx-77", true},
        {&momo, "momo", false},  // the filter's short label is no search word
        {&sale, "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matches(*c.sale, {.query = c.query}), c.matches) << c.query;
    }
}

TEST(SalesHistoryFilterTest, PlainCashWithoutEvidenceReadsTheAmountReceived) {
    // Two of p1 at 25 make a payment of 50. With no tendered figures in the reference, that
    // payment counts as the amount received, so the change is 0.00.
    const Sale sale = saleAt("sale_1", DateTime::local(2026, 3, 4, 9));
    EXPECT_TRUE(matches(sale, {.query = "received 50.00"}));
    EXPECT_TRUE(matches(sale, {.query = "change 0.00"}));
}

TEST(SalesHistoryFilterTest, ACashReferenceWhoseFiguresDisagreeKeepsTheSaleSearchable) {
    Sale sale = saleAt("sale_bad", DateTime::local(2026, 3, 4, 9));
    sale.payments.front().reference = "nelbar-cash-v1:1000:0";  // 10 received against 50 paid
    // The figures are in hundredths: 1000 less 0 change is 10.00, which cannot cover the 50.00
    // payment. They must neither throw nor add the word received to the search text, while the
    // receipt number still has to match.
    EXPECT_NO_THROW(salesSearchText(sale));
    EXPECT_TRUE(matches(sale, {.query = "rcp-2026"}));
    EXPECT_FALSE(matches(sale, {.query = "received"}));
}

TEST(SalesHistoryFilterTest, DateKeysFollowTheLocalCalendar) {
    const DateTime monday = DateTime::local(2026, 3, 2, 15);
    const DateTime sunday = DateTime::local(2026, 3, 8, 15);
    struct Case {
        const char* key;
        DateTime now;
        DateTime created;
        bool matches;
    };
    // The rows sit close to the edges: with 2 March as today, 00:00 that day is in, while 23:59 on
    // 1 March is out and belongs to yesterday. An unknown key, like custom without a day, lets the
    // sale through instead of hiding it.
    const std::vector<Case> cases = {
        {"today", monday, DateTime::local(2026, 3, 2, 0, 0), true},
        {"today", monday, DateTime::local(2026, 3, 1, 23, 59), false},
        {"yesterday", monday, DateTime::local(2026, 3, 1, 23, 59), true},
        {"week", monday, DateTime::local(2026, 3, 2, 8), true},
        {"week", monday, DateTime::local(2026, 3, 1, 8), false},  // on a Monday the week is today
        {"week", sunday, DateTime::local(2026, 3, 2, 8), true},   // on a Sunday it covers seven days
        {"week", sunday, DateTime::local(2026, 3, 1, 8), false},
        {"week", monday, DateTime::local(2026, 3, 3, 8), false},  // never after today
        {"month", monday, DateTime::local(2026, 3, 1, 0), true},
        {"month", monday, DateTime::local(2026, 2, 28, 23), false},
        {"custom", monday, DateTime::local(2025, 1, 1), true},  // no day picked yet
        {"nonsense", monday, DateTime::local(2025, 1, 1), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matches(saleAt("s", c.created), {.dateFilter = c.key}, c.now), c.matches)
            << c.key << " " << c.created.toIso8601();
    }
    // The picked day ends at midnight: 18:00 on 14 February is in, 00:00 on 15 February is already
    // out.
    SalesHistoryFilter picked{.dateFilter = "custom", .selectedDate = DateTime::local(2026, 2, 14)};
    EXPECT_TRUE(matches(saleAt("s", DateTime::local(2026, 2, 14, 18)), picked));
    EXPECT_FALSE(matches(saleAt("s", DateTime::local(2026, 2, 15, 0)), picked));
}

TEST(SalesHistoryFilterTest, StatusPaymentAndCloudKeys) {
    Sale split =
        test::withPayment(test::withPayment(test::receiptWithLines("split", {{"p1", 1, 10}}), PaymentMethod::cash, 4),
                          PaymentMethod::card, 6);
    Sale bank = test::withPayment(test::receiptWithLines("bank", {{"p1", 1, 10}}), PaymentMethod::bankTransfer, 10);
    Sale credit = test::receiptWithLines("credit", {{"p1", 1, 10}});
    Sale refund = test::refundReceipt(split, "refund", {{"p1", 1}}, true);
    // Keeps the id bank, which is in the failed set below, but gains a sync time. The time wins:
    // the sale counts as synced and not as failed.
    Sale synced = bank;
    synced.syncedAt = DateTime::utc(2024, 3, 2);
    // split_missing belongs to none of these sales. It starts with the id split, so a comparison
    // by prefix would wrongly mark that sale as failed.
    const std::set<std::string> failed = {"bank", "split_missing"};
    struct Case {
        const Sale* sale;
        SalesHistoryFilter filter;
        bool matches;
    };
    // A sale paid in two ways is found by either one. Bank transfer falls under other, but credit,
    // which is given no payment here, does not. An unknown sync key such as weird filters nothing.
    const std::vector<Case> cases = {
        {&split, {.paymentFilter = "cash"}, true},         {&split, {.paymentFilter = "card"}, true},
        {&split, {.paymentFilter = "mobileMoney"}, false}, {&bank, {.paymentFilter = "other"}, true},
        {&credit, {.paymentFilter = "other"}, false},      {&credit, {.paymentFilter = "all"}, true},
        {&refund, {.statusFilter = "refunded"}, true},     {&refund, {.statusFilter = "completed"}, false},
        {&bank, {.syncFilter = "failed"}, true},           {&synced, {.syncFilter = "failed"}, false},
        {&split, {.syncFilter = "failed"}, false},         {&synced, {.syncFilter = "synced"}, true},
        {&synced, {.syncFilter = "local"}, false},         {&bank, {.syncFilter = "weird"}, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(matchesSalesHistoryFilters(*cases[i].sale, cases[i].filter, failed, DateTime::local(2026, 3, 4)),
                  cases[i].matches)
            << "case " << i;
    }
}

TEST(SalesHistoryFilterTest, CountsAndLabels) {
    EXPECT_FALSE(SalesHistoryFilter{.query = "x"}.anyFilterActive());
    EXPECT_TRUE(SalesHistoryFilter{.dateFilter = "today"}.anyFilterActive());
    // Three keys are set yet the count is 2, so one of them is not counted as a menu filter. The
    // extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ((SalesHistoryFilter{.dateFilter = "today", .statusFilter = "refunded", .syncFilter = "failed"}
                   .activeMenuFilterCount()),
              2);
    EXPECT_EQ(paymentFilterLabel("mobileMoney"), "Mobile money") << "as the receipt and the report files say";
    EXPECT_EQ(syncFilterLabel("failed"), "Sync issue");
    EXPECT_EQ(statusFilterLabel("bogus"), "All status");
}

// Whatever the store narrows, it never drops a receipt the full predicate would show.
TEST(SalesHistoryFilterTest, StoreQueryWindowsMatchThePredicate) {
    const DateTime now = DateTime::local(2026, 3, 4, 15);
    for (const char* key : {"today", "yesterday", "week", "month"}) {
        const SalesHistoryQuery query = salesHistoryStoreQuery({.dateFilter = key}, {}, {}, now);
        ASSERT_TRUE(query.createdFrom && query.createdBefore) << key;
        // The window is half open: createdFrom itself is in, one microsecond earlier is out, and
        // createdBefore is already out. A change to the days of a key must therefore be made in
        // both the predicate and the query.
        EXPECT_TRUE(matches(saleAt("s", *query.createdFrom), {.dateFilter = key}, now)) << key;
        EXPECT_FALSE(matches(saleAt("s", query.createdFrom->addMicros(-1)), {.dateFilter = key}, now)) << key;
        EXPECT_FALSE(matches(saleAt("s", *query.createdBefore), {.dateFilter = key}, now)) << key;
    }
    // The failed ids travel into the query as a list, together with synced being false, so the
    // sales can be picked by id.
    const SalesHistoryQuery failed = salesHistoryStoreQuery({.syncFilter = "failed"}, {}, {"a", "b"}, now);
    EXPECT_EQ(failed.synced, false);
    EXPECT_EQ(failed.saleIds, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(salesHistoryStoreQuery({.paymentFilter = "other"}, {}, {}, now).paymentMethods.size(), 2u);
}

// Sales of a shop made by onboarding carry ids of hundreds of characters: each is found by its own receipt number
// alone, and the sync filter keeps exactly the one whose task failed.
TEST(SalesHistoryFilterInARealShop, EachSaleIsFoundByItsReceiptNumber) {
    test::RealShop shop;
    shop.addProduct("Ofie Palm Oil 1L", 32.50, 10, "3003001");
    std::vector<Sale> sales;
    for (int i = 0; i < 2; ++i) {
        const std::optional<Sale> sale = shop.sellScannedForCash("3003001");
        ASSERT_TRUE(sale.has_value());
        sales.push_back(*sale);
    }
    // Guards the premise: with short ids the checks below would not exercise receipt numbers made
    // from long ones.
    ASSERT_GT(sales[0].id.size(), 100u);
    const DateTime now = shop.clock().nowUtc();
    for (std::size_t i = 0; i < sales.size(); ++i) {
        const std::string receipt = receiptNumberForSale(sales[i]);
        EXPECT_TRUE(matches(sales[i], {.query = receipt}, now)) << receipt;
        // 1 - i is the other sale: 1 for 0 and 0 for 1. Equal numbers would make one search return
        // both.
        EXPECT_FALSE(matches(sales[1 - i], {.query = receipt}, now)) << receipt;
    }
    const std::set<std::string> failed{sales[1].id};
    EXPECT_FALSE(matches(sales[0], {.syncFilter = "failed"}, now, failed));
    EXPECT_TRUE(matches(sales[1], {.syncFilter = "failed"}, now, failed));
    const SalesHistoryQuery query = salesHistoryStoreQuery({.syncFilter = "failed"}, {}, failed, now);
    EXPECT_EQ(query.saleIds, std::vector<std::string>{sales[1].id});
}

}  // namespace
}  // namespace pos
