#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"
#include "providers/hotel/hotel_catalogue.h"

// The small text and value rules every hotel screen shares: initial-value tokens, the typed value of a field,
// dotted body keys, readable labels, error texts and dialog widths.
namespace pos::hotel_rules {

// The text form of an initial value with its token resolved against `now` (read once by the caller):
// "@today", "@plus30days", "@now", "@today14", "@tomorrow10", "@idempotency"; anything else as given.
std::string resolveInitialValue(const std::optional<std::string>& value, const DateTime& now);
// The JSON value of a trimmed, non-empty text for the field's kind. Throws FormatException for an integer,
// date-time or JSON text that does not read.
JsonMap typedValue(HotelWorkspaceFieldKind kind, const std::string& text);
// "a , , b" → ["a","b"].
JsonMap csvList(std::string_view text);
// Stores `value` under a dotted key, creating (or replacing non-objects by) the nested objects on the way.
void assignNested(JsonMap& body, std::string_view key, JsonMap value);
// "roomTypeId" → "Room Type Id"; "settings.nightAuditTime" → "Settings Night Audit Time".
std::string humanize(std::string_view text);
// "OUT_OF_SERVICE" → "Out Of Service".
std::string humanizeEnum(std::string_view text);
// The text shown for an unexpected failure: the message of a state error or plain exception, trimmed; the full
// text of any other; "Hotel request failed." when that is empty.
std::string cleanError(const std::exception& error);
// A hotel dialog's content width on a screen `screenWidth` wide: 80 less than the screen, within 300 … maximum.
int dialogContentWidth(int screenWidth, int maximum);
// A date field's text: exactly four digits, "-", two digits, "-", two digits.
bool isDateText(std::string_view text);

}  // namespace pos::hotel_rules
