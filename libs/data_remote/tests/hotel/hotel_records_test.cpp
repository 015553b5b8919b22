/*
 * Pins how the hotel records read and write JSON, and how a requested path becomes a URL of the
 * hotel API. Small helpers build a valid boundary or target, and the tests bend single values to
 * show whether they are tolerated, dropped or refused. Refusals are thrown as
 * HotelDesktopException, which codeOf and messageOf turn into plain values to compare. The tests
 * share no state.
 */
#include "data_remote/hotel/hotel_records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core_domain/json_text.h"
#include "data_remote/hotel/hotel_post_to_room_records.h"

namespace pos {
namespace {

// The organization is passed on exactly as given, blanks included, so that the tests can see what
// toMap does with it; left out, it stays unset.
HotelDesktopBoundary boundaryOf(std::optional<std::string> organizationId = std::nullopt) {
    return HotelDesktopBoundary{
        .tenantId = "t1", .organizationId = std::move(organizationId), .storeId = "s1", .branchId = "b1", .deviceId = "d1"};
}

// Gives three distinct results: nullopt when the action succeeds, "(no code)" when it fails
// without a code, and otherwise the code itself. An exception of another type passes through and
// fails the test.
std::optional<std::string> codeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const HotelDesktopException& failure) {
        return failure.code().value_or("(no code)");
    }
    return std::nullopt;
}

std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const HotelDesktopException& failure) {
        return failure.message();
    }
    return "(no failure)";
}

TEST(HotelBoundaryTest, WritesOrganizationOnlyWhenPresentAndMatchesOnTheFourIds) {
    // An organization of two blanks is left out of the map, while " org " is written with its
    // padding. Comparing the compact text fixes the key order as well.
    EXPECT_EQ(json::compact(boundaryOf("  ").toMap()),
              R"({"tenantId":"t1","storeId":"s1","branchId":"b1","deviceId":"d1"})");
    EXPECT_EQ(json::compact(boundaryOf(" org ").toMap()),
              R"({"tenantId":"t1","organizationId":" org ","storeId":"s1","branchId":"b1","deviceId":"d1"})");
    // matches ignores the organization: o1 against o2 and o1 against none both count as the same
    // place, whereas a different device does not.
    EXPECT_FALSE(boundaryOf("o1").matches(boundaryOf("o2")));
    EXPECT_TRUE(boundaryOf("o1").matches(boundaryOf()));
    EXPECT_TRUE(boundaryOf().matches(boundaryOf("o2")));
    HotelDesktopBoundary otherDevice = boundaryOf();
    otherDevice.deviceId = "d2";
    EXPECT_FALSE(boundaryOf().matches(otherDevice));

    // On reading, an id of blanks counts as missing and the message names its key. Padding around
    // a real id is trimmed, so " t1 " becomes "t1".
    JsonMap blankDevice = boundaryOf().toMap();
    blankDevice["deviceId"] = "  ";
    EXPECT_EQ(messageOf([&] { HotelDesktopBoundary::fromMap(blankDevice); }), "Hotel response is missing deviceId.");
    JsonMap padded = boundaryOf().toMap();
    padded["tenantId"] = " t1 ";
    EXPECT_EQ(HotelDesktopBoundary::fromMap(padded).tenantId, "t1");
}

TEST(HotelPermissionsTest, ReadsOnlyTrueFlagsAndHotelCodes) {
    // Only a JSON true switches a flag on; the text "true" and the number 1 both read as false.
    const JsonMap map = json::parse(
        R"({"foliosRead":"true","foliosManage":true,"guestsRead":1,"salesWrite":false,)"
        R"("allowedPermissions":[" tenant.hotel.rooms.read ",5,"tenant.sales.write","tenant.hotel.rooms.read"]})");
    const HotelDesktopPermissions read = HotelDesktopPermissions::fromMap(map);
    EXPECT_FALSE(read.foliosRead);
    EXPECT_TRUE(read.foliosManage);
    EXPECT_FALSE(read.guestsRead);
    // Of the four entries one code is left: the first is trimmed, 5 is skipped because it is not
    // text, the sales code is not a hotel code, and the last is a duplicate that the set absorbs.
    EXPECT_EQ(read.allowedPermissions, std::set<std::string>{"tenant.hotel.rooms.read"});
    EXPECT_TRUE(read.canReadWorkspace());
    // A permission list of the wrong type gives an empty set and no exception.
    EXPECT_TRUE(HotelDesktopPermissions::fromMap(json::parse(R"({"allowedPermissions":"x"})")).allowedPermissions.empty());
    EXPECT_FALSE(HotelDesktopPermissions{}.canReadWorkspace());
}

