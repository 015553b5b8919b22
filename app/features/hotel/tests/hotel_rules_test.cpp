// The shared hotel text and value rules, and the record values, as tables of cases under a fixed time zone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core_domain/errors.h"
#include "features/hotel/catalogue/hotel_workspace_rules.h"
#include "features/hotel/records/hotel_record_values.h"
#include "test_support/scoped_time_zone.h"

namespace pos {
namespace {

namespace rules = hotel_rules;
namespace values = hotel_values;
using Kind = HotelWorkspaceFieldKind;

// Checks the hotel text and value rules as plain functions, without any widget. The first tests
// cover the form side: labels, initial values, typed request values, nested keys and error texts.
// The later ones cover the display side: how a record's values, title, field order, columns and
// status colours are chosen. Most are tables of input and expected result, with the input added to
// the failure message so that the failing row can be found. Tests that depend on local time set
// their zone before anything else.
TEST(HotelRules, HumanizeKeysAndCodes) {
    // A new word starts at a capital, a dot, an underscore or a space, and repeated separators
    // count once. A digit doesn't split, so guest2Name gives Guest2 Name.
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"roomTypeId", "Room Type Id"},
        {"settings.defaultCheckInTime", "Settings Default Check In Time"},
        {"guest2Name", "Guest2 Name"},
        {"", ""},
        {"  spaced__out_key ", "Spaced Out Key"}};
    for (const auto& [key, label] : keys) EXPECT_EQ(rules::humanize(key), label) << key;
    // Codes are all capitals, so here only underscores separate words and the rest of each word
    // becomes lower case.
    EXPECT_EQ(rules::humanizeEnum("OUT_OF_SERVICE"), "Out Of Service");
    EXPECT_EQ(rules::humanizeEnum("NO_SHOW_CANCELLATIONS"), "No Show Cancellations");
}

TEST(HotelRules, InitialValueTokensOnTheLastDayOfTheYear) {
    const test::ScopedTimeZone zone("UTC-1");  // one hour east of UTC
    const DateTime now = DateTime::local(2026, 12, 31, 9, 15, 30, 250, 7);
    // The last day of the year makes each step forward cross into the next: 31 December plus 30
    // days is 30 January. @now keeps the microseconds, 250 ms and 7 µs giving .250007, while the
    // fixed hours end in .000. Text that is no token, such as GHS, passes unchanged.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, ""},
        {"@today", "2026-12-31"},
        {"@plus30days", "2027-01-30"},
        {"@now", "2026-12-31T09:15:30.250007"},
        {"@today14", "2026-12-31T14:00:00.000"},
        {"@tomorrow10", "2027-01-01T10:00:00.000"},
        {"@idempotency", "desktop-hotel-" + std::to_string(now.microsecondsSinceEpoch())},
        {"GHS", "GHS"}};
    for (const auto& [token, text] : cases) EXPECT_EQ(rules::resolveInitialValue(token, now), text) << *token;
    // One microsecond is enough for a different key, so the key is only as unique as the moment it
    // is made from.
    EXPECT_NE(rules::resolveInitialValue("@idempotency", now),
              rules::resolveInitialValue("@idempotency", now.addMicros(1)));
}

TEST(HotelRules, TypedValuesByKind) {
    const test::ScopedTimeZone zone("UTC-1");
    struct Case {
        Kind kind;
        std::string text;
        JsonMap value;
    };
    // A boolean is true only for the word true in either case; yes is false and no error. Lists
    // drop blank parts. A time without a zone is local, so 14:00 becomes 13:00Z and a bare date,
    // being local midnight, becomes 23:00Z of the day before. With a Z it stays as it is. A date
    // passes through unchecked, even 2026-7-1, so its form has to be tested separately with
    // isDateText.
    const std::vector<Case> cases = {
        {Kind::integer, "-12", -12},
        {Kind::integer, "+7", 7},
        {Kind::boolean, "TRUE", true},
        {Kind::boolean, "yes", false},
        {Kind::csv, " a , , b , ", JsonMap::array({"a", "b"})},
        {Kind::csv, " , ", JsonMap::array()},
        {Kind::json, R"({"a":[1]})", JsonMap{{"a", JsonMap::array({1})}}},
        {Kind::dateTime, "2026-07-21T14:00:00", "2026-07-21T13:00:00.000Z"},
        {Kind::dateTime, "2026-07-21", "2026-07-20T23:00:00.000Z"},
        {Kind::dateTime, "2026-07-21T14:00:00Z", "2026-07-21T14:00:00.000Z"},
        {Kind::text, "Room 9", "Room 9"},
        {Kind::date, "2026-7-1", "2026-7-1"}};
    for (const Case& c : cases) EXPECT_EQ(rules::typedValue(c.kind, c.text), c.value) << c.text;
    // Unreadable text throws instead of turning into a default. Which exception it is stays open.
    for (const auto& [kind, text] : std::vector<std::pair<Kind, std::string>>{
             {Kind::integer, "1-2"}, {Kind::integer, "12a"}, {Kind::dateTime, "tomorrow"}, {Kind::json, "{"}}) {
        EXPECT_ANY_THROW(rules::typedValue(kind, text)) << text;
    }
}

