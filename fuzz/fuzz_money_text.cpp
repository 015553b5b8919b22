// Money read from text: amounts as a person types them ("12.50") through the minor-unit helpers, and cash tender
// references ("nelbar-cash-v1:<received>:<change>"). Input "a|b" also encodes a cash tender of due a and
// received b and decodes it again.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "core_domain/errors.h"
#include "core_domain/services/cash_tender_evidence_policy.h"
#include "core_domain/value_objects/money.h"
#include "fuzz_check.h"

using namespace pos;

namespace {

// The number has to use up the whole text, so "" and "12.5x" give nullopt. from_chars also reads
// "1e3", "inf" and "nan", so checkAmount gets values that nobody would type as money.
std::optional<double> amountOf(std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The pesewas of "[-]d{1,13}[.d{1,2}]" counted exactly, or nullopt for other text.
std::optional<std::int64_t> typedPesewas(std::string_view text) {
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view cents = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // Thirteen whole digits and two decimals stay below 10^15, so the sums below cannot overflow
    // int64. "12" passes without a point, while "12." is refused.
    if (whole.empty() || whole.size() > 13 || (point != std::string_view::npos && (cents.empty() || cents.size() > 2))) {
        return std::nullopt;
    }
    std::int64_t pesewas = 0;
    for (const char c : whole) {
        if (c < '0' || c > '9') return std::nullopt;
        pesewas = pesewas * 10 + (c - '0');
    }
    // A missing decimal counts as zero, so both forms end in pesewas: "12.5" goes 12, 125, 1250.
    for (std::size_t k = 0; k < 2; ++k) {
        const char c = k < cents.size() ? cents[k] : '0';
        if (c < '0' || c > '9') return std::nullopt;
        pesewas = pesewas * 10 + (c - '0');
    }
    return negative ? -pesewas : pesewas;
}

void checkAmount(std::string_view text, double amount) {
    const auto minor = money::tryMinorUnits(amount);
    // An empty minor fails here too, so tryMinorUnits has to accept whatever typedPesewas can
    // count, up to 9999999999999.99.
    if (const auto typed = typedPesewas(text)) FUZZ_CHECK(minor == typed);
    if (minor) {
        FUZZ_CHECK(std::llabs(*minor) <= money::kMaxMinorUnits);
        FUZZ_CHECK(money::roundedMinorUnits(amount) == *minor);
        FUZZ_CHECK(money::tryMinorUnits(money::fromMinorUnits(*minor)) == *minor);
        FUZZ_CHECK(money::requireMinorUnits(amount, "Amount") == *minor);
    } else {
        // An amount without minor units must be refused by StateError; reaching the check means
        // the call returned instead.
        try {
            money::requireMinorUnits(amount, "Amount");
            FUZZ_CHECK(false);
        } catch (const StateError&) {
        }
    }
    if (money::isSupportedAmount(amount)) {
        // The text of an amount reads back as its rounded minor units.
        const std::string text = money::formatAmount(amount);
        // The comparison is skipped when the formatted text does not have the plain shape
        // typedPesewas reads.
        if (const auto shown = typedPesewas(text)) FUZZ_CHECK(*shown == money::roundedMinorUnits(amount));
        FUZZ_CHECK(text != money::kInvalidAmountText);
    } else {
        FUZZ_CHECK(money::formatGhs(amount) == "GHS " + std::string(money::kInvalidAmountText));
        try {
            money::roundedMinorUnits(amount);
            FUZZ_CHECK(false);
        } catch (const StateError&) {
        }
    }
}

// Encoding may refuse by StateError or by giving no reference, and either ends the check. The
// decode stands outside the try, so an error raised on a reference just encoded escapes to the
// fuzzer.
void checkTender(double due, double received) {
    std::optional<std::string> reference;
    try {
        reference = CashTenderEvidencePolicy::encode(due, received);
    } catch (const StateError&) {
        return;
    }
    if (!reference) return;
    const auto evidence = CashTenderEvidencePolicy::decode(reference, due, true);
    FUZZ_CHECK(evidence.has_value());
    FUZZ_CHECK(money::amountsMatch(evidence->receivedAmount, received));
    // For due 12.50 and received 20.00 the change must be 7.50. amountsMatch is used because
    // subtracting doubles can leave a tiny remainder.
    FUZZ_CHECK(money::amountsMatch(evidence->receivedAmount - evidence->changeAmount, due));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::textOf(data, size);
    // The whole input is also tried as a reference against three dues. The parity of its size
    // picks the last argument, which spends no input byte on the choice.
    for (const double due : {0.0, 12.5, 99'999'999.99}) {
        try {
            CashTenderEvidencePolicy::decode(std::string(input), due, (size & 1) != 0);
        } catch (const StateError&) {
        } catch (const FormatException&) {
        }
    }
    if (const auto amount = amountOf(input)) checkAmount(input, *amount);
    const auto bar = input.find('|');
    if (bar != std::string_view::npos) {
        // The split is at the first bar, so in "5|20|1" the received part is "20|1", which
        // amountOf refuses.
        const auto due = amountOf(input.substr(0, bar));
        const auto received = amountOf(input.substr(bar + 1));
        if (due && received) checkTender(*due, *received);
    }
    return 0;
}
