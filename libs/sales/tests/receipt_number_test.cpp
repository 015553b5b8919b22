#include "sales/receipt_number.h"

#include <gtest/gtest.h>

namespace pos {
namespace {

TEST(ReceiptNumber, SuffixFromTrailingDigitsElseTheCleanId) {
    struct Case {
        const char* id;
        const char* number;
    } cases[] = {
        {"sale_20260305_000123", "RCP-20260305-000123"},
        {"x-9", "RCP-20260305-000009"},
        {"ab.c", "RCP-20260305-000ABC"},
        {"9f2c1d7e8a", "RCP-20260305-1D7E8A"},
        {"only punctuation", "RCP-20260305-UATION"},
        {"--", "RCP-20260305-LOCAL"},
        {"s-1234567890", "RCP-20260305-567890"},
    };
    for (const auto& c : cases) {
        Sale sale{.id = c.id, .createdAt = DateTime::utc(2026, 3, 5, 12)};
        EXPECT_EQ(receiptNumberForSale(sale), c.number) << c.id;
    }
}

TEST(ReceiptNumber, DateIsTheUtcDayOfCreation) {
    // 23:30 UTC on 4 March is already 5 March in a zone east of Greenwich; the number keeps the UTC day.
    const Sale sale{.id = "7", .createdAt = DateTime::utc(2026, 3, 4, 23, 30).toLocal()};
    EXPECT_EQ(receiptNumberForSale(sale), "RCP-20260304-000007");
}

}  // namespace
}  // namespace pos
