/*
 * Pins how the sale and payment enums are read from text and shown as text. Payment methods are
 * read leniently and fall back to cash, while refund reasons and sale statuses must match their
 * exact names or give nothing. The last test ties the customer and supplier enums to the till's
 * payment methods, so that one tender reads the same wherever it is printed.
 */
#include <gtest/gtest.h>

#include "core_domain/enums/customer_payment_method.h"
#include "core_domain/enums/payment_method.h"
#include "core_domain/enums/refund_reason.h"
#include "core_domain/enums/sale_status.h"
#include "core_domain/enums/supplier_payment_method.h"

namespace pos {
namespace {

TEST(SaleEnumsTest, PaymentMethodFromNameFoldsAliasesAndDefaultsToCash) {
    // Case and outer blanks do not matter, and several spellings lead to one method. "other" and
    // "custom" are each known, but the combined "Other/custom" is not and falls to cash, as does
    // "cheque".
    struct Case { std::optional<std::string> in; PaymentMethod out; };
    const Case cases[] = {
        {std::nullopt, PaymentMethod::cash},          {"", PaymentMethod::cash},
        {"cheque", PaymentMethod::cash},              {"Other/custom", PaymentMethod::cash},
        {"CASH", PaymentMethod::cash},                {"  card ", PaymentMethod::card},
        {"Card/POS", PaymentMethod::card},            {"POS", PaymentMethod::card},
        {"MOMO", PaymentMethod::mobileMoney},         {"Mobile Money", PaymentMethod::mobileMoney},
        {"mobile_money", PaymentMethod::mobileMoney}, {"mobileMoney", PaymentMethod::mobileMoney},
        {"bank_transfer", PaymentMethod::bankTransfer}, {"Bank", PaymentMethod::bankTransfer},
        {"custom", PaymentMethod::other},             {"other", PaymentMethod::other},
    };
    for (const auto& c : cases) EXPECT_EQ(paymentMethodFromName(c.in), c.out) << c.in.value_or("null");
}

TEST(SaleEnumsTest, RefundReasonTryParseTakesOnlyTheExactName) {
    EXPECT_EQ(refundReasonTryParse("  other "), RefundReason::other);
    EXPECT_EQ(refundReasonTryParse("qualityIssue"), RefundReason::qualityIssue);
    // Outer blanks are trimmed, but case and spelling count: "  other " is read and "Other" is
    // not. Blank text gives nothing instead of a default reason.
    for (const char* text : {"Other", "Quality / expiry issue", "damaged_item", "", "   "}) {
        EXPECT_EQ(refundReasonTryParse(text), std::nullopt) << text;
    }
    EXPECT_EQ(refundReasonTryParse(std::nullopt), std::nullopt);
}

TEST(SaleEnumsTest, TextFormsAndLabels) {
    EXPECT_EQ(toString(SaleStatus::completed), "SaleStatus.completed");
    EXPECT_EQ(toString(RefundReason::other), "RefundReason.other");
    EXPECT_EQ(toString(PaymentMethod::bankTransfer), "PaymentMethod.bankTransfer");
    EXPECT_EQ(label(RefundReason::pricingError), "Pricing / cashier error");
    EXPECT_EQ(label(PaymentMethod::card), "Card/POS");
    EXPECT_EQ(saleStatusTryParse("voided"), SaleStatus::voided);
    // Unlike payment methods, a status differing only in its capital letter is not recognised.
    EXPECT_EQ(saleStatusTryParse("Voided"), std::nullopt);
}

// A receipt, a customer statement and a supplier payment name one tender alike.
TEST(SaleEnumsTest, ATenderHasOneLabelWhoeverPays) {
    using C = CustomerPaymentMethod;
    // paymentMethodFor gives the till's counterpart, so a label changed in only one of the two
    // enums fails here.
    for (C method : {C::cash, C::mobileMoney, C::card, C::bankTransfer}) {
        EXPECT_EQ(label(method), label(paymentMethodFor(method))) << name(method);
    }
    using S = SupplierPaymentMethod;
    // These pairs are matched by hand. Cheque is not among them, because the till's name parser
    // does not know that word.
    for (const auto& [supplier, till] :
         {std::pair{S::cash, PaymentMethod::cash}, std::pair{S::mobileMoney, PaymentMethod::mobileMoney},
          std::pair{S::bankTransfer, PaymentMethod::bankTransfer}}) {
        EXPECT_EQ(label(supplier), label(till)) << name(supplier);
    }
}

}  // namespace
}  // namespace pos
