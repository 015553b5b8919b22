/*
 * Checks which stock movements the local store accepts, refuses or lets be repeated, and how it
 * lists and counts them. Tests build a movement with shopMovement, change a few fields and record
 * it; refusals are compared by message, with an empty text standing for success. The
 * supplier-return fixture first stores a product and a received purchase, because a return made
 * here is checked against both. The closing tests deal with counts the store keeps between calls,
 * which must agree with a fresh SQL count after additions, rollbacks and reads on a second
 * connection.
 */
#include <functional>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "core_domain/value_objects/supplier_return_evidence.h"
#include "data_local/store/sqlite_local_store.h"
#include "test_support/ledger_records.h"
#include "test_support/state_error.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

// Leaves saleId and both quantity snapshots unset, so the result is a plain non-sale movement;
// supplierReturn adds the snapshots. The time is fixed, so movements tie on it unless a test
// changes occurredAt.
StockMovement shopMovement(const std::string& id, std::int64_t delta, StockMovementType type,
                           std::optional<std::string> reference) {
    return StockMovement{.id = id,
                         .productId = "p1",
                         .tenantId = test::kTenant,
                         .storeId = test::kStore,
                         .branchId = test::kBranch,
                         .deviceId = test::kDevice,
                         .quantityDelta = delta,
                         .type = type,
                         .occurredAt = DateTime::utc(2024, 2, 2),
                         .reference = std::move(reference),
                         .operatorId = test::kOperator};
}

class StockMovementStore : public ::testing::Test {
protected:
    test::TempStore fixture;
    SqliteLocalStore& store = fixture.store();
};

// --- Manual adjustments ---------------------------------------------------------------------------------------

struct ManualCase {
    // The structured form is a fixed prefix, a code in brackets, a colon and a label, with
    // optional detail after a bar. The store judges it together with the delta and type below.
    const char* reference;
    std::int64_t delta;
    StockMovementType type;
    const char* expected;  // "" when the movement is written
};

TEST_F(StockMovementStore, ManualAdjustmentEvidenceMustFitItsReason) {
    // The code is matched loosely, so outer blanks, upper case and camel case pass, but the label
    // is matched by case: "Stock Count Gain" is refused. Text without the prefix, such as the
    // restock row, escapes these rules. The sign must fit the reason, so a write-off of +2 fails
    // and so does a gain of 0. The legacy code takes a free label, except one that reads like
    // another kind of movement, and does not go with the sale type.
    const std::vector<ManualCase> cases = {
        {"Manual stock adjustment [damage_writeoff]: Damage / write-off", -2, StockMovementType::damage, ""},
        {"  Manual stock adjustment [DAMAGE_WRITEOFF]: Damage / write-off  ", -1, StockMovementType::damage, ""},
        {"Manual stock adjustment [damageWriteOff]: Damage / write-off", -1, StockMovementType::damage, ""},
        {"Manual stock adjustment [other_add]: Other add | found in store room", 3, StockMovementType::adjustment, ""},
        {"Manual stock adjustment [legacy_manual]: Shelf recount", -4, StockMovementType::correction, ""},
        {"Restocked from the back room", 5, StockMovementType::restock, ""},
        {"Manual stock adjustment: count", 1, StockMovementType::correction,
         "Manual stock adjustment evidence is malformed"},
        {"Manual stock adjustment []: Stock count gain", 1, StockMovementType::correction,
         "Manual stock adjustment reason code is malformed"},
        {"Manual stock adjustment [stock_count_gain] Stock count gain", 1, StockMovementType::correction,
         "Manual stock adjustment reason code is malformed"},
        {"Manual stock adjustment [stock_count_gain]: Stock count\x07 gain", 1, StockMovementType::correction,
         "Manual stock adjustment evidence contains invalid text"},
        {"Manual stock adjustment [damage_writeoff]: Damage / write-off | dropped\x01", -1, StockMovementType::damage,
         "Manual stock adjustment evidence contains invalid text"},
        {"Manual stock adjustment [legacy_manual]: Opening count", 4, StockMovementType::correction,
         "Legacy manual stock adjustment label cannot impersonate transaction provenance"},
        {"Manual stock adjustment [legacy_manual]: Shelf recount", -1, StockMovementType::sale,
         "Legacy manual stock adjustment cannot impersonate a transactional movement type"},
        {"Manual stock adjustment [stock_count_gain]: Stock Count Gain", 1, StockMovementType::correction,
         "Manual stock adjustment reason evidence is unsupported"},
        {"Manual stock adjustment [theft]: Theft", -1, StockMovementType::adjustment,
         "Manual stock adjustment reason evidence is unsupported"},
        {"Manual stock adjustment [damage_writeoff]: Damage / write-off", 2, StockMovementType::damage,
         "Manual stock adjustment quantity direction does not match its reason"},
        {"Manual stock adjustment [stock_count_gain]: Stock count gain", 0, StockMovementType::correction,
         "Manual stock adjustment quantity direction does not match its reason"},
        {"Manual stock adjustment [damage_writeoff]: Damage / write-off", -2, StockMovementType::correction,
         "Manual stock adjustment movement type does not match its reason"},
        {"Manual stock adjustment [other_add]: Other add", 1, StockMovementType::adjustment,
         "Other manual stock adjustment requires detail"},
    };
    int n = 0;
    for (const ManualCase& c : cases) {
        // A new id per case makes each one a first write, so no case meets a row left by an
        // earlier one.
        const StockMovement movement = shopMovement("m" + std::to_string(++n), c.delta, c.type, c.reference);
        EXPECT_EQ(test::stateErrorOf([&] { store.recordStockMovement(movement); }), c.expected) << c.reference;
    }
    // A legacy label is free text but bounded: 81 characters draws the same message as a control
    // character.
    const std::string label(81, 'x');
    EXPECT_EQ(test::stateErrorOf([&] {
                  store.recordStockMovement(shopMovement("long", -1, StockMovementType::adjustment,
                                                         "Manual stock adjustment [legacy_manual]: " + label));
              }),
              "Manual stock adjustment evidence contains invalid text");
    StockMovement withSale = shopMovement("sale", -1, StockMovementType::damage,
                                          "Manual stock adjustment [damage_writeoff]: Damage / write-off");
    // Code, label, sign and type all fit here, so the sale id alone causes the refusal.
    withSale.saleId = "sale-1";
    EXPECT_EQ(test::stateErrorOf([&] { store.recordStockMovement(withSale); }),
              "Manual stock adjustment cannot carry sale/refund transaction identity");
    // Six cases expect an empty message, and they are the only rows written.
    EXPECT_EQ(store.getStockMovements().size(), 6u);
}

