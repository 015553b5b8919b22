/*
 * Reads single fields out of JSON records in two styles. The lenient readers look a key up through
 * member and give an empty result for a missing key, a wrong type or blank text alike, so a caller
 * cannot tell these cases apart. The strict readers take a value the caller has already fetched
 * and throw through refuse, which does not return, so the code after a check may rely on what it
 * proved. No state is kept between calls.
 */
#include "sync_engine/pull/pull_fields.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/services/canonical_identity.h"
#include "core_domain/text.h"
#include "sync_engine/port/receipt_time.h"

namespace pos::pull {

namespace {

template <class Int>
Int saturated(double value) {
    // NaN compares false with both bounds and would reach the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    // For int, -2.9 gives -2 and 2147483648.5 gives 2147483647; infinities end at the bounds too.
    const double truncated = std::trunc(value);
    // The bounds as doubles: the upper one rounds up to 2^63 for int64, so compare with >=.
    if (truncated >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
    if (truncated <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
    return static_cast<Int>(truncated);
}

}  // namespace

// The pointer aims into the map itself, so it must not outlive the map or a change to it.
const JsonMap* member(const JsonMap& map, const char* key) {
    if (!map.is_object()) return nullptr;
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &*found;
}

std::optional<std::string> textField(const JsonMap& map, const char* key) {
    const JsonMap* value = member(map, key);
    if (!value || !value->is_string()) return std::nullopt;
    std::string trimmed = text::trim(value->get<std::string>());
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

std::optional<double> numberField(const JsonMap& map, const char* key) {
    const JsonMap* value = member(map, key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

std::optional<std::int64_t> integerField(const JsonMap& map, const char* key) {
    const JsonMap* value = member(map, key);
    if (!value || !value->is_number()) return std::nullopt;
    // An unsigned value may exceed the signed range, so it takes the saturating path instead of
    // wrapping to a negative number.
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
    return saturated<std::int64_t>(value->get<double>());
}

int saturatedInt(double value) { return saturated<int>(value); }

std::optional<DateTime> dateTimeField(const JsonMap& map, const char* key) {
    const std::optional<std::string> value = textField(map, key);
    if (!value) return std::nullopt;
    return DateTime::tryParse(*value);
}

void refuse(const std::string& reason) { throw FormatException(reason); }

std::string requireCanonicalIdentity(const JsonMap& value, const std::string& label, std::size_t limit) {
    if (!value.is_string()) refuse(label + " must be a canonical non-empty string");
    const std::string& text = value.get_ref<const std::string&>();
    const canonical_id::Fault fault = canonical_id::faultOf(text, limit);
    if (fault == canonical_id::Fault::blankOrPadded) refuse(label + " must be a canonical non-empty string");
    if (fault != canonical_id::Fault::none) refuse(label + " contains unsupported characters");
    return text;
}

DateTime requireCanonicalUtcTimestamp(const JsonMap& value, const std::string& label) {
    const ReceiptTime time = ReceiptTime::parse(value);
    if (time.fault == ReceiptTime::Fault::notCanonicalText) refuse(label + " must be a canonical UTC timestamp");
    if (time.fault != ReceiptTime::Fault::none || !time.instant) {
        refuse(label + " must be a real canonical UTC timestamp");
    }
    return *time.instant;
}

}  // namespace pos::pull
