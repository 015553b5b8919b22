// A day in a shop made by the owner onboarding command: the id factory's long ids everywhere, a clock that moves
// on at every reading, staff of its own. Each step checks what the store holds afterwards.
#include <gtest/gtest.h>

#include <filesystem>

#include "core_domain/entities/cash_movement.h"
#include "core_domain/services/receipt_numbers.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "data_local/repository/pos_repository.h"
#include "providers/catalogue/catalogue.h"
#include "providers/customers/customer_book.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/protection/protection.h"
#include "providers/receipts/refunds.h"
#include "providers/shifts/shifts.h"
#include "providers/sign_in/sign_in.h"
#include "providers/suppliers/supplier_orders.h"
#include "providers/catalogue/tests/catalogue_fixture.h"
#include "platform/atomic_file.h"
#include "tests/real_shop.h"

namespace pos {
namespace {

namespace fs = std::filesystem;
using test::RealShop;

// Blocks until the coroutine has finished, so a test can use the sale on its next line. The task
// is moved because a QCoro task cannot be copied.
std::optional<Sale> settle(QCoro::Task<std::optional<Sale>> task) { return QCoro::waitFor(std::move(task)); }

// Gives every test a new shop with two products whose stock and barcodes the expectations are
// worked out from. The accessors ask the shop for its parts each time, so they can be used again
// after a restart.
class ShopDay : public ::testing::Test {
protected:
    ShopDay() {
        // These opening quantities are the base of the later stock figures: 40 of rice, less one
        // sold, gives the 39 expected in the refund test.
        rice = shop.addProduct("Jasmine Rice 5kg", 85.00, 40, "1001003");
        oil = shop.addProduct("Palm Oil 1L", 32.50, 24, "1001005");
    }

    DemoPosController& controller() { return shop.controller(); }
    SellFlow& sell() { return shop.sell(); }
    PosRepository& repository() { return *shop.internals().repository; }
    const std::string& status() { return controller().statusMessage(); }
    // Looks the product up by id in the current catalogue, because the Product passed in is a copy
    // whose stock figure dates from when it was added. A missing product records a failure and
    // gives -1.
    std::int64_t stockOf(const Product& product) {
        for (const Product& p : controller().catalogue().products()) {
            if (p.id == product.id) return p.stockOnHand;
        }
        ADD_FAILURE() << "product gone: " << product.name;
        return -1;
    }
    std::vector<Sale> sales() { return controller().salesLedger().sales(); }
    // Scans one item and pays exactly what is due in cash. It does not clear the basket first, so
    // lines already there are sold along with it; the day test uses this to finish a resumed
    // basket.
    std::optional<Sale> cashSale(const std::string& barcode) {
        sell().handleBarcode(barcode);
        EXPECT_FALSE(sell().cart().isEmpty()) << status();
        return settle(sell().completeCashSale(PaymentMethod::cash, sell().currentSaleTotalDue()));
    }

