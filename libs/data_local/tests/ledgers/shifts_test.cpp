/*
 * Exercises how the local store keeps operator shifts and drawer cash movements, on a temporary
 * store whose clock the tests can set. Shifts are opened on demand, closed by saving a copy with a
 * closing time, and looked up by id, operator or scope. Cash movements are normalised on saving
 * and cannot be altered afterwards. Refusals are checked by their exact message, so the order in
 * which the store applies its rules matters too. The drawer fixture extends the shift fixture and
 * works on the same store member.
 */
#include <cmath>
#include <functional>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "core_domain/services/scoped_id_factory.h"
#include "data_local/store/sqlite_local_store.h"
#include "test_support/ledger_records.h"
#include "test_support/state_error.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

class ShiftStore : public ::testing::Test {
protected:
    // Leaves closedAt unset, so the record counts as open until a test sets it. Saving it directly
    // lets a test choose the id and opening time that getOrCreateOpenSession would pick itself.
    SessionRecord shift(const std::string& id, const std::string& operatorId, DateTime openedAt) const {
        return SessionRecord{.id = id,
                             .operatorId = operatorId,
                             .tenantId = test::kTenant,
                             .storeId = test::kStore,
                             .branchId = test::kBranch,
                             .deviceId = test::kDevice,
                             .openedAt = openedAt,
                             .openingFloat = 50};
    }
    SessionRecord openShift() {
        return store.getOrCreateOpenSession(test::kOperator, test::kTenant, test::kStore, test::kBranch, test::kDevice);
    }

    test::TempStore fixture;
    // Refers into `fixture`, which must stay declared above it because members are initialised in
    // declaration order.
    SqliteLocalStore& store = fixture.store();
};

TEST_F(ShiftStore, OpenShiftIsReusedUntilClosedThenANewOneStartsWithZeroFloats) {
    fixture.clock().set(DateTime::utc(2024, 5, 1, 8));
    const SessionRecord first = openShift();
    // A later shift of the same scope and operator gets a different id, so just the scope and
    // operator prefix is pinned.
    EXPECT_TRUE(first.id.starts_with("session_t1_s1_b1_d1_op_1_"));
    EXPECT_EQ(first.openedAt, DateTime::utc(2024, 5, 1, 8));
    EXPECT_EQ(first.openingFloat, 0);
    EXPECT_EQ(store.getSessionById(first.id), first);
    EXPECT_EQ(openShift(), first);
    // Another device's shift of the same operator is not this scope's.
    EXPECT_NE(store.getOrCreateOpenSession(test::kOperator, test::kTenant, test::kStore, test::kBranch, "d2").id,
              first.id);

    // Closing is an ordinary save under the same id with closedAt set. Without it the next
    // openShift would return this shift again.
    store.saveSession(first.copyWith({.closedAt = DateTime::utc(2024, 5, 1, 17), .closingCash = 120.5}));
    fixture.clock().set(DateTime::utc(2024, 5, 2, 8));
    const SessionRecord second = openShift();
    EXPECT_NE(second.id, first.id);
    EXPECT_EQ(store.getSessionById(first.id)->closingCash, 120.5);
    // Three shifts are stored by now. The device filter leaves out the one opened on d2, which
    // gives 2.
    EXPECT_EQ(store.getAllSessions({.deviceId = test::kDevice}).size(), 2u);
}

TEST_F(ShiftStore, AReissuedShiftIdNeverOverwritesTheEarlierShift) {
    fixture.clock().set(DateTime::utc(2024, 5, 1, 8));
    // Starts the id numbering from a known state, so that the second reset below can bring the
    // same number up again.
    ScopedIdFactory::resetForTesting();
    const SessionRecord first = openShift();
    // The shift has to be closed here, or the second openShift would hand it back without needing
    // a new id.
    store.saveSession(first.copyWith({.closedAt = DateTime::utc(2024, 5, 1, 17)}));

    // A restart after the clock went back issues the same number again.
    ScopedIdFactory::resetForTesting();
    const SessionRecord second = openShift();
    // Clock, scope and numbering all repeat, so the id first issued is the taken one. The store
    // has to end up with another id, and the closing time of the earlier row must survive.
    EXPECT_NE(second.id, first.id);
    EXPECT_TRUE(store.getSessionById(first.id)->closedAt);

    // An id is tied to its operator and opening time: the first attempt changes the operator, the
    // second moves the opening by one second, and both are refused.
    SessionRecord other = shift(first.id, "op-2", first.openedAt);
    EXPECT_EQ(test::stateErrorOf([&] { store.saveSession(other); }), "Shift identity already belongs to another shift");
    other = shift(first.id, test::kOperator, first.openedAt.addSeconds(1));
    EXPECT_EQ(test::stateErrorOf([&] { store.saveSession(other); }), "Shift identity already belongs to another shift");
    // The same shift held in local time is the same shift.
    SessionRecord sameShift = first;
    sameShift.openedAt = first.openedAt.toLocal();
    store.saveSession(sameShift);
}

