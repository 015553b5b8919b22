/*
 * Checks how payment references are cleaned and refused for each payment method. normalize trims
 * the text, turns blank into no value where a reference may be left out, and throws StateError for
 * text that is too long, holds control characters or looks like card data. The card method has its
 * own wording for card data, and the Luhn helper is tested directly at the end.
 */
#include <gtest/gtest.h>

#include "core_domain/errors.h"
#include "core_domain/services/external_tender_reference_policy.h"

namespace pos {
namespace {

using ReferencePolicy = ExternalTenderReferencePolicy;

// Gives the refusal message, or an empty string when the reference is accepted. The normalized
// value is dropped, so tests that need it call normalize themselves.
std::string refusal(PaymentMethod method, const std::optional<std::string>& reference, bool required = true) {
    try {
        ReferencePolicy::normalize(method, reference, required);
    } catch (const StateError& e) {
        return e.message();
    }
    return "";
}

TEST(ExternalTenderReferencePolicyTest, RequiredReferencesAndBlankOnes) {
    EXPECT_EQ(refusal(PaymentMethod::card, "  "), "Card/POS terminal reference is required");
    EXPECT_EQ(refusal(PaymentMethod::mobileMoney, std::nullopt), "Mobile money reference is required");
    // With required set to false, a blank card reference becomes no value and raises no error.
    // Cash and bank transfer below get the same result without passing that argument.
    EXPECT_EQ(ReferencePolicy::normalize(PaymentMethod::card, "  ", false), std::nullopt);
    EXPECT_EQ(ReferencePolicy::normalize(PaymentMethod::cash, std::nullopt), std::nullopt);
    EXPECT_EQ(ReferencePolicy::normalize(PaymentMethod::bankTransfer, ""), std::nullopt);
    EXPECT_EQ(ReferencePolicy::normalize(PaymentMethod::bankTransfer, " TRF-88 "), "TRF-88");
}

TEST(ExternalTenderReferencePolicyTest, LengthAndControlCharacters) {
    const std::string max(120, 'A');
    // Trimming comes before the length check: 123 characters with the blanks are accepted because
    // 120 remain, and a 121st real character is refused.
    EXPECT_EQ(ReferencePolicy::normalize(PaymentMethod::mobileMoney, "  " + max + " "), max);
    EXPECT_EQ(refusal(PaymentMethod::mobileMoney, max + "A"), "Payment reference must be 120 characters or fewer");
    // Length counts characters, not bytes.
    std::string cedis;
    // The sign takes three bytes in UTF-8, so this text is 360 bytes long and still within the
    // limit of 120.
    for (int i = 0; i < 120; ++i) cedis += "\xE2\x82\xB5";
    EXPECT_EQ(ReferencePolicy::normalize(PaymentMethod::other, cedis), cedis);
    // The tab stands inside the text, where trimming does not remove it.
    EXPECT_EQ(refusal(PaymentMethod::mobileMoney, "MM\t123"), "Payment reference contains unsupported characters");
}

TEST(ExternalTenderReferencePolicyTest, CardReferencesAreScreenedForCardData) {
    const std::string refused =
        "Card/POS reference must be a terminal approval or trace reference, never a card number, CVV, PIN, or OTP";
    struct Case { const char* reference; bool refused; };
    // Digits count as one run across single blanks or hyphens, and a run must also pass Luhn to be
    // refused. For 4111111111111111 the doubled digits add 8 + 14 and the others 8, giving 30, a
    // multiple of ten; ending in 2 it gives 31 and passes as a reference. The words match as whole
    // words in either case, so "pin" is refused but "spinning pinned" is not.
    const Case cases[] = {
        {"4111111111111111", true},
        {"4111 1111 1111 1111", true},
        {"ref 4111-1111-1111-1111 ok", true},
        {"5500000000000004", true},
        {"4222222222222", true},                         // 13 digits
        {"12345678901234567894222222222222", true},      // the scan goes on behind a 19-digit cut
        {"4111111111111112", false},                     // Luhn fails
        {"4111  1111 1111 1111", false},                 // two blanks break the run
        {"Approval 123456", false},
        {"PIN 1234", true},
        {"pin", true},
        {"Card No 55", true},
        {"CARDNUMBER", true},
        {"card   number", true},
        {"cvv:123", true},
        {"otp", true},
        {"spinning pinned", false},
        {"cards nos", false},
        {"AUTH 004411 TRACE 19", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(PaymentMethod::card, c.reference), c.refused ? refused : "") << c.reference;
    }
    // Other external references are screened too, with a message that does not speak of the terminal; cash
    // evidence is the till's own text and is left alone.
    const std::string anyMethod = "Payment reference must not contain a card number, CVV, PIN, or OTP";
    for (PaymentMethod method : {PaymentMethod::mobileMoney, PaymentMethod::bankTransfer, PaymentMethod::other}) {
        EXPECT_EQ(refusal(method, "4111 1111 1111 1111"), anyMethod);
        EXPECT_EQ(refusal(method, "otp 552211"), anyMethod);
        // Dots and a letter split this reference into runs of at most six digits, too short for a
        // card number, so it is accepted.
        EXPECT_EQ(refusal(method, "MP240301.1022.A81234"), "");
    }
}

TEST(ExternalTenderReferencePolicyTest, LuhnNeedsDigitsOnly) {
    // Doubling every second digit from the right and adding the digits of each result gives 70 for
    // the first number. With a last digit of 0 the sum is 67 and fails. A letter fails the check
    // outright and is not skipped.
    EXPECT_TRUE(ReferencePolicy::passesLuhn("79927398713"));
    EXPECT_FALSE(ReferencePolicy::passesLuhn("79927398710"));
    EXPECT_FALSE(ReferencePolicy::passesLuhn("7992739871a"));
}

}  // namespace
}  // namespace pos
