// Supplier orders through the controller: what a save refuses and keeps, versions, and cancelling.
#include <gtest/gtest.h>

#include <functional>

#include "core_domain/json_text.h"
#include "data_local/repository/pos_repository.h"
#include "providers/controller_context.h"
#include "providers/suppliers/tests/supplier_shop.h"

namespace pos {
namespace {

// The fixed text ahead of each refused save; the cases below list only the reason that follows it.
constexpr std::string_view kSaveFailed = "Purchase save failed: Bad state: ";

class PurchaseSave : public ::testing::Test {
protected:
    // A valid order of 10 rice at 5.0. Tests start from it and change what they are about, so a
    // refusal can be traced to that change.
    PurchaseSaveRequest riceOrder(const std::string& reference = "PO-1") {
        return f.request(reference, {{f.rice, 10, 5.0}});
    }
    test::SupplierShop f;
};

TEST_F(PurchaseSave, ANewOrderStoresTheStoredProductAndItsTask) {
    PurchaseSaveRequest request = riceOrder(" PO-1 ");
    request.supplierName = "  Kumasi Wholesale ";
    // The editor's copy of the product may be out of date. The order has to take name and SKU from
    // the stored product, as the checks below show.
    request.lines[0].product.name = "Name the editor showed";
    // Optional text made only of blanks is expected to be stored as absent, not as an empty
    // string.
    request.lines[0].notes = "  ";
    request.supplierInvoiceNumber = "   ";
    ASSERT_TRUE(f.save(request)) << f.status();
    EXPECT_EQ(f.status(), "Purchase created: PO-1");

    const Purchase order = f.order("PO-1");
    EXPECT_EQ(order.supplierName, "Kumasi Wholesale");
    EXPECT_EQ(order.status, PurchaseStatus::ordered);
    EXPECT_FALSE(order.supplierInvoiceNumber);
    ASSERT_EQ(order.lines.size(), 1u);
    EXPECT_EQ(order.lines[0].productName, "Jollof Rice 5kg");
    EXPECT_EQ(order.lines[0].sku, "RICE-5");
    EXPECT_FALSE(order.lines[0].notes);
    EXPECT_EQ(order.tenantId, f.internals().syncContext.tenantId);
    // One task covers the order with its lines; lines get no task of their own.
    EXPECT_EQ(f.tasksOf("purchase").size(), 1u);
    const auto audits = f.auditEventsOf("purchase.created");
    ASSERT_EQ(audits.size(), 1u);
    EXPECT_EQ(test::SupplierShop::details(audits[0])["lineCount"], 1);
}

TEST_F(PurchaseSave, AReferenceIsUniqueInTheStoreIgnoringCaseAndBlanks) {
    ASSERT_TRUE(f.save(riceOrder("PO-1"))) << f.status();
    // Differs from the stored reference both in case and in outer blanks. The message quotes the
    // reference as now typed, but trimmed.
    EXPECT_FALSE(f.save(riceOrder(" po-1 ")));
    EXPECT_EQ(f.status(), "Purchase save failed: Bad state: Purchase reference \"po-1\" already exists.");

    // An order of another store with the reference does not count.
    Purchase elsewhere = f.order("PO-1");
    // The copy needs ids of its own for the order and its line, so that it stands beside the first
    // order and does not replace it.
    elsewhere.id = "purchase_other_store";
    elsewhere.reference = "PO-2";
    elsewhere.storeId = "store_elsewhere";
    elsewhere.lines[0].id = "purchase_line_other_store";
    // Goes straight to the repository, because a save through the controller would put the order
    // in the register's own store.
    f.internals().repository->upsertPurchase(elsewhere);
    EXPECT_TRUE(f.save(riceOrder("po-2"))) << f.status();
}

// Runs a table of single changes to a valid order. Most limits are tried from both sides, such as
// 999999 accepted and 1000000 refused, so a limit that shifts by one shows up.
TEST_F(PurchaseSave, RefusesWhatCouldNotBeStoredOrSettled) {
    struct Case {
        std::string name;
        std::function<void(PurchaseSaveRequest&)> change;
        std::string refusal;  // empty: accepted
    };
    // One character more than the longest invoice number accepted, which the case of 80 covers.
    const std::string tooLong(81, 'x');
    const std::vector<Case> cases = {
        {"quantity 999999", [](auto& r) { r.lines[0].quantity = 999999; }, ""},
        {"quantity 1000000", [](auto& r) { r.lines[0].quantity = 1000000; },
         "Purchase quantities must be from 1 to 999999."},
        {"quantity 0", [](auto& r) { r.lines[0].quantity = 0; }, "Purchase quantities must be from 1 to 999999."},
        {"free goods", [](auto& r) { r.lines[0].unitCost = 0; }, ""},
        {"negative cost", [](auto& r) { r.lines[0].unitCost = -1; },
         "Purchase unit cost must be a finite non-negative amount."},
        {"cost between pesewas", [](auto& r) { r.lines[0].unitCost = 12.345; },
         "Purchase unit cost must use at most two decimal places."},
        // Above GHS 999,999,999.99 an amount or a total is named as too large, not as fractional or accepted.
        {"cost 999999999.99", [](auto& r) {
             // With the usual 10 units the line total would go over the limit. One unit keeps the
             // total at the cost itself, so the case tests the largest amount allowed.
             r.lines[0].quantity = 1;
             r.lines[0].unitCost = 999'999'999.99;
         },
         ""},
        {"cost 99999999999", [](auto& r) { r.lines[0].unitCost = 99'999'999'999; },
         "Purchase unit cost is outside the supported range: at most GHS 999,999,999.99."},
        {"line of 200000000 x 5", [](auto& r) {
             // The unit cost is well within the range, but 5 x 200,000,000 is 1,000,000,000, which
             // is 0.01 over the limit. Only the line total can be the reason.
             r.lines[0].quantity = 5;
             r.lines[0].unitCost = 200'000'000;
         },
         "Purchase line total is outside the supported range: at most GHS 999,999,999.99."},
        {"two lines over the range", [](auto& r) {
             // Each line is allowed at 600,000,000, while the two together reach 1,200,000,000.
             // This leaves the order total as the one thing to refuse.
             r.lines[0].quantity = 1;
             r.lines[0].unitCost = 600'000'000;
             r.lines.push_back(r.lines[0]);
         },
         "Purchase total is outside the supported range: at most GHS 999,999,999.99."},
        {"selling price 99999999999999", [](auto& r) { r.lines[0].sellingPrice = 99'999'999'999'999; },
         "Purchase selling price is outside the supported range: at most GHS 999,999,999.99."},
        {"selling price -0.01", [](auto& r) { r.lines[0].sellingPrice = -0.01; },
         "Purchase selling price must be a finite non-negative amount or blank."},
        {"selling price between pesewas", [](auto& r) { r.lines[0].sellingPrice = 1.005; },
         "Purchase selling price must use at most two decimal places."},
        {"invoice of 80", [](auto& r) { r.supplierInvoiceNumber = std::string(80, 'i'); }, ""},
        {"invoice of 81", [&](auto& r) { r.supplierInvoiceNumber = tooLong; },
         "Supplier invoice number must be at most 80 normal-text characters."},
        {"invoice with a tab", [](auto& r) { r.supplierInvoiceNumber = "INV\t7"; },
         "Supplier invoice number must be at most 80 normal-text characters."},
        {"terms 3650", [](auto& r) { r.paymentTermsDays = 3650; }, ""},
        {"terms 3651", [](auto& r) { r.paymentTermsDays = 3651; }, "Payment terms must be between 0 and 3650 days."},
        {"terms -1", [](auto& r) { r.paymentTermsDays = -1; }, "Payment terms must be between 0 and 3650 days."},
        {"blank reference", [](auto& r) { r.reference = "  "; }, "Purchase reference is required."},
        {"reference of 61", [](auto& r) { r.reference = std::string(61, 'R'); },
         "Purchase reference must be 1-60 normal-text characters."},
        {"reference with a line feed", [](auto& r) { r.reference = "PO\n9"; },
         "Purchase reference must be 1-60 normal-text characters."},
        {"blank supplier", [](auto& r) { r.supplierName = ""; }, "Supplier name is required."},
        {"supplier of 121", [](auto& r) { r.supplierName = std::string(121, 's'); },
         "Supplier name must be 1-120 normal-text characters."},
        {"no lines", [](auto& r) { r.lines.clear(); }, "Add at least one purchase line."},
        {"deleted product", [](auto& r) { r.lines[0].product = Product{.id = "gone", .name = "Shea Butter Tub"}; },
         "Purchase line product no longer exists: Shea Butter Tub."},
    };
    int accepted = 0;
    for (const Case& c : cases) {
        // Names the case in any failure message, since all the cases share the same expectations.
        SCOPED_TRACE(c.name);
        // The number grows only after an accepted save, so stored orders get different references,
        // PO-100, PO-101 and so on, and no case fails for a reference already in use.
        PurchaseSaveRequest request = riceOrder("PO-" + std::to_string(100 + accepted));
        // Applied after the reference is set, so the cases about references can overwrite it.
        c.change(request);
        const bool saved = f.save(request);
        if (c.refusal.empty()) {
            EXPECT_TRUE(saved) << f.status();
            ++accepted;
        } else {
            EXPECT_FALSE(saved);
            // Compares the whole text, so a case refused for some other reason fails too.
            EXPECT_EQ(f.status(), std::string(kSaveFailed) + c.refusal);
        }
    }
    // The accepted orders are all there is, which shows that refused saves left nothing behind.
    EXPECT_EQ(f.orders().purchases().size(), static_cast<std::size_t>(accepted));
}

TEST_F(PurchaseSave, AStatusOfReceivedIsRefusedBeforeTheOrderIsRead) {
    PurchaseSaveRequest request = riceOrder();
    // No order has this id. If the order were looked up first, the refusal would be about that;
    // the status message shows that the status is checked earlier.
    request.orderId = "no-such-order";
    request.status = PurchaseStatus::received;
    EXPECT_FALSE(f.save(request));
    EXPECT_EQ(f.status(), std::string(kSaveFailed) +
                              "Purchase save status must be Draft or Waiting. Receive or cancel the order through its "
                              "dedicated action.");
}

TEST_F(PurchaseSave, AServiceOrUntrackedProductCannotBeOrdered) {
    // The test changes only the name and the unit type: being a service is enough for the product
    // to count as not stock-tracked.
    const Product repair = f.addProduct("repair", 40, 0, std::nullopt, [](Product& p) {
        p.name = "Phone Repair";
        p.unitType = ProductUnitType::service;
    });
    EXPECT_FALSE(f.save(f.request("PO-1", {{repair, 1, 10.0}})));
    EXPECT_EQ(f.status(), std::string(kSaveFailed) +
                              "Purchase lines must use stock-tracked products. Phone Repair is not stock-tracked.");
}

TEST_F(PurchaseSave, TermsPutTheDueDateOnTheUtcCalendarDay) {
    PurchaseSaveRequest request = riceOrder();
    // Half an hour before midnight. The time of day is expected to be dropped, leaving 10
    // February, and not rounded up to the 11th.
    request.purchaseDate = DateTime::utc(2024, 2, 10, 23, 30);
    // Zero days is a real term, not a missing one: the due date is set and equals the purchase
    // date.
    request.paymentTermsDays = 0;
    ASSERT_TRUE(f.save(request)) << f.status();
    Purchase order = f.order("PO-1");
    EXPECT_EQ(order.purchaseDate, DateTime::utc(2024, 2, 10));
    EXPECT_EQ(order.dueDate, DateTime::utc(2024, 2, 10));

    PurchaseSaveRequest edit = riceOrder();
    edit.orderId = order.id;
    edit.purchaseDate = DateTime::utc(2024, 2, 1, 8);
    // Counts across the end of a leap February: 28 days after 1 February 2024 is the 29th, so 30
    // days after is 2 March. In a year without the 29th it would be 3 March.
    edit.paymentTermsDays = 30;
    ASSERT_TRUE(f.save(edit)) << f.status();
    EXPECT_EQ(f.order("PO-1").dueDate, DateTime::utc(2024, 3, 2));
    // The audit record has to show the due date worked out by the edit, not the one from the first
    // save.
    EXPECT_EQ(test::SupplierShop::details(f.auditEventsOf("purchase.updated")[0])["dueDate"],
              "2024-03-02T00:00:00.000Z");
}

TEST_F(PurchaseSave, AnEditIsBoundToTheVersionTheEditorOpened) {
    ASSERT_TRUE(f.save(riceOrder())) << f.status();
    const Purchase opened = f.order("PO-1");

    PurchaseSaveRequest stale = riceOrder();
    stale.orderId = opened.id;
    // One microsecond off the stored time stands for an editor whose order has changed meanwhile;
    // the comparison has to be exact.
    stale.expectedUpdatedAt = opened.updatedAt.addMicros(1);
    EXPECT_FALSE(f.save(stale));
    EXPECT_EQ(f.status(),
              std::string(kSaveFailed) + "Purchase changed after it was opened. Refresh Suppliers before saving.");

    // Unchanged, back to draft: every line gets a new id, the order a new update time.
    PurchaseSaveRequest same = riceOrder();
    same.orderId = opened.id;
    same.status = PurchaseStatus::draft;
    same.expectedUpdatedAt = opened.updatedAt;
    ASSERT_TRUE(f.save(same)) << f.status();
    EXPECT_EQ(f.status(), "Purchase updated: PO-1");
    const Purchase edited = f.order("PO-1");
    // The edit keeps the order's identity and creation time, while its update time and line ids
    // are new. Code that holds a line id from before an edit can therefore no longer find that
    // line.
    EXPECT_EQ(edited.id, opened.id);
    EXPECT_EQ(edited.status, PurchaseStatus::draft);
    EXPECT_EQ(edited.createdAt, opened.createdAt);
    // The test itself does not move the clock between the two saves, yet the version has to
    // differ, or a second editor's stale copy would pass.
    EXPECT_NE(edited.updatedAt, opened.updatedAt);
    EXPECT_NE(edited.lines[0].id, opened.lines[0].id);

    // No expected time skips the check.
    same.expectedUpdatedAt.reset();
    // The save above gave the order a newer update time, so repeating the request with the old
    // expected time would be refused; it passes only because the time was removed.
    EXPECT_TRUE(f.save(same)) << f.status();
}

TEST_F(PurchaseSave, CancellingTwiceIsRefusedAndCancelledOrdersAreLocked) {
    ASSERT_TRUE(f.save(riceOrder())) << f.status();
    const Purchase opened = f.order("PO-1");
    // Moves the clock on, so that the cancellation does not fall on the instant of the save.
    f.clock().advanceSeconds(1);
    ASSERT_TRUE(test::ControllerFixture::run(f.orders().cancelPurchase(opened.id, opened.updatedAt))) << f.status();
    EXPECT_EQ(f.status(), "Purchase cancelled: PO-1");
    const Purchase cancelled = f.order("PO-1");
    EXPECT_EQ(cancelled.status, PurchaseStatus::cancelled);
    // Cancelling changes the status but leaves the lines, with their ids, as they were.
    EXPECT_EQ(cancelled.lines, opened.lines);

    // Passes the current version, so the version check is satisfied and the refusal is about the
    // status.
    EXPECT_FALSE(test::ControllerFixture::run(f.orders().cancelPurchase(opened.id, cancelled.updatedAt)));
    EXPECT_EQ(f.status(), "Purchase cancel failed: Bad state: Purchase PO-1 is already cancelled.");
    // Here the order is both cancelled and newer than the version passed. The message about the
    // version wins, which fixes the order of the two checks: version first, status second.
    EXPECT_FALSE(test::ControllerFixture::run(f.orders().cancelPurchase(opened.id, opened.updatedAt)));
    EXPECT_EQ(f.status(),
              "Purchase cancel failed: Bad state: Purchase changed after cancel confirmation opened. Refresh Suppliers.");

    // The request is valid apart from naming a cancelled order, so the lock is what refuses it.
    PurchaseSaveRequest edit = riceOrder();
    edit.orderId = opened.id;
    EXPECT_FALSE(f.save(edit));
    EXPECT_EQ(f.status(), std::string(kSaveFailed) +
                              "Received or cancelled purchases are locked. Create a new purchase for corrections.");
}

}  // namespace
}  // namespace pos