// --- Supplier returns -----------------------------------------------------------------------------------------

class SupplierReturnMovements : public StockMovementStore {
protected:
    void SetUp() override {
        // Stock of 8 is what remains after returning 2 from 10. The store compares a return's
        // quantityAfter with the stored stock, so the default supplierReturn of 2 units fits
        // without further setup.
        store.upsertProduct(test::shopProduct("p1", 8));
        store.upsertPurchase(purchase);
    }

    // Line and reference are parameters so that a test can name a line or an order that does not
    // match the stored purchase.
    std::string evidenceFor(const std::string& lineId, const std::string& reference) const {
        return SupplierReturnEvidence::build({.purchaseId = purchase.id,
                                              .purchaseLineId = lineId,
                                              .purchaseReference = reference,
                                              .reason = SupplierReturnReason::wrongDelivery});
    }

    // Returns `quantity` of the line's 10 units, taking stock from `before` down.
    StockMovement supplierReturn(const std::string& id, std::int64_t quantity, std::int64_t before = 10) const {
        StockMovement movement =
            shopMovement(id, -quantity, StockMovementType::supplierReturn, evidenceFor("l1", purchase.reference));
        // The snapshots must satisfy before + delta = after, and quantityAfter must also equal the
        // product's stored stock. For 2 units from 10 that is 10 - 2 = 8.
        movement.quantityBefore = before;
        movement.quantityAfter = before - quantity;
        return movement;
    }

    // Tests edit this copy and upsert it again to change the stored order. supplierReturn reads
    // its current id and reference, so evidence built after an edit follows the edit.
    Purchase purchase = test::receivedPurchase("po1", "PO-1", {test::purchaseLine("l1", "p1", 10, 2.5)});
};

