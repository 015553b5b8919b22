#pragma once

#include <optional>
#include <string>

#include "core_domain/enums/payment_method.h"

namespace pos {

// The reference of a tender settled outside the till: a mobile money transaction id, a card terminal's approval or
// trace number, a bank transfer reference.
class ExternalTenderReferencePolicy {
public:
    static constexpr std::size_t kMaxLength = 120;

    // The trimmed reference, or nullopt when blank. Throws StateError when a required mobile money or card
    // reference is missing, the text is too long or holds control characters, or a non-cash reference holds
    // card data.
    static std::optional<std::string> normalize(PaymentMethod method, const std::optional<std::string>& reference,
                                                bool requireExternalReference = true);
    // A card number (13 to 19 Luhn-valid digits, optionally grouped by blanks or hyphens) or a CVV/PIN/OTP word.
    static bool containsSensitiveCardData(const std::string& reference);
    static bool passesLuhn(const std::string& digits);
};

}  // namespace pos
