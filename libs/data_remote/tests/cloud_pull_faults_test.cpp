/*
 * Replays 5,000 changes made by other tills into one till while a seeded schedule drops, delays
 * and repeats the cloud's answers. OtherTillsLog writes the changes to the fake cloud and, in the
 * same step, records the ids and stock changes the till must end up with. The test then drains
 * again and again, each run resuming from the last stored checkpoint, until one completes. Finally
 * it compares the local store with the record.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cloud_pull_till.h"
#include "core_domain/entities/customer.h"
#include "core_domain/entities/customer_payment.h"
#include "sync_engine/port/remote_sync_errors.h"
#include "test_support/ledger_records.h"
#include "test_support/pull_change_items.h"
#include "test_support/sale_builders.h"

// A long backlog of other tills' changes pulled over a link that drops, delays and repeats answers: every change
// lands once, and stock moves by each movement once.
namespace pos {
namespace {

using namespace std::chrono_literals;
using test::FakeCloud;

constexpr int kChanges = 5'000;
constexpr int kProducts = 40;
constexpr std::int64_t kStartStock = 1'000;

// Wraps any number onto the 40 products, so 43 gives p3 and the callers can pass whatever they
// compute.
std::string productId(int n) { return "p" + std::to_string(n % kProducts); }

// What the other tills did, as the cloud's log holds it, and what the till must end up with.
class OtherTillsLog {
public:
    explicit OtherTillsLog(FakeCloud& cloud) : _cloud(cloud) {
        // Ends on the number of changes, not on k, which only varies the content. An account sale
        // appends five changes, a cash sale two to four and a restock two. Each is entered only if
        // it fits, and single customers fill the last places, so the log ends at exactly kChanges.
        for (int k = 0; _count < kChanges; ++k) {
            const std::size_t room = kChanges - _count;
            if (k % 10 == 0 && room >= 6) {
                onAccount(k);
            } else if (room >= 4) {
                cashSale(k);
            } else {
                customer("cust_pad_" + std::to_string(k));
            }
            if (k % 3 == 0 && kChanges - _count >= 2) restock(k);
        }
    }

    // The expected outcome, filled while the log is written. A product that no movement touched
    // has no entry in stockDelta.
    std::set<std::string> sales, customers, customerPayments, movements;
    std::map<std::string, std::int64_t> stockDelta;

private:
    // Steps are seven seconds apart, so a payment at +3 and a restock at +5 still come before the
    // next step. For k = 30 the sale is at 08:03:30, the payment at :33, the restock at :35 and
    // the next sale at :37.
    static DateTime at(int k) { return DateTime::utc(2024, 3, 1, 8).addSeconds(std::int64_t{k} * 7); }
    static std::string device(int k) { return k % 2 ? "d2" : "d3"; }

    // The records reach the cloud only through here, which keeps _count equal to the length of the
    // log.
    void append(const JsonMap& item) {
        _cloud.appendPullItem(item);
        ++_count;
    }
    void customer(const std::string& id) {
        // The phone number is built from the running count, so it differs for each customer: the
        // first gets 0241000000.
        const Customer customer{.id = id,
                                .tenantId = test::kTenant,
                                .storeId = test::kStore,
                                .branchId = test::kBranch,
                                .deviceId = "d2",
                                .name = "Customer " + id,
                                .phone = "024" + std::to_string(1'000'000 + _count),
                                .creditEnabled = true,
                                .creditLimitAmount = 1'000,
                                .creditTermsDays = 30,
                                .createdAt = DateTime::utc(2024, 2, 1),
                                .updatedAt = DateTime::utc(2024, 2, 1)};
        append(test::changeItem("customer", id, customer.toMap()));
        customers.insert(id);
    }
    // The receipt, then its stock movements, as the till that made it queued them.
    void sale(Sale sale, int k) {
        sale.deviceId = device(k);
        append(test::saleItem(sale));
        sales.insert(sale.id);
        for (const SaleLine& line : sale.lines) {
            // A sale takes stock away, hence the negative quantity. The id is derived from the
            // line's id, which gives each line its own movement.
            StockMovement sold =
                test::stockMovement(line.id + "_mv", line.productId, -line.quantity, StockMovementType::sale);
            sold.saleId = sale.id;
            sold.deviceId = device(k);
            sold.occurredAt = sale.createdAt;
            movement(sold);
        }
    }
    void movement(const StockMovement& movement) {
        append(test::movementItem(movement));
        movements.insert(movement.id);
        // A product's first movement starts from zero, as the map creates the missing entry with
        // that value.
        stockDelta[movement.productId] += movement.quantityDelta;
    }
    // Up to three lines of 1 to 3 units.
    void cashSale(int k) {
        std::vector<test::SaleLineInput> lines;
        // The step of 13 keeps the products of one sale apart. For k = 5 there are three lines:
        // numbers 35, 48 and 61 give p35, p8 and p21, with 3, 1 and 2 units.
        for (int l = 0; l <= k % 3; ++l) lines.push_back({productId(k * 7 + l * 13), 1 + (k + l) % 3, 4.0});
        sale(test::cashSale("sale_" + std::to_string(k), lines, at(k)), k);
    }
    // A new customer buys two lines on account, then pays part of it by mobile money.
    void onAccount(int k) {
        const std::string customerId = "cust_" + std::to_string(k);
        customer(customerId);
        const std::string saleId = "credit_" + std::to_string(k);
        // Two units and one unit at 4.0 each come to the 12.0 on account; the payment below covers
        // 5.0 of it. The customer is appended before the sale, and the sale before its payment, so
        // each record follows the one it refers to.
        sale(
            test::creditSale(saleId, {{productId(k), 2, 4.0}, {productId(k + 1), 1, 4.0}}, 12.0, customerId, 30, at(k)),
            k);
        const CustomerPayment payment{.id = "cpay_" + std::to_string(k),
                                      .saleId = saleId,
                                      .customerId = customerId,
                                      .customerName = "Customer " + customerId,
                                      .operatorId = test::kOperator,
                                      .tenantId = test::kTenant,
                                      .storeId = test::kStore,
                                      .branchId = test::kBranch,
                                      .deviceId = device(k),
                                      .method = CustomerPaymentMethod::mobileMoney,
                                      .amount = 5.0,
                                      .occurredAt = at(k).addSeconds(3),
                                      .externalReference = "MM-" + std::to_string(k)};
        append(test::changeItem("customer_payment", payment.id, payment.toMap()));
        customerPayments.insert(payment.id);
    }
    // The till queues the product with its own new stock level, then the movement: only the movement counts here.
    void restock(int k) {
        StockMovement received = test::stockMovement("restock_" + std::to_string(k), productId(k * 11), 12);
        received.occurredAt = at(k).addSeconds(5);
        // The level sent with the product is deliberately unrelated to this till's stock: for k =
        // 3, p33 arrives with 503 while the movement adds 12. Taking over the 503 would break the
        // stock check at the end.
        Product there = test::shopProduct(received.productId, 500 + k);
        there.updatedAt = received.occurredAt;
        append(test::changeItem("product", there.id, there.toMap()));
        movement(received);
    }

    FakeCloud& _cloud;
    std::size_t _count = 0;
};

// Reduces records to their ids, so the comparison does not depend on the order in which the store
// returns them.
template <class Record>
std::set<std::string> idsOf(const std::vector<Record>& records) {
    std::set<std::string> ids;
    for (const Record& record : records) ids.insert(record.id);
    return ids;
}

// The parameter is the seed of the fault schedule.
class PullUnderFaultsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(PullUnderFaultsTest, EveryChangeOfTheOtherTillsLandsOnce) {
    const std::uint32_t seed = GetParam();
    SCOPED_TRACE("fault schedule seed " + std::to_string(seed) + " (rerun with this seed to see it again)");
    test::qtApplication();
    FakeCloud cloud;
    // The client's 250 ms lie between the schedule's two delays: an answer 5 ms late still
    // arrives, one 1,500 ms late runs into the time-out.
    test::CloudPullTill till(cloud, 250ms);
    SqliteLocalStore& store = till.fixture.store();
    // The products must be there with a known stock before the first pull, because the final check
    // expects this start plus the sum of the movements.
    for (int n = 0; n < kProducts; ++n) store.upsertProduct(test::shopProduct(productId(n), kStartStock));
    const OtherTillsLog log(cloud);
    ASSERT_EQ(cloud.pullItems().size(), static_cast<std::size_t>(kChanges));

    cloud.setFaultSchedule({.seed = seed,
                            .dropRate = 0.30,
                            .delayRate = 0.10,
                            .lateRate = 0.01,
                            .repeatRate = 0.10,
                            .shortDelay = 5ms,
                            .lateDelay = 1500ms});
    // Each drain stores its safe checkpoints; one that fails leaves the next to go on from the last of them.
    std::vector<std::int64_t> checkpoints;
    const PosMaterializedPullCheckpointSink storeCheckpoint = till.storeCheckpoint;
    // Wraps the till's own sink: it stores first, then reads the stored value back. The
    // checkpoints are kept as numbers, since as text "1000" would sort before "200".
    till.storeCheckpoint = [&](const PosMaterializedPullDrainReport& progress) {
        storeCheckpoint(progress);
        checkpoints.push_back(std::stoll(till.checkpoint()));
    };
    int runs = 0;
    int failures = 0;
    bool completed = false;
    // The limit of 400 keeps a drain that makes no progress from looping forever; the assertion
    // after the loop then reports it.
    for (; runs < 400 && !completed; ++runs) {
        try {
            completed = till.drain().completed;
        } catch (const PosMaterializedPullIncompleteDrainException&) {
            ++failures;  // a repeated page
        } catch (const RemoteTransportException&) {
            ++failures;  // a dropped answer
        } catch (const HttpFailure&) {
            ++failures;  // a late answer, or a repeated one the client refuses
        } catch (const std::exception& error) {
            FAIL() << "the drain failed for a reason of its own: " << error.what();
        }
    }
    ASSERT_TRUE(completed) << "no complete drain in " << runs << " runs";
    // Guards the test itself: if no drain had failed, the run would say nothing about recovery.
    EXPECT_GT(failures, 0) << "the schedule made some drains fail";
    EXPECT_EQ(till.checkpoint(), std::to_string(kChanges));
    EXPECT_TRUE(std::is_sorted(checkpoints.begin(), checkpoints.end())) << "a checkpoint moved backwards";

    const ScopeFilter shop{.storeId = "s1", .tenantId = "t1"};
    EXPECT_EQ(idsOf(store.getAllSales("t1", "s1")), log.sales);
    EXPECT_EQ(idsOf(store.getAllCustomers(shop)), log.customers);
    EXPECT_EQ(idsOf(store.getCustomerPayments(std::nullopt, "t1", "s1", "b1")), log.customerPayments);
    EXPECT_EQ(idsOf(store.getStockMovements(shop)), log.movements);
    // Stock shows what the id sets cannot: a movement applied twice leaves the ids equal but
    // shifts the level, for example by another 12 for a restock.
    for (int n = 0; n < kProducts; ++n) {
        const std::string id = productId(n);
        const auto delta = log.stockDelta.find(id);
        EXPECT_EQ(store.getProductById(id)->stockOnHand,
                  kStartStock + (delta == log.stockDelta.end() ? 0 : delta->second))
            << id;
    }
}

// Each seed runs the whole test again with a new cloud, till and log.
INSTANTIATE_TEST_SUITE_P(Seeds, PullUnderFaultsTest, ::testing::Values(7u, 4242u));

}  // namespace
}  // namespace pos
