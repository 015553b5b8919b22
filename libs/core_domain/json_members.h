#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

// Readers of map-form members. A missing member, a member of another JSON type or a map that is not an object
// throws FormatException naming the member ("code must be text").
namespace pos::json {

std::string requireText(const JsonMap& map, std::string_view key);
double requireNumber(const JsonMap& map, std::string_view key);
// Absent or null give nullopt.
std::optional<std::string> optionalText(const JsonMap& map, std::string_view key);
std::optional<double> optionalNumber(const JsonMap& map, std::string_view key);
// False only when the member is false or the number 0; true otherwise, also when absent.
bool flagDefaultTrue(const JsonMap& map, std::string_view key);
// The member, or nullptr when absent.
const JsonMap* findMember(const JsonMap& map, std::string_view key);

// Writers of nullable members: the value, or JSON null when absent. Times are ISO-8601 as held.
JsonMap nullable(const std::optional<std::string>& value);
JsonMap nullable(const std::optional<int>& value);
JsonMap nullable(const std::optional<DateTime>& value);

// A JSON list of each item's toMap(), in order. (Json stays a template parameter so this header needs only the
// forward declaration of the JSON type.)
template <class T, class Json = JsonMap>
Json mapList(const std::vector<T>& items) {
    Json list = Json::array();
    for (const auto& item : items) list.push_back(item.toMap());
    return list;
}

}  // namespace pos::json
