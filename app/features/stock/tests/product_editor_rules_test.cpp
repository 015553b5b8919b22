/*
 * Checks how the product editor reads typed prices, whole numbers, dates and hex colours. The
 * money and whole-number readers return a variant holding either the value or a refusal sentence
 * that starts with the label the caller passed. A helper flattens the variant to one string, so a
 * table can hold good and bad inputs side by side, and accepted values are then checked with
 * std::get.
 */
#include "features/stock/product_editor_rules.h"

#include <gtest/gtest.h>

namespace pos::product_editor {
namespace {

template <typename T>
QString refusal(const Reading<T>& reading) {
    // An accepted reading becomes a marker that no refusal sentence equals, so one string
    // comparison covers both outcomes.
    return std::holds_alternative<QString>(reading) ? std::get<QString>(reading) : QString("<accepted>");
}

TEST(ProductEditorRules, Money) {
    const std::vector<std::pair<QString, QString>> cases{
        {"", "Unit price is required and cannot be blank."},
        {"  ", "Unit price is required and cannot be blank."},
        {"Infinity", "Unit price must be a finite number."},
        {"NaN", "Unit price must be a finite number."},
        {"1e400", "Unit price must be a finite number."},
        {"12,50", "Unit price must be a finite number."},
        {"abc", "Unit price must be a finite number."},
        {"-1", "Unit price cannot be negative."},
        {"12.345", "Unit price must use at most two decimal places."},
        {"12.50", "<accepted>"},
        {"1.5e1", "<accepted>"},
        {" 0 ", "<accepted>"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(refusal(readMoney(text, "Unit price")), expected) << text.toStdString();
    // 12.5 has an exact binary form, so comparing doubles for equality is sound here.
    EXPECT_EQ(std::get<double>(readMoney("12.50", "Unit price")), 12.5);
    EXPECT_EQ(refusal(readMoney("-1", "Cost price")), "Cost price cannot be negative.");
}

TEST(ProductEditorRules, WholeNumbers) {
    const std::vector<std::pair<QString, QString>> cases{
        {"", "Restock alert level is required and cannot be blank."},
        {"x", "Restock alert level must be a whole number."},
        {"2.5", "Restock alert level must be a whole number."},
        {"+-3", "Restock alert level must be a whole number."},
        {"0x", "Restock alert level must be a whole number."},
        {"99999999999999999999", "Restock alert level must be a whole number."},
        {"-2", "Restock alert level cannot be negative."},
        {"+7", "<accepted>"},
        {"0x1F", "<accepted>"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(refusal(readWholeNumber(text, "Restock alert level")), expected) << text.toStdString();
    }
    // The 0x prefix is read as hexadecimal, 1 * 16 + 15 = 31. std::get throws if the reading is a
    // refusal, which also fails the test.
    EXPECT_EQ(std::get<std::int64_t>(readWholeNumber("0x1F", "Opening stock")), 31);
    EXPECT_EQ(std::get<std::int64_t>(readWholeNumber(" +7 ", "Opening stock")), 7);
}

TEST(ProductEditorRules, DatesAndColours) {
    for (const QString bad : {"2024-02-30", "2024-2-5", "2024-13-01", "24-02-01", "2024-02-29x"}) {
        EXPECT_FALSE(parseDateOnly(bad)) << bad.toStdString();
    }
    // 2024 is a leap year, so 29 February exists while the 30th above does not. The assertion
    // guards the dereference on the next line.
    ASSERT_TRUE(parseDateOnly(" 2024-02-29 "));
    EXPECT_EQ(*parseDateOnly("2024-02-29"), DateTime::local(2024, 2, 29));

    EXPECT_TRUE(isValidHexColor("e8f5e9"));
    EXPECT_TRUE(isValidHexColor(" #E3F2FD "));
    EXPECT_FALSE(isValidHexColor("green"));
    EXPECT_FALSE(isValidHexColor("#E8F5E"));
    EXPECT_FALSE(isValidHexColor("##E8F5E9"));
    EXPECT_EQ(normalizeHexColor("e8f5e9"), "#E8F5E9");
    EXPECT_EQ(normalizeHexColor(" #e3f2fd"), "#E3F2FD");
}

}  // namespace
}  // namespace pos::product_editor
