/*
 * Checks how pulled customer payments, supplier payments and purchases are read, and where the two
 * payment readers differ. Payment cases overlay a few fields on a valid map and compare the
 * FormatException text, with an empty string for acceptance. Both payment kinds tie cash to a
 * drawer movement and other methods to an external reference, but they treat fractional minor
 * amounts and method names differently. Purchases are read more leniently, with defaults for weak
 * lines and status, yet still need their dates.
 */
#include "sync_engine/pull/pulled_settlement_readers.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core_domain/errors.h"
#include "test_support/sync_task_builders.h"

namespace pos {
namespace {

using test::kShopSyncContext;

// A valid non-cash payment: it has an external reference and no cashMovementId. Tenant and device
// are left out because the reader takes them from the context.
JsonMap customerPayment() {
    return JsonMap{{"id", "cpay-1"},
                   {"saleId", "sale-1"},
                   {"customerId", "cust-1"},
                   {"customerName", "Abena Mensah"},
                   {"operatorId", "op-1"},
                   {"method", "mobile_money"},
                   {"amount", 10.0},
                   {"externalReference", "MM-77"},
                   {"occurredAt", "2024-05-01T10:00:00.000Z"}};
}

// The supplier counterpart, also non-cash with a reference, so a case that switches to cash must
// clear the reference and name a drawer movement.
JsonMap supplierPayment() {
    return JsonMap{{"id", "spay-1"},
                   {"purchaseId", "po-1"},
                   {"purchaseReference", "PO-0001"},
                   {"supplierName", "Kofi Supplies"},
                   {"operatorId", "op-1"},
                   {"method", "bank_transfer"},
                   {"amount", 10.0},
                   {"externalReference", "TX-1"},
                   {"occurredAt", "2024-05-01T10:00:00.000Z"}};
}

// Returns the refusal text, or an empty string when the payment reads.
std::string customerRefusal(const JsonMap& payload) {
    try {
        pull::requireCustomerPaymentFromPayload(payload, kShopSyncContext);
        return "";
    } catch (const FormatException& error) {
        return error.message();
    }
}

std::string supplierRefusal(const JsonMap& payload) {
    try {
        pull::requireSupplierPaymentFromPayload(payload, kShopSyncContext);
        return "";
    } catch (const FormatException& error) {
        return error.message();
    }
}

TEST(PulledSettlementReadersTest, CustomerPaymentsAreWholePesewasWithTheirEvidence) {
    JsonMap odd = customerPayment();
    // Half a pesewa is rounded, not refused: 12.345 becomes 12.35, which is 1235 minor units.
    odd["amount"] = 12.345;
    const auto read = pull::customerPaymentFromPayload(odd, kShopSyncContext);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->amount, 12.35);
    EXPECT_EQ(read->tenantId, "t1");
    EXPECT_EQ(read->deviceId, "d1");

