#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The hotel workspace is driven by one constant table: sections (the page's tabs), their actions (one hotel API
// request each) and the form fields of each request. Nothing on the hotel screens knows a particular operation.
namespace pos {

enum class HotelWorkspaceFieldKind { text, integer, boolean, option, date, dateTime, csv, json };

struct HotelWorkspaceField {
    std::string key;  // a dotted key goes into nested objects
    std::string label;
    HotelWorkspaceFieldKind kind = HotelWorkspaceFieldKind::text;
    bool required = false;
    std::vector<std::string> options{};
    std::optional<std::string> initialValue{};  // a literal or an "@" token
    std::optional<std::string> helpText{};
    bool hidden = false;
};

struct HotelWorkspaceAction {
    std::string id;
    std::string label;
    std::string path;
    std::string permissionCode;
    std::string description;
    std::vector<HotelWorkspaceField> fields;
    bool requireModule = true;
    bool includeBoundary = true;
    bool mutating = false;
    std::optional<std::string> confirmation{};
};

struct HotelWorkspaceSection {
    std::string id;
    std::string label;
    std::string permissionCode;
    std::vector<HotelWorkspaceAction> actions;
};

// The ten sections in tab order. Entries live for the whole program and are compared by address.
const std::vector<HotelWorkspaceSection>& hotelWorkspaceSections();
// The catalogue entry with that id; throws std::out_of_range for an id it does not hold.
const HotelWorkspaceAction& hotelWorkspaceAction(std::string_view id);
// The permission the catalogue's request on that hotel API path exercises; none for a path it does not hold.
std::optional<std::string> hotelPermissionForPath(std::string_view path);

}  // namespace pos
