/*
 * Checks how a customer's credit sales, returns and payments become a dated ledger with a running
 * balance, an ageing snapshot and a CSV text. The helpers at the top build records for one
 * customer, cust-1, around a fixed clock, and the fixture passes them to a fresh service for each
 * call. Amounts go in as decimal currency and come out as whole minor units, so 100.00 reads back
 * as 10000.
 */
#include "reports/customer_receivable_statement_service.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core_domain/csv/csv_tokenizer.h"
#include "test_support/fixed_clock.h"
#include "test_support/state_error.h"

namespace pos {
namespace {

using test::FixedClock;

// "Now" is 10:00 UTC on 15 June 2026.
const DateTime kNow = DateTime::utc(2026, 6, 15, 10);
const DateTime kToday = DateTime::utc(2026, 6, 15);

// Negative days lie in the past: daysFromToday(-1, 23) is 23:00 UTC on 14 June.
DateTime daysFromToday(int days, int hour = 0) { return kToday.addSeconds(std::int64_t{86'400} * days + 3600 * hour); }

Customer ama() { return Customer{.id = "cust-1", .storeId = "s1", .name = "Ama Mensah"}; }

// The whole total is left on account and no payment is attached, so the receivable is the opening
// debt. A null due date means no terms.
Sale credit(const std::string& id, double receivable, std::optional<DateTime> due, DateTime createdAt = kNow) {
    return Sale{.id = id,
                .storeId = "s1",
                .totalAmount = receivable,
                .receivableAmount = receivable,
                .dueDate = due,
                .createdAt = createdAt,
                .customerId = "cust-1"};
}

// The amount is passed as a positive number and negated here, for both the total and the
// receivable. originalSaleId ties the return to the debt it reduces.
Sale debtReturn(const std::string& id, const std::string& originalId, double cancelled, DateTime createdAt) {
    Sale sale = credit(id, -cancelled, std::nullopt, createdAt);
    sale.originalSaleId = originalId;
    return sale;
}

CustomerPayment paid(const std::string& id, const std::string& saleId, double amount, DateTime at = kNow,
                     CustomerPaymentMethod method = CustomerPaymentMethod::mobileMoney,
                     std::optional<std::string> reference = std::nullopt) {
    return CustomerPayment{.id = id,
                           .saleId = saleId,
                           .customerId = "cust-1",
                           .customerName = "Ama Mensah",
                           .method = method,
                           .amount = amount,
                           .occurredAt = at,
                           .externalReference = reference};
}

class Statements : public ::testing::Test {
protected:
    CustomerReceivableStatement build(const std::vector<CustomerPayment>& payments, const std::vector<Sale>& sales) {
        return CustomerReceivableStatementService(_clock).build(ama(), payments, sales);
    }
    std::string refusal(const std::vector<CustomerPayment>& payments, const std::vector<Sale>& sales) {
        return test::stateErrorOf([&] { build(payments, sales); });
    }

    // Holds the instant in local time, so the isUtc check on generatedAt passes only if the
    // service converts it to UTC.
    FixedClock _clock{kNow.toLocal()};
};

// An empty history is valid: the zero amounts and all six bucket lines are still written, and
// evidenceCutoffAt stays an empty field. The text stops after the ledger header without a line
// feed.
TEST_F(Statements, NoCreditGivesAnEmptyLedgerEndingWithItsHeader) {
    const auto statement = build({}, {});
    EXPECT_TRUE(statement.entries.empty());
    EXPECT_EQ(statement.aging, CustomerReceivableAgingSnapshot{});
    EXPECT_EQ(statement.generatedAt, kNow);
    EXPECT_TRUE(statement.generatedAt.isUtc());
    EXPECT_EQ(CustomerReceivableStatementService::toCsv(statement),
              "customerId,customerName,generatedAt,evidenceCutoffAt,outstanding,overdue,oldestOverdueDays\n"
              "cust-1,Ama Mensah,2026-06-15T10:00:00.000Z,,0.00,0.00,0\n"
              "\n"
              "bucket,amount\n"
              "Current,0.00\n"
              "1-30 overdue,0.00\n"
              "31-60 overdue,0.00\n"
              "61-90 overdue,0.00\n"
              "90+ overdue,0.00\n"
              "No terms,0.00\n"
              "\n"
              "occurredAt,type,description,dueDate,debit,credit,runningBalance,saleId,reference");
}

TEST_F(Statements, PartPaymentOfASaleDueYesterday) {
    const Sale sale = credit("sale_20260601_000042", 100.00, daysFromToday(-1), DateTime::utc(2026, 6, 1, 9));
    const auto statement =
        build({paid("pay-1", sale.id, 40.00, kNow, CustomerPaymentMethod::mobileMoney, "MM-77")}, {sale});
    ASSERT_EQ(statement.entries.size(), 2u);
    EXPECT_EQ(statement.entries[0], (CustomerReceivableStatementEntry{.saleId = sale.id,
                                                                      .occurredAt = DateTime::utc(2026, 6, 1, 9),
                                                                      .type = CustomerStatementEntryType::creditSale,
                                                                      .description = "Credit sale RCP-20260601-000042",
                                                                      .debitMinor = 10000,
                                                                      .balanceMinor = 10000,
                                                                      .dueDate = daysFromToday(-1)}));
    EXPECT_EQ(statement.entries[1], (CustomerReceivableStatementEntry{.saleId = sale.id,
                                                                      .occurredAt = kNow,
                                                                      .type = CustomerStatementEntryType::payment,
                                                                      .description = "Payment \u00b7 Mobile money",
                                                                      .creditMinor = 4000,
                                                                      .balanceMinor = 6000,
                                                                      .reference = "MM-77"}));
    // 60.00 of the 100.00 is left after the payment, and since the sale fell due yesterday the
    // whole remainder goes to the 1-30 bucket, one day late.
    EXPECT_EQ(statement.aging, (CustomerReceivableAgingSnapshot{.overdue1To30Minor = 6000, .oldestOverdueDays = 1}));
    EXPECT_EQ(statement.outstandingMinor(), 6000);

    const auto rows = csv::tokenize(CustomerReceivableStatementService::toCsv(statement), "");
    // Blank separator lines count as rows: two summary rows, a blank, the bucket header with six
    // buckets, a blank, the ledger header and two entries make 14. The fixed indexes below depend
    // on that layout.
    ASSERT_EQ(rows.size(), 14u);
    EXPECT_EQ(rows[1], (csv::CsvRow{"cust-1", "Ama Mensah", "2026-06-15T10:00:00.000Z", "", "60.00", "60.00", "1"}));
    EXPECT_EQ(rows[5], (csv::CsvRow{"1-30 overdue", "60.00"}));
    EXPECT_EQ(rows[12], (csv::CsvRow{"2026-06-01T09:00:00.000Z", "creditSale", "Credit sale RCP-20260601-000042",
                                     "2026-06-14T00:00:00.000Z", "100.00", "0.00", "100.00", sale.id, ""}));
    EXPECT_EQ(rows[13], (csv::CsvRow{"2026-06-15T10:00:00.000Z", "payment", "Payment \u00b7 Mobile money", "", "0.00",
                                     "40.00", "60.00", sale.id, "MM-77"}));
}

// Lateness counts calendar days, not spans of 24 hours: a sale due at 23:00 yesterday is only 11
// hours late at 10:00, yet it counts as one day. The pairs 30 and 31, 60 and 61, and 90 and 91 pin
// the upper edge of each bucket as inclusive.
TEST_F(Statements, AgeingBucketsByWholeDaysPastTheDueDay) {
    struct Case {
        std::optional<DateTime> due;
        CustomerReceivableAgingSnapshot aging;
    } cases[] = {
        {std::nullopt, {.noTermsMinor = 500}},
        {daysFromToday(3), {.currentMinor = 500}},
        {daysFromToday(0, 23), {.currentMinor = 500}},  // due later today
        {daysFromToday(-1, 23), {.overdue1To30Minor = 500, .oldestOverdueDays = 1}},
        {daysFromToday(-30), {.overdue1To30Minor = 500, .oldestOverdueDays = 30}},
        {daysFromToday(-31), {.overdue31To60Minor = 500, .oldestOverdueDays = 31}},
        {daysFromToday(-60), {.overdue31To60Minor = 500, .oldestOverdueDays = 60}},
        {daysFromToday(-61), {.overdue61To90Minor = 500, .oldestOverdueDays = 61}},
        {daysFromToday(-90), {.overdue61To90Minor = 500, .oldestOverdueDays = 90}},
        {daysFromToday(-91), {.overdue90PlusMinor = 500, .oldestOverdueDays = 91}},
    };
    for (const auto& c : cases) {
        // Created 200 days back, so each due date in the table falls after the sale, and an age
        // taken from createdAt would give the wrong bucket.
        const auto statement = build({}, {credit("s1", 5.00, c.due, daysFromToday(-200))});
        EXPECT_EQ(statement.aging, c.aging) << (c.due ? c.due->toIso8601() : "no due date");
    }
}

// Several records share 12:00 on 10 June. The sale comes first, then its return, then the
// payments. Were a payment placed ahead of a sale made at the same instant, the balance could drop
// below zero, which the service refuses.
TEST_F(Statements, ReturnsCancelDebtAndLinesAtOneInstantKeepTheirOrder) {
    const DateTime at = DateTime::utc(2026, 6, 10, 12);
    const Sale first = credit("sale-a", 50.00, daysFromToday(-40), at);
    const Sale second = credit("sale-b", 30.00, daysFromToday(5), DateTime::utc(2026, 6, 9));
    const auto statement =
        build({paid("pay-b", first.id, 5.00, at), paid("pay-a", first.id, 5.00, at),
               paid("pay-c", second.id, 30.00, DateTime::utc(2026, 6, 11), CustomerPaymentMethod::cash)},
              {first, debtReturn("refund-1", first.id, 10.00, at), second});
    std::vector<std::string> order;
    for (const auto& e : statement.entries) order.push_back(e.description + " " + std::to_string(e.balanceMinor));
    // The balance runs over both sales together: 3000, plus 5000 is 8000, less 1000 is 7000, less
    // 500 twice is 6000, less 3000 is 3000.
    EXPECT_EQ(order, (std::vector<std::string>{
                         "Credit sale RCP-20260609-0SALEB 3000",
                         "Credit sale RCP-20260610-0SALEA 8000",
                         "Return / debt cancellation RCP-20260610-000001 7000",
                         "Payment \u00b7 Mobile money 6500",  // pay-a before pay-b
                         "Payment \u00b7 Mobile money 6000",
                         "Payment \u00b7 Cash 3000",
                     }));
    EXPECT_EQ(statement.entries[3].creditMinor, 500);
    // The return is booked under the sale it cancels, not under its own id refund-1.
    EXPECT_EQ(statement.entries[2].saleId, "sale-a");
    // sale-b is settled; sale-a has 30.00 open, 40 days late.
    EXPECT_EQ(statement.aging, (CustomerReceivableAgingSnapshot{.overdue31To60Minor = 3000, .oldestOverdueDays = 40}));
}

TEST_F(Statements, OnlyThisCustomersRecordsCount) {
    Sale theirs = credit("other-sale", 10.00, std::nullopt);
    theirs.customerId = "cust-2";
    Sale padded = credit("padded", 10.00, std::nullopt);
    // Spaces around the id do not stop the match, so this sale counts for cust-1.
    padded.customerId = "  cust-1 ";
    CustomerPayment theirPayment = paid("p2", "other-sale", 5.00);
    theirPayment.customerId = "cust-2";
    const auto statement = build({theirPayment}, {theirs, padded});
    ASSERT_EQ(statement.entries.size(), 1u);
    EXPECT_EQ(statement.entries[0].saleId, "padded");
}

// The exact message shows which check answered. An overpayment of 20.01 against 20.00 would also
// take the balance to -0.01, but the settlement check answers first. In the last two cases the
// payment's saleId matches no sale. Dated three days before the sale, it makes the balance
// negative at once; dated with the sale, it leaves 15.00 in the ledger while the ageing still has
// 20.00 open, so the two totals disagree.
TEST_F(Statements, InconsistentDataIsRefused) {
    const Sale sale = credit("sale-1", 20.00, daysFromToday(1));
    struct Case {
        const char* name;
        std::vector<CustomerPayment> payments;
        std::vector<Sale> sales;
        std::string message;
    } cases[] = {
        {"sub-pesewa receivable",
         {},
         {credit("x", 10.005, std::nullopt)},
         "Customer receivable amount must use canonical two-decimal currency precision"},
        {"infinite receivable", {}, {credit("x", INFINITY, std::nullopt)}, "Customer receivable amount must be finite"},
        {"sub-pesewa payment",
         {paid("p", "sale-1", 1.001)},
         {sale},
         "Customer settlement amount must use canonical two-decimal currency precision"},
        {"zero payment", {paid("p", "sale-1", 0)}, {sale}, "Customer statement payment must be greater than zero"},
        {"negative payment", {paid("p", "sale-1", -5)}, {sale}, "Customer statement payment must be greater than zero"},
        {"overpayment",
         {paid("p", "sale-1", 20.01)},
         {sale},
         "Customer statement settlement exceeds original receivable"},
        {"over-cancelled",
         {},
         {sale, debtReturn("r", "sale-1", 25, kNow)},
         "Customer statement settlement exceeds original receivable"},
        {"same sale twice", {}, {sale, sale}, "Customer statement contains duplicate original sale identity"},
        {"payment for an unknown sale before any debt",
         {paid("p", "elsewhere", 5, daysFromToday(-3))},
         {sale},
         "Customer statement running balance cannot be negative"},
        {"payment for an unknown sale after the debt",
         {paid("p", "elsewhere", 5)},
         {sale},
         "Customer statement running balance does not match aging total"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.payments, c.sales), c.message) << c.name;
}

TEST_F(Statements, CsvQuotesWhenNeededAndGuardsFormulas) {
    // Dated one microsecond before the payment, the sale sorts ahead of it by time and makes the
    // CSV print six fractional digits, where whole milliseconds print three.
    CustomerReceivableStatement statement =
        build({paid("p", "sale-1", 1.00, kNow, CustomerPaymentMethod::bankTransfer, "=HYPERLINK(\"http://x\")")},
              {credit("sale-1", 2.00, std::nullopt, DateTime::fromMicros(kNow.microsecondsSinceEpoch() - 1))});
    // Changed after build, because the records are matched on cust-1 and a customer with the id
    // @c1 would own none of them.
    statement.customer.name = "Mensah, Ama";
    statement.customer.id = "@c1";
    const std::string csv = CustomerReceivableStatementService::toCsv(statement);
    // Only fields that need it are quoted: the comma puts the name in quotes, while the leading @
    // just gets an apostrophe.
    EXPECT_NE(csv.find("\n'@c1,\"Mensah, Ama\",2026-06-15T10:00:00.000Z,,1.00,0.00,0\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\n2026-06-15T09:59:59.999999Z,creditSale,"), std::string::npos) << csv;
    // Both rules apply here: the apostrophe goes in front of the equals sign, and the inner quotes
    // are doubled within the quoted field.
    EXPECT_NE(csv.find(",sale-1,\"'=HYPERLINK(\"\"http://x\"\")\""), std::string::npos) << csv;
    EXPECT_NE(csv.find("Payment \u00b7 Bank transfer,,0.00,1.00,1.00"), std::string::npos) << csv;
    EXPECT_NE(csv.back(), '\n');
}

}  // namespace
}  // namespace pos
