#pragma once

#include <string>
#include <string_view>

#include "core_domain/value_objects/date_time.h"

// Small text rules the status and setup screens share.
namespace pos::text {

// The e-mail form: one or more characters that are neither "@" nor white space, "@", one or more such characters,
// ".", one or more such characters, and nothing else (dots count among the characters on either side).
bool isEmailForm(std::string_view s);

// How long ago `time` was at `now`, counted in whole units: "just now" under a minute (or in the future), else
// "<m>m ago" under an hour, "<d>d ago" from a day, else "<h>h ago".
std::string relativeTimeLabel(const DateTime& time, const DateTime& now);

}  // namespace pos::text
