/*
 * Checks the lookups behind stock movements and the record's own JSON conversion. Movement types
 * are parsed tolerantly and fall back to adjustment, whereas manual adjustment reasons give
 * nullopt for unknown codes. The record test feeds a loosely written map through fromMap, writes
 * it out with toMap and reads it again, so both directions must agree.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core_domain/entities/stock_movement.h"
#include "core_domain/enums/manual_stock_adjustment_reason.h"
#include "core_domain/errors.h"

namespace pos {
namespace {

TEST(StockMovementTypeTest, TolerantParser) {
    using T = StockMovementType;
    // Case, outer spaces and a single space or hyphen between words do not matter, but a double
    // space does: "write  off" matches nothing and becomes adjustment. Note that "adjust" means
    // correction, while "adjustment" is its own type as well as the fallback for null and unknown
    // text.
    struct Case { std::optional<std::string> in; T out; };
    const Case cases[] = {
        {"Opening Stock", T::openingStock},    {"opening-stock", T::openingStock}, {"OPENINGSTOCK", T::openingStock},
        {"write-off", T::damage},              {"write off", T::damage},           {"write  off", T::adjustment},
        {"return to supplier", T::supplierReturn}, {"supplierReturn", T::supplierReturn},
        {"Return/refund", T::refund},          {" Sale ", T::sale},                {"adjust", T::correction},
        {std::nullopt, T::adjustment},         {"stock take", T::adjustment},      {"adjustment", T::adjustment},
    };
    for (const auto& c : cases) EXPECT_EQ(stockMovementTypeFromName(c.in), c.out) << c.in.value_or("null");
    EXPECT_EQ(toString(T::openingStock), "StockMovementType.openingStock");
}

TEST(ManualStockAdjustmentReasonTest, CodesAndTable) {
    using R = ManualStockAdjustmentReason;
    // Both the code and the enumerator name are accepted in either case. The code spells writeoff
    // as one word, so "damage_write_off" is refused although the enumerator is damageWriteOff.
    struct Case { std::string in; std::optional<R> out; };
    const Case cases[] = {
        {"STOCK_COUNT_LOSS", R::stockCountLoss}, {"stockcountloss", R::stockCountLoss},
        {" damage_writeoff ", R::damageWriteOff}, {"damagewriteoff", R::damageWriteOff},
        {"damage_write_off", std::nullopt},      {"", std::nullopt},  {"shrinkage", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(manualStockAdjustmentReasonTryParseCode(c.in), c.out) << c.in;
    EXPECT_EQ(label(R::damageWriteOff), "Damage / write-off");
    EXPECT_EQ(label(R::stockCountLoss), "Stock count shortage");
    // The direction is a sign, -1 for stock going out and 1 for stock coming in.
    EXPECT_EQ(direction(R::stockCountLoss), -1);
    EXPECT_EQ(direction(R::otherAdd), 1);
    EXPECT_EQ(movementType(R::damageWriteOff), StockMovementType::damage);
    EXPECT_EQ(movementType(R::otherRemove), StockMovementType::adjustment);
    EXPECT_EQ(code(R::dataCorrectionRemove), "data_correction_remove");
}

TEST(StockMovementTest, MapRoundTrip) {
    const JsonMap in{{"id", "m1"},          {"productId", "p1"},  {"quantityDelta", -2.7},
                     {"type", "Write-Off"}, {"occurredAt", "2024-02-03T04:05:06.007Z"},
                     {"conflictStatus", "needs_review"}};
    const StockMovement m = StockMovement::fromMap(in);
    // The fraction is cut toward zero: -2.7 gives -2, where rounding down or to nearest would give
    // -3.
    EXPECT_EQ(m.quantityDelta, -2);
    EXPECT_EQ(m.type, StockMovementType::damage);
    EXPECT_EQ(m.conflictStatus, SyncConflictStatus::needsReview);
    const JsonMap out = m.toMap();
    // Six keys went in and 15 come out, since unset fields are written as null. The type is now
    // the canonical "damage", not the "Write-Off" that was read.
    EXPECT_EQ(out.size(), 15u);
    EXPECT_TRUE(out["quantityBefore"].is_null());
    EXPECT_TRUE(out["quantityAfter"].is_null());
    EXPECT_EQ(out["type"], "damage");
    EXPECT_EQ(out["occurredAt"], "2024-02-03T04:05:06.007Z");
    EXPECT_EQ(StockMovement::fromMap(out), m);

    // A missing time is an error, not replaced by a default, and a number given as text is
    // refused, not converted.
    JsonMap missingTime = in;
    missingTime.erase("occurredAt");
    EXPECT_THROW(StockMovement::fromMap(missingTime), FormatException);
    JsonMap textDelta = in;
    textDelta["quantityDelta"] = "-2";
    EXPECT_THROW(StockMovement::fromMap(textDelta), FormatException);
}

}  // namespace
}  // namespace pos