// A null guest leaves the primaryGuest key out altogether. Any other value goes in unchecked, so a
// caller can also pass bare text to build an invalid reservation.
JsonMap targetMap(JsonMap guest) {
    JsonMap reservation = JsonMap{{"id", "r1"}, {"reservationCode", "RC1"}};
    if (!guest.is_null()) reservation["primaryGuest"] = std::move(guest);
    return JsonMap{{"id", "f1"},
                   {"folioNumber", "F-1"},
                   {"currencyCode", "GHS"},
                   {"balanceMinor", 1250.9},
                   {"stay", JsonMap{{"id", "st1"}, {"room", JsonMap{{"id", "rm1"}, {"roomNumber", "101"}}}}},
                   {"reservation", std::move(reservation)}};
}

TEST(HotelTargetTest, ReadsGuestsAndAmountsTolerantly) {
    const HotelPostToRoomTarget target = HotelPostToRoomTarget::fromMap(targetMap(JsonMap{{"id", "g1"},
                                                                                          {"firstName", "  Ama "},
                                                                                          {"lastName", ""}}));
    // 1250.9 loses its fraction; rounding would have given 1251. The name is the trimmed first
    // name alone, with no trailing space for the empty last name.
    EXPECT_EQ(target.balanceMinor, 1250);
    EXPECT_EQ(target.guestName, "Ama");
    EXPECT_EQ(target.guestId, "g1");
    EXPECT_EQ(HotelPostToRoomTarget::fromMap(target.toMap()), target);

    // A missing guest is allowed and leaves id and name unset, but a guest that is present and not
    // a map is refused.
    const HotelPostToRoomTarget noGuest = HotelPostToRoomTarget::fromMap(targetMap(nullptr));
    EXPECT_FALSE(noGuest.guestId);
    EXPECT_FALSE(noGuest.guestName);
    EXPECT_EQ(messageOf([] { HotelPostToRoomTarget::fromMap(targetMap("Ama")); }),
              "Hotel response contains invalid primaryGuest.");
    // Numbers are not read out of text: "1250" is treated like an absent balance.
    JsonMap textBalance = targetMap(nullptr);
    textBalance["balanceMinor"] = "1250";
    EXPECT_EQ(messageOf([&] { HotelPostToRoomTarget::fromMap(textBalance); }),
              "Hotel response is missing balanceMinor.");
}

TEST(HotelTargetTest, SearchFindsTheWholeQueryInOneField) {
    HotelPostToRoomTarget target{.folioNumber = "FOL-0042", .roomNumber = "101", .reservationCode = "RSV-77",
                                 .guestName = "Kojo Mensah"};
    HotelPostToRoomTarget unnamed = target;
    unnamed.guestName.reset();
    // Blank queries match. Others are trimmed and compared without regard to case, and the whole
    // query must lie in one field: "101 mensah" fails although each word is found in the target,
    // while "kojo m" runs across the space within the name.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},         {"   ", true},         {"  MENSAH ", true}, {"fol-00", true}, {"rsv-77", true},
        {"101", true},      {"101 mensah", false}, {"xyz", false},      {"kojo m", true}};
    for (const auto& [query, matches] : cases) EXPECT_EQ(target.matchesSearch(query), matches) << query;
    EXPECT_FALSE(unnamed.matchesSearch("kojo"));
}

TEST(HotelContextTest, ReadsDefaultsAndSkipsTargetsThatAreNotMaps) {
    // The 5 among the targets is passed over and only the map beside it is read. The keys for
    // status, refresh time and pending count are left out to bring out the defaults.
    JsonMap map = JsonMap{{"boundary", boundaryOf().toMap()}, {"permissions", JsonMap::object()},
                          {"targets", JsonMap::array({5, targetMap(nullptr)})}};
    HotelDesktopContext read = HotelDesktopContext::fromMap(map);
    EXPECT_EQ(read.moduleStatus, "unknown");
    EXPECT_EQ(read.refreshedAt, DateTime::fromMicros(0));
    EXPECT_EQ(read.pendingMutationCount, 0);
    EXPECT_EQ(read.targets.size(), 1U);
    map["targets"] = JsonMap::object();
    EXPECT_TRUE(HotelDesktopContext::fromMap(map).targets.empty());

    HotelDesktopContext unknown = HotelDesktopContext::unknown(boundaryOf());
    EXPECT_EQ(unknown.failureReason, std::string(kHotelOfflineMessage));
    unknown.moduleEnabled = true;
    unknown.refreshedAt = DateTime::utc(2024, 3, 1, 9);
    const HotelDesktopContext back = HotelDesktopContext::fromMap(unknown.toMap());
    EXPECT_EQ(json::compact(back.toMap()), json::compact(unknown.toMap()));
    EXPECT_EQ(unknown.toMap()["refreshedAt"], "2024-03-01T09:00:00.000Z");
}