TEST_F(SupplierReturnMovements, RefusesReturnsThatDoNotBindTheirEvidence) {
    const StockMovement valid = supplierReturn("ret", 2);
    struct Case {
        const char* name;
        std::function<void(StockMovement&)> change;
        const char* expected;
    };
    // Evidence and movement type must agree both ways: evidence under another type is refused, and
    // so is free text under the supplierReturn type. A time in local form is refused with the
    // snapshot message, though cash movements accept one and convert it.
    const std::vector<Case> cases = {
        {"other type", [](StockMovement& m) { m.type = StockMovementType::adjustment; },
         "Supplier return evidence must use supplierReturn movement type"},
        {"sale id", [](StockMovement& m) { m.saleId = "sale-1"; },
         "Supplier return must be a negative non-sale inventory movement"},
        {"zero delta", [](StockMovement& m) { m.quantityDelta = 0; },
         "Supplier return must be a negative non-sale inventory movement"},
        {"free text", [](StockMovement& m) { m.reference = "Sent back to Kofi"; },
         "Supplier return evidence is malformed or unsupported"},
        {"no operator", [](StockMovement& m) { m.operatorId = "  "; }, "Supplier return requires operator identity"},
        {"local time", [](StockMovement& m) { m.occurredAt = m.occurredAt.toLocal(); },
         "Supplier return quantity snapshots are invalid"},
        {"no before", [](StockMovement& m) { m.quantityBefore.reset(); },
         "Supplier return quantity snapshots are invalid"},
        {"sum off", [](StockMovement& m) { m.quantityAfter = 9; }, "Supplier return quantity snapshots are invalid"},
        {"stock moved",
         [](StockMovement& m) {
             // 11 - 2 = 9 is consistent in itself, so the snapshot check passes and the refusal
             // comes from the stored stock of 8.
             m.quantityBefore = 11;
             m.quantityAfter = 9;
         },
         "Supplier return does not match the current durable stock quantity"},
        {"other shop", [](StockMovement& m) { m.storeId = "s2"; },
         "Supplier return does not match the current durable stock quantity"},
        {"unknown line", [this](StockMovement& m) { m.reference = evidenceFor("l9", purchase.reference); },
         "Supplier return must bind one received purchase line"},
        {"other reference", [this](StockMovement& m) { m.reference = evidenceFor("l1", "PO-2"); },
         "Supplier return purchase reference evidence does not match the durable purchase"},
        {"over return",
         [](StockMovement& m) {
             // 19 - 11 = 8 keeps the snapshots consistent and matches the stored stock, which
             // leaves the 10 units of the line as the one limit broken.
             m.quantityDelta = -11;
             m.quantityBefore = 19;
         },
         "Supplier return quantity exceeds the remaining received purchase quantity"},
    };
    for (const Case& c : cases) {
        // Works on a copy, so `valid` stays intact for the next case and for the check after the
        // loop.
        StockMovement movement = valid;
        c.change(movement);
        EXPECT_EQ(test::stateErrorOf([&] { store.recordStockMovement(movement); }), c.expected) << c.name;
    }
    EXPECT_TRUE(store.getStockMovements().empty());

    // The same movement now fails because its order is no longer received. No case above wrote it,
    // so it cannot pass as a repeat of a recorded return.
    purchase.status = PurchaseStatus::ordered;
    store.upsertPurchase(purchase);
    EXPECT_EQ(test::stateErrorOf([&] { store.recordStockMovement(valid); }),
              "Supplier return must bind one received purchase line");
}

TEST_F(SupplierReturnMovements, CountsEarlierReturnsOfTheLineAgainstItsQuantity) {
    // Stock stays at 2 after each return: the product row of the same batch is written first.
    store.connection().exec("UPDATE products SET stock_on_hand = 2");
    store.recordStockMovement(supplierReturn("ret-1", 8, 10));
    // 5 - 3 = 2 matches the stock, but 8 + 3 = 11 is more than the 10 units received.
    EXPECT_EQ(test::stateErrorOf([&] { store.recordStockMovement(supplierReturn("ret-2", 3, 5)); }),
              "Supplier return quantity exceeds the remaining received purchase quantity");
    // 8 + 2 = 10 uses up the line exactly, which is allowed. The id ret-2 is free because the
    // refused attempt left no row.
    store.recordStockMovement(supplierReturn("ret-2", 2, 4));

    // Plants a row with the wrong sign directly in the table. Simply summed, +8 and -2 would look
    // like units gained and leave room for another return, so the store stops at the bad row
    // instead of netting it.
    store.connection().exec("UPDATE stock_movements SET quantity_delta = 8 WHERE id = 'ret-1'");
    EXPECT_EQ(test::stateErrorOf([&] { store.recordStockMovement(supplierReturn("ret-3", 1, 3)); }),
              "Existing supplier return ledger contains invalid positive quantity");
}

