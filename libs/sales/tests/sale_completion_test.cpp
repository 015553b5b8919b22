/*
 * Checks how a basket becomes a recorded sale: which receipts are accepted, what gets written, and
 * the exact sentence given for a refusal. Each test builds a Cart, derives a SaleCompletionRequest
 * from it with saleOf, changes the fields under test, then passes both to complete, which returns
 * the Sale, or to refusalOf, which yields the refusal text, empty when the sale went through.
 * Sales made within one test share a store, so earlier ids, payment references and stock affect
 * later ones. Success empties the cart, so a test that goes on selling must fill it again, while a
 * refused cart can be reused as it stands.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "core_domain/services/scoped_id_factory.h"
#include "sales/tests/checkout_fixture.h"

namespace pos {
namespace {

using test::kBranch;
using test::kDevice;
using test::kStore;
using test::kTenant;

// NaN compares false with everything, so a plain "below zero" check would let it through. The
// cases using it hold the finite check in place.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const char* const kCardDataRefusal =
    "Card/POS reference must be a terminal approval or trace reference, never a card number, CVV, PIN, or OTP";

class SaleCompletionTest : public test::CheckoutTest {
protected:
    // The base fixture is constructed before this body runs, and p1 and p2 must already be in the
    // store by then because the results are dereferenced unchecked. The members are copies: their
    // stock figures do not follow later sales, which is why some tests read the product again.
    SaleCompletionTest() {
        p1 = *store().getProductById("p1");
        p2 = *store().getProductById("p2");
    }
    // p1 x 2 and p2 x 1 at 5.00: subtotal 15.00.
    Cart basket() {
        // p1 goes in first. Tests rely on that order: lines[1] is p2, its line id contains the
        // index "1", and the sync tasks follow the same sequence.
        Cart cart;
        cart.addProduct(p1, 2);
        cart.addProduct(p2);
        return cart;
    }
    // The request is built from a basket of its own, so the cart completed with it must hold the
    // same contents. Only the tenders are replaced; the amount due stays 15.00, and the tenders
    // have to add up to that unless a mismatch is the point of the case.
    SaleCompletionRequest paidWith(const std::string& saleId, std::vector<CheckoutTender> tenders) {
        SaleCompletionRequest request = saleOf(saleId, basket());
        request.paymentTenders = std::move(tenders);
        return request;
    }
    std::vector<SyncTask> tasks() { return store().getAllSyncTasks(); }

    Product p1, p2;
};

TEST_F(SaleCompletionTest, CompletedSaleIsWrittenWholeAndEmptiesTheCart) {
    Cart cart = basket();
    SaleCompletionRequest request = saleOf("sale_1", cart);
    // The spaces check trimming: the sale and its stock movements must carry "op-1", and the
    // padded form must still match the operator of the shift.
    request.operatorId = " op-1 ";
    request.notes = "Window seat";
    const Sale sale = complete(cart, request);

    EXPECT_TRUE(cart.isEmpty());
    // The store lists a receipt's lines and payments by id.
    Sale written = sale;
    // Sorting is done on a copy so that sale keeps basket order, which the checks on lines[0] and
    // lines[1] below need. Payments need no sorting here because there is just one.
    std::sort(written.lines.begin(), written.lines.end(), [](auto& x, auto& y) { return x.id < y.id; });
    EXPECT_EQ(store().getSaleById("sale_1", kStore, kTenant), written);
    EXPECT_EQ(sale.operatorId, "op-1");
    EXPECT_EQ(sale.branchId, kBranch);
    EXPECT_EQ(sale.status, SaleStatus::completed);
    EXPECT_EQ(sale.createdAt, kSaleTime);
    EXPECT_EQ(sale.notes, "Window seat");
    ASSERT_EQ(sale.lines.size(), 2u);
    // Ids are derived from the sale's own facts instead of drawn at random, so the test can
    // recompute them. The parts here are the sale id, the zero-based position of the line and the
    // product id, bound to the sale time.
    EXPECT_EQ(sale.lines[1].id, ScopedIdFactory::createEvidenceBound("sale_line", kTenant, kStore, kBranch, kDevice,
                                                                     {"sale_1", "1", "p2"}, kSaleTime));
    EXPECT_EQ(sale.lines[0].quantity, 2);
    EXPECT_EQ(sale.lines[0].productName, "Product p1");
    ASSERT_EQ(sale.payments.size(), 1u);
    EXPECT_EQ(sale.payments[0].id, ScopedIdFactory::createEvidenceBound("payment", kTenant, kStore, kBranch, kDevice,
                                                                        {"sale_1", "cash"}, kSaleTime))
        << "a single tender's id has no index";
    EXPECT_EQ(sale.payments[0].amount, 15.0);

    // Selling 2 of p1 leaves 8 and selling 1 of p2 leaves 4, so the two products start at 10 and
    // 5. Other tests that sell several baskets draw on the same starting stock.
    EXPECT_EQ(store().getProductById("p1")->stockOnHand, 8);
    EXPECT_EQ(store().getProductById("p2")->stockOnHand, 4);
    const std::vector<StockMovement> moves =
        store().getStockMovementsForSale("sale_1", kStore, kTenant, StockMovementType::sale);
    ASSERT_EQ(moves.size(), 2u);
    for (const StockMovement& move : moves) {
        // The delta is signed, negative for goods sold: for p1, -2 + 10 = 8. Both quantities are
        // dereferenced, so a sale movement has to record the stock before and after.
        EXPECT_EQ(move.quantityDelta + *move.quantityBefore, *move.quantityAfter);
        EXPECT_EQ(move.operatorId, "op-1");
        // The expected id takes the product from the movement itself, so this loop does not depend
        // on the order in which the store lists the movements.
        EXPECT_EQ(move.id, ScopedIdFactory::createEvidenceBound("move", kTenant, kStore, kBranch, kDevice,
                                                                {"sale_1", move.productId, "sale"}, kSaleTime));
    }
}

TEST_F(SaleCompletionTest, RecordedSubtotalMustMatchTheBasketLines) {
    // The price is chosen for its rounding: in binary floating point 1.10 x 3 gives
    // 3.3000000000000003, not 3.30. The accepted 3.30 case therefore fails if the subtotal is
    // compared with the line sum by exact equality.
    const Product cheap = product("p3", 1.10);
    struct Case {
        double subtotal;
        const char* refusal;
    };
    for (const Case& c : {Case{3.32, "Sale subtotal does not match the basket lines"},
                          Case{3.305, "Sale subtotal must use supported two-decimal currency"},
                          Case{-1, "Sale subtotal must be finite and non-negative"},
                          Case{kNaN, "Sale subtotal must be finite and non-negative"}, Case{3.30, ""}}) {
        Cart cart;
        cart.addProduct(cheap, 3);
        const std::vector<CartLine> before = cart.lines();
        // Taken before the attempt, together with the cart lines, so that a refusal can be shown
        // to have written nothing and left the basket as it was.
        const std::string footprint = test::saleRowsFootprint(store());
        SaleCompletionRequest request = saleOf("sale_" + std::to_string(c.subtotal), cart);
        // The total moves along with the subtotal, so the two agree and the refusal comes from the
        // subtotal itself.
        request.subtotalAmount = request.totalAmount = c.subtotal;
        EXPECT_EQ(refusalOf(cart, request), c.refusal) << c.subtotal;
        // An empty refusal text marks the accepted case, so testing its first character tells the
        // two outcomes apart.
        if (*c.refusal) {
            EXPECT_EQ(cart.lines(), before) << c.subtotal;
            EXPECT_EQ(test::saleRowsFootprint(store()), footprint) << c.subtotal;
        } else {
            EXPECT_TRUE(cart.isEmpty());
        }
    }
}

TEST_F(SaleCompletionTest, FiguresAndTermsAreChecked) {
    // Each case starts from a valid 15.00 cash sale, and change spoils or adjusts it. An empty
    // refusal means the changed request must still be accepted.
    struct Case {
        const char* name;
        std::function<void(SaleCompletionRequest&)> change;
        const char* refusal;
    };
    // 15% of 15.00 would be 2.25, yet this line is accepted with 1.50: tax amounts are compared
    // with the recorded tax total, not recomputed from the rate. The lambdas capture it by
    // reference, so it must outlive the loop that runs the cases.
    const SaleTaxLine vat{.code = "VAT", .label = "VAT", .ratePercent = 15, .amount = 1.5};
    // Some changes break more than one rule, and the expected sentence then fixes which check
    // speaks first. A discount of 15.01 also leaves the total wrong, but the range of the discount
    // is reported. Tax may be added on top, 15.00 + 1.50 = 16.50, or lie inside the prices with
    // the total left at 15.00; both are accepted.
    const std::vector<Case> cases = {
        {"blank sale id", [](auto& r) { r.saleId = ""; }, "Sale ID must be a canonical non-empty identity"},
        {"padded sale id", [](auto& r) { r.saleId = " s9"; }, "Sale ID must be a canonical non-empty identity"},
        {"long sale id", [](auto& r) { r.saleId = std::string(513, 'x'); }, "Sale ID exceeds the supported length"},
        {"control in sale id", [](auto& r) { r.saleId = "s\x01"; }, "Sale ID contains unsupported characters"},
        {"discount equal to subtotal",
         [](auto& r) { r.discountAmount = 15, r.totalAmount = 0, r.paymentTenders = std::vector<CheckoutTender>{}; },
         ""},
        {"discount a cent above", [](auto& r) { r.discountAmount = 15.01; },
         "Sale discount is outside the supported range"},
        {"discount of three decimals", [](auto& r) { r.discountAmount = 0.005, r.totalAmount = 14.99; },
         "Sale discount must use supported two-decimal currency"},
        {"negative tax", [](auto& r) { r.taxAmount = -1; }, "Sale tax must be finite and non-negative"},
        {"tax of three decimals",
         [&](auto& r) { r.taxAmount = 1.505, r.taxLines = {vat}, r.taxLines[0].amount = 1.505; },
         "Sale tax must use supported two-decimal currency"},
        {"tax line of three decimals",
         [&](auto& r) {
             // The two amounts add up to exactly the recorded tax, 0.755 + 0.745 = 1.50, so the
             // sum is in order and only the check on each line's decimals can refuse this.
             r.taxAmount = 1.5, r.taxLines = {vat, vat}, r.taxLines[0].amount = 0.755, r.taxLines[1].amount = 0.745;
         },
         "Sale tax line must use supported two-decimal currency"},
        {"tax added", [&](auto& r) { r.taxAmount = 1.5, r.taxLines = {vat}, r.totalAmount = 16.5; }, ""},
        {"tax inside prices", [&](auto& r) { r.taxAmount = 1.5, r.taxLines = {vat}; }, ""},
        {"blank tax code", [&](auto& r) { r.taxAmount = 1.5, r.taxLines = {vat}, r.taxLines[0].code = " "; },
         "Sale tax line contains invalid data"},
        {"tax lines off the total", [&](auto& r) { r.taxAmount = 1.6, r.taxLines = {vat}; },
         "Sale tax lines do not match the recorded tax total"},
        {"total off", [](auto& r) { r.totalAmount = 15.5; },
         "Sale total does not match the subtotal, discount, and tax"},
        {"total not finite", [](auto& r) { r.totalAmount = kNaN; }, "Sale total must be finite and non-negative"},
        {"receivable above total", [](auto& r) { r.receivableAmount = 15.01; },
         "Customer receivable amount is outside the sale total"},
        {"receivable of three decimals", [](auto& r) { r.receivableAmount = 1.005; },
         "Customer receivable amount must use supported two-decimal currency"},
        {"terms on a cash sale", [](auto& r) { r.creditTermsDays = 0; },
         "Non-credit sale must not carry receivable terms"},
        {"credit without customer",
         [](auto& r) {
             // The whole 15.00 goes on account with an explicitly empty tender list. Terms are
             // supplied as well, which leaves the customer as the one thing lacking.
             r.receivableAmount = 15, r.paymentTenders = std::vector<CheckoutTender>{}, r.creditTermsDays = 30;
         },
         "Credit sale requires a selected customer"},
        {"credit without terms",
         [](auto& r) {
             // A customer is named here so that the request gets past the customer check and
             // reaches the one for terms.
             r.receivableAmount = 15, r.paymentTenders = std::vector<CheckoutTender>{}, r.customerId = "customer_1",
             r.customerName = "C";
         },
         "Credit sale requires payment terms between 0 and 3650 days"},
        {"terms of 3651 days",
         [](auto& r) {
             // One day above the upper limit of 3650, with everything else a credit sale needs
             // filled in.
             r.receivableAmount = 15, r.paymentTenders = std::vector<CheckoutTender>{}, r.customerId = "customer_1",
             r.customerName = "C", r.creditTermsDays = 3651;
         },
         "Credit sale requires payment terms between 0 and 3650 days"},
        {"override with two tenders",
         [](auto& r) {
             r.paymentIdOverride = "pay_1";
             // 10 + 5 covers the 15.00 due, so the refusal can only be about one payment id being
             // given for two payments.
             r.paymentTenders = {{.method = PaymentMethod::cash, .amount = 10},
                                 {.method = PaymentMethod::other, .amount = 5}};
         },
         "Payment ID override is only supported for a single-payment receipt"},
        {"shift of another operator", [](auto& r) { r.operatorId = "op-2"; },
         "Sale shift belongs to a different operator"},
        {"blank shift", [](auto& r) { r.sessionId = " "; }, "Sale receipt must identify an active shift"},
        {"unknown shift", [](auto& r) { r.sessionId = "shift-9"; }, "Sale shift is not recorded"},
        {"shift of another store", [](auto& r) { r.storeId = "s2"; },
         "Sale shift does not match the active shop and terminal"},
    };
    int n = 0;
    // Cases share one store, so each gets its own sale id and a fresh basket. The three accepted
    // ones really sell, leaving 4 of p1 and 2 of p2; further accepted cases would use up what
    // remains.
    for (const Case& c : cases) {
        Cart cart = basket();
        SaleCompletionRequest request = saleOf("sale_" + std::to_string(++n), cart);
        c.change(request);
        EXPECT_EQ(refusalOf(cart, request), c.refusal) << c.name;
    }
}

TEST_F(SaleCompletionTest, ShiftMustBeOpenAndAShiftWithoutTenantServesAnyTenant) {
    SessionRecord shift = *store().getSessionById(test::kShift);
    // With the tenant removed, the shift no longer names whom it serves, and a sale for the usual
    // tenant must still be accepted on it.
    shift.tenantId.reset();
    store().saveSession(shift);
    Cart cart = basket();
    EXPECT_EQ(refusalOf(cart, saleOf("sale_1", cart)), "");

    // The copy changes only the closing time, so the shift still has no tenant. It closes at the
    // very moment the sales are dated, and that already counts as closed.
    store().saveSession(shift.copyWith({.closedAt = kSaleTime}));
    cart = basket();
    EXPECT_EQ(refusalOf(cart, saleOf("sale_2", cart)), "Sale shift is already closed");
    SaleCompletionRequest anonymous = saleOf("sale_3", cart);
    // The shift is still closed at this point, yet the blank operator is what gets reported: the
    // operator is checked before the state of the shift.
    anonymous.operatorId = " ";
    EXPECT_EQ(refusalOf(cart, anonymous), "Sale operator must not be empty");
}

TEST_F(SaleCompletionTest, CreditTermsGiveTheDueDateAtMidnightUtc) {
    // Zero is a valid term and means due on the day of sale. 30 days from 1 March 2024 gives 31
    // March. The due date drops the time of day.
    for (const int terms : {0, 30}) {
        Cart cart = basket();
        SaleCompletionRequest request = saleOf("credit_" + std::to_string(terms), cart);
        request.receivableAmount = 15;
        request.paymentTenders = std::vector<CheckoutTender>{};
        request.customerId = "customer_1";
        request.customerName = "Customer customer_1";
        request.creditTermsDays = terms;
        // The stored customer is read again in each round and only the terms are changed, so
        // whatever else the previous credit sale recorded on the customer is kept.
        store().upsertCustomer([&] {
            Customer customer = *store().getCustomerById("customer_1");
            customer.creditTermsDays = terms;
            return customer;
        }());
        const Sale sale = complete(cart, request);
        EXPECT_TRUE(sale.payments.empty());
        EXPECT_EQ(sale.receivableAmount, 15.0);
        EXPECT_EQ(sale.creditTermsDays, terms);
        EXPECT_EQ(sale.dueDate, terms == 0 ? DateTime::utc(2024, 3, 1) : DateTime::utc(2024, 3, 31));
    }

    Cart cart = basket();
    // Unlike the sales above, this request does not set an empty tender list. With 15.00 on
    // account nothing is left to pay, and the request is refused instead of being recorded with a
    // payment nobody made. An absent list and an empty one are thus different things.
    SaleCompletionRequest absent = saleOf("credit_absent", cart);
    absent.receivableAmount = 15;
    absent.customerId = "customer_1";
    absent.customerName = "Customer customer_1";
    absent.creditTermsDays = 30;
    EXPECT_EQ(refusalOf(cart, absent), "Fully on-account sale must not fabricate a payment tender");
}

TEST_F(SaleCompletionTest, CashChangeIsStoredAsEvidence) {
    const Product item = product("p3", 15.50);
    struct Case {
        double received;
        std::optional<std::string> reference;
    };
    int n = 0;
    // The reference holds the cash received and the change in hundredths: 20.00 becomes 2000, and
    // 20.00 - 15.50 = 4.50 becomes 450. With the exact amount handed over there is no change and
    // no reference is stored.
    for (const Case& c : {Case{20.00, "nelbar-cash-v1:2000:450"}, Case{15.50, std::nullopt}}) {
        Cart cart;
        cart.addProduct(item);
        SaleCompletionRequest request = saleOf("cash_" + std::to_string(++n), cart);
        // The amount is what the sale is owed, not what the customer handed over; the latter goes
        // in cashReceivedAmount.
        request.paymentTenders = {{.method = PaymentMethod::cash, .amount = 15.50, .cashReceivedAmount = c.received}};
        const Sale sale = complete(cart, request);
        ASSERT_EQ(sale.payments.size(), 1u);
        EXPECT_EQ(sale.payments[0].reference, c.reference) << c.received;
    }
    // Evidence references repeat across sales: the same change is no duplicate.
    Cart cart;
    cart.addProduct(item);
    SaleCompletionRequest again = saleOf("cash_3", cart);
    // Here the finished reference is supplied instead of the cash received. It equals the one
    // stored for cash_1 apart from its outer spaces, which are trimmed.
    again.paymentTenders = {
        {.method = PaymentMethod::cash, .amount = 15.50, .paymentReference = " nelbar-cash-v1:2000:450 "}};
    EXPECT_EQ(complete(cart, again).payments[0].reference, "nelbar-cash-v1:2000:450");
}

TEST_F(SaleCompletionTest, SplitTenderIdsCarryTheirIndex) {
    Cart cart = basket();
    const Sale sale = complete(
        cart,
        paidWith("split_1", {{.method = PaymentMethod::cash, .amount = 10},
                             {.method = PaymentMethod::mobileMoney, .amount = 5, .paymentReference = " MM-778 "}}));
    ASSERT_EQ(sale.payments.size(), 2u);
    // With more than one tender, the zero-based position joins the sale id and the method name in
    // the payment id, which a single tender's id leaves out.
    EXPECT_EQ(sale.payments[0].id, ScopedIdFactory::createEvidenceBound("payment", kTenant, kStore, kBranch, kDevice,
                                                                        {"split_1", "cash", "0"}, kSaleTime));
    EXPECT_EQ(sale.payments[1].id, ScopedIdFactory::createEvidenceBound("payment", kTenant, kStore, kBranch, kDevice,
                                                                        {"split_1", "mobileMoney", "1"}, kSaleTime));
    EXPECT_EQ(sale.payments[1].reference, "MM-778");
}

TEST_F(SaleCompletionTest, TendersAreRefusedWithTheirSentence) {
    using M = PaymentMethod;
    // Pays 10 of the 15.00 due, leaving 5 for the tenders a case puts beside it.
    const CheckoutTender cash10{.method = M::cash, .amount = 10};
    struct Case {
        const char* name;
        std::vector<CheckoutTender> tenders;
        const char* refusal;
    };
    // Where another rule is under test, the amounts still add up to 15.00, as in 20 - 5 or 10.005
    // + 4.995, so the sum is not what refuses them. Order shows too: six tenders repeat cash, but
    // their number is reported first, and two mobile money tenders with one reference are refused
    // for the reference before the repeated method. The last case is accepted because references
    // are compared within a method.
    const std::vector<Case> cases = {
        {"same method twice",
         {cash10, {.method = M::cash, .amount = 5}},
         "Split payment cannot repeat Cash; combine it into one tender"},
        {"six tenders",
         {cash10,
          {.method = M::mobileMoney, .amount = 1, .paymentReference = "a"},
          {.method = M::card, .amount = 1, .paymentReference = "b"},
          {.method = M::bankTransfer, .amount = 1},
          {.method = M::other, .amount = 1},
          {.method = M::cash, .amount = 1}},
         "Sale payment tender ledger is incomplete"},
        {"nothing for an amount due", {}, "Sale payment tender ledger is incomplete"},
        {"references differing in case",
         {{.method = M::mobileMoney, .amount = 10, .paymentReference = "mm-1"},
          {.method = M::mobileMoney, .amount = 5, .paymentReference = "MM-1"}},
         "Sale repeats an external payment reference"},
        {"mobile money twice",
         {cash10,
          {.method = M::mobileMoney, .amount = 2, .paymentReference = "a"},
          {.method = M::mobileMoney, .amount = 3, .paymentReference = "b"}},
         "Split payment cannot repeat Mobile money; combine it into one tender"},
        {"card number",
         {cash10, {.method = M::card, .amount = 5, .paymentReference = "4111 1111 1111 1111"}},
         kCardDataRefusal},
        {"mobile money without reference",
         {cash10, {.method = M::mobileMoney, .amount = 5}},
         "Mobile money reference is required"},
        {"three-decimal cash",
         {{.method = M::cash, .amount = 10.005}, {.method = M::other, .amount = 4.995}},
         "Cash payment amount must use supported two-decimal currency"},
        {"zero tender",
         {{.method = M::cash, .amount = 15}, {.method = M::other, .amount = 0}},
         "Payment tender amount is outside the supported range"},
        {"negative tender",
         {{.method = M::cash, .amount = 20}, {.method = M::other, .amount = -5}},
         "Payment tender amount is outside the supported range"},
        {"cash received on card",
         {cash10, {.method = M::card, .amount = 5, .paymentReference = "A1", .cashReceivedAmount = 5}},
         "Cash received can only be recorded for cash payment"},
        {"cash received and reference",
         {{.method = M::cash, .amount = 15, .paymentReference = "nelbar-cash-v1:2000:500", .cashReceivedAmount = 20}},
         "Cash received and a cash tender reference cannot both be supplied"},
        {"cash reference of other text",
         {{.method = M::cash, .amount = 15, .paymentReference = "drawer 2"}},
         "Cash tender reference is not canonical"},
        {"short of the amount due",
         {{.method = M::cash, .amount = 14.99}},
         "Sale payments plus receivable do not match the amount due"},
        {"card beside mobile money with one reference",
         {{.method = M::mobileMoney, .amount = 10, .paymentReference = "TX-9"},
          {.method = M::card, .amount = 5, .paymentReference = "tx-9"}},
         ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        Cart cart = basket();
        EXPECT_EQ(refusalOf(cart, paidWith("tender_" + std::to_string(++n), c.tenders)), c.refusal) << c.name;
    }
}

TEST_F(SaleCompletionTest, ExternalReferencesAreUniqueWithinASaleAndAcrossTheStore) {
    const auto mobileMoneyAndCard = [](const std::string& mobile, const std::string& card) {
        return std::vector<CheckoutTender>{
            {.method = PaymentMethod::mobileMoney, .amount = 10, .paymentReference = mobile},
            {.method = PaymentMethod::card, .amount = 5, .paymentReference = card}};
    };
    // One text may serve as the reference of two methods.
    Cart cart = basket();
    // The accepted sale also leaves both references in the store for the two attempts below to
    // collide with.
    EXPECT_EQ(refusalOf(cart, paidWith("ref_0", mobileMoneyAndCard("R-1", "r-1"))), "");

    cart = basket();
    // Once trimmed and compared without regard to case, " r-1 " equals the mobile money reference
    // of ref_0. The card reference is new, so it plays no part.
    EXPECT_EQ(refusalOf(cart, paidWith("ref_1", mobileMoneyAndCard(" r-1 ", "AUTH-2"))),
              "Payment reference is already recorded on sale ref_0");
    cart = basket();
    // This time the mobile money reference is new and the card's "R-1" repeats the "r-1" that
    // ref_0 recorded for its card.
    EXPECT_EQ(refusalOf(cart, paidWith("ref_2", mobileMoneyAndCard("R-2", "R-1"))),
              "Payment reference is already recorded on sale ref_0");
}

TEST_F(SaleCompletionTest, OnlyStockTrackedGoodsMoveStock) {
    Product service = product("svc", 20);
    service.unitType = ProductUnitType::service;
    store().upsertProduct(service);
    // Starts with no stock, and four are sold below: an untracked product is not held to its stock
    // figure, which stays at 0.
    Product untracked = product("bag", 0.5, 0);
    untracked.isStockTracked = false;
    store().upsertProduct(untracked);

    Cart cart;
    cart.addProduct(service);
    cart.addProduct(untracked, 4);
    cart.addProduct(*store().getProductById("p2"), 5);  // exactly what is on hand
    const Sale sale = complete(cart, saleOf("sale_1", cart));

    EXPECT_EQ(sale.lines.size(), 3u);
    const auto moves = store().getStockMovementsForSale("sale_1", kStore, kTenant, StockMovementType::sale);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].productId, "p2");
    EXPECT_EQ(store().getProductById("p2")->stockOnHand, 0);
    EXPECT_EQ(store().getProductById("bag")->stockOnHand, 0);

    // p2 is read again so that the cart holds the current stock of 0. The cart itself takes the
    // product; the shortage is found when the sale is completed.
    cart.addProduct(*store().getProductById("p2"));
    EXPECT_EQ(refusalOf(cart, saleOf("sale_2", cart)), "Cannot sell more units than available for Product p2");
    // This product is built but never stored, so the sale fails when it comes to decrement stock.
    Cart ghost;
    ghost.addProduct(test::shopProduct("gone"));
    EXPECT_EQ(refusalOf(ghost, saleOf("sale_3", ghost)), "Cannot decrement stock. Product not found: gone");
}

TEST_F(SaleCompletionTest, SyncTasksFollowTheSaleWithConsecutiveNumbers) {
    // Gives the queue an existing number, 41, so the test shows that numbering goes on from there
    // and does not restart.
    store().enqueue(test::pendingSyncTask("earlier", 41));
    Cart cart = basket();
    const Sale sale = complete(cart, saleOf("sale_1", cart));

    std::vector<SyncTask> queued = tasks();
    // The earlier task, one for the sale and one for each of the two stock movements.
    ASSERT_EQ(queued.size(), 4u);
    EXPECT_EQ(queued[1].entityType, "sale");
    EXPECT_EQ(queued[1].entityId, "sale_1");
    EXPECT_EQ(queued[1].sequenceNumber, 42);
    const auto moves = store().getStockMovementsForSale("sale_1", kStore, kTenant, StockMovementType::sale);
    for (int i = 2; i <= 3; ++i) {
        EXPECT_EQ(queued[i].entityType, "stock_movement");
        // Index 2 gives 43 and index 3 gives 44, directly after the sale's 42.
        EXPECT_EQ(queued[i].sequenceNumber, 41 + i);
    }
    // The store's listing order of movements is not relied on, so p1's movement is looked up by
    // product. It must be queued first because p1 is first in the basket.
    EXPECT_EQ(queued[2].entityId, moves[0].productId == "p1" ? moves[0].id : moves[1].id) << "basket order";
    EXPECT_NE(queued[1].payloadJson.find("\"id\":\"sale_1\""), std::string::npos);

    cart = basket();
    SaleCompletionRequest quiet = saleOf("sale_2", cart);
    // The sale is completed as usual, but the queue must stay at its four tasks.
    quiet.queueSync = false;
    complete(cart, quiet);
    EXPECT_EQ(tasks().size(), 4u);
}

TEST_F(SaleCompletionTest, ZeroTotalSaleMayRecordAZeroTenderOrNone) {
    for (const bool withTender : {true, false}) {
        Cart cart = basket();
        SaleCompletionRequest request = saleOf(withTender ? "free_1" : "free_2", cart);
        // The discount takes off the full 15.00, so nothing is due. Only then may a tender be
        // zero; the same tender on a sale with an amount due is refused as out of range.
        request.discountAmount = 15;
        request.totalAmount = 0;
        request.paymentTenders = withTender ? std::vector<CheckoutTender>{{.method = PaymentMethod::cash, .amount = 0}}
                                            : std::vector<CheckoutTender>{};
        const Sale sale = complete(cart, request);
        ASSERT_EQ(sale.payments.size(), withTender ? 1u : 0u);
        if (withTender) {
            EXPECT_EQ(sale.payments[0].amount, 0.0);
        }
    }
}

TEST_F(SaleCompletionTest, HotelPostFixesThePaymentIdAndTime) {
    Cart cart = basket();
    SaleCompletionRequest request = saleOf("room_1", cart);
    // Method and reference are set on the request itself, with no tender list, which yields a
    // single payment. The payment id override is accepted only for such a receipt.
    request.paymentMethod = PaymentMethod::other;
    request.paymentReference = "FOLIO-12";
    request.paymentIdOverride = "pay_room_1";
    // Given in local time to check that the sale stores the same instant in UTC. On a machine
    // running in UTC the conversion shifts nothing, so the check proves less there.
    request.createdAtOverride = DateTime::utc(2024, 3, 1, 9).toLocal();
    request.queueSync = false;
    const Sale sale = complete(cart, request);
    EXPECT_EQ(sale.createdAt, DateTime::utc(2024, 3, 1, 9));
    ASSERT_EQ(sale.payments.size(), 1u);
    EXPECT_EQ(sale.payments[0].id, "pay_room_1");
    EXPECT_EQ(sale.payments[0].reference, "FOLIO-12");
    EXPECT_TRUE(tasks().empty());
}

// Every charge to one room carries the folio number as its reference; an "other" payment without posting notes
// still may not repeat it.
TEST_F(SaleCompletionTest, RoomChargesToOneFolioShareTheirReference) {
    const auto roomCharge = [&](const std::string& saleId, bool postingNotes) {
        Cart cart = basket();
        SaleCompletionRequest request = saleOf(saleId, cart);
        request.paymentMethod = PaymentMethod::other;
        request.paymentReference = "FOLIO-12";
        // The notes consist of a marker, a bar and JSON whose folio number equals the payment
        // reference. They are the only difference between a charge that may repeat the reference
        // and one that may not.
        if (postingNotes) request.notes = R"(HOTEL_POST_TO_ROOM|{"roomNumber":"101","folioNumber":"FOLIO-12"})";
        request.queueSync = false;
        return refusalOf(cart, request);
    };
    EXPECT_EQ(roomCharge("room_a", true), "");
    EXPECT_EQ(roomCharge("room_b", true), "");
    // Either earlier charge may be named.
    EXPECT_TRUE(roomCharge("plain_c", false).starts_with("Payment reference is already recorded on sale room_"));
}

// A basket left filled after its sale was committed (say the screen failed before it showed the receipt) cannot
// be paid a second time: the sale id and the external references are already recorded.
TEST_F(SaleCompletionTest, ARetriedBasketIsNotPaidTwice) {
    Cart cart = basket();
    // Copied before the sale because completing it empties the cart; the copy is what refills the
    // basket for the retry.
    const std::vector<CartLine> lines = cart.lines();
    const auto mobileMoney = [&](const std::string& saleId) {
        SaleCompletionRequest request = saleOf(saleId, cart);
        request.paymentMethod = PaymentMethod::mobileMoney;
        request.paymentReference = "MM-5521";
        return request;
    };
    complete(cart, mobileMoney("sale_1"));
    const std::string footprint = test::saleRowsFootprint(store());

    for (const CartLine& line : lines) cart.addProduct(line.product, line.quantity);
    // Both the sale id and the reference are already recorded, and the reference is the one
    // reported.
    EXPECT_EQ(refusalOf(cart, mobileMoney("sale_1")), "Payment reference is already recorded on sale sale_1");
    EXPECT_EQ(refusalOf(cart, mobileMoney("sale_2")), "Payment reference is already recorded on sale sale_1");
    // A plain cash request carries no external reference, so the repeated sale id is what stops
    // it.
    EXPECT_EQ(refusalOf(cart, saleOf("sale_1", cart)), "Sale ID is already recorded: sale_1");
    EXPECT_EQ(test::saleRowsFootprint(store()), footprint);
    EXPECT_EQ(cart.lines(), lines);
}

TEST_F(SaleCompletionTest, EmptyBasketAndBadLinesAreRefused) {
    Cart empty;
    EXPECT_EQ(refusalOf(empty, saleOf("sale_1", empty)), "Cannot complete an empty sale");

    struct Case {
        double price;
        std::int64_t quantity;
        const char* refusal;
    };
    // The cart accepts these lines, so completing the sale has to catch them. Twice the largest
    // double overflows to infinity, which makes the line total invalid although the price is
    // finite.
    for (const Case& c :
         {Case{5, 0, "Sale line quantity is outside the supported range"},
          Case{5, 1'000'000, "Sale line quantity is outside the supported range"},
          Case{-1, 1, "Sale line price must be finite and non-negative"},
          Case{kNaN, 1, "Sale line price must be finite and non-negative"},
          Case{std::numeric_limits<double>::max(), 2, "Sale line total must be finite and non-negative"},
          // Refunds share out whole pesewas: a price between them could be sold but never returned.
          Case{0.333, 3, "Sale line price must use supported two-decimal currency"}}) {
        Product item = test::shopProduct("p1");
        item.unitPrice = c.price;
        Cart cart;
        cart.addProduct(item, c.quantity);
        SaleCompletionRequest request = saleOf("sale_1", cart);
        // Figures derived from these prices could themselves be NaN or infinite. Zeros are valid
        // amounts, so the line is what gets refused. The sale id can repeat because no case is
        // ever recorded.
        request.subtotalAmount = request.totalAmount = 0;
        EXPECT_EQ(refusalOf(cart, request), c.refusal) << c.price << " x " << c.quantity;
    }
}

}  // namespace
}  // namespace pos