TEST(HotelRules, DottedKeysBuildOneNestedObject) {
    // The body starts with a plain text under settings, which must give way to an object.
    JsonMap body = JsonMap{{"settings", "x"}};
    rules::assignNested(body, "settings.defaultCheckInTime", "14:00");
    // The second key joins the object made by the first and must not replace it.
    rules::assignNested(body, "settings.nightAuditTime", "02:00");
    rules::assignNested(body, "reason", "audit");
    EXPECT_EQ(body, (JsonMap{{"settings", {{"defaultCheckInTime", "14:00"}, {"nightAuditTime", "02:00"}}},
                             {"reason", "audit"}}));
}

TEST(HotelRules, ErrorTextsWidthsAndDates) {
    EXPECT_EQ(rules::cleanError(StateError("Room is busy ")), "Room is busy");
    EXPECT_EQ(rules::cleanError(std::runtime_error("Plain failure ")), "Plain failure");
    // An empty message gets a general text, so the user is never shown a blank error.
    EXPECT_EQ(rules::cleanError(std::runtime_error("")), "Hotel request failed.");
    const FormatException format("bad input");
    EXPECT_EQ(rules::cleanError(format), std::string(format.what()));
    // The second argument is the widest the content may get. At 340 pixels 40 are left free, at
    // 700 it is 80, and at 1920 the limit of 700 applies.
    for (const auto& [screen, width] : std::vector<std::pair<int, int>>{{340, 300}, {700, 620}, {1920, 700}}) {
        EXPECT_EQ(rules::dialogContentWidth(screen, 700), width) << screen;
    }
    // Months and days need both digits, the dashes must be there, and nothing may follow.
    for (const auto& [text, ok] : std::vector<std::pair<std::string, bool>>{
             {"2026-07-01", true}, {"2026-7-1", false}, {"2026-07-1x", false}, {"20260701", false}}) {
        EXPECT_EQ(rules::isDateText(text), ok) << text;
    }
}

TEST(HotelValues, CompactAndDisplayTexts) {
    const test::ScopedTimeZone zone("UTC-1");
    // The two lengths lie on either side of the limit: 120 characters stay whole, while 121 are
    // cut to 117 and three dots, again 120 in all.
    const std::string long121(121, 'r');
    const std::string long120(120, 'r');
    EXPECT_EQ(values::compactValue(long121), std::string(117, 'r') + "...");
    EXPECT_EQ(values::compactValue(long120), long120);
    // Blank text and null both show a dash, but an empty list is still a value and shows its
    // brackets.
    EXPECT_EQ(values::compactValue("   "), "-");
    EXPECT_EQ(values::compactValue(nullptr), "-");
    EXPECT_EQ(values::compactValue(JsonMap::array()), "[]");
    EXPECT_EQ(values::compactValue(2.0), "2.0");
    struct Case {
        std::string key;
        JsonMap value;
        std::string text;
    };
    // The key suggests the format and the type of the value decides whether it applies. The number
    // 12345 under balanceMinor becomes 123.45, but the same digits as text stay as they are, and
    // the text true isn't turned into Yes. 23:30Z is 00:30 of the next day in this zone, while a
    // bare date doesn't shift. Text that is no time is shown unchanged.
    const std::vector<Case> cases = {
        {"balanceMinor", 12345, "123.45"},
        {"balanceMinor", "12345", "12345"},
        {"checkInDate", "2026-03-05", "2026-03-05"},
        {"createdAt", "2026-03-05T23:30:00Z", "2026-03-06 00:30"},
        {"updatedAt", "soon", "soon"},
        {"isActive", true, "Yes"},
        {"isActive", "true", "true"},
        {"notes", nullptr, "-"}};
    for (const Case& c : cases) EXPECT_EQ(values::displayValue(c.key, c.value), c.text) << c.key;
    EXPECT_EQ(values::formatMinor(250050, "GHS"), "GHS 2500.50");
    EXPECT_FALSE(values::formatDateTime("  "));
}

TEST(HotelValues, CountsReadFromAnyNumberOrText) {
    // Fractions are cut towards zero, so -3.9 gives -3 and not -4. Text is trimmed and may be
    // hexadecimal: 0x1F is 31. Anything else counts as 0, including true.
    const std::vector<std::pair<JsonMap, std::string>> cases = {
        {nullptr, "0"}, {" 12 ", "12"}, {3.9, "3"}, {-3.9, "-3"}, {"0x1F", "31"}, {"twelve", "0"}, {true, "0"}};
    for (const auto& [value, label] : cases) EXPECT_EQ(values::countLabel(value), label) << value.dump();
}

