// The hotel catalogue read back against its written table: every action's identity and request, and every field
// of every form with its marks, initial value, help and options.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "providers/hotel/hotel_catalogue.h"
#include "features/hotel/tests/hotel_catalogue_rows.h"

namespace pos {
namespace {

using test::CatalogueActionRow;
using test::CatalogueFormRow;
using test::kCatalogueActions;
using test::kCatalogueForms;

// Reads the hotel catalogue back and compares it with the written tables of actions and forms.
// allActions() flattens the sections into one list, and the tests match that list to the table
// rows by index, so a moved action fails just like a changed one. signature() turns a field into
// one line of text, using the kind names given here, so that a whole form can be compared as a
// list of strings. The remaining tests check the sections themselves and the rules that depend on
// the section an action is in.
const char* kindName(HotelWorkspaceFieldKind kind) {
    using K = HotelWorkspaceFieldKind;
    // There is no default branch, so compilers that check switches over enums can warn when a new
    // kind isn't listed.
    switch (kind) {
        case K::text: return "text";
        case K::integer: return "integer";
        case K::boolean: return "boolean";
        case K::option: return "option";
        case K::date: return "date";
        case K::dateTime: return "dateTime";
        case K::csv: return "csv";
        case K::json: return "json";
    }
    return "?";
}

// Joins eight parts with bars and leaves a part empty when it isn't set, so positions never shift.
// A required text field with key k and label L and nothing else reads k|L|text|required||||. An
// initial value or help text that is missing looks the same as an empty one.
std::string signature(const HotelWorkspaceField& field) {
    std::string options;
    for (const std::string& option : field.options) options += (options.empty() ? "" : ",") + option;
    return field.key + "|" + field.label + "|" + kindName(field.kind) + "|" + (field.required ? "required" : "") +
           "|" + (field.hidden ? "hidden" : "") + "|" + field.initialValue.value_or("") + "|" +
           field.helpText.value_or("") + "|" + options;
}

// Goes section by section and keeps the order within each, which is the order the tables are
// written in. The pointers lead into the section lists and are valid only as long as those are.
std::vector<const HotelWorkspaceAction*> allActions() {
    std::vector<const HotelWorkspaceAction*> actions;
    for (const HotelWorkspaceSection& section : hotelWorkspaceSections()) {
        for (const HotelWorkspaceAction& action : section.actions) actions.push_back(&action);
    }
    return actions;
}

TEST(HotelCatalogue, SectionsInTabOrderWithTheirReadCodes) {
    const std::vector<std::vector<std::string>> expected = {
        {"overview", "Overview", "tenant.hotel.read"},
        {"rooms", "Rooms", "tenant.hotel.rooms.read"},
        {"guests", "Guests", "tenant.hotel.guests.read"},
        {"reservations", "Reservations", "tenant.hotel.reservations.read"},
        {"folios", "Folios", "tenant.hotel.folios.read"},
        {"housekeeping", "Housekeeping", "tenant.hotel.housekeeping.read"},
        {"rates", "Rates", "tenant.hotel.rates.read"},
        {"reports", "Reports", "tenant.hotel.reports.read"},
        {"night-audit", "Night Audit", "tenant.hotel.night-audit.read"},
        {"settings", "Hotel settings", "tenant.hotel.settings.manage"}};
    std::vector<std::vector<std::string>> actual;
    for (const auto& section : hotelWorkspaceSections()) {
        actual.push_back({section.id, section.label, section.permissionCode});
    }
    // Comparing the whole lists checks number, order and content of the tabs at once.
    EXPECT_EQ(actual, expected);
}

TEST(HotelCatalogue, ActionsReadBackInOrder) {
    const auto actions = allActions();
    // The loop uses one index for both lists, so a difference in length has to end the test here.
    ASSERT_EQ(actions.size(), kCatalogueActions.size());
    std::set<std::string> ids;
    int writes = 0;
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const HotelWorkspaceAction& action = *actions[i];
        const CatalogueActionRow& row = kCatalogueActions[i];
        // Adds the row id to each failure in this round, since the checks themselves don't say
        // which action they concern.
        SCOPED_TRACE(row.id);
        EXPECT_EQ(action.id, row.id);
        EXPECT_EQ(action.label, row.label);
        EXPECT_EQ(action.path, row.path);
        EXPECT_EQ(action.permissionCode, row.permissionCode);
        EXPECT_EQ(action.mutating, row.mutating);
        // Searching backwards from position 0 can only match at the very start, so this is a test
        // for the prefix.
        EXPECT_EQ(action.path.rfind("/domain/hotel/", 0), 0u);
        // insert reports false when the id is already in the set.
        EXPECT_TRUE(ids.insert(action.id).second) << "duplicate id";
        // The Main register relays a till's request by its path, with the permission the path names here.
        EXPECT_EQ(hotelPermissionForPath(action.path), action.permissionCode);
        writes += action.mutating ? 1 : 0;
        // Both sides are booleans: the description must be filled for overview.list and empty for
        // every other action.
        EXPECT_EQ(action.description.empty(), action.id != "overview.list");
    }
    // This number is kept apart from the table, so a new writing action, or a flag changed in both
    // places, needs a change here too.
    EXPECT_EQ(writes, 33);
    // A path that isn't in the catalogue gets no permission, even when it starts with the hotel
    // prefix.
    EXPECT_FALSE(hotelPermissionForPath("/domain/hotel/rooms/search"));
    EXPECT_EQ(actions.front()->description, "Live occupancy, arrivals, departures, balances and room status.");
}

TEST(HotelCatalogue, FormsReadBackFieldByField) {
    const auto actions = allActions();
    ASSERT_EQ(actions.size(), kCatalogueForms.size());
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const HotelWorkspaceAction& action = *actions[i];
        const CatalogueFormRow& row = kCatalogueForms[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(action.id, row.id);
        // An action without a confirmation is written as an empty text in the table.
        EXPECT_EQ(action.confirmation.value_or(""), row.confirmation);
        std::vector<std::string> fields;
        for (const HotelWorkspaceField& field : action.fields) fields.push_back(signature(field));
        // Compares complete lists, so an added, dropped or moved field fails as well as a changed
        // one.
        EXPECT_EQ(fields, row.fields);
    }
}

TEST(HotelCatalogue, ModuleAndBoundaryRulesBySection) {
    for (const HotelWorkspaceSection& section : hotelWorkspaceSections()) {
        for (const HotelWorkspaceAction& action : section.actions) {
            SCOPED_TRACE(action.id);
            if (section.id != "settings") {
                EXPECT_TRUE(action.requireModule);
                EXPECT_TRUE(action.includeBoundary);
                // The checks below hold for the settings section only.
                continue;
            }
            EXPECT_FALSE(action.includeBoundary);
            // Within settings, just module.status and module.toggle go without the module; the
            // others still require it.
            EXPECT_EQ(action.requireModule, action.id != "module.status" && action.id != "module.toggle");
        }
    }
}

}  // namespace
}  // namespace pos