    RealShop shop;
    Product rice;
    Product oil;
};

// Guards the premise of the other tests: if onboarding began to give short ids, they would still
// pass but no longer exercise long ones.
TEST_F(ShopDay, TheIdsAreTheOnesAShopMadeByOnboardingHas) {
    EXPECT_GT(shop.owner().id.size(), 150u);
    EXPECT_TRUE(text::startsWith(controller().syncContext().tenantId, "local_tenant_offline_first_"));
    ASSERT_TRUE(controller().currentSession().has_value());
    EXPECT_GT(controller().currentSession()->id.size(), 300u);
}

TEST_F(ShopDay, ARefundOfASaleIsStoredWithItsPaymentAndStock) {
    const std::optional<Sale> sale = cashSale("1001003");
    // The sale is dereferenced from here on, so a refused sale has to end the test, with the
    // status message as the reason.
    ASSERT_TRUE(sale.has_value()) << status();
    EXPECT_GT(sale->id.size(), 300u);
    EXPECT_EQ(stockOf(rice), 39);

    Refunds& refunds = controller().refunds();
    // The longest detail the refund dialog takes, beside an original sale id of over 300 characters.
    const std::string detail(160, 'd');
    // The fingerprint is taken from the sale as just stored. The one refunded line covers the
    // single unit sold, so this is a full refund.
    QCoro::waitFor(refunds.refundSale(sale->id, refunds.saleRefundFingerprint(*sale), {{rice.id, 1}},
                                      RefundReason::damagedItem, detail));
    EXPECT_TRUE(text::startsWith(status(), "Final refund recorded")) << status();
    const std::vector<Sale> refundsOf = refunds.refundReceiptsForSale(sale->id);
    ASSERT_EQ(refundsOf.size(), 1u);
    // The refund's id has to stay within the factory's limit even though the sale it belongs to
    // already has an id of over 300 characters.
    EXPECT_LE(refundsOf[0].id.size(), ScopedIdFactory::kMaxLength);
    // A refund is kept as a sale of its own with a negative total, so the two add up to zero.
    EXPECT_DOUBLE_EQ(refundsOf[0].totalAmount, -sale->totalAmount);
    // The refunded unit goes back on the shelf, even with damage as the reason: 40 - 1 + 1 = 40.
    EXPECT_EQ(stockOf(rice), 40);
    EXPECT_EQ(controller().salesLedger().saleById(sale->id)->status, SaleStatus::refunded);
}

TEST_F(ShopDay, ABasketIsHeldAndResumed) {
    // Scanning the same barcode twice makes one line with quantity 2, which is what has to come
    // back when the basket is resumed.
    sell().handleBarcode("1001005");
    sell().handleBarcode("1001005");
    ASSERT_TRUE(sell().holdCurrentSale("Table 4")) << status();
    ASSERT_EQ(sell().heldSales().size(), 1u);
    EXPECT_LE(sell().heldSales()[0].id.size(), ScopedIdFactory::kMaxLength);
    EXPECT_TRUE(sell().cart().isEmpty());

    // Another sign-in later (a restart in between) still finds it.
    shop.restart();
    shop.signInWith(RealShop::kCashierPin);
    ASSERT_EQ(sell().heldSales().size(), 1u);
    // Resuming moves the basket rather than copying it: its line returns to the cart and the held
    // list ends up empty.
    ASSERT_TRUE(sell().resumeHeldSale(sell().heldSales()[0].id)) << status();
    ASSERT_EQ(sell().cart().lines().size(), 1u);
    EXPECT_EQ(sell().cart().lines()[0].quantity, 2);
    EXPECT_TRUE(sell().heldSales().empty());
}

TEST_F(ShopDay, ASaleOnAccountIsSettledInCashAndItsStatementPrinted) {
    CustomerBook& book = controller().customerBook();
    const CustomerSaveOutcome saved = book.upsertCustomer(
        {.name = "Yaw Boakye-Danquah", .phone = "0244123456", .creditEnabled = true, .creditLimitAmount = 500,
         .creditTermsDays = 30});
    ASSERT_TRUE(saved.customer.has_value()) << saved.failure;
    const Customer customer = *saved.customer;
    EXPECT_GT(customer.id.size(), 100u);

    sell().handleBarcode("1001003");
    // The customer is chosen before the credit sale is completed, since the call itself takes no
    // customer and the debt has to land on this account.
    sell().selectCustomer(customer);
    const std::optional<Sale> credit = settle(sell().completeCreditSale());
    ASSERT_TRUE(credit.has_value()) << status();
    // Debts are compared in whole minor units to keep floating point out of it. The payment of 50
    // below therefore takes 5000 off.
    const std::int64_t owed = money::roundedMinorUnits(credit->totalAmount);
    EXPECT_EQ(book.customerOutstandingMinor(customer), owed);

    ASSERT_TRUE(QCoro::waitFor(book.recordCustomerPayment(
        {.saleId = credit->id, .method = CustomerPaymentMethod::cash, .amount = 50})))
        << status();
    EXPECT_EQ(book.customerOutstandingMinor(customer), owed - 5000);
    // Reads the cash movements of the current shift from the repository. The cash received from
    // the customer is the only one: the credit sale brought no money into the drawer and adds
    // none.
    const std::vector<CashMovement> drawer = repository().listCashMovements({}, controller().currentSession()->id);
    ASSERT_EQ(drawer.size(), 1u);
    EXPECT_EQ(drawer[0].type, CashMovementType::payIn);
    EXPECT_EQ(drawer[0].reason, "Customer receivable payment " + receiptNumberForSale(*credit));

    ASSERT_TRUE(QCoro::waitFor(book.printCustomerReceivableStatement(customer))) << status();
    EXPECT_EQ(status(), "Customer receivable statement sent to the receipt printer.");
}

// The whole day, in the order a shop lives it.
TEST_F(ShopDay, FromOpeningToBackup) {
    // The owner stocks up: a product with a photo, a supplier order received, paid in part and partly returned.
    const fs::path picture = shop.dir() / "sardines.png";
    // The picture has to exist on disk before the product is added with its path. Afterwards the
    // product's own image path must point to a file that exists.
    platform::writeFileAtomically(picture, test::pngBytes("sardines"));
    const Product sardines = shop.addProduct("Sardines in Oil 125g", 12.00, 0, "1001007", picture.string());
    ASSERT_TRUE(sardines.imageUrl.has_value());
    EXPECT_TRUE(fs::exists(*sardines.imageUrl));

    SupplierOrders& orders = controller().supplierOrders();
    // Saved as a draft, so the stock stays at zero until the order is received. The order is worth
    // 48 x 7.50 = 360.00, or 36000 minor units.
    ASSERT_TRUE(test::ControllerFixture::run(orders.savePurchase(
        {.reference = "PO-0001",
         .supplierName = "Asante Wholesale Ltd",
         .purchaseDate = shop.clock().now(),
         .status = PurchaseStatus::draft,
         .paymentTermsDays = 14,
         .lines = {{.product = sardines, .quantity = 48, .unitCost = 7.50}}})))
        << status();
    ASSERT_EQ(orders.purchases().size(), 1u);
    Purchase order = orders.purchases()[0];
    // Passes the update time of the copy just read, so the call can tell which state of the order
    // the caller has seen.
    ASSERT_TRUE(test::ControllerFixture::run(orders.receivePurchase(order.id, order.updatedAt))) << status();
    EXPECT_EQ(stockOf(sardines), 48);
    // Receiving changed the order, so it is read again before its fingerprints and line ids are
    // used.
    order = *orders.purchaseById(order.id);
    ASSERT_TRUE(test::ControllerFixture::run(orders.recordSupplierPayment(
        order.id, {.method = SupplierPaymentMethod::cash,
                   .amount = 200,
                   .ledgerFingerprint = orders.supplierPaymentLedgerFingerprint(order)})))
        << status();
    // The payment of 200 is 20000 minor units, which leaves 16000 of the 36000 owed.
    EXPECT_EQ(orders.supplierOutstandingMinorForPurchase(order), 36000 - 20000);
    ASSERT_TRUE(test::ControllerFixture::run(orders.returnPurchaseItems(
        order.id, {.lines = {{.purchaseLineId = order.lines[0].id, .quantity = 4}},
                   .reason = SupplierReturnReason::damagedOnReceipt,
                   .ledgerFingerprint = orders.supplierReturnLedgerFingerprint(order),
                   .detail = "Dented tins"})))
        << status();
    // Returned tins leave the stock: 48 - 4 = 44.
    EXPECT_EQ(stockOf(sardines), 44);
    // The return lowers the debt at cost price: 4 x 7.50 = 30.00, or 3000 minor units, so 13000 is
    // still owed.
    EXPECT_EQ(orders.supplierOutstandingMinorForPurchase(order), 16000 - 3000);

    // The cashier sells in each tender, holds a basket, and locks the register with another one.
    shop.switchTo(RealShop::kCashierPin);
    ASSERT_TRUE(cashSale("1001003").has_value()) << status();
    sell().handleBarcode("1001005");
    // Tenders other than cash pass no received amount and give a payment reference instead.
    ASSERT_TRUE(settle(sell().completeCashSale(PaymentMethod::mobileMoney, std::nullopt, "MM24-8812-3301")))
        << status();
    sell().handleBarcode("1001007");
    ASSERT_TRUE(settle(sell().completeCashSale(PaymentMethod::card, std::nullopt, "AUTH-558120"))) << status();
    sell().handleBarcode("1001003");
    sell().handleBarcode("1001007");
    // Read before the sale is split, so that 50.00 in cash and the remainder by mobile money add
    // up to exactly the total.
    const double due = sell().currentSaleTotalDue();
    ASSERT_TRUE(settle(sell().completeTenderedSale(
        {{.method = PaymentMethod::cash, .amount = 50.00},
         {.method = PaymentMethod::mobileMoney, .amount = due - 50.00, .paymentReference = "MM24-8812-3302"}})))
        << status();
    // Rice was sold once for cash and once in the split sale, 40 - 2 = 38. Sardines went once by
    // card and once in the split sale, 44 - 2 = 42.
    EXPECT_EQ(stockOf(rice), 38);
    EXPECT_EQ(stockOf(sardines), 42);

    sell().handleBarcode("1001005");
    ASSERT_TRUE(sell().holdCurrentSale("")) << status();
    sell().handleBarcode("1001007");
    ASSERT_TRUE(sell().holdCurrentSale("")) << status();  // what "Hold and lock" does before signing out
    controller().signIn().logout();
    EXPECT_FALSE(controller().currentOperator().has_value());
    shop.signInWith(RealShop::kCashierPin);
    // Both baskets were held without a label and have to remain two separate entries after the
    // logout.
    ASSERT_EQ(sell().heldSales().size(), 2u);
    ASSERT_TRUE(sell().resumeHeldSale(sell().heldSales()[0].id)) << status();
    // The basket resumed above is still in the cart, so this sale takes its line together with the
    // rice scanned here.
    ASSERT_TRUE(cashSale("1001003").has_value()) << status();

    // The manager sells on account, takes part of it in cash, prints the statement and refunds a sale.
    shop.switchTo(RealShop::kManagerPin);
    CustomerBook& book = controller().customerBook();
    const CustomerSaveOutcome saved = book.upsertCustomer(
        {.name = "Akosua Frimpong", .creditEnabled = true, .creditLimitAmount = 1000, .creditTermsDays = 30});
    ASSERT_TRUE(saved.customer.has_value()) << saved.failure;
    sell().handleBarcode("1001003");
    sell().selectCustomer(*saved.customer);
    const std::optional<Sale> credit = settle(sell().completeCreditSale());
    ASSERT_TRUE(credit.has_value()) << status();
    ASSERT_TRUE(QCoro::waitFor(book.recordCustomerPayment(
        {.saleId = credit->id, .method = CustomerPaymentMethod::cash, .amount = 20})))
        << status();
    ASSERT_TRUE(QCoro::waitFor(book.printCustomerReceivableStatement(*saved.customer))) << status();
    // The part payment of 20 made above is the only one on this customer's account.
    EXPECT_EQ(book.customerPaymentsForCustomer(*saved.customer).size(), 1u);

    const std::optional<Sale> sold = cashSale("1001007");
    ASSERT_TRUE(sold.has_value()) << status();
    Refunds& refunds = controller().refunds();
    // This reason is given without a detail text, unlike the damaged item in the refund test. The
    // call's result is not used, so the stored refund receipt checked next is the proof.
    QCoro::waitFor(refunds.refundSale(sold->id, refunds.saleRefundFingerprint(*sold), {{sardines.id, 1}},
                                      RefundReason::customerChangedMind, std::nullopt));
    ASSERT_EQ(refunds.refundReceiptsForSale(sold->id).size(), 1u) << status();

    // The shift closes on a blind count, and the day is backed up.
    const SessionRecord shift = *controller().currentSession();
    ASSERT_TRUE(test::ControllerFixture::run(controller().shifts().closeSession("End of day", 500.00))) << status();
    // Starts as false, so a shift missing from the store fails the check just as one left open
    // does.
    bool closed = false;
    for (const SessionRecord& session : repository().listSessions(std::nullopt, std::nullopt, std::nullopt)) {
        if (session.id == shift.id) closed = session.closedAt.has_value();
    }
    EXPECT_TRUE(closed);
    QCoro::waitFor(controller().protection().runOperationalProtectionBackupNow());
    // The outcome is read from the controller, since the backup call's own result is not used.
    const auto& backup = controller().protection().lastOperationalBackup();
    ASSERT_TRUE(backup.has_value()) << status();
    EXPECT_TRUE(backup->documentsReady()) << status();
}

}  // namespace
}  // namespace pos
