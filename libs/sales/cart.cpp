/*
 * Keeps the basket as a flat list and finds lines by a linear search on the product id. Quantity
 * sums go through saturatingAdd, and decrement hands its result to updateQuantity, which alone
 * decides when a quantity removes the line.
 */
#include "sales/cart.h"

#include <algorithm>
#include <limits>

namespace pos {

namespace {

// Callers pass small counts; an absurd one saturates instead of overflowing.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // The builtin returns true on overflow. That needs two operands of the same sign, so the sign
    // of b tells which limit was passed.
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// The product's line in a const or mutable line list.
template <typename Lines>
auto findLine(Lines& lines, const std::string& productId) {
    // Yields a const or mutable iterator to suit the list, so lineOf and _find share one search.
    return std::find_if(lines.begin(), lines.end(), [&](const CartLine& line) { return line.product.id == productId; });
}

}  // namespace

double cartLinesSubtotal(const std::vector<CartLine>& lines) {
    double sum = 0.0;
    for (const CartLine& line : lines) sum += line.product.unitPrice * static_cast<double>(line.quantity);
    return sum;
}

std::vector<CartLine>::iterator Cart::_find(const std::string& productId) { return findLine(_lines, productId); }

const CartLine* Cart::lineOf(const std::string& productId) const {
    const auto line = findLine(_lines, productId);
    return line == _lines.end() ? nullptr : &*line;
}

void Cart::addProduct(const Product& product, std::int64_t quantity) {
    const auto line = _find(product.id);
    if (line == _lines.end()) {
        _lines.push_back(CartLine{product, quantity});
        return;
    }
    // A sum of 0 or less keeps its line here: 2 plus -2 leaves a line at 0.
    line->quantity = saturatingAdd(line->quantity, quantity);
}

void Cart::updateQuantity(const std::string& productId, std::int64_t quantity) {
    const auto line = _find(productId);
    if (line == _lines.end()) return;
    if (quantity > 0) {
        line->quantity = quantity;
    } else {
        // Later lines move up, so pointers from lineOf no longer hold.
        _lines.erase(line);
    }
}

void Cart::removeProduct(const std::string& productId) {
    std::erase_if(_lines, [&](const CartLine& line) { return line.product.id == productId; });
}

void Cart::increment(const std::string& productId) {
    const auto line = _find(productId);
    if (line != _lines.end()) line->quantity = saturatingAdd(line->quantity, 1);
}

void Cart::decrement(const std::string& productId) {
    const auto line = _find(productId);
    if (line != _lines.end()) updateQuantity(productId, saturatingAdd(line->quantity, -1));
}

}  // namespace pos
