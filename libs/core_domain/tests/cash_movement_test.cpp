/*
 * Covers how cash movements and till sessions are read from maps, written back and turned into
 * signed amounts. The movement tests go from the type name to the sign it implies, then check that
 * reading a map is stricter than looking up a name. The session test follows one record from open
 * to closed and through a round trip.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "core_domain/entities/cash_movement.h"
#include "core_domain/entities/session_record.h"
#include "core_domain/errors.h"

namespace pos {
namespace {

// The type is a JSON value rather than a string so that a test can also pass null.
JsonMap cashMap(const JsonMap& type) {
    return JsonMap{{"id", "cm1"}, {"sessionId", "s1"}, {"operatorId", "u1"}, {"type", type},
                   {"amount", 20.0}, {"occurredAt", "2024-01-01T08:00:00.000Z"}};
}

// Lookup trims but respects case. An unknown or absent name falls back to drawerCorrection, while
// the try form returns nothing.
TEST(CashMovementTypeTest, ExactNamesOnly) {
    EXPECT_EQ(cashMovementTypeFromName("  payOut "), CashMovementType::payOut);
    EXPECT_EQ(cashMovementTypeFromName("payin"), CashMovementType::drawerCorrection);
    EXPECT_EQ(cashMovementTypeFromName(std::nullopt), CashMovementType::drawerCorrection);
    EXPECT_EQ(cashMovementTypeTryParse("PAYOUT"), std::nullopt);
    EXPECT_EQ(toString(CashMovementType::payIn), "CashMovementType.payIn");
}

// The sign comes from the type alone and the stored sign is ignored: payOut of -20 stays -20, and
// drawerCorrection of -5 becomes 5.
TEST(CashMovementTest, SignedAmountFollowsType) {
    struct Case { CashMovementType type; double amount; double signedAmount; };
    const Case cases[] = {
        {CashMovementType::payOut, -20, -20},  {CashMovementType::expense, 5, -5},
        {CashMovementType::drawerCorrection, -5, 5}, {CashMovementType::payIn, 7.5, 7.5},
        {CashMovementType::payOut, -0.0, 0},
    };
    for (const auto& c : cases) {
        CashMovement m;
        m.type = c.type;
        m.amount = c.amount;
        EXPECT_EQ(m.signedAmount(), c.signedAmount) << toString(c.type);
    }
    // Negative zero compares equal to zero, so the table above can't detect it; the sign bit can.
    EXPECT_FALSE(std::signbit(CashMovement{.type = CashMovementType::payOut, .amount = -0.0}.signedAmount()));
}

// A misspelt type must throw. Falling back to drawerCorrection would turn 20 paid out into 20
// added. Only a null type takes that default.
TEST(CashMovementTest, MapReadingNeverFlipsTheSign) {
    const CashMovement payOut = CashMovement::fromMap(cashMap("payOut"));
    EXPECT_EQ(payOut.signedAmount(), -20);
    EXPECT_EQ(CashMovement::fromMap(payOut.toMap()), payOut);
    EXPECT_EQ(CashMovement::fromMap(cashMap(nullptr)).type, CashMovementType::drawerCorrection);
    for (const char* spelling : {"pay_out", "PAYOUT", "payout", "withdrawal", ""}) {
        EXPECT_THROW(CashMovement::fromMap(cashMap(spelling)), FormatException) << spelling;
    }
    JsonMap noAmount = cashMap("expense");
    noAmount.erase("amount");
    EXPECT_EQ(CashMovement::fromMap(noAmount).amount, 0.0);
}

TEST(SessionRecordTest, MapDefaultsAndClose) {
    const JsonMap in{{"id", "s1"}, {"operatorId", "u1"}, {"openedAt", "2024-01-01T08:00:00.000Z"},
                     {"openingFloat", 100}};
    const SessionRecord open = SessionRecord::fromMap(in);
    EXPECT_TRUE(open.isOpen());
    EXPECT_EQ(open.closingCash, 0.0);
    EXPECT_EQ(open.expectedCash, 0.0);
    EXPECT_EQ(open.openingFloat, 100.0);

    const DateTime closedAt = DateTime::utc(2024, 1, 1, 17);
    const SessionRecord closed =
        open.copyWith({.closedAt = closedAt, .closingCash = 250.5, .expectedCash = 251, .notes = "short"});
    EXPECT_FALSE(closed.isOpen());
    // Fields left out of copyWith keep their values, so an empty change leaves the session closed.
    EXPECT_EQ(closed.copyWith({}), closed);
    const JsonMap out = closed.toMap();
    EXPECT_EQ(out["closedAt"], "2024-01-01T17:00:00.000Z");
    EXPECT_EQ(out["closingCash"], 250.5);
    EXPECT_EQ(SessionRecord::fromMap(out), closed);

    JsonMap noOpen = in;
    // The opening time has no default, unlike the closing amounts.
    noOpen.erase("openedAt");
    EXPECT_THROW(SessionRecord::fromMap(noOpen), FormatException);
}

}  // namespace
}  // namespace pos
