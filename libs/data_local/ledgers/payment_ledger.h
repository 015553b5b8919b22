#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/entities/cash_movement.h"

// The append-only payment ledgers (customer settlements, supplier payments) share one implementation of their
// save, read, list and sum (SqliteLocalStore::_savePayment and its neighbours); a LedgerShape holds what sets
// one ledger apart from the other.
namespace pos::ledger {

// How one text of a payment is checked. Safe text is trimmed and must then hold 1 to maxLength UTF-16 units and no
// control character: "<label> must contain 1-<maxLength> normal-text characters". A canonical text must also
// arrive trimmed, since ids are stored as given: "<label> must already be canonical without surrounding
// whitespace".
struct TextRule {
    std::string_view label;
    std::size_t maxLength;
    bool canonical = false;
};

// A text column of the ledger table and the record field it holds.
template <class Payment>
struct TextColumn {
    std::string_view column;
    std::string Payment::*field;
    TextRule rule;
};

template <class Payment>
struct LedgerShape {
    using Method = decltype(Payment::method);
    std::string_view table;
    // The word that begins the ledger's messages: "Customer", "Supplier".
    std::string_view payer;
    // The drawer movement a cash payment binds: "pay-in", "pay-out".
    std::string_view drawerMovement;
    // The payment's own texts in the order they are checked and stored: its id first, the operator last.
    std::array<TextColumn<Payment>, 5> texts;
    std::optional<Method> (*methodTryParse)(const std::optional<std::string>&);
};

// What a new payment must prove beyond the shared rules.
template <class Payment>
struct PaymentBinding {
    // The document paid (the credit sale, the received order) exists, matches and still owes the amount; throws
    // StateError otherwise.
    std::function<void(const Payment&, std::int64_t amountMinor)> document;
    // Whether the one drawer movement a cash payment names is its own pay-in or pay-out.
    std::function<bool(const CashMovement&, const Payment&, std::int64_t amountMinor)> drawerMovementMatches;
};

std::string checkedText(std::string_view value, const TextRule& rule);
// Null when absent or blank after trimming; otherwise checkedText.
std::optional<std::string> optionalCheckedText(const std::optional<std::string>& value, const TextRule& rule);

// The sum of the payments' amounts in minor units, each converted under amountLabel.
template <class Payment>
std::int64_t paidMinor(const std::vector<Payment>& payments, std::string_view amountLabel, std::string_view totalLabel);

}  // namespace pos::ledger
