/*
 * Checks how a Cart merges, edits, removes and totals its lines. Each test fills its own cart from
 * products made by priced and compares the lines, in order, through contents, so a wrong position
 * fails as much as a wrong quantity. Expected subtotals are written as the same double arithmetic
 * and compared exactly, because the cart itself does no rounding.
 */
#include "sales/cart.h"

#include <gtest/gtest.h>

#include "test_support/ledger_records.h"

namespace pos {
namespace {

Product priced(const std::string& id, double unitPrice) {
    Product product = test::shopProduct(id);
    product.unitPrice = unitPrice;
    return product;
}

// Reduces lines to id and quantity; a test that cares about the kept price has to look at the
// product itself.
std::vector<std::pair<std::string, std::int64_t>> contents(const Cart& cart) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const CartLine& line : cart.lines()) out.emplace_back(line.product.id, line.quantity);
    return out;
}

using Contents = std::vector<std::pair<std::string, std::int64_t>>;

TEST(CartTest, AddingAProductAgainMergesIntoItsLineAndKeepsTheFirstRecord) {
    Cart cart;
    cart.addProduct(priced("a", 2.00));
    cart.addProduct(priced("b", 1.00));
    cart.addProduct(priced("a", 9.99));  // price edited in the catalogue between the two scans

    EXPECT_EQ(contents(cart), (Contents{{"a", 2}, {"b", 1}}));
    // The merge raises the quantity only: two units at the first price make 4.00, and 9.99 is
    // dropped.
    EXPECT_EQ(cart.lines().front().product.unitPrice, 2.00);
    EXPECT_EQ(cart.subtotal(), 2.00 * 2 + 1.00);

    cart.addProduct(priced("c", 1.00), 0);
    // A merge simply adds: b goes from 1 to 1 - 3 = -2 and keeps its line.
    cart.addProduct(priced("b", 1.00), -3);
    EXPECT_EQ(contents(cart), (Contents{{"a", 2}, {"b", -2}, {"c", 0}})) << "no range check, no removal";
}

TEST(CartTest, QuantityEditsChangeLinesInPlaceAndRemovalsCloseTheGap) {
    struct Case {
        const char* name;
        void (*edit)(Cart&);
        Contents expected;
    };
    // Every case starts from a=1, b=2, c=3. Lines that are not edited must keep both place and
    // quantity, and an unknown id must change nothing.
    const Case cases[] = {
        {"update in place", [](Cart& c) { c.updateQuantity("b", 5); }, {{"a", 1}, {"b", 5}, {"c", 3}}},
        {"update to 0 removes", [](Cart& c) { c.updateQuantity("b", 0); }, {{"a", 1}, {"c", 3}}},
        {"update to -3 removes", [](Cart& c) { c.updateQuantity("b", -3); }, {{"a", 1}, {"c", 3}}},
        {"update of unknown id", [](Cart& c) { c.updateQuantity("z", 4); }, {{"a", 1}, {"b", 2}, {"c", 3}}},
        {"increment", [](Cart& c) { c.increment("a"); }, {{"a", 2}, {"b", 2}, {"c", 3}}},
        {"decrement at 1 removes", [](Cart& c) { c.decrement("a"); }, {{"b", 2}, {"c", 3}}},
        {"decrement", [](Cart& c) { c.decrement("c"); }, {{"a", 1}, {"b", 2}, {"c", 2}}},
        {"increment of unknown id", [](Cart& c) { c.increment("z"); }, {{"a", 1}, {"b", 2}, {"c", 3}}},
        {"decrement of unknown id", [](Cart& c) { c.decrement("z"); }, {{"a", 1}, {"b", 2}, {"c", 3}}},
        {"remove", [](Cart& c) { c.removeProduct("a"); }, {{"b", 2}, {"c", 3}}},
        {"remove unknown id", [](Cart& c) { c.removeProduct("z"); }, {{"a", 1}, {"b", 2}, {"c", 3}}},
        {"new product goes last",
         [](Cart& c) {
             // Removing and adding again is not an edit in place: a loses its first position and
             // returns at the end.
             c.removeProduct("a");
             c.addProduct(priced("a", 1));
         },
         {{"b", 2}, {"c", 3}, {"a", 1}}},
    };
    for (const Case& c : cases) {
        Cart cart;
        cart.addProduct(priced("a", 1));
        cart.addProduct(priced("b", 1), 2);
        cart.addProduct(priced("c", 1), 3);
        c.edit(cart);
        EXPECT_EQ(contents(cart), c.expected) << c.name;
    }
}

TEST(CartTest, SubtotalIsTheUnroundedDoubleSum) {
    Cart cart;
    EXPECT_TRUE(cart.isEmpty());
    EXPECT_EQ(cart.subtotal(), 0.0);

    cart.addProduct(priced("a", 1.10), 3);
    EXPECT_FALSE(cart.isEmpty());
    EXPECT_EQ(cart.subtotal(), 1.10 * 3.0);
    // 1.10 x 3 is 3.3000000000000003 as a double, so a cart that rounded would fail here.
    EXPECT_NE(cart.subtotal(), 3.30);
}

TEST(CartTest, LinesAreACopyThatOutlivesClear) {
    Cart cart;
    cart.addProduct(priced("a", 1));
    // Held by value, so neither clear nor the change to this copy further down can reach across
    // between it and the cart.
    std::vector<CartLine> before = cart.lines();
    cart.clear();
    EXPECT_TRUE(cart.isEmpty());
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before.front().product.id, "a");

    before.front() = before.front().copyWith(7);
    cart.addProduct(priced("b", 1));
    EXPECT_EQ(contents(cart), (Contents{{"b", 1}})) << "changing a copy leaves the cart alone";
}

}  // namespace
}  // namespace pos
