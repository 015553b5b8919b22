#pragma once

#include <optional>
#include <string>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

// The lenient readings of pulled change items and of the records they carry: a field that is not what the reader
// takes counts as absent, never as an error.
namespace pos::pull {

// A string whose trimmed form is not empty, trimmed.
std::optional<std::string> textField(const JsonMap& map, const char* key);
// A JSON number, integer or real.
std::optional<double> numberField(const JsonMap& map, const char* key);
// The number truncated toward zero, saturated at the bounds of the type so no reading overflows.
std::optional<std::int64_t> integerField(const JsonMap& map, const char* key);
int saturatedInt(double value);
// A text field that reads as an ISO-8601 date-time (with or without a zone), kept as written.
std::optional<DateTime> dateTimeField(const JsonMap& map, const char* key);
// The member when the map is an object holding the key, else null.
const JsonMap* member(const JsonMap& map, const char* key);

// --- Strict readings of receipts and settlements: a refusal is a FormatException naming the field. -------------
[[noreturn]] void refuse(const std::string& reason);
// A string that is not empty, equals its trimmed form, fits the limit and holds no control character, unchanged:
// "<label> must be a canonical non-empty string" or "<label> contains unsupported characters".
std::string requireCanonicalIdentity(const JsonMap& value, const std::string& label, std::size_t limit = 512);
// "YYYY-MM-DDTHH:MM:SS[.mmm|.mmmmmm]Z" naming a real instant in its canonical form: "<label> must be a canonical
// UTC timestamp" or "<label> must be a real canonical UTC timestamp".
DateTime requireCanonicalUtcTimestamp(const JsonMap& value, const std::string& label);

}  // namespace pos::pull
