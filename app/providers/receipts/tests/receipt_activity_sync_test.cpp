/*
 * Checks how receipt activity becomes sync tasks. Sales built in memory go through the static
 * functions that name their payment methods, then through queue(), and the payload is read back
 * from the local store as JSON. The throwing and the best-effort way to queue are compared on a
 * store that no longer takes writes.
 */
#include "providers/receipts/receipt_activity_sync.h"

#include <gtest/gtest.h>

#include "core_domain/json_text.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"
#include "test_support/sale_builders.h"
#include "tests/controller_fixture.h"

namespace pos {
namespace {

using test::ControllerFixture;

const std::vector<test::SaleLineInput> kLines = {{.productId = "p1", .quantity = 2, .unitPrice = 5.0}};

TEST(ReceiptActivitySync, PaymentMethodKeyAndList) {
    const Sale cash = test::cashSale("sale_cash", kLines);
    const Sale creditWithCash = test::creditSale("sale_credit", kLines, 6.0, "cust_1");
    const Sale wholeCredit = test::creditSale("sale_account", kLines, 10.0, "cust_1");
    // A refund without payments whose receivable is negative: no money is handed back, the debt
    // shrinks, and the key names a cancellation instead of credit.
    Sale cancelOnly = test::receiptWithLines("refund_1", kLines);
    cancelOnly.originalSaleId = "sale_account";
    cancelOnly.receivableAmount = -10.0;
    Sale split = test::withPayment(test::withPayment(test::receiptWithLines("sale_split", kLines),
                                                     PaymentMethod::cash, 4.0),
                                   PaymentMethod::card, 6.0);
    // The copy keeps its 6.00 receivable and its cash part. Setting originalSaleId is what turns
    // the key from split_credit into split_refund_receivable, while the list stays cash and
    // credit.
    Sale refundWithReceivable = creditWithCash;
    refundWithReceivable.originalSaleId = "sale_x";
    const Sale nothing = test::receiptWithLines("sale_free", kLines);

    struct Case {
        const Sale* sale;
        std::optional<std::string> key;
        std::vector<std::string> list;
    } cases[] = {
        {&cash, "cash", {"cash"}},
        {&creditWithCash, "split_credit", {"cash", "credit"}},
        {&wholeCredit, "credit", {"credit"}},
        {&cancelOnly, "receivable_cancellation", {"receivable_cancellation"}},
        {&split, "split", {"cash", "card"}},
        {&refundWithReceivable, "split_refund_receivable", {"cash", "credit"}},
        {&nothing, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReceiptActivitySync::salePaymentAuditMethod(*c.sale), c.key) << c.sale->id;
        EXPECT_EQ(ReceiptActivitySync::salePaymentAuditMethods(*c.sale), c.list) << c.sale->id;
    }
}

JsonMap queuedPayload(ControllerFixture& fixture, std::size_t index) {
    // Reads by position, so a test must know the order in which it queued. The size check does not
    // stop the test; at() throws if the index is still out of range.
    const auto tasks = fixture.internals().store->getAllSyncTasks({});
    EXPECT_GT(tasks.size(), index);
    return json::parse(tasks.at(index).payloadJson);
}

TEST(ReceiptActivitySync, AReprintNamesBothOperatorsAndEachEventHasItsOwnId) {
    ControllerFixture fixture;
    ControllerContext& ctx = fixture.internals();
    Sale sale = test::cashSale("sale_1", kLines);
    sale.operatorId = "op_cashier";
    UserAccount manager;
    manager.id = "op_manager";
    ControllerInternals::seatOperator(ctx, manager);

    ReceiptActivitySync sync(ctx);
    sync.queue("reprinted", std::nullopt, true, sale, "printed");
    // Apart from the clock the two calls are identical, and their events must still carry
    // different ids.
    fixture.clock().advanceSeconds(1);
    sync.queue("reprinted", std::nullopt, true, sale, "printed");
    sync.queue("print_failed", std::string("Printer said password=abc"), false, sale, "failed");

    const JsonMap first = queuedPayload(fixture, 0);
    std::vector<std::string> keys;
    // The keys are compared as a sequence, so moving a field breaks the test just as adding one
    // does. No failureReason is expected because this call gave none.
    for (const auto& [key, value] : first.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "eventType", "saleId", "receiptId", "receiptNumber", "status",
                                              "isReprint", "tenantId", "storeId", "branchId", "deviceId",
                                              "operatorId", "originalOperatorId", "copyMarkedNotOriginal",
                                              "paymentMethod", "paymentMethods", "totalAmount", "occurredAt"}));
    EXPECT_EQ(first["operatorId"], "op_manager");
    EXPECT_EQ(first["originalOperatorId"], "op_cashier");
    EXPECT_EQ(first["copyMarkedNotOriginal"], true);
    EXPECT_EQ(first["receiptNumber"], first["receiptId"]);
    EXPECT_NE(queuedPayload(fixture, 1)["id"], first["id"]);

    const JsonMap failed = queuedPayload(fixture, 2);
    // With isReprint false the event names the cashier of the sale, although the manager is still
    // seated.
    EXPECT_EQ(failed["operatorId"], "op_cashier");
    ASSERT_TRUE(failed.contains("failureReason"));
    EXPECT_EQ(failed["failureReason"].get<std::string>().find("abc"), std::string::npos);
}

TEST(ReceiptActivitySync, AFailureToQueueIsDroppedByTheBestEffortForm) {
    ControllerFixture fixture;
    const Sale sale = test::cashSale("sale_1", kLines);
    ReceiptActivitySync sync(fixture.internals());
    fixture.internals().store->dispose();  // every write now fails
    EXPECT_ANY_THROW(sync.queue("generated", std::nullopt, false, sale, "generated"));
    EXPECT_NO_THROW(sync.queueBestEffort("generated", std::nullopt, false, sale, "generated"));
}

}  // namespace
}  // namespace pos
