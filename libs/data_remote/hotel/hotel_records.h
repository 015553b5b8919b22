#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QUrl>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"
#include "data_remote/hotel/hotel_desktop_exception.h"

// The records that cross the hotel port, and the tolerant readers every hotel answer passes through. Plain data:
// nothing here does I/O.
namespace pos {

// The hotel scope of one register.
struct HotelDesktopBoundary {
    std::string tenantId{};
    std::optional<std::string> organizationId{};
    std::string storeId{};
    std::string branchId{};
    std::string deviceId{};

    // organizationId only when it is not blank, written as held.
    JsonMap toMap() const;
    // Every id trimmed; a blank or missing id fails with "Hotel response is missing <key>.".
    static HotelDesktopBoundary fromMap(const JsonMap& map);
    // The four ids as exact text; organizationId only when both sides carry one.
    bool matches(const HotelDesktopBoundary& other) const;
    bool operator==(const HotelDesktopBoundary&) const = default;
};

// What the hotel server (or the Main register) lets the signed-in operator do.
struct HotelDesktopPermissions {
    bool foliosRead = false;
    bool foliosManage = false;
    bool guestsRead = false;
    bool salesWrite = false;
    // Server codes, all beginning "tenant.hotel.".
    std::set<std::string> allowedPermissions{};

    bool allows(std::string_view code) const { return allowedPermissions.count(std::string(code)) > 0; }
    bool canReadWorkspace() const;
    JsonMap toMap() const;
    // A flag is set only by the JSON value true.
    static HotelDesktopPermissions fromMap(const JsonMap& map);
};

// An active stay with an open folio that a sale can be charged to.
struct HotelPostToRoomTarget {
    std::string folioId{};
    std::string folioNumber{};
    std::string currencyCode{};
    std::int64_t balanceMinor = 0;
    std::string stayId{};
    std::string roomId{};
    std::string roomNumber{};
    std::string reservationId{};
    std::string reservationCode{};
    std::optional<std::string> guestId{};
    std::optional<std::string> guestName{};

    static HotelPostToRoomTarget fromMap(const JsonMap& map);
    // The trimmed, lower-cased query is found whole in the room number, folio number, reservation code or guest
    // name; an empty query matches every target.
    bool matchesSearch(std::string_view query) const;
    // The guest name goes whole into "firstName", so it reads back unchanged.
    JsonMap toMap() const;
    bool operator==(const HotelPostToRoomTarget&) const = default;
};

// The hotel workspace state of one boundary as last loaded, cached or bootstrapped.
struct HotelDesktopContext {
    bool moduleEnabled = false;
    std::string moduleStatus = "unknown";
    HotelDesktopPermissions permissions{};
    bool isOnline = false;
    HotelDesktopBoundary boundary{};
    std::vector<HotelPostToRoomTarget> targets{};
    DateTime refreshedAt{};
    std::optional<std::string> failureReason{};
    bool offlineReady = false;
    std::int64_t pendingMutationCount = 0;

    // Before any refresh: module off, no rights, offline, not offline-ready, the standard offline message.
    static HotelDesktopContext unknown(HotelDesktopBoundary boundary);
    JsonMap toMap() const;
    static HotelDesktopContext fromMap(const JsonMap& map);

    // The module is on and the server grants foliosRead, foliosManage and salesWrite.
    bool serverAllowsPost() const;
    bool hasServerConfirmedTarget() const { return !targets.empty(); }
};

// The readers of hotel answers. Failures are HotelDesktopExceptions without a code.
namespace hotel_read {
// The value's text form (a number gives its digits), trimmed; none when absent, null or blank.
std::optional<std::string> optionalString(const JsonMap& map, std::string_view key);
std::string requiredString(const JsonMap& map, std::string_view key);
JsonMap requiredMap(const JsonMap& map, std::string_view key);
// An integer as is, another number truncated toward zero.
std::int64_t requiredInt(const JsonMap& map, std::string_view key);
// Absent or null: none; a map: a copy; anything else: "Hotel response contains invalid <key>.".
std::optional<JsonMap> optionalMap(const JsonMap& map, std::string_view key);
// The text elements of a list that begin "tenant.hotel.", trimmed; the empty set for anything else.
std::set<std::string> stringSet(const JsonMap& value);
HotelDesktopException missing(std::string_view key);
}  // namespace hotel_read

// The absolute URI of a hotel API request: the path must stay below "/policy/" or "/domain/hotel/" of the base's
// "/api" and on the base's origin. Fails before anything is sent.
QUrl resolveHotelDesktopApiUri(const QUrl& base, std::string_view path);

}  // namespace pos
