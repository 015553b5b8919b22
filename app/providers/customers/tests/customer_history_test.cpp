// A customer's figures and histories: what is owed, credit left, net spend, whose receipt is whose, and the order
// of receipts and payments.
#include <gtest/gtest.h>

#include <QObject>
#include <QTest>
#include <functional>
#include <map>
#include <optional>

#include "providers/customers/tests/credit_shop.h"
#include "providers/snapshot_worker.h"
#include "test_support/sale_builders.h"

namespace pos {
namespace {

// Every test gets its own shop, so sale and customer ids can repeat between tests.
class CustomerHistory : public ::testing::Test {
protected:
    test::CreditShop f;
};

TEST_F(CustomerHistory, AnEmptyQueryGivesTheFirstTwentyOfTheSortedList) {
    // Ids are added downwards, from c100 to c76, so insertion order does not pass for sorting. The
    // expected order comes from `customers()`, which keeps the sort rule out of this test.
    for (int i = 0; i < 25; ++i) f.addCustomer("c" + std::to_string(100 - i));
    const auto all = f.book().customers();
    const auto found = f.book().findCustomers("");
    ASSERT_EQ(found.size(), 20u);
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].id, all[i].id);
}

// A receipt with a usable customer id belongs to that id alone. Only when the id is absent or
// blank does the name decide, ignoring case and surrounding blanks, and only if a single customer
// bears it.
TEST_F(CustomerHistory, ReceiptsGoByIdElseByANameOnlyOneCustomerBears) {
    const Customer ama = f.creditCustomer("ama", "Ama Owusu");
    f.creditCustomer("kojo-1", "Kojo Asante");
    f.creditCustomer("kojo-2", "kojo asante");
    f.addCustomer("elsewhere", [](Customer& c) { c.deviceId = "another-till"; });

    f.creditSale("by-id", ama, 1, 10);
    f.namedSale("by-name", std::nullopt, "  AMA OWUSU ");
    f.namedSale("blank-id", std::string("  "), "Ama Owusu");
    // The name matches Ama, but the id is not blank, so the receipt must not fall back to her.
    f.namedSale("foreign-id", std::string("elsewhere"), "Ama Owusu");
    // Two customers share this name when case is ignored, so the receipt goes to neither.
    f.namedSale("two-kojos", std::nullopt, "KOJO ASANTE");
    f.namedSale("nobody", std::nullopt, "Yaw Boateng");

    const auto history = f.book().customerPurchaseHistoryById();
    // Newest first: "by-id" was sold first and so comes last.
    EXPECT_EQ(test::idsOf(history.at("ama")), (std::vector<std::string>{"blank-id", "by-name", "by-id"}));
    // `at` throws for a missing key, so these lines also check that a visible customer without
    // receipts still has an entry, an empty one.
    EXPECT_TRUE(history.at("kojo-1").empty());
    EXPECT_TRUE(history.at("kojo-2").empty());
    EXPECT_FALSE(history.contains("elsewhere")) << "not visible on this register";

    // The one customer's read through the customer indexes gives the same list as the whole-ledger walk.
    EXPECT_EQ(test::idsOf(f.book().purchaseHistoryForCustomer(ama)), test::idsOf(history.at("ama")));
    EXPECT_TRUE(f.book().purchaseHistoryForCustomer(f.book().customerById("kojo-1").value()).empty());
    // Ama's name under an unknown id: the name alone must not bring back her receipts.
    Customer gone = ama;
    gone.id = "gone";
    EXPECT_TRUE(f.book().purchaseHistoryForCustomer(gone).empty());
}