TEST_F(ShiftStore, CurrentShiftIsTheLatestOpenedOpenOneAndLookupTrimsTheId) {
    store.saveSession(shift("s-old", "op-1", DateTime::utc(2024, 5, 1, 8)));
    SessionRecord closed = shift("s-closed", "op-2", DateTime::utc(2024, 5, 3, 8));
    // This shift has the latest opening time of the three, so a lookup that ignored closedAt would
    // wrongly pick it as current.
    closed.closedAt = DateTime::utc(2024, 5, 3, 9);
    store.saveSession(closed);
    store.saveSession(shift("s-new", "op-2", DateTime::utc(2024, 5, 2, 8)));

    EXPECT_EQ(store.getCurrentSession(std::nullopt)->id, "s-new");
    EXPECT_EQ(store.getCurrentSession(std::string("op-1"))->id, "s-old");
    EXPECT_FALSE(store.getCurrentSession(std::nullopt, {.storeId = "s2"}));
    EXPECT_EQ(store.getSessionById("  s-old ")->id, "s-old");
    // An id of blanks trims to nothing and finds no shift, rather than raising an error.
    EXPECT_FALSE(store.getSessionById("   "));
    // The full list includes closed shifts and runs from the latest opening, so 3 May comes before
    // 2 May.
    EXPECT_EQ(store.getAllSessions().front().id, "s-closed");
}

// --- Drawer cash movements ------------------------------------------------------------------------------------

class DrawerCashStore : public ShiftStore {
protected:
    // The store accepts this movement as it stands, so when a test changes one field, the refusal
    // comes from that change.
    CashMovement payIn(const std::string& id = "cm-1") const {
        CashMovement movement = test::drawerMovement(id, CashMovementType::payIn, 12.5, DateTime::utc(2024, 5, 1, 9));
        movement.reason = "Float top-up";
        return movement;
    }
};

TEST_F(DrawerCashStore, RefusesMovementsThatBreakTheLedgerRules) {
    struct Case {
        const char* name;
        std::function<void(CashMovement&)> change;
        const char* expected;
    };
    // 0.004 is above zero, yet the message expected is the one about decimals: the amount is not
    // rounded to 0.00 first and then refused as zero. Blank and tab-only identities count as
    // missing.
    const std::vector<Case> cases = {
        {"blank id", [](CashMovement& m) { m.id = "  "; },
         "Cash movement identity, session, and operator are required"},
        {"blank shift", [](CashMovement& m) { m.sessionId = ""; },
         "Cash movement identity, session, and operator are required"},
        {"blank operator", [](CashMovement& m) { m.operatorId = "\t"; },
         "Cash movement identity, session, and operator are required"},
        {"not a number", [](CashMovement& m) { m.amount = std::nan(""); }, "Cash movement amount must be finite"},
        {"third decimal", [](CashMovement& m) { m.amount = 0.004; },
         "Cash movement amount must use supported two-decimal currency"},
        {"zero", [](CashMovement& m) { m.amount = 0; }, "Cash movement amount must be greater than zero"},
        {"negative", [](CashMovement& m) { m.amount = -5; }, "Cash movement amount must be greater than zero"},
        {"long reason", [](CashMovement& m) { m.reason = std::string(161, 'r'); },
         "Cash movement reason or notes exceed supported length"},
        {"long notes", [](CashMovement& m) { m.notes = std::string(241, 'n'); },
         "Cash movement reason or notes exceed supported length"},
        {"both long and unsafe",
         [](CashMovement& m) {
             // Both fields break the length rule and the character rule at once. Expecting the
             // length message fixes the order: lengths are checked before characters.
             m.reason = std::string(161, '\x07');
             m.notes = std::string(241, '\x07');
         },
         "Cash movement reason or notes exceed supported length"},
        {"bell in reason", [](CashMovement& m) { m.reason = "top\x07up"; },
         "Cash movement reason and notes must contain safe text"},
        {"bell in notes under a safe reason", [](CashMovement& m) { m.notes = "counted\x07"; },
         "Cash movement reason and notes must contain safe text"},
    };
    for (const Case& c : cases) {
        // A new movement for each case keeps one case's change from leaking into the next.
        CashMovement movement = payIn();
        c.change(movement);
        EXPECT_EQ(test::stateErrorOf([&] { store.saveCashMovement(movement); }), c.expected) << c.name;
    }
    EXPECT_TRUE(store.getCashMovements().empty());
}