// The shop's product and order, whichever till made them, bind a return made here.
TEST_F(SupplierReturnMovements, BindsTheProductAndOrderAnotherTillOfTheShopMade) {
    Product made = test::shopProduct("p1", 8);
    made.deviceId = "till_other";
    store.upsertProduct(made);
    purchase.deviceId = "till_other";
    store.upsertPurchase(purchase);
    // The movement still carries this device's id, so a lookup that also compared devices would
    // find neither the product nor the order.
    store.recordStockMovement(supplierReturn("ret", 2));
    EXPECT_EQ(store.getStockMovements().size(), 1u);
}

// A return pulled from the till that made it was bound there, to that till's stock and order: here its product
// or order may not have arrived yet and the stock differs. Its own shape is still checked.
TEST_F(SupplierReturnMovements, APulledReturnIsCheckedForItsOwnShapeOnly) {
    // 30 - 2 = 28 does not match the stored stock of 8, and neither the product nor the order line
    // named below exists here. recordStockMovement would refuse such a return.
    StockMovement elsewhere = supplierReturn("ret-1", 2, 30);
    elsewhere.productId = "p-not-here-yet";
    elsewhere.reference = evidenceFor("l9", "PO-9");
    store.recordPulledStockMovement(elsewhere);
    // This one names a known product and line, so the stock figure is all that differs from what
    // is stored.
    store.recordPulledStockMovement(supplierReturn("ret-2", 2, 30));
    EXPECT_EQ(store.getStockMovements().size(), 2u);

    StockMovement malformed = supplierReturn("ret-3", 2);
    malformed.operatorId.reset();
    EXPECT_EQ(test::stateErrorOf([&] { store.recordPulledStockMovement(malformed); }),
              "Supplier return requires operator identity");
    // Well formed in itself (30 - 3 = 27), but ret-1 is already recorded with 2 units. A pulled
    // row may not rewrite a recorded return either.
    StockMovement changed = supplierReturn("ret-1", 3, 30);
    EXPECT_EQ(test::stateErrorOf([&] { store.recordPulledStockMovement(changed); }),
              "Supplier return movement identity is immutable");
}

TEST_F(SupplierReturnMovements, ARecordedReturnMayOnlyBeRepeatedUnchanged) {
    const StockMovement recorded = supplierReturn("ret", 2);
    store.recordStockMovement(recorded);
    // Recording the identical return again must pass and not count as a second return.
    store.recordStockMovement(recorded);

    // 11 - 3 = 8 matches the stock and 3 units fit the line, so the id already being recorded is
    // what refuses it.
    StockMovement changed = supplierReturn("ret", 3, 11);
    EXPECT_EQ(test::stateErrorOf([&] { store.recordStockMovement(changed); }),
              "Supplier return movement identity is immutable");
    EXPECT_EQ(store.getStockMovements().at(0).quantityDelta, -2);
}

TEST_F(SupplierReturnMovements, LinesWhoseIdsDifferOnlyByBlanksAreAmbiguous) {
    // Trimmed, this id equals l1, and product, quantity and cost are the same as well. The
    // evidence cannot tell the lines apart, so the store refuses rather than picking one.
    purchase.lines.push_back(test::purchaseLine(" l1", "p1", 10, 2.5));
    store.upsertPurchase(purchase);
    EXPECT_EQ(test::stateErrorOf([&] { store.recordStockMovement(supplierReturn("ret", 2)); }),
              "Supplier return purchase-line evidence is ambiguous");
}

TEST_F(SupplierReturnMovements, AnOrderReferenceLongerThanTheEvidenceCarriesStillBinds) {
    // The reference is 3 + 70 = 73 characters long. Evidence built from it must still match the
    // order that holds it in full.
    purchase.reference = "PO-" + std::string(70, '7');
    store.upsertPurchase(purchase);
    StockMovement movement = supplierReturn("ret", 2);
    movement.reference = evidenceFor("l1", purchase.reference);
    store.recordStockMovement(movement);
    EXPECT_EQ(store.getStockMovements().size(), 1u);
}

// --- Bound stock-conflict evidence ----------------------------------------------------------------------------

