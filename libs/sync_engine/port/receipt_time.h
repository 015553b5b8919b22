#pragma once

#include <optional>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// A receipt time as both sides write it: "YYYY-MM-DDTHH:MM:SS", then ".mmm" or ".mmmmmm" or nothing, then "Z",
// naming a real instant in its canonical form (three fraction digits, six only when the last three are not all
// zero; a whole second may drop ".000").
struct ReceiptTime {
    enum class Fault {
        none,
        notCanonicalText,  // not a text of that shape
        notAnInstant,      // the shape, but no date the calendar can hold (year 0)
        notRealCanonical,  // a part out of its range, or fraction digits beyond the canonical ones
    };
    Fault fault = Fault::none;
    std::optional<DateTime> instant{};

    static ReceiptTime parse(const JsonMap& value);
};

}  // namespace pos
