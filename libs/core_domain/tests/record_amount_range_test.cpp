/*
 * Checks the limit on money amounts from both sides: reading a record from a map and writing one
 * to a map. The readers accept 90,000,000,000,000 and throw FormatException beyond it, naming the
 * offending key. Records filled in memory do not pass through a reader, so the map forms have
 * their own check and throw StateError when an amount cannot be given in minor units.
 */
#include <functional>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core_domain/entities/cash_movement.h"
#include "core_domain/entities/customer.h"
#include "core_domain/entities/discount_rule.h"
#include "core_domain/entities/product.h"
#include "core_domain/entities/sale.h"
#include "core_domain/entities/sale_tax_line.h"
#include "core_domain/entities/session_record.h"
#include "core_domain/errors.h"

namespace pos {
namespace {

// An amount out of range is refused by the reader, before any map form or minor-unit sum can see it.
TEST(RecordAmountRangeTest, ReadersRefuseAmountsBeyondTheSupportedRange) {
    struct Case {
        const char* record;
        JsonMap map;
        const char* key;
        std::function<void(const JsonMap&)> read;
    };
    const Case cases[] = {
        {"Product", Product{}.toMap(), "unitPrice", [](const JsonMap& m) { Product::fromMap(m); }},
        {"Product", Product{}.toMap(), "costPrice", [](const JsonMap& m) { Product::fromMap(m); }},
        {"CashMovement", CashMovement{}.toMap(), "amount", [](const JsonMap& m) { CashMovement::fromMap(m); }},
        {"SaleTaxLine", SaleTaxLine{}.toMap(), "amount", [](const JsonMap& m) { SaleTaxLine::fromMap(m); }},
        {"SessionRecord", SessionRecord{}.toMap(), "openingFloat", [](const JsonMap& m) { SessionRecord::fromMap(m); }},
        {"SessionRecord", SessionRecord{}.toMap(), "closingCash", [](const JsonMap& m) { SessionRecord::fromMap(m); }},
        {"SessionRecord", SessionRecord{}.toMap(), "expectedCash", [](const JsonMap& m) { SessionRecord::fromMap(m); }},
        {"DiscountRule", DiscountRule{}.toMap(), "value", [](const JsonMap& m) { DiscountRule::fromMap(m); }},
    };
    for (const auto& c : cases) {
        // 9.3e16 times 100 is 9.3e18, just over the largest 64-bit integer. The last value is only
        // half a unit past the limit and is still exact as a double, so it tests the boundary
        // itself.
        for (const double amount : {9.3e16, -1e20, 1e300, 90'000'000'000'000.5}) {
            // Starts from the record's own map form, so the one replaced amount is the only reason
            // for the reader to refuse it.
            JsonMap map = c.map;
            map[c.key] = amount;
            try {
                c.read(map);
                ADD_FAILURE() << c.record << "." << c.key << " read " << amount;
            } catch (const FormatException& e) {
                EXPECT_EQ(e.message(),
                          std::string("Map value \"") + c.key + "\" must be an amount within the supported range")
                    << c.record;
            }
        }
        // The limit itself is allowed, which also shows that the unchanged rest of the map is
        // readable.
        JsonMap atLimit = c.map;
        atLimit[c.key] = 90'000'000'000'000.0;
        EXPECT_NO_THROW(c.read(atLimit)) << c.record << "." << c.key;
    }
}

TEST(RecordAmountRangeTest, MapFormsRefuseToWriteAnAmountThatHasNoMinorUnits) {
    Sale sale;
    // 1e17 would need 1e19 minor units, more than a 64-bit integer holds.
    sale.receivableAmount = 1e17;
    EXPECT_THROW(sale.toMap(), StateError);
    Customer customer;
    customer.creditLimitAmount = std::numeric_limits<double>::infinity();
    EXPECT_THROW(customer.toMap(), StateError);
    // At the limit the result is 9e15, still below 2^53, so the double carries each minor unit
    // exactly.
    customer.creditLimitAmount = 90'000'000'000'000.0;
    EXPECT_EQ(customer.toMap()["creditLimitMinor"], 9'000'000'000'000'000LL);
}

}  // namespace
}  // namespace pos