TEST_F(StockMovementStore, VerifiedAdjustmentEvidenceCanBeRepeatedButNotRewritten) {
    // The reference lacks the manual-adjustment prefix, so those evidence rules do not come into
    // play here.
    const StockMovement adjustment = shopMovement("adj-1", 3, StockMovementType::correction, "Conflict adjustment");
    store.recordStockMovement(adjustment);
    // Two columns of this event bind the movement: adjustment_movement_ids_json lists adj-1, and
    // adjustment_evidence_verified is 1. From here on the row may be repeated but not changed.
    store.connection().exec(
        "INSERT INTO stock_reconciliation_events (id, affected_product_id, device_ids_involved_json, stock_before, "
        "quantity_requested, quantity_available, oversell_quantity, movement_ids_json, sale_ids_json, "
        "adjustment_movement_ids_json, adjustment_evidence_verified, detected_at, resolution_status, resolved_at, "
        "resolved_by, resolved_by_role, admin_note) VALUES ('e1', 'p1', '[]', 0, 3, 0, 3, '[]', '[]', "
        "'[\"adj-1\"]', 1, '2024-02-01T00:00:00.000Z', 'adjusted', '2024-02-02T00:00:00.000Z', 'owner-1', "
        "'owner', 'Counted again')");
    store.recordStockMovement(adjustment);

    StockMovement reused = adjustment;
    // Changing the reference is enough to be refused, although product, delta, type and time are
    // the same.
    reused.reference = "Another incident";
    EXPECT_EQ(test::stateErrorOf([&] { store.recordStockMovement(reused); }),
              "Bound stock conflict adjustment evidence is immutable and cannot be reused for another incident.");

    // An unverified or unlisted movement is an ordinary upsert.
    StockMovement other = shopMovement("adj-2", 1, StockMovementType::correction, "First");
    store.recordStockMovement(other);
    other.reference = "Second";
    store.recordStockMovement(other);
}

TEST_F(StockMovementStore, ListsNewestFirstWhateverTheFractionDigits) {
    StockMovement millis = shopMovement("a", 1, StockMovementType::restock, std::nullopt);
    millis.occurredAt = DateTime::utc(2024, 1, 1, 0, 0, 0, 678);
    StockMovement micros = shopMovement("b", 1, StockMovementType::restock, std::nullopt);
    // As ISO text, ".678Z" sorts after ".678123Z" because Z comes after the digits. Ordering by
    // raw text would therefore put the older movement first.
    micros.occurredAt = DateTime::utc(2024, 1, 1, 0, 0, 0, 678, 123);
    StockMovement otherProduct = shopMovement("c", 1, StockMovementType::restock, std::nullopt);
    otherProduct.productId = "p2";
    for (const auto& m : {millis, micros, otherProduct}) store.recordStockMovement(m);

    const auto listed = store.getStockMovements({.storeId = test::kStore}, std::string("p1"));
    ASSERT_EQ(listed.size(), 2u);
    // Compares whole records, so the microseconds must also survive the round trip through the
    // database.
    EXPECT_EQ(listed[0], micros);
    EXPECT_EQ(listed[1], millis);
    EXPECT_TRUE(store.getStockMovements({.deviceId = "d9"}).empty());
}

// The item panel's reads: the newest few of one product (ties broken by id, newest first) and the shop's count.
TEST_F(StockMovementStore, LatestMovementsOfAProductAndTheShopsCount) {
    std::vector<StockMovement> written;
    // Writes m0 to m7, one per day from 1 to 8 January.
    for (int i = 0; i < 8; ++i) {
        StockMovement m = shopMovement("m" + std::to_string(i), 1, StockMovementType::restock, std::nullopt);
        m.occurredAt = DateTime::utc(2024, 1, 1 + i);
        written.push_back(m);
    }
    StockMovement sameTime = shopMovement("m9", 1, StockMovementType::restock, std::nullopt);
    // Ties with m7 on time, so the id decides and m9 comes first.
    sameTime.occurredAt = written.back().occurredAt;
    StockMovement otherProduct = shopMovement("x", 1, StockMovementType::restock, std::nullopt);
    otherProduct.productId = "p2";
    // Newer than everything else, so it would head the list if the product filter were missed.
    otherProduct.occurredAt = DateTime::utc(2025, 1, 1);
    StockMovement otherStore = shopMovement("y", 1, StockMovementType::restock, std::nullopt);
    otherStore.storeId = "s9";
    for (const auto& m : written) store.recordStockMovement(m);
    for (const auto& m : {sameTime, otherProduct, otherStore}) store.recordStockMovement(m);

    const ScopeFilter shop{.storeId = test::kStore, .tenantId = test::kTenant};
    const auto latest = store.getLatestStockMovements(shop, "p1", 5);
    ASSERT_EQ(latest.size(), 5u);
    EXPECT_EQ(latest[0].id, "m9");
    EXPECT_EQ(latest[1].id, "m7");
    // The five newest are m9, m7, m6, m5 and m4; the limit cuts off m3 and older.
    EXPECT_EQ(latest[4].id, "m4");
    EXPECT_TRUE(store.getLatestStockMovements(shop, "p-none", 5).empty());
    // Eight dated rows, m9 and the p2 row make 10. The count spans products, and the row of s9
    // stays out.
    EXPECT_EQ(store.countStockMovements(shop), 10);
    EXPECT_EQ(store.countStockMovements({.storeId = "s9"}), 1);
    // Asked again after a movement was added, and after one was rewritten in place.
    store.recordStockMovement(shopMovement("m10", -1, StockMovementType::correction, "Recount"));
    EXPECT_EQ(store.countStockMovements(shop), 11);
    // Same id with a new delta, so the row is replaced and the total stays at 11.
    StockMovement rewritten = written.front();
    rewritten.quantityDelta = 4;
    store.recordStockMovement(rewritten);
    EXPECT_EQ(store.countStockMovements(shop), 11);
    EXPECT_EQ(store.countStockMovements({.storeId = "s9"}), 1);
}

