/*
 * Answers hotel requests from the state held in _hotel, which the handlers read when a request
 * comes in, so a change to it shows in the next answer. POSTs under the hotel prefix split by
 * path: list paths get a prepared or an empty page, the rest go to _hotelWrite. That method first
 * looks for an answer stored under the request's idempotency key, and otherwise builds one,
 * records the write and stores the answer for a repeat. Postings to a folio are built from the
 * same target rows that the targets route returns.
 */
#include <nlohmann/json.hpp>

#include "core_domain/json_text.h"
#include "test_support/fake_cloud/fake_cloud.h"

// The hotel API: a policy, post-to-room targets, list pages, and writes applied once per idempotency key.
namespace pos::test {

namespace {

const QString kHotelPrefix = QStringLiteral("/api/domain/hotel/");

// Lists and writes are both POSTs under one prefix, so the path's ending is what tells them apart.
bool isHotelListPath(const QString& path) { return path.endsWith(QStringLiteral("/list")); }

// Carries the empty array under both names, so a client that reads either one finds a list.
JsonMap emptyHotelPage() {
    return JsonMap{{"rows", JsonMap::array()}, {"items", JsonMap::array()}, {"total", 0}};
}

// A missing key and a value of another type, such as a number or null, both give the fallback
// instead of an exception.
std::string hotelText(const JsonMap& body, const char* key, const std::string& fallback = "") {
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : fallback;
}

}  // namespace

// The boundary is passed back as given; the rest is fixed and grants access.
JsonMap FakeCloud::hotelPolicyFor(const JsonMap& boundary) {
    JsonMap codes = JsonMap::array();
    for (const char* code :
         {"tenant.hotel.read", "tenant.hotel.rooms.read", "tenant.hotel.rooms.manage", "tenant.hotel.guests.read",
          "tenant.hotel.guests.manage", "tenant.hotel.reservations.read", "tenant.hotel.reservations.manage",
          "tenant.hotel.folios.read", "tenant.hotel.folios.manage", "tenant.hotel.housekeeping.read",
          "tenant.hotel.rates.read", "tenant.hotel.night-audit.read", "tenant.hotel.manage"}) {
        codes.push_back(code);
    }
    return JsonMap{{"enabled", true},
                   {"status", "active"},
                   {"boundary", boundary},
                   {"permissions", JsonMap{{"foliosRead", true},
                                           {"foliosManage", true},
                                           {"guestsRead", true},
                                           {"salesWrite", true},
                                           {"allowedPermissions", codes}}}};
}

// The nesting matters: _hotelWrite reads the stay, room and reservation out of it by these names.
// Room "12" gives "FOL-12", "room-12" and "RSV-12", while the folio and stay ids are used as
// passed.
JsonMap FakeCloud::hotelTarget(const std::string& folioId, const std::string& roomNumber, const std::string& stayId) {
    return JsonMap{{"id", folioId},
                   {"folioNumber", "FOL-" + roomNumber},
                   {"currencyCode", "GHS"},
                   {"balanceMinor", 0},
                   {"stay", JsonMap{{"id", stayId}, {"room", JsonMap{{"id", "room-" + roomNumber},
                                                                     {"roomNumber", roomNumber}}}}},
                   {"reservation", JsonMap{{"id", "res-" + roomNumber},
                                           {"reservationCode", "RSV-" + roomNumber},
                                           {"primaryGuest", JsonMap{{"id", "guest-1"},
                                                                    {"firstName", "Abena"},
                                                                    {"lastName", "Owusu"}}}}}};
}

void FakeCloud::_installHotelRoutes() {
    route("GET", QStringLiteral("/api/policy/session"), [this](const FakeRequest&) {
        return FakeAnswer::json(200, JsonMap{{"desktopHotel", _hotel.desktopHotel}});
    });
    route("POST", QStringLiteral("/api/domain/hotel/folios/pos/targets"), [this](const FakeRequest&) {
        return FakeAnswer::json(200, JsonMap{{"rows", _hotel.targets}});
    });
    routePrefix("POST", kHotelPrefix, [this](const FakeRequest& request) {
        if (isHotelListPath(request.path)) {
            // Drops the leading "/api", so "/api/domain/hotel/rooms/list" is looked up as
            // "/domain/hotel/rooms/list"; keys of listAnswers need that shorter form.
            const std::string path = request.path.mid(4).toStdString();
            const auto found = _hotel.listAnswers.find(path);
            return FakeAnswer::json(200, found != _hotel.listAnswers.end() ? found->second : emptyHotelPage());
        }
        return _hotelWrite(request);
    });
}

FakeAnswer FakeCloud::_hotelWrite(const FakeRequest& request) {
    const JsonMap body = request.json();
    const std::string key = hotelText(body, "idempotencyKey");
    // A write without a key is never matched to an earlier one, so sending it twice records it
    // twice.
    if (!key.empty()) {
        // The key alone decides: a repeat gets the first answer and returns before the write is
        // recorded or counted again.
        if (const auto stored = _hotel.answers.find(key); stored != _hotel.answers.end()) {
            return FakeAnswer::json(200, stored->second);
        }
    }
    const std::string path = request.path.mid(4).toStdString();
    JsonMap answer;
    if (path == "/domain/hotel/folios/pos/post") {
        const std::string folioId = hotelText(body, "folioId");
        JsonMap target = JsonMap::object();
        // With duplicate ids the last row wins; with no match the target stays an empty object,
        // which the check below relies on.
        for (const JsonMap& row : _hotel.targets) {
            if (row.value("id", "") == folioId) target = row;
        }
        // Returns before anything is recorded or stored under the key, so a retry with the same
        // key can succeed once the folio is among the targets.
        if (target.empty()) {
            return FakeAnswer::json(404, JsonMap{{"message", "The folio is not open."}, {"code", "FOLIO_NOT_OPEN"}});
        }
        const std::string saleId = hotelText(body, "saleId");
        const double total = body.value("totalAmount", 0.0);
        // Adding 0.5 before the cast rounds to the nearest minor unit: 0.29 * 100 is slightly
        // below 29 in a double, and a bare cast would give 28. A missing sale number falls back to
        // the sale id.
        answer = JsonMap{{"sale", JsonMap{{"id", saleId}}},
                         {"posting", JsonMap{{"sourceSaleId", saleId},
                                             {"sourceSaleNumber", hotelText(body, "saleNumber", saleId)},
                                             {"folioId", folioId},
                                             {"folioNumber", target["folioNumber"]},
                                             {"stayId", target["stay"]["id"]},
                                             {"roomId", target["stay"]["room"]["id"]},
                                             {"roomNumber", target["stay"]["room"]["roomNumber"]},
                                             {"reservationId", target["reservation"]["id"]},
                                             {"reservationCode", target["reservation"]["reservationCode"]},
                                             {"guestName", "Abena Owusu"},
                                             {"amountMinor", static_cast<std::int64_t>(total * 100 + 0.5)},
                                             {"currencyCode", "GHS"},
                                             {"balanceMinor", static_cast<std::int64_t>(total * 100 + 0.5)}}}};
    } else {
        // Numbered before this write is added, so the first is "srv_1". Folio postings share the
        // list: after one posting, the next other write is "srv_2".
        answer = JsonMap{{"id", "srv_" + std::to_string(_hotel.writes.size() + 1)}, {"status", "APPLIED"}};
        if (!key.empty()) answer["idempotencyKey"] = key;
    }
    _hotel.writes.emplace_back(path, body);
    if (!key.empty()) {
        // Repeats return earlier, so this goes up once per key, when the write is really applied.
        ++_hotel.applied[key];
        _hotel.answers[key] = answer;
    }
    return FakeAnswer::json(200, answer);
}

}  // namespace pos::test