TEST(HotelValues, FlattenTitleAndFieldOrder) {
    const JsonMap record = JsonMap{{"room", {{"id", "r1"}, {"type", {{"code", "DLX"}}}}}, {"notes", "n"}};
    const JsonMap flat = values::flattenRecord(record);
    // Only one level is opened: room.type stays an object. Comparing the text also checks that
    // keys keep their order, since sorting would put notes first.
    EXPECT_EQ(flat.dump(), R"({"room.id":"r1","room.type":{"code":"DLX"},"notes":"n"})");

    // A blank room number is passed over for the next usable key.
    EXPECT_EQ(values::recordTitle(JsonMap{{"roomNumber", " "}, {"confirmationNumber", "C-9"}}), "C-9");
    EXPECT_EQ(values::recordTitle(JsonMap::object()), "Hotel record");
    EXPECT_EQ(values::recordTitle(JsonMap{{"id", 7}}), "7");
    // The folio number is preferred to the id and gets a word in front, while a bare id above
    // stands alone.
    EXPECT_EQ(values::recordTitle(JsonMap{{"folioNumber", "F-1"}, {"id", 7}}), "Folio F-1");

    const JsonMap row = JsonMap{{"zeta", 1}, {"id", "x"}, {"status", "OPEN"}, {"alpha", 2}, {"roomNumber", "101"}};
    std::vector<std::string> keys;
    for (const auto& [key, value] : values::orderedRecordEntries(row)) keys.push_back(key);
    // Familiar keys come first in a fixed order, then the rest by alphabet, so alpha precedes zeta
    // although it was added later.
    EXPECT_EQ(keys, (std::vector<std::string>{"roomNumber", "status", "id", "alpha", "zeta"}));
    EXPECT_EQ(values::semanticRecordLabel(row, {"roomNumber", "status", "zeta"}),
              "Room 101, Room Number 101, Status OPEN, Zeta 1");
}

TEST(HotelValues, ColumnsChosenFromTheFirstThirtyRows) {
    // When every key is hidden, also one behind a dot, id is used so that the list of columns is
    // never empty.
    EXPECT_EQ(values::displayColumns({JsonMap{{"tenantId", "t"}, {"targetBoundary.storeId", "s"}}}),
              std::vector<std::string>{"id"});
    JsonMap eight = JsonMap::object();
    for (const char* key : {"k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8"}) eight[key] = 1;
    // Eight keys are cut to six columns.
    EXPECT_EQ(values::displayColumns({eight}), (std::vector<std::string>{"k1", "k2", "k3", "k4", "k5", "k6"}));
    std::vector<JsonMap> rows(40, JsonMap{{"id", "x"}});
    // The 31st row is no longer looked at, so its extra key adds no column.
    rows[30]["notes"] = "late";
    EXPECT_EQ(values::displayColumns(rows), std::vector<std::string>{"id"});
    // The order of the row doesn't matter: known columns follow their own ranking and the unknown
    // extra comes last.
    EXPECT_EQ(values::displayColumns({JsonMap{{"extra", 1}, {"status", "A"}, {"roomType.name", "B"}, {"name", "C"}}}),
              (std::vector<std::string>{"name", "roomType.name", "status", "extra"}));
}

TEST(HotelValues, ColumnKindsAndStatusTones) {
    EXPECT_EQ(values::columnFlex("guestName"), 3);
    EXPECT_EQ(values::columnFlex("floor"), 2);
    EXPECT_TRUE(values::isIdentityColumn("roomType.name"));
    EXPECT_TRUE(values::isIdentityColumn("folioNumber"));
    // The guest name gets the larger share of the width above, yet it isn't an identity column;
    // the two are separate questions.
    EXPECT_FALSE(values::isIdentityColumn("guestName"));
    EXPECT_TRUE(values::isStatusColumn("roomStatus"));
    EXPECT_TRUE(values::isStatusColumn("stateCode"));
    // Case makes no difference, and an empty status gets the neutral info tone.
    const std::vector<std::pair<std::string, StatusTone>> tones = {{"checked_in", StatusTone::success},
                                                                   {"OPEN", StatusTone::warning},
                                                                   {"no_show", StatusTone::danger},
                                                                   {"CHECKED_OUT", StatusTone::info},
                                                                   {"", StatusTone::info}};
    for (const auto& [status, tone] : tones) EXPECT_EQ(values::statusTone(status), tone) << status;
    EXPECT_EQ(values::hiddenBoundaryKey("idempotencyKey"), true);
    // A key isn't hidden just because it begins with store; the name of a store may be shown.
    EXPECT_EQ(values::hiddenBoundaryKey("storeName"), false);
}

}  // namespace
}  // namespace pos