TEST_F(DrawerCashStore, StoresTrimmedTwoDecimalRowsInUtc) {
    CashMovement movement = payIn(" cm-1 ");
    movement.occurredAt = DateTime::utc(2024, 5, 1, 9).toLocal();
    // 160 characters is accepted, while 161 is refused in the test above.
    movement.reason = std::string(160, 'r');
    // The outer tab and blank are trimmed but the inner line break stays, so CR and LF pass the
    // text rule that refuses a bell character.
    movement.notes = "\tcounted\r\nby two ";
    // An excess this small is treated as floating-point noise and stored as 12.5, unlike the real
    // third decimal in 0.004.
    movement.amount = 12.5000000001;
    store.saveCashMovement(movement);

    SQLite::Database& db = store.connection();
    // Reads the column itself, because a movement read back through the store would not show the
    // stored text form.
    EXPECT_EQ(db.execAndGet("SELECT occurred_at FROM cash_movements").getString(), "2024-05-01T09:00:00.000Z");
    const auto stored = store.getCashMovements().at(0);
    EXPECT_EQ(stored.id, "cm-1");
    EXPECT_EQ(stored.amount, 12.5);
    EXPECT_EQ(stored.notes, "counted\r\nby two");
}

TEST_F(DrawerCashStore, AnIdenticalRepeatIsANoOpAndAnyDifferenceIsRefused) {
    CashMovement movement = payIn();
    movement.reason.reset();
    movement.notes = "Till 2";
    store.saveCashMovement(movement);

    CashMovement repeat = movement;
    repeat.id = "cm-1 ";
    // A blank reason must equal the absent one saved above, so the comparison has to run on
    // normalised values.
    repeat.reason = "   ";
    repeat.notes = " Till 2 ";
    repeat.occurredAt = movement.occurredAt.toLocal();
    repeat.amount = 12.50;
    store.saveCashMovement(repeat);

    // Each change is applied alone to the stored movement. The one-microsecond shift shows that
    // times are compared below the millisecond.
    const std::vector<std::function<void(CashMovement&)>> differences = {
        [](CashMovement& m) { m.notes = "Till 3"; },
        [](CashMovement& m) { m.amount = 12.51; },
        [](CashMovement& m) { m.type = CashMovementType::payOut; },
        [](CashMovement& m) { m.occurredAt = m.occurredAt.addMicros(1); },
        [](CashMovement& m) { m.branchId.reset(); },
        [](CashMovement& m) { m.sessionId = "shift-2"; },
    };
    for (const auto& change : differences) {
        CashMovement changed = movement;
        change(changed);
        EXPECT_EQ(test::stateErrorOf([&] { store.saveCashMovement(changed); }),
                  "Cash movement ledger rows are immutable once recorded");
    }
    // One accepted save, one repeat and six refusals leave a single row with its first notes.
    ASSERT_EQ(store.getCashMovements().size(), 1u);
    EXPECT_EQ(store.getCashMovements().front().notes, "Till 2");
}

TEST_F(DrawerCashStore, ListsNewestFirstWithinTheScopeAndShift) {
    CashMovement early = payIn("a");
    CashMovement late = payIn("b");
    // Half a millisecond apart, so times cut to milliseconds would tie and could not put `b` first
    // by themselves.
    late.occurredAt = early.occurredAt.addMicros(500);
    late.sessionId = "shift-2";
    store.saveCashMovement(early);
    store.saveCashMovement(late);

    const auto all = store.getCashMovements({.tenantId = test::kTenant});
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, "b");
    EXPECT_EQ(store.getCashMovements({}, std::string("shift-1")).size(), 1u);
    EXPECT_TRUE(store.getCashMovements({.branchId = "b2"}).empty());
}

}  // namespace
}  // namespace pos