// Checks the grouped summaries against figures worked out from the full histories, over the same
// mix of receipts by id, by name, ambiguous and unmatched, now with refunds as well.
TEST_F(CustomerHistory, TheGroupedSummariesGiveTheWholeLedgerFigures) {
    const Customer ama = f.creditCustomer("ama", "Ama Owusu");
    f.creditCustomer("kojo-1", "Kojo Asante");
    f.creditCustomer("kojo-2", "kojo asante");
    f.creditCustomer("quiet", "Esi Quaye");
    f.addCustomer("elsewhere", [](Customer& c) { c.deviceId = "another-till"; });
    f.refund("refund-1", f.creditSale("by-id", ama, 3, 10), 1);
    f.namedSale("by-name", std::nullopt, "  AMA OWUSU ");
    f.namedSale("blank-id", std::string("  "), "Ama Owusu");
    f.namedSale("foreign-id", std::string("elsewhere"), "Ama Owusu");
    f.namedSale("two-kojos", std::nullopt, "KOJO ASANTE");
    f.namedSale("nobody", std::nullopt, "Yaw Boateng");
    f.creditCustomer("kofi", "Kofi Mensah");
    // The sale of 10 and its whole refund cancel out to a spend of 0, yet Kofi keeps his entry
    // because the receipts still exist.
    f.refund("refund-2", f.namedSale("kofi-1", std::string("kofi"), "Kofi Mensah"), 1);

    std::map<std::string, CustomerReceiptSummary> expected;
    for (const auto& [id, sales] : f.book().customerPurchaseHistoryById()) {
        // Customers without receipts are left out, as the summaries leave them out: of the five
        // visible here, only ama and kofi remain.
        if (!sales.empty()) expected[id] = {static_cast<int>(sales.size()), CustomerBook::customerNetSpend(sales)};
    }
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(expected.at("ama").receipts, 4) << "the sale, its refund, by name and by a blank id";
    EXPECT_EQ(expected.at("kofi").netSpend, 0) << "a sale refunded whole";
    const std::vector<Customer> customers = f.book().customers();
    const auto summaries = f.book().customerReceiptSummaries(customers);
    // Equal sizes rule out extra customers in the summaries; the loop then finds missing ones and
    // wrong figures.
    ASSERT_EQ(summaries.size(), expected.size());
    for (const auto& [id, summary] : expected) {
        ASSERT_TRUE(summaries.contains(id)) << id;
        EXPECT_EQ(summaries.at(id).receipts, summary.receipts) << id;
        EXPECT_NEAR(summaries.at(id).netSpend, summary.netSpend, 1e-9) << id;
    }

    // Read on a worker over a connection of its own, the same figures.
    std::vector<const Customer*> visible;
    // These pointers lead into `customers`, so that vector must stay alive and unchanged while the
    // worker may still use them.
    for (const Customer& customer : customers) visible.push_back(&customer);
    QObject context;
    std::optional<std::map<std::string, CustomerReceiptSummary>> beside;
    // The result arrives in two steps: the first callback takes the summaries and returns a
    // closure, and running that closure fills `beside`. The last callback does nothing, so if it
    // is called instead, `beside` stays empty and the wait below fails.
    const auto worker = f.book().startCustomerReceiptSummaries(
        visible, &context,
        [&beside](std::map<std::string, CustomerReceiptSummary> found) -> std::function<void()> {
            return [&beside, found = std::move(found)] { beside = found; };
        },
        [] {});
    // Waits while processing Qt events, so a closure queued to this thread can run; a plain sleep
    // would block it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return beside.has_value(); }, 60'000));
    EXPECT_EQ(*beside, summaries);
}

TEST_F(CustomerHistory, HistoriesAreNewestFirstWithTiesByDescendingSaleId) {
    const Customer ama = f.creditCustomer("ama", "Ama Owusu");
    const DateTime noon = DateTime::utc(2024, 3, 2, 12);
    // The sales are entered in an order that follows neither time nor id. sale-a and sale-c share
    // noon, so the higher id, sale-c, comes first; sale-b is a minute earlier and goes last. Both
    // ways of reading the history must agree.
    f.creditSale("sale-a", ama, 1, 10, 30, noon);
    f.creditSale("sale-c", ama, 1, 10, 30, noon);
    f.creditSale("sale-b", ama, 1, 10, 30, noon.addSeconds(-60));
    f.creditSale("sale-d", ama, 1, 10, 30, noon.addSeconds(60));
    const std::vector<std::string> expected{"sale-d", "sale-c", "sale-a", "sale-b"};
    EXPECT_EQ(test::idsOf(f.book().customerPurchaseHistoryById().at("ama")), expected);
    EXPECT_EQ(test::idsOf(f.book().purchaseHistoryForCustomer(ama)), expected);
}

