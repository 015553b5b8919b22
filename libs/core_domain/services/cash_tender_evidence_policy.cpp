/*
 * Records a cash payment with change as a short reference text and checks that text against the
 * amount due when it is read back. Both directions turn amounts into whole minor units with
 * cashMinorUnits, so the comparisons are between integers. encode writes the prefix, the received
 * figure, a colon and the change; decode splits, parses and recomputes them before it returns
 * amounts.
 */
#include "core_domain/services/cash_tender_evidence_policy.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"

namespace pos {
namespace {

constexpr std::string_view kDueLabel = "Cash amount due";
constexpr std::string_view kReceivedLabel = "Cash received";

std::int64_t cashMinorUnits(std::string_view label, double amount) {
    if (!std::isfinite(amount)) throw StateError(std::string(label) + " must be finite");
    const double scaled = amount * 100.0;
    const double rounded = std::round(scaled);
    // The tolerance absorbs binary rounding in the product, while 12.345 scales to about 1234.5,
    // is half a unit off and is refused. An amount so large that scaling overflows gives NaN as
    // the difference, passes this test and is left to the range handling below.
    if (scaled - rounded != 0 && std::fabs(scaled - rounded) > 0.000001) {
        throw StateError(std::string(label) + " must use at most two decimal places");
    }
    const auto max = static_cast<double>(CashTenderEvidencePolicy::kMaxMinorUnits);
    if (rounded > max) throw StateError(std::string(label) + " exceeds the supported cash tender range");
    // Callers refuse negative figures; keep a huge negative one negative without overflowing.
    return rounded < -max ? -CashTenderEvidencePolicy::kMaxMinorUnits - 1 : static_cast<std::int64_t>(rounded);
}

bool isCanonicalFigure(std::string_view s) {
    // A lone "0" is accepted but "007" is not, so each number has one spelling.
    if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
    for (char c : s) if (c < '0' || c > '9') return false;
    return true;
}

// Expects digits only, as isCanonicalFigure ensures.
std::int64_t parseFigure(std::string_view s) {
    std::int64_t value = 0;
    for (char c : s) {
        const int digit = c - '0';
        // Tests before multiplying, because signed overflow is undefined. With 922337203685477580
        // so far, a 7 still fits and an 8 throws.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
            throw FormatException("Cash tender reference figure is out of range");
        }
        value = value * 10 + digit;
    }
    return value;
}

// The two figures of a canonical reference, or nullopt when the text does not match.
std::optional<std::pair<std::string_view, std::string_view>> splitCanonical(std::string_view text) {
    if (!text::startsWith(text, CashTenderEvidencePolicy::kPrefix)) return std::nullopt;
    const std::string_view rest = text.substr(CashTenderEvidencePolicy::kPrefix.size());
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view received = rest.substr(0, colon), change = rest.substr(colon + 1);
    // The split is at the first colon, so a second one lands in the change part and fails its
    // digit check.
    if (!isCanonicalFigure(received) || !isCanonicalFigure(change)) return std::nullopt;
    return std::make_pair(received, change);
}

}  // namespace

std::optional<std::string> CashTenderEvidencePolicy::encode(double amountDue, double cashReceived) {
    const std::int64_t due = cashMinorUnits(kDueLabel, amountDue);
    const std::int64_t received = cashMinorUnits(kReceivedLabel, cashReceived);
    if (due < 0) throw StateError("Cash amount due must be non-negative");
    if (received < due) throw StateError("Cash received cannot be less than the amount due");
    // Exact payment has no change to record and so gets no reference.
    if (received == due) return std::nullopt;
    // For 7.50 due and 10.00 received, the figures are "1000:250".
    return std::string(kPrefix) + std::to_string(received) + ":" + std::to_string(received - due);
}

std::optional<CashTenderEvidence> CashTenderEvidencePolicy::decode(const std::optional<std::string>& reference,
                                                                   double amountDue, bool rejectUnknown) {
    const std::string text = text::trim(reference.value_or(""));
    if (text.empty()) return std::nullopt;
    const auto figures = splitCanonical(text);
    // Text of another form is an error only when the caller asks for that; otherwise it reads as
    // no evidence. The amount due has not been looked at yet.
    if (!figures) {
        if (rejectUnknown) throw StateError("Cash tender reference is not canonical");
        return std::nullopt;
    }
    const std::int64_t due = cashMinorUnits(kDueLabel, amountDue);
    if (due < 0) throw StateError("Cash amount due must be non-negative");
    // A figure too long for 64 bits throws FormatException here, while one that fits but is wrong
    // throws StateError below.
    const std::int64_t received = parseFigure(figures->first);
    const std::int64_t change = parseFigure(figures->second);
    // The change must equal received minus the current due: "1000:250" matches 7.50, but for 8.00
    // the change would be 200 and it is refused. Requiring change above zero mirrors encode, which
    // writes nothing for exact payment.
    const bool matches = received <= kMaxMinorUnits && change <= kMaxMinorUnits && received > due && change > 0 &&
                         change == received - due;
    if (!matches) throw StateError("Cash tender evidence does not match the payment amount");
    return CashTenderEvidence{.receivedAmount = money::fromMinorUnits(received),
                              .changeAmount = money::fromMinorUnits(change)};
}

bool CashTenderEvidencePolicy::isEncodedReference(const std::optional<std::string>& reference) {
    // Looks at the prefix alone, so true does not mean that decode will accept the figures.
    return reference && text::startsWith(*reference, kPrefix);
}

}  // namespace pos