    struct Case {
        std::string name;
        // Fields laid over the valid payment. A null value overwrites a field but leaves its key
        // in the map.
        JsonMap changes;
        std::string refusal;
    };
    // The valid cash form has no reference and names its drawer movement; the cash cases further
    // down each break one of these two conditions.
    const JsonMap cash{{"method", "cash"}, {"externalReference", nullptr}, {"cashMovementId", "cm-1"}};
    // When both amounts are present they must agree in minor units. An amount of 10.0 is 1000, so
    // 999 is refused; 10.51 is 1051, but a minor amount of 1050.5 is cut to 1050 and is refused
    // too. Method names are matched without regard to case and with a hyphen for the underscore.
    // The "unsupported characters" message also covers a name that is too long, here 121
    // characters.
    const std::vector<Case> cases = {
        {"minor amount disagrees", {{"amountMinor", 999}}, "Customer payment amount is invalid"},
        {"fractional minor amount is cut",
         {{"amount", 10.51}, {"amountMinor", 1050.5}},
         "Customer payment amount is invalid"},
        {"zero", {{"amount", 0}}, "Customer payment amount is invalid"},
        {"pos means card", {{"method", "pos"}}, ""},
        {"enum name in capitals", {{"method", "MOBILEMONEY"}}, ""},
        {"hyphen for the underscore", {{"method", "mobile-money"}}, ""},
        {"alias", {{"method", "momo"}}, ""},
        {"unknown method", {{"method", "barter"}}, "Customer payment method is unsupported"},
        {"non-cash without reference", {{"externalReference", "  "}}, "Non-cash customer payment requires a reference"},
        {"cash with its drawer movement", cash, ""},
        {"cash with a reference",
         {{"method", "cash"}, {"cashMovementId", "cm-1"}},
         "Cash customer payment custody is invalid"},
        {"cash without drawer movement",
         {{"method", "cash"}, {"externalReference", nullptr}},
         "Cash customer payment custody is invalid"},
        {"non-cash bound to a drawer",
         {{"cashMovementId", "cm-1"}},
         "Non-cash customer payment must not bind cash movement"},
        {"offset timestamp",
         {{"occurredAt", "2024-05-01T10:00:00+00:00"}},
         "Customer payment timestamp must be a canonical UTC timestamp"},
        {"long customer name",
         {{"customerName", std::string(121, 'a')}},
         "Customer payment customer name contains unsupported characters"},
    };
    for (const Case& c : cases) {
        JsonMap payload = customerPayment();
        // Existing keys are replaced and new ones such as amountMinor are added, on a copy made
        // afresh for each case.
        for (const auto& [key, value] : c.changes.items()) payload[key] = value;
        EXPECT_EQ(customerRefusal(payload), c.refusal) << c.name;
    }
}

TEST(PulledSettlementReadersTest, SupplierPaymentsRoundTheirMinorAmount) {
    struct Case {
        std::string name;
        JsonMap changes;
        std::string refusal;
    };
    // Here 1050.5 is rounded to 1051 and so agrees with 10.51, where the customer reader cuts it
    // and refuses. The method sets differ as well: "pos" stands for card on a customer payment but
    // is unsupported for a supplier.
    const std::vector<Case> cases = {
        {"fractional minor amount rounds", {{"amount", 10.51}, {"amountMinor", 1050.5}}, ""},
        {"pos is no supplier method", {{"method", "pos"}}, "Supplier payment method is unsupported"},
        {"cheque", {{"method", "cheque"}}, ""},
        {"reference of 61 characters",
         {{"purchaseReference", std::string(61, 'P')}},
         "Supplier payment purchase reference contains unsupported characters"},
        {"cash needs its drawer movement",
         {{"method", "cash"}, {"externalReference", nullptr}},
         "Cash supplier payment evidence is inconsistent"},
        {"non-cash without reference",
         {{"externalReference", nullptr}},
         "Non-cash supplier payment requires a transaction reference"},
        {"non-cash bound to a drawer",
         {{"cashMovementId", "cm-1"}},
         "Non-cash supplier payment must not bind drawer cash movement"},
    };
    for (const Case& c : cases) {
        JsonMap payload = supplierPayment();
        for (const auto& [key, value] : c.changes.items()) payload[key] = value;
        EXPECT_EQ(supplierRefusal(payload), c.refusal) << c.name;
    }
    JsonMap minorOnly = supplierPayment();
    // The minor amount can confirm the amount but cannot replace it, so a payment with amountMinor
    // alone does not read.
    minorOnly.erase("amount");
    minorOnly["amountMinor"] = 1000;
    EXPECT_FALSE(pull::supplierPaymentFromPayload(minorOnly, kShopSyncContext).has_value());
    JsonMap rounded = supplierPayment();
    rounded["amount"] = 10.51;
    rounded["amountMinor"] = 1050.5;
    EXPECT_EQ(pull::supplierPaymentFromPayload(rounded, kShopSyncContext)->amount, 10.51);
}

TEST(PulledSettlementReadersTest, PurchasesNeedTheirIdentityAndDatesAndFillTheirLines) {
    // The second updatedAt-style spelling, with a blank and no zone, is accepted for this field.
    // Of the three line entries, the number 7 is not an object and is skipped, the first has a
    // fractional quantity, and the last has nothing but a unit cost.
    JsonMap payload{{"id", "po-1"},
                    {"reference", "PO-0001"},
                    {"supplierName", "Kofi Supplies"},
                    {"purchaseDate", "2024-01-31T00:00:00.000Z"},
                    {"createdAt", "2024-01-31T08:00:00.000Z"},
                    {"updatedAt", "2024-01-31 09:00:00"},
                    {"status", " RECEIVED "},
                    {"lines", JsonMap::array({JsonMap{{"id", "l-1"}, {"productId", "p1"}, {"quantity", 3.9}}, 7,
                                              JsonMap{{"unitCost", 2.5}}})}};
    const std::optional<Purchase> purchase = pull::purchaseFromPayload(payload, kShopSyncContext);
    ASSERT_TRUE(purchase.has_value());
    // Status text is trimmed and matched without regard to case.
    EXPECT_EQ(purchase->status, PurchaseStatus::received);
    // A timestamp without a zone is kept as non-UTC and not converted.
    EXPECT_FALSE(purchase->updatedAt.isUtc());
    ASSERT_EQ(purchase->lines.size(), 2u);
    // The fraction is cut, not rounded: 3.9 becomes 3.
    EXPECT_EQ(purchase->lines[0].quantity, 3);
    // A line without an identity gets one made from the purchase id, and its missing product
    // fields get fixed placeholders, so the purchase is kept even when a line is nearly empty.
    const PurchaseLine& filled = purchase->lines[1];
    EXPECT_EQ(filled.id, "po-1_line_2");
    EXPECT_EQ(filled.purchaseId, "po-1");
    EXPECT_EQ(filled.productId, "remote_product");
    EXPECT_EQ(filled.sku, "REMOTE");
    EXPECT_EQ(filled.productName, "Remote product");
    EXPECT_EQ(filled.quantity, 0);
    EXPECT_EQ(filled.unitCost, 2.5);

    // An unknown status falls back to draft, and a lines value that is an object instead of an
    // array gives no lines; neither makes the purchase unreadable.
    payload["status"] = "closed";
    payload["lines"] = JsonMap{{"id", "l-1"}};
    const std::optional<Purchase> draft = pull::purchaseFromPayload(payload, kShopSyncContext);
    EXPECT_EQ(draft->status, PurchaseStatus::draft);
    EXPECT_TRUE(draft->lines.empty());
    // A missing updatedAt does make it unreadable, unlike the weak fields above.
    payload.erase("updatedAt");
    EXPECT_FALSE(pull::purchaseFromPayload(payload, kShopSyncContext).has_value());
}

}  // namespace
}  // namespace pos
