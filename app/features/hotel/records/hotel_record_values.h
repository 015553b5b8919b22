#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_domain/json.h"
#include "design_system/foundation/status_palette.h"

// How hotel answers of unknown shape read on screen: flattening, hidden keys, table columns, record titles and the
// text of values, amounts, dates and statuses. Pure functions; a JSON null stands for an absent value.
namespace pos::hotel_values {

// The value under `key`, or null when the map has none.
JsonMap valueAt(const JsonMap& map, std::string_view key);
// A text as is, numbers in decimal (a whole double with ".0"), booleans, and objects or lists as compact JSON.
std::string textForm(const JsonMap& value);

std::optional<std::int64_t> asInt(const JsonMap& value);
std::string countLabel(const JsonMap& value);
// "GHS 2500.50".
std::string formatMinor(std::int64_t minor, std::string_view currency);
// The local date, with the hour and minute when the text carries a "T".
std::optional<std::string> formatDateTime(const JsonMap& value);
std::string compactValue(const JsonMap& value);
std::string displayValue(std::string_view key, const JsonMap& value);
std::string prettyJson(const JsonMap& value);

// Members of nested objects one level down become "parent.member" keys.
JsonMap flattenRecord(const JsonMap& record);
bool hiddenBoundaryKey(std::string_view key);
std::string recordTitle(const JsonMap& record);
std::string semanticRecordLabel(const JsonMap& record, const std::vector<std::string>& columns);
std::vector<std::pair<std::string, JsonMap>> orderedRecordEntries(const JsonMap& flattened);
std::vector<std::string> displayColumns(const std::vector<JsonMap>& rows);
int columnFlex(std::string_view column);
bool isIdentityColumn(std::string_view column);
bool isStatusColumn(std::string_view column);
StatusTone statusTone(std::string_view status);

}  // namespace pos::hotel_values