TEST_F(CustomerHistory, OwedCreditLeftAndPaymentsOldestFirst) {
    const Customer ama = f.creditCustomer("ama", "Ama Owusu", 100);
    const Sale first = f.creditSale("sale-1", ama, 5, 50);
    const Sale second = f.creditSale("sale-2", ama, 4, 40);
    // 50 and 40 on account make 90.00, or 9000 in minor units, which leaves 1000 of the 100.00
    // limit.
    EXPECT_EQ(f.book().customerOutstandingMinor(ama), 9000);
    EXPECT_EQ(f.book().customerOutstandingMinorForSale(first), 5000);
    EXPECT_EQ(f.book().customerCreditRemainingMinor(ama), 1000);

    // The newer sale is paid first, so the payment list below can match only if it follows the
    // time of payment and not the order of the sales.
    ASSERT_TRUE(f.pay("sale-2", 15, CustomerPaymentMethod::card, "C-1")) << f.controller().statusMessage();
    ASSERT_TRUE(f.pay("sale-1", 5, CustomerPaymentMethod::card, "C-2")) << f.controller().statusMessage();
    // `second` is the copy returned before the payment, so the lower figure, 40 less 15, has to
    // come from the recorded payment. With 20 paid in all, 70 is owed and 30 of the limit is free
    // again.
    EXPECT_EQ(f.book().customerOutstandingMinorForSale(second), 2500);
    EXPECT_EQ(f.book().customerCreditRemainingMinor(ama), 3000);
    const auto payments = f.book().customerPaymentsForCustomer(ama);
    ASSERT_EQ(payments.size(), 2u);
    EXPECT_EQ(payments[0].saleId, "sale-2");
    EXPECT_EQ(payments[1].saleId, "sale-1");

    // A limit lowered below the debt elsewhere (a pulled record) leaves no credit, never a negative figure.
    Customer lowered = ama;
    // Only the copy is changed, so the limit must be taken from the customer passed in. A limit of
    // 20 against 70 owed would give -50, which is held at 0.
    lowered.creditLimitAmount = 20;
    EXPECT_EQ(f.book().customerCreditRemainingMinor(lowered), 0);
    lowered.creditEnabled = false;
    EXPECT_EQ(f.book().customerCreditRemainingMinor(lowered), 0);
}

TEST_F(CustomerHistory, NetSpendCountsRefundsWithTheirSignAndDropsWhatRoundsToNothing) {
    // Only the total is set on each sale, since the net spend is meant to depend on nothing else.
    const auto receipts = [](std::vector<double> totals) {
        std::vector<Sale> sales;
        for (double total : totals) sales.push_back(Sale{.totalAmount = total});
        return sales;
    };
    // The sum is tested, not each receipt: 0.001 and 0.003 add up to 0.004, which rounds to no
    // cents and gives 0, while two of 0.003 make 0.006, which rounds to a cent and is kept. The
    // kept figure is not rounded itself, so 0.006 is expected and not 0.01.
    struct Case {
        std::vector<double> totals;
        double spend;
    } cases[] = {
        {{}, 0}, {{0.001, 0.003}, 0}, {{-0.004}, 0}, {{50, -12.5}, 37.5}, {{0.003, 0.003}, 0.006},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(CustomerBook::customerNetSpend(receipts(c.totals)), c.spend) << c.totals.size();
    }
}

}  // namespace
}  // namespace pos
