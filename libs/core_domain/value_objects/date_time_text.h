#pragma once

#include <string>

#include "core_domain/value_objects/date_time.h"

// The date-time forms shown on screens and written into documents.
namespace pos {

// "05/03/2026 09:07" in the value's own zone (screens convert stored UTC times to local first).
std::string formatDateTime(const DateTime& time);
// "2026-03-06 00:30" of the value converted to local time.
std::string shortDateTime(const DateTime& time);
// "07/03 09:05" (day, month, hour, minute) of the value converted to local time.
std::string dayMonthTime(const DateTime& time);
// "0999-02-01" in the value's own zone.
std::string dateOnly(const DateTime& time);

}  // namespace pos
