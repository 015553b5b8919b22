#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_domain/entities/product.h"

namespace pos {

// One basket line: the product record as it stood when the line was created, and a whole-number quantity.
struct CartLine {
    Product product{};
    std::int64_t quantity = 0;

    CartLine copyWith(std::int64_t newQuantity) const { return CartLine{product, newQuantity}; }
    bool operator==(const CartLine&) const = default;
};

// Sum of unit price x quantity in double arithmetic, unrounded: the figure the recorded subtotal is matched against.
double cartLinesSubtotal(const std::vector<CartLine>& lines);

// The basket of the sale being rung up: at most one line per product id, in the order they were first added.
// In memory only; it checks no stock, price or quantity range (its callers do) and never throws.
class Cart {
public:
    // The lines as they stand: a change to the cart changes (and may invalidate) them, so copy before changing it.
    const std::vector<CartLine>& lines() const { return _lines; }
    // The product's line, or null.
    const CartLine* lineOf(const std::string& productId) const;
    bool isEmpty() const { return _lines.empty(); }
    double subtotal() const { return cartLinesSubtotal(_lines); }

    // Merges into the product's line, which keeps its first product record (and so its first price), or appends.
    // Quantities are stored as given, zero or negative included.
    void addProduct(const Product& product, std::int64_t quantity = 1);
    // Sets the quantity in place; 0 or less removes the line. An id without a line changes nothing.
    void updateQuantity(const std::string& productId, std::int64_t quantity);
    void removeProduct(const std::string& productId);
    void increment(const std::string& productId);
    // A line at quantity 1 is removed.
    void decrement(const std::string& productId);
    void clear() noexcept { _lines.clear(); }

private:
    std::vector<CartLine>::iterator _find(const std::string& productId);

    std::vector<CartLine> _lines;
};

}  // namespace pos