TEST(HotelPathGuardTest, KeepsEveryRequestInsideTheHotelApi) {
    struct Case {
        std::string base;
        std::string path;
        std::string expected;  // the URL, or the failure code
    };
    // The base may end in a slash, in /api or in another path, and the result has /api once before
    // the requested path; an /api at the front of the path is absorbed too, but a second one is
    // rejected. Dot segments, a percent escape, a query, a fragment, a backslash, a control
    // character or a missing leading slash give kPathInvalid. A well-formed path outside the
    // permitted areas gives kPathRejected; "/domain/hotelx" shows that a shared prefix is not
    // enough.
    const std::vector<Case> cases = {
        {"https://h.example/", " /domain/hotel/rooms/list ", "https://h.example/api/domain/hotel/rooms/list"},
        {"https://h.example/", "/api/domain/hotel/rooms/list", "https://h.example/api/domain/hotel/rooms/list"},
        {"https://h.example/api/", "/policy/session", "https://h.example/api/policy/session"},
        {"https://h.example/api", "/policy/session", "https://h.example/api/policy/session"},
        {"https://h.example:8443/pos", "/policy/session", "https://h.example:8443/pos/api/policy/session"},
        {"https://h.example/", "/domain/hotelx", hotel_code::kPathRejected},
        {"https://h.example/", "/domain/hotel", hotel_code::kPathRejected},
        {"https://h.example/", "/api", hotel_code::kPathRejected},
        {"https://h.example/", "/api/api/domain/hotel/rooms/list", hotel_code::kPathRejected},
        {"https://h.example/", "/domain/hotel/../policy/x", hotel_code::kPathInvalid},
        {"https://h.example/", "/domain/hotel/./rooms", hotel_code::kPathInvalid},
        {"https://h.example/", "/domain/hotel/rooms%2Flist", hotel_code::kPathInvalid},
        {"https://h.example/", "/domain/hotel/rooms?x=1", hotel_code::kPathInvalid},
        {"https://h.example/", "/domain/hotel/rooms#x", hotel_code::kPathInvalid},
        {"https://h.example/", "/domain/hotel\\rooms", hotel_code::kPathInvalid},
        {"https://h.example/", std::string("/domain/hotel/ro\x01oms"), hotel_code::kPathInvalid},
        {"https://h.example/", std::string("/domain/hotel/ro\x7foms"), hotel_code::kPathInvalid},
        {"https://h.example/", "domain/hotel/rooms/list", hotel_code::kPathInvalid},
    };
    for (const Case& c : cases) {
        std::string got;
        try {
            got = resolveHotelDesktopApiUri(QUrl(QString::fromStdString(c.base)), c.path).toString().toStdString();
        } catch (const HotelDesktopException& failure) {
            got = failure.code().value_or("");
        }
        EXPECT_EQ(got, c.expected) << c.base << " " << c.path;
    }
}

TEST(HotelPostToRoomRecordsTest, WritesTheRequestAndChecksTheConfirmation) {
    // Two pieces at 6.25 make the total of 12.5, which is 1250 in minor units in the answer below.
    // The blank customer name is dropped by toMap.
    HotelPostToRoomRequest request{.targetBoundary = boundaryOf(),
                                   .folioId = "f1",
                                   .currencyCode = "GHS",
                                   .saleId = "sale_1",
                                   .paymentId = "payment_1",
                                   .sessionId = "shift_1",
                                   .deviceId = "d1",
                                   .saleNumber = "sale_1",
                                   .soldAt = DateTime::utc(2024, 3, 1, 9),
                                   .customerName = "  ",
                                   .totalAmount = 12.5,
                                   .items = {{.productId = "p1", .quantity = 2, .unitPrice = 6.25}}};
    const JsonMap map = request.toMap();
    // The key is made of the device id and the sale id, so sending the same sale again gives the
    // same key.
    EXPECT_EQ(map["idempotencyKey"], "pos-post-to-room:d1:sale_1");
    EXPECT_FALSE(map.contains("customerName"));
    EXPECT_EQ(json::compact(map["items"]), R"([{"productId":"p1","quantity":2,"unitPrice":6.25}])");

    JsonMap answer = json::parse(
        R"({"sale":{"id":"sale_1"},"posting":{"sourceSaleId":"sale_1","sourceSaleNumber":"sale_1","folioId":"f1",)"
        R"("folioNumber":"F-1","stayId":"st1","roomId":"rm1","roomNumber":"101","reservationId":"r1",)"
        R"("reservationCode":"RC1","amountMinor":1250,"currencyCode":"GHS","balanceMinor":1250}})");
    EXPECT_EQ(HotelPostToRoomResult::fromMap(answer).roomNumber, "101");
    EXPECT_FALSE(HotelPostToRoomResult::fromMap(answer).guestName);
    // Only sale.id changes, while posting.sourceSaleId still says sale_1. The two must agree, or
    // the confirmation is refused before a caller can use its room or amounts.
    answer["sale"]["id"] = "sale_2";
    EXPECT_EQ(codeOf([&] { HotelPostToRoomResult::fromMap(answer); }), hotel_code::kPosResponseMismatch);
    EXPECT_EQ(messageOf([&] { HotelPostToRoomResult::fromMap(answer); }),
              "Server returned a mismatched POS sale identity.");
}

}  // namespace
}  // namespace pos