// Once a shop's movements were counted, a count after more were added counts only those: it matches a count from
// scratch whichever shop the movements went to and whichever shop was counted in between.
TEST_F(StockMovementStore, ACountAfterMovementsWereAddedMatchesOneFromScratch) {
    const ScopeFilter shop{.storeId = test::kStore, .tenantId = test::kTenant};
    const ScopeFilter other{.storeId = "s9"};
    int written = 0;
    // Writes the shop's own rows first, then those of s9. `written` runs on across rounds to keep
    // ids new, since a repeated id would update a row instead of adding one.
    const auto add = [&](int ours, int theirs) {
        for (int i = 0; i < ours + theirs; ++i) {
            StockMovement m =
                shopMovement("n" + std::to_string(written++), 1, StockMovementType::restock, std::nullopt);
            if (i >= ours) m.storeId = "s9";
            store.recordStockMovement(m);
        }
    };
    // Filters by store alone, while `shop` also names the tenant. The two agree because
    // shopMovement gives every row the same tenant.
    const auto fromScratch = [&](const std::string& storeId) {
        SQLite::Statement count(store.connection(), "SELECT COUNT(*) FROM stock_movements WHERE store_id = ?");
        count.bind(1, storeId);
        count.executeStep();
        return count.getColumn(0).getInt64();
    };
    struct Round {
        int ours, theirs;
        bool otherCountedFirst;
    };
    // The rounds add rows for one shop, for the other, for both and for neither. The shop's count
    // should run 3, 3, 7, 8, 8, and s9 is counted in between at 7 and at 8.
    for (const Round round :
         {Round{3, 0, false}, Round{0, 2, false}, Round{4, 5, true}, Round{1, 1, false}, Round{0, 0, true}}) {
        add(round.ours, round.theirs);
        if (round.otherCountedFirst) EXPECT_EQ(store.countStockMovements(other), fromScratch("s9"));
        EXPECT_EQ(store.countStockMovements(shop), fromScratch(test::kStore)) << written << " written";
    }
}

// A count read inside a transaction that then rolled back counted rows that are gone, and the rows written next take
// their rowids again: it must not stand for the count afterwards, whichever shop the next rows are for.
TEST_F(StockMovementStore, ACountReadInsideARolledBackTransactionIsNotKept) {
    const ScopeFilter shop{.storeId = test::kStore, .tenantId = test::kTenant};
    // Runs on the store's own connection, so inside the held transaction it sees the uncommitted
    // rows as well.
    const auto fromScratch = [&] {
        SQLite::Statement count(store.connection(), "SELECT COUNT(*) FROM stock_movements WHERE store_id = ?");
        count.bind(1, test::kStore);
        count.executeStep();
        return count.getColumn(0).getInt64();
    };
    int written = 0;
    const auto add = [&](int count, const std::string& storeId) {
        for (int i = 0; i < count; ++i) {
            StockMovement m =
                shopMovement("r" + std::to_string(written++), 1, StockMovementType::restock, std::nullopt);
            m.storeId = storeId;
            store.recordStockMovement(m);
        }
    };
    add(2, test::kStore);
    // Counting before the transaction gives the store an earlier count to continue from, so the
    // one read inside builds on it.
    EXPECT_EQ(store.countStockMovements(shop), 2);
    for (const std::string& next : {std::string("s9"), std::string(test::kStore)}) {
        {
            SqliteLocalStore::HeldTransaction transaction(store);
            add(3, test::kStore);
            // 2 + 3 = 5 is correct at this point, but it must not outlive the rollback.
            EXPECT_EQ(store.countStockMovements(shop), fromScratch());
            transaction.rollBack();
        }
        // In the first pass these rows go to s9, so the shop is back at 2. A leftover count of 5
        // would show here, since the new rows reuse the rowids it claims to have covered.
        add(3, next);
        EXPECT_EQ(store.countStockMovements(shop), fromScratch()) << "rows for " << next << " after the rollback";
    }
}

