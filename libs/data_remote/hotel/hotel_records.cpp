/*
 * Converts the hotel records to and from JSON and builds the URL of each hotel request. The
 * fromMap functions pull fields through the hotel_read readers, which trim text and throw on a
 * missing required value, while flags go through isTrue and fall back to false. The toMap
 * functions write the shape that the matching fromMap reads, so a context can be stored and
 * restored. The path resolver stands apart from the records: it checks the text of a path first,
 * joins it to the base, then compares the origin of the result.
 */
#include "data_remote/hotel/hotel_records.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "core_domain/json_text.h"
#include "core_domain/text.h"

namespace pos {

// The base class is initialised before the members, so it copies message before _message takes the
// text by move.
HotelDesktopException::HotelDesktopException(std::string message, std::optional<std::string> code)
    : std::runtime_error(message), _message(std::move(message)), _code(std::move(code)) {}

bool HotelDesktopException::isTransportFailure() const {
    // Failures without a code, such as a missing field, mean that an answer did arrive.
    if (!_code) return false;
    return *_code == hotel_code::kTimeout || *_code == hotel_code::kOffline || *_code == hotel_code::kHttpFailure ||
           *_code == hotel_code::kAccessTokenMissing;
}

// --- Readers ----------------------------------------------------------------------------------------------------------

namespace hotel_read {

namespace {

// Returns a pointer into map, valid only while map lives unchanged. A value that is not an object
// yields null, so readers treat it like an object without the key.
const JsonMap* member(const JsonMap& map, std::string_view key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(std::string(key));
    return it == map.end() ? nullptr : &*it;
}

}  // namespace

// Returns the exception instead of throwing it, which lets a reader end in a visible throw and
// need no dummy return value.
HotelDesktopException missing(std::string_view key) {
    return HotelDesktopException("Hotel response is missing " + std::string(key) + ".");
}

// Accepts more than strings: the integer 42 becomes "42", and a boolean, list or object becomes
// its compact JSON text. A wrong kind of value therefore passes as text and is not reported here.
std::optional<std::string> optionalString(const JsonMap& map, std::string_view key) {
    const JsonMap* value = member(map, key);
    if (!value || value->is_null()) return std::nullopt;
    std::string textForm;
    if (value->is_string()) {
        textForm = value->get<std::string>();
    } else if (value->is_number_float()) {
        const double number = value->get<double>();
        // An infinite or NaN number has no usable digits; the empty text makes it count as absent
        // below.
        textForm = std::isfinite(number) ? json::formatDouble(number) : std::string();
    } else {
        textForm = json::compact(*value);
    }
    std::string trimmed = text::trim(textForm);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// A value of only spaces is trimmed to nothing by optionalString, so it fails just as an absent
// key does.
std::string requiredString(const JsonMap& map, std::string_view key) {
    std::optional<std::string> value = optionalString(map, key);
    if (!value) throw missing(key);
    return std::move(*value);
}

// Returns a copy, so the result stays valid after the enclosing document is gone. Null and
// non-object values are reported as missing.
JsonMap requiredMap(const JsonMap& map, std::string_view key) {
    const JsonMap* value = member(map, key);
    if (!value || !value->is_object()) throw missing(key);
    return *value;
}

std::int64_t requiredInt(const JsonMap& map, std::string_view key) {
    const JsonMap* value = member(map, key);
    if (value && value->is_number_integer()) return value->get<std::int64_t>();
    if (value && value->is_number_float()) {
        // Truncation gives 12 for 12.9 and -12 for -12.9.
        const double number = std::trunc(value->get<double>());
        // The range test must come before the cast, because converting a double outside the int64
        // range is undefined. The bound 9.0e18 lies below the int64 maximum of about 9.22e18;
        // larger numbers and NaN end in the missing-field exception.
        if (std::isfinite(number) && std::fabs(number) <= 9.0e18) return static_cast<std::int64_t>(number);
    }
    throw missing(key);
}

// Unlike requiredMap, this tells absence from a wrong kind: null gives none, while a string or
// list under the key throws.
std::optional<JsonMap> optionalMap(const JsonMap& map, std::string_view key) {
    const JsonMap* value = member(map, key);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_object()) throw HotelDesktopException("Hotel response contains invalid " + std::string(key) + ".");
    return *value;
}

std::set<std::string> stringSet(const JsonMap& value) {
    std::set<std::string> codes;
    if (!value.is_array()) return codes;
    for (const JsonMap& element : value) {
        if (!element.is_string()) continue;
        // Trimmed before the prefix test, so " tenant.hotel.read " is kept as "tenant.hotel.read".
        // Duplicates collapse in the set, and codes with another prefix are dropped silently.
        std::string code = text::trim(element.get<std::string>());
        if (text::startsWith(code, "tenant.hotel.")) codes.insert(std::move(code));
    }
    return codes;
}

}  // namespace hotel_read

namespace {

// The string "true" and the number 1 both read as false, so a right is granted only by an
// unambiguous value.
bool isTrue(const JsonMap& map, std::string_view key) {
    const auto it = map.find(std::string(key));
    return it != map.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

// --- Boundary ---------------------------------------------------------------------------------------------------------

JsonMap HotelDesktopBoundary::toMap() const {
    JsonMap map = JsonMap::object();
    map["tenantId"] = tenantId;
    if (organizationId && !text::isBlank(*organizationId)) map["organizationId"] = *organizationId;
    map["storeId"] = storeId;
    map["branchId"] = branchId;
    map["deviceId"] = deviceId;
    return map;
}

HotelDesktopBoundary HotelDesktopBoundary::fromMap(const JsonMap& map) {
    // Initialisers run in the order written, so when several ids are missing the exception names
    // the first of them, starting with tenantId.
    return HotelDesktopBoundary{.tenantId = hotel_read::requiredString(map, "tenantId"),
                                .organizationId = hotel_read::optionalString(map, "organizationId"),
                                .storeId = hotel_read::requiredString(map, "storeId"),
                                .branchId = hotel_read::requiredString(map, "branchId"),
                                .deviceId = hotel_read::requiredString(map, "deviceId")};
}

// Looser than operator==, which also tells a missing organizationId from a present one. The
// relation does not chain: a boundary without an organization matches both organization "1" and
// organization "2", though those two do not match each other.
bool HotelDesktopBoundary::matches(const HotelDesktopBoundary& other) const {
    if (tenantId != other.tenantId || storeId != other.storeId || branchId != other.branchId ||
        deviceId != other.deviceId) {
        return false;
    }
    return !organizationId || !other.organizationId || *organizationId == *other.organizationId;
}

// --- Permissions ------------------------------------------------------------------------------------------------------

bool HotelDesktopPermissions::canReadWorkspace() const {
    // Every stored code begins "tenant.hotel.", so any code at all grants the workspace.
    return allows("tenant.hotel.read") || !allowedPermissions.empty();
}

JsonMap HotelDesktopPermissions::toMap() const {
    JsonMap codes = JsonMap::array();
    // The set iterates in sorted order, so equal permissions give the same list whatever order the
    // server sent.
    for (const std::string& code : allowedPermissions) codes.push_back(code);
    return JsonMap{{"foliosRead", foliosRead},
                   {"foliosManage", foliosManage},
                   {"guestsRead", guestsRead},
                   {"salesWrite", salesWrite},
                   {"allowedPermissions", std::move(codes)}};
}

// The four flags and the code list are read independently; a code in the list does not switch on a
// flag. A missing list leaves the set empty.
HotelDesktopPermissions HotelDesktopPermissions::fromMap(const JsonMap& map) {
    const auto codes = map.find("allowedPermissions");
    return HotelDesktopPermissions{
        .foliosRead = isTrue(map, "foliosRead"),
        .foliosManage = isTrue(map, "foliosManage"),
        .guestsRead = isTrue(map, "guestsRead"),
        .salesWrite = isTrue(map, "salesWrite"),
        .allowedPermissions = codes == map.end() ? std::set<std::string>{} : hotel_read::stringSet(*codes)};
}

// --- Post-to-room target ----------------------------------------------------------------------------------------------

HotelPostToRoomTarget HotelPostToRoomTarget::fromMap(const JsonMap& map) {
    using namespace hotel_read;
    // The room sits inside the stay, and the guest inside the reservation. Stay, room and
    // reservation must be objects, while primaryGuest may be absent or null.
    const JsonMap stay = requiredMap(map, "stay");
    const JsonMap room = requiredMap(stay, "room");
    const JsonMap reservation = requiredMap(map, "reservation");
    const std::optional<JsonMap> guest = optionalMap(reservation, "primaryGuest");
    HotelPostToRoomTarget target{.folioId = requiredString(map, "id"),
                                 .folioNumber = requiredString(map, "folioNumber"),
                                 .currencyCode = requiredString(map, "currencyCode"),
                                 .balanceMinor = requiredInt(map, "balanceMinor"),
                                 .stayId = requiredString(stay, "id"),
                                 .roomId = requiredString(room, "id"),
                                 .roomNumber = requiredString(room, "roomNumber"),
                                 .reservationId = requiredString(reservation, "id"),
                                 .reservationCode = requiredString(reservation, "reservationCode")};
    if (guest) {
        target.guestId = optionalString(*guest, "id");
        std::string name;
        for (const char* key : {"firstName", "lastName"}) {
            // The space is added only when a first name is already there: "Ann" and "Lee" give
            // "Ann Lee", and a last name alone gives "Lee".
            if (const auto part = optionalString(*guest, key)) name += (name.empty() ? "" : " ") + *part;
        }
        name = text::trim(name);
        // With neither name present guestName stays unset, so it is never an empty string here.
        if (!name.empty()) target.guestName = name;
    }
    return target;
}

JsonMap HotelPostToRoomTarget::toMap() const {
    JsonMap reservation = JsonMap{{"id", reservationId}, {"reservationCode", reservationCode}};
    // Without an id or a name primaryGuest is left out, and fromMap then restores a target with no
    // guest.
    if (guestId || guestName) {
        JsonMap guest = JsonMap::object();
        if (guestId) guest["id"] = *guestId;
        if (guestName) guest["firstName"] = *guestName;
        reservation["primaryGuest"] = std::move(guest);
    }
    return JsonMap{{"id", folioId},
                   {"folioNumber", folioNumber},
                   {"currencyCode", currencyCode},
                   {"balanceMinor", balanceMinor},
                   {"stay", JsonMap{{"id", stayId}, {"room", JsonMap{{"id", roomId}, {"roomNumber", roomNumber}}}}},
                   {"reservation", std::move(reservation)}};
}

// --- Context ----------------------------------------------------------------------------------------------------------

HotelDesktopContext HotelDesktopContext::unknown(HotelDesktopBoundary boundary) {
    // The remaining members keep their defaults, which already mean module off, no rights and no
    // targets. Only the boundary, the time and the reason need setting.
    HotelDesktopContext context;
    context.boundary = std::move(boundary);
    context.refreshedAt = DateTime::fromMicros(0);
    context.failureReason = std::string(kHotelOfflineMessage);
    return context;
}

JsonMap HotelDesktopContext::toMap() const {
    JsonMap list = JsonMap::array();
    for (const HotelPostToRoomTarget& target : targets) list.push_back(target.toMap());
    JsonMap map = JsonMap{{"moduleEnabled", moduleEnabled},
                          {"moduleStatus", moduleStatus},
                          {"permissions", permissions.toMap()},
                          {"isOnline", isOnline},
                          {"boundary", boundary.toMap()},
                          {"targets", std::move(list)},
                          {"refreshedAt", refreshedAt.toUtc().toIso8601()}};
    // Written only when set, so a context without a failure reads back without one.
    if (failureReason) map["failureReason"] = *failureReason;
    map["offlineReady"] = offlineReady;
    map["pendingMutationCount"] = pendingMutationCount;
    return map;
}

// The boundary and the permissions must be present, or the whole context is refused. Most other
// fields have a fallback, so a partly filled stored context still loads.
HotelDesktopContext HotelDesktopContext::fromMap(const JsonMap& map) {
    HotelDesktopContext context;
    context.boundary = HotelDesktopBoundary::fromMap(hotel_read::requiredMap(map, "boundary"));
    if (const auto list = map.find("targets"); list != map.end() && list->is_array()) {
        for (const JsonMap& element : *list) {
            // A list element that is not an object is skipped, but an object lacking a required
            // field makes HotelPostToRoomTarget::fromMap throw and stops the whole load.
            if (element.is_object()) context.targets.push_back(HotelPostToRoomTarget::fromMap(element));
        }
    }
    context.moduleEnabled = isTrue(map, "moduleEnabled");
    context.moduleStatus = hotel_read::optionalString(map, "moduleStatus").value_or("unknown");
    context.permissions = HotelDesktopPermissions::fromMap(hotel_read::requiredMap(map, "permissions"));
    context.isOnline = isTrue(map, "isOnline");
    context.offlineReady = isTrue(map, "offlineReady");
    const std::optional<std::string> refreshed = hotel_read::optionalString(map, "refreshedAt");
    const std::optional<DateTime> parsed = refreshed ? DateTime::tryParse(*refreshed) : std::nullopt;
    // A missing or unparsable time becomes the same zero time that unknown() uses, so the context
    // looks old and not freshly loaded.
    context.refreshedAt = parsed ? parsed->toUtc() : DateTime::fromMicros(0);
    context.failureReason = hotel_read::optionalString(map, "failureReason");
    const auto pending = map.find("pendingMutationCount");
    // A count that is absent, fractional or text reads as 0 and does not fail the load.
    context.pendingMutationCount =
        pending != map.end() && pending->is_number_integer() ? pending->get<std::int64_t>() : 0;
    return context;
}

// guestsRead and allowedPermissions play no part. HttpHotelDesktopPort::loadContext applies the
// same four conditions before it fetches targets, so a change here belongs there too.
bool HotelDesktopContext::serverAllowsPost() const {
    return moduleEnabled && permissions.foliosRead && permissions.foliosManage && permissions.salesWrite;
}

// --- Path guard -------------------------------------------------------------------------------------------------------

QUrl resolveHotelDesktopApiUri(const QUrl& base, std::string_view rawPath) {
    std::string path = text::trim(rawPath);
    const auto invalid = [] {
        return HotelDesktopException("Hotel request path is invalid.", std::string(hotel_code::kPathInvalid));
    };
    if (!text::startsWith(path, "/")) throw invalid();
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // A "?" or "#" would end the path and begin a query or fragment, and "%" could carry an
        // encoded slash or dot past the segment check below. Control characters and backslashes
        // are refused for the whole path.
        if (c == '\\' || c == '%' || c == '?' || c == '#' || byte <= 0x1F || byte == 0x7F) throw invalid();
    }
    // Removes the four characters of "/api" and keeps the following slash: "/api/policy/session"
    // becomes "/policy/session". The prefix comes back through basePath, so it is not doubled.
    if (text::startsWith(path, "/api/")) path.erase(0, 4);
    if (!text::startsWith(path, "/policy/") && !text::startsWith(path, "/domain/hotel/")) {
        throw HotelDesktopException("Hotel request path is outside the approved API boundary.",
                                    std::string(hotel_code::kPathRejected));
    }
    // Walks the segments between slashes, starting after the leading one. In "/policy/../x" they
    // are "policy", ".." and "x", and the second is refused; otherwise it could climb out of the
    // prefix accepted above.
    std::size_t start = 1;
    while (start <= path.size()) {
        // At the last segment find returns npos, which min turns into the path length; start then
        // passes the end and the loop stops.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = std::string_view(path).substr(start, end - start);
        if (segment == "." || segment == "..") throw invalid();
        start = end + 1;
    }
    std::string basePath = base.path(QUrl::FullyEncoded).toStdString();
    while (!basePath.empty() && basePath.back() == '/') basePath.pop_back();
    // A base path "/pos/" has lost its slash and becomes "/pos/api"; a base already ending in
    // "/api" is left alone.
    if (!(basePath.size() >= 4 && basePath.compare(basePath.size() - 4, 4, "/api") == 0)) basePath += "/api";
    QUrl resolved = base;
    resolved.setPath(QString::fromStdString(basePath + path), QUrl::StrictMode);
    // Strict parsing leaves the URL invalid when the path cannot be accepted, so validity is
    // tested together with scheme, host and port.
    if (!resolved.isValid() || resolved.scheme() != base.scheme() || resolved.host() != base.host() ||
        resolved.port() != base.port()) {
        throw HotelDesktopException("Hotel request escaped the approved API origin.",
                                    std::string(hotel_code::kOriginRejected));
    }
    return resolved;
}

bool HotelPostToRoomTarget::matchesSearch(std::string_view query) const {
    const std::string wanted = text::asciiLower(text::trim(query));
    if (wanted.empty()) return true;
    // Each field is searched on its own, so "12" finds room "312", but a query spanning a room
    // number and a guest name finds nothing.
    for (const std::string* field : {&roomNumber, &folioNumber, &reservationCode}) {
        if (text::asciiLower(*field).find(wanted) != std::string::npos) return true;
    }
    return guestName && text::asciiLower(*guestName).find(wanted) != std::string::npos;
}

}  // namespace pos
