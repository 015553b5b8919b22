/*
 * Reduces a typed payment reference to its trimmed form or refuses it with a StateError. normalize
 * checks in a fixed order: blank, length, control characters, then card data, the last skipped for
 * cash. The card data test joins two scans: one looks for sensitive words in a lower-cased copy,
 * the other collects digit runs and puts them through the Luhn check.
 */
#include "core_domain/services/external_tender_reference_policy.h"

#include <array>
#include <string_view>

#include "core_domain/errors.h"
#include "core_domain/text.h"

namespace pos {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWordChar(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// A boundary lies where exactly one of the two neighbours is a word character, and both ends of
// the text count as non-word. "pin" alone therefore has boundaries at 0 and 3, while the "pin" in
// "shipping" has none. Underscore is a word character, so "pin_1" has no boundary after "pin".
bool wordBoundaryAt(std::string_view s, std::size_t pos) {
    const bool before = pos > 0 && isWordChar(s[pos - 1]);
    const bool after = pos < s.size() && isWordChar(s[pos]);
    return before != after;
}

// End of a sensitive word starting at pos ("cvv", "card no", "cardnumber", ...), or npos.
std::size_t sensitiveWordEnd(std::string_view lower, std::size_t pos) {
    static constexpr std::array<std::string_view, 5> kWords = {"cvv", "cvc", "pin", "otp", "pan"};
    const std::string_view rest = lower.substr(pos);
    for (std::string_view word : kWords) {
        if (text::startsWith(rest, word) && wordBoundaryAt(lower, pos + word.size())) return pos + word.size();
    }
    if (!text::startsWith(rest, "card")) return std::string_view::npos;
    const std::string afterCard = text::trimStart(rest.substr(4));
    // Maps the trimmed remainder back to an index in lower, which the boundary test needs. For
    // "card no" at pos 0, rest has 7 characters and afterCard 2, so tail is 5 and the boundary is
    // tested at 7.
    const std::size_t tail = pos + (rest.size() - afterCard.size());
    for (std::string_view word : {std::string_view("number"), std::string_view("no")}) {
        if (text::startsWith(afterCard, word) && wordBoundaryAt(lower, tail + word.size())) return tail + word.size();
    }
    return std::string_view::npos;
}

bool containsSensitiveWord(std::string_view reference) {
    const std::string lower = text::asciiLower(reference);
    for (std::size_t pos = 0; pos < lower.size(); ++pos) {
        // sensitiveWordEnd checks only where a word ends; this line is what stops a match from
        // starting in the middle of a longer word.
        if (!wordBoundaryAt(lower, pos)) continue;
        if (sensitiveWordEnd(lower, pos) != std::string_view::npos) return true;
    }
    return false;
}

// Left-to-right runs of 13 to 19 digits, each digit optionally followed by one blank or hyphen; a longer run is
// cut after its 19th digit and the scan goes on behind the cut.
bool containsCardNumber(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        if (!isDigit(s[pos])) { ++pos; continue; }
        std::string digits;
        std::size_t end = pos;
        while (end < s.size() && isDigit(s[end]) && digits.size() < 19) {
            digits += s[end++];
            // Only one separator is taken after a digit, so two blanks in a row end the run.
            // Separators never enter digits, because passesLuhn refuses anything but digits.
            if (end < s.size() && (s[end] == ' ' || s[end] == '-')) ++end;
        }
        if (digits.size() < 13) { ++pos; continue; }
        if (ExternalTenderReferencePolicy::passesLuhn(digits)) return true;
        pos = end;
    }
    return false;
}

}  // namespace

std::optional<std::string> ExternalTenderReferencePolicy::normalize(PaymentMethod method,
                                                                    const std::optional<std::string>& reference,
                                                                    bool requireExternalReference) {
    const std::optional<std::string> trimmed = reference ? std::optional(text::trim(*reference)) : std::nullopt;
    const bool blank = !trimmed || trimmed->empty();
    // Only card and mobile money insist on a reference. A blank one for another method passes
    // through and becomes nullopt below.
    if (requireExternalReference && blank) {
        if (method == PaymentMethod::card) throw StateError("Card/POS terminal reference is required");
        if (method == PaymentMethod::mobileMoney) throw StateError("Mobile money reference is required");
    }
    if (blank) return std::nullopt;
    // Length counts UTF-16 code units, not bytes, so accented text is not refused early for its
    // longer UTF-8 form.
    if (text::utf16Length(*trimmed) > kMaxLength) {
        throw StateError("Payment reference must be 120 characters or fewer");
    }
    if (text::hasControlCharacters(*trimmed)) throw StateError("Payment reference contains unsupported characters");
    // Every reference is searchable and shown on receipts, so card data is refused whatever the method.
    if (method != PaymentMethod::cash && containsSensitiveCardData(*trimmed)) {
        if (method == PaymentMethod::card) {
            throw StateError(
                "Card/POS reference must be a terminal approval or trace reference, never a card number, CVV, PIN, "
                "or OTP");
        }
        throw StateError("Payment reference must not contain a card number, CVV, PIN, or OTP");
    }
    return trimmed;
}

bool ExternalTenderReferencePolicy::containsSensitiveCardData(const std::string& reference) {
    return containsSensitiveWord(reference) || containsCardNumber(reference);
}

// Works from the last digit leftwards and doubles every second one; subtracting 9 from a two-digit
// product equals adding its digits. For "59", the 9 counts as is and the 5 becomes 10, then 1, so
// the sum is 10 and the check passes. Empty text fails, which a sum of 0 would otherwise let
// through.
bool ExternalTenderReferencePolicy::passesLuhn(const std::string& digits) {
    if (digits.empty()) return false;
    int sum = 0;
    bool doubled = false;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (!isDigit(*it)) return false;
        int d = *it - '0';
        if (doubled) {
            d *= 2;
            if (d > 9) d -= 9;
        }
        sum += d;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

}  // namespace pos