// The bounded count answers only when it passes no more than its bound; a count read on another connection from the
// kept one is kept unless a later one is, and one from a moment after the file's last rowid is counted afresh. For a
// shop of short ids and for one of ids as long as onboarding makes them.
TEST_F(StockMovementStore, ABoundedCountAndOneReadOnAnotherConnectionMatchOneFromScratch) {
    // A second, read-only connection to the same file, shared by both passes. It sees rows once
    // they are committed.
    SQLite::Database other(store.databasePath().string(), SQLite::OPEN_READONLY);
    int written = 0;
    // The long id has 6 + 654 = 660 characters. Rows of the first shop remain during the second
    // pass, so the counts must also keep the shops apart.
    for (const std::string& storeId : {std::string(test::kStore), "store_" + std::string(654, 'x')}) {
        SCOPED_TRACE(storeId.size());
        const ScopeFilter shop{.storeId = storeId, .tenantId = test::kTenant};
        const auto add = [&](int count) {
            for (int i = 0; i < count; ++i) {
                // Pads the movement id with as many characters as the shop id has, so both kinds
                // of id are long in the second pass.
                StockMovement m = shopMovement("b" + std::to_string(written++) + std::string(storeId.size(), 'm'), 1,
                                               StockMovementType::restock, std::nullopt);
                m.storeId = storeId;
                store.recordStockMovement(m);
            }
        };
        add(6);
        // Six rows with nothing kept yet pass the bound of 5, so there is no answer. A bound of 6
        // is enough, which shows that the bound is inclusive.
        EXPECT_EQ(store.countStockMovementsWithin(shop, 5), std::nullopt);
        EXPECT_EQ(store.keptStockMovementCount(shop), std::nullopt) << "an unfinished count is not kept";
        EXPECT_EQ(store.countStockMovementsWithin(shop, 6), 6);

        // Just the rows added since the kept count weigh against the bound, and four of them are
        // still more than 3. The kept count stays at 6.
        add(4);
        EXPECT_EQ(store.countStockMovementsWithin(shop, 3), std::nullopt) << "four added since the kept count";
        const std::optional<StockMovementCount> kept = store.keptStockMovementCount(shop);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->count, 6);
        // Continues from the kept count on the other connection: 6 + 4 = 10.
        const StockMovementCount beside = readStockMovementCount(other, shop, kept);
        EXPECT_EQ(beside.count, 10);
        store.keepStockMovementCount(shop, beside);
        // Offers the older count after the later one. If the last call simply won, the store would
        // fall back to 6.
        store.keepStockMovementCount(shop, *kept);
        EXPECT_EQ(store.keptStockMovementCount(shop), beside) << "an older count does not replace a later one";
        add(2);
        // Two rows were added since the count of 10, which is within the bound of 3. The answer of
        // 12 is larger than the bound because the bound limits the rows gone through, not the
        // total.
        EXPECT_EQ(store.countStockMovementsWithin(shop, 3), 12);

        // No row has a rowid this high, so the count of 99 cannot describe this file. It must be
        // ignored and the 12 rows counted from the start.
        const StockMovementCount fromAnotherFile{.lastRowid = 1'000'000, .count = 99};
        EXPECT_EQ(readStockMovementCount(other, shop, fromAnotherFile).count, 12);
    }
    // A shop without movements gives a count of 0, even with no earlier count to start from.
    EXPECT_EQ(readStockMovementCount(other, {.storeId = "s9"}, std::nullopt).count, 0);
}
}  // namespace
}  // namespace pos
