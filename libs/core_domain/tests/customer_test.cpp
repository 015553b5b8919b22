/*
 * Checks what customers and their payments look like on screen and in stored maps, and how payment
 * method names are read. The map tests compare whole JSON strings, so key order and explicit nulls
 * are part of what they fix. The last two tests link free text to a settlement method and that
 * method to its tender counterpart.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core_domain/entities/customer.h"
#include "core_domain/entities/customer_payment.h"
#include "core_domain/json_text.h"

namespace pos {
namespace {

// The contacts and the other optional fields are left unset, so each test adds just what it needs.
Customer ama() {
    return Customer{.id = "cust_1", .storeId = "store_1", .name = "Ama", .creditEnabled = true,
                    .creditLimitAmount = 2.5, .createdAt = DateTime::utc(2024, 1, 2),
                    .updatedAt = DateTime::utc(2024, 1, 3)};
}

// Blankness only decides whether a contact is shown; the text itself isn't trimmed, which is why
// the fourth label has two blanks after the bullet.
TEST(CustomerTest, DisplayLabelJoinsTheContactsThatAreNotBlank) {
    struct Case { std::optional<std::string> phone, email; std::string label; };
    const Case cases[] = {
        {"024 000 1111", std::nullopt, "Ama — 024 000 1111"},
        {std::nullopt, std::nullopt, "Ama"},
        {"  ", " ", "Ama"},
        {"024", " ama@example.com", "Ama — 024 •  ama@example.com"},
        {" ", "ama@example.com", "Ama — ama@example.com"},
    };
    for (const auto& c : cases) {
        Customer customer = ama();
        customer.phone = c.phone;
        customer.email = c.email;
        EXPECT_EQ(customer.displayLabel(), c.label);
    }
}

// The limit is written twice, as 2.5 and as 250 minor units.
TEST(CustomerTest, MapWritesCreditAsBooleanAndMinorLimit) {
    EXPECT_EQ(json::compact(ama().toMap()),
              R"({"id":"cust_1","tenantId":null,"storeId":"store_1","branchId":null,"deviceId":null,"name":"Ama",)"
              R"("phone":null,"email":null,"address":null,"notes":null,"creditEnabled":true,)"
              R"("creditLimitAmount":2.5,"creditLimitMinor":250,"creditTermsDays":null,)"
              R"("createdAt":"2024-01-02T00:00:00.000Z","updatedAt":"2024-01-03T00:00:00.000Z"})");
}

// The time is given in local form but written in UTC, so the expected text is the same in whatever
// zone the test runs.
TEST(CustomerPaymentTest, MapWritesTheMethodCodeAndUtcTime) {
    const CustomerPayment payment{.id = "cp_1", .saleId = "sale_1", .customerId = "cust_1", .customerName = "Ama",
                                  .operatorId = "user_1", .storeId = "store_1",
                                  .method = CustomerPaymentMethod::mobileMoney, .amount = 12.5,
                                  .occurredAt = DateTime::utc(2024, 5, 1, 8).toLocal(), .externalReference = "MM9"};
    EXPECT_EQ(json::compact(payment.toMap()),
              R"({"id":"cp_1","saleId":"sale_1","customerId":"cust_1","customerName":"Ama","operatorId":"user_1",)"
              R"("tenantId":null,"storeId":"store_1","branchId":null,"deviceId":null,"method":"mobile_money",)"
              R"("amount":12.5,"amountMinor":1250,"occurredAt":"2024-05-01T08:00:00.000Z",)"
              R"("externalReference":"MM9","notes":null,"cashMovementId":null})");
}

// Case, outer blanks and the choice of blank, hyphen or underscore don't matter, and short forms
// such as "MOMO" are known. "Card/POS" joins two accepted words but is no name itself.
TEST(CustomerPaymentTest, MethodTryParse) {
    using M = CustomerPaymentMethod;
    struct Case { std::optional<std::string> in; std::optional<M> out; };
    const Case cases[] = {
        {"Mobile Money", M::mobileMoney}, {"mobile-money", M::mobileMoney}, {"MOMO", M::mobileMoney},
        {"mobileMoney", M::mobileMoney},  {" POS ", M::card},               {"Card/POS", std::nullopt},
        {"cheque", std::nullopt},         {"bank_transfer", M::bankTransfer}, {"Transfer", M::bankTransfer},
        {"other", M::other},              {std::nullopt, std::nullopt},     {"", std::nullopt},
    };
    // The "null" here only labels a failure; the parser gets the real empty optional.
    for (const auto& c : cases) EXPECT_EQ(customerPaymentMethodTryParse(c.in), c.out) << c.in.value_or("null");
    EXPECT_EQ(toString(M::bankTransfer), "CustomerPaymentMethod.bankTransfer");
}

// Walking the full list means a tender method added there fails here until a settlement method
// answers to its name.
TEST(CustomerPaymentTest, SettlementMethodIsTheTenderMethodOfTheSameName) {
    for (const PaymentMethod method : kAllPaymentMethods) {
        const std::optional<CustomerPaymentMethod> settlement = customerPaymentMethodTryParse(std::string(name(method)));
        // This must stop the test, since the next line dereferences the result.
        ASSERT_TRUE(settlement) << name(method);
        EXPECT_EQ(paymentMethodFor(*settlement), method);
    }
}

}  // namespace
}  // namespace pos
