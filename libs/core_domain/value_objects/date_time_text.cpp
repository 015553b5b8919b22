/*
 * Lays out the fields of a DateTime in four fixed text forms. Two of them call toLocal() first,
 * which changes only the zone flag; fields() then applies the offset.
 */
#include "core_domain/value_objects/date_time_text.h"

#include <fmt/format.h>

namespace pos {

std::string formatDateTime(const DateTime& time) {
    const DateTime::Fields f = time.fields();
    // The year is not padded here, unlike in dateOnly: year 999 gives three digits.
    return fmt::format("{:02d}/{:02d}/{} {:02d}:{:02d}", f.day, f.month, f.year, f.hour, f.minute);
}

std::string shortDateTime(const DateTime& time) {
    const DateTime::Fields f = time.toLocal().fields();
    return fmt::format("{}-{:02d}-{:02d} {:02d}:{:02d}", f.year, f.month, f.day, f.hour, f.minute);
}

std::string dayMonthTime(const DateTime& time) {
    const DateTime::Fields f = time.toLocal().fields();
    return fmt::format("{:02d}/{:02d} {:02d}:{:02d}", f.day, f.month, f.hour, f.minute);
}

std::string dateOnly(const DateTime& time) {
    const DateTime::Fields f = time.fields();
    return fmt::format("{:04d}-{:02d}-{:02d}", f.year, f.month, f.day);
}

}  // namespace pos
