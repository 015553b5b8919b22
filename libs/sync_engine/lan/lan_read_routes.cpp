#include <QString>
#include <QUrlQuery>
#include <charconv>
#include <nlohmann/json.hpp>

#include "core_domain/text.h"
#include "data_local/store/sqlite_local_store.h"
#include "sync_engine/lan/lan_request_failure.h"
#include "sync_engine/lan/lan_sync_authority.h"
#include "sync_engine/lan/lan_sync_exchange.h"

namespace pos {

namespace {

std::optional<std::int64_t> parseInteger(const std::string& value) {
    std::int64_t parsed = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (value.empty() || error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return parsed;
}

// The pulled form of one journal row's payload: the device that made the record, without the push evidence.
JsonMap pulledPayload(const JsonMap& row) {
    JsonMap payload = row["payload"];
    const auto entityDevice = payload.find("lanEntityDeviceId");
    if (entityDevice != payload.end() && entityDevice->is_string() && !text::isBlank(entityDevice->get<std::string>())) {
        payload["deviceId"] = text::trim(entityDevice->get<std::string>());
    } else {
        payload["deviceId"] = row["sourceDeviceId"];
    }
    payload.erase("lanRequestFingerprint");
    payload.erase("lanClientDeviceId");
    return payload;
}

}  // namespace

LanHttpAnswer LanSyncAuthority::_pull(Exchange& exchange) {
    const std::string& target = exchange.request.target;
    const std::size_t mark = target.find('?');
    const QUrlQuery query(mark == std::string::npos ? QString() : QString::fromStdString(target.substr(mark + 1)));
    JsonMap keys = JsonMap::object();
    for (const char* key : {"tenantId", "storeId", "branchId", "deviceId", "cursor", "sinceRevision", "limit"}) {
        if (query.hasQueryItem(key)) keys[key] = query.queryItemValue(key, QUrl::FullyDecoded).toStdString();
    }
    const std::string tenantId = _requiredCanonical(keys, "tenantId");
    const std::string storeId = _requiredCanonical(keys, "storeId");
    const std::string branchId = _requiredCanonical(keys, "branchId");
    const std::string deviceId = _requiredCanonical(keys, "deviceId");
    const LanTrustedDeviceRecord trust = _authorize(exchange, tenantId, storeId, branchId, deviceId, "");

    const std::string startText = keys.contains("cursor")          ? keys["cursor"].get<std::string>()
                                  : keys.contains("sinceRevision") ? keys["sinceRevision"].get<std::string>()
                                                                   : std::string("0");
    const std::optional<std::int64_t> start = parseInteger(startText);
    if (!start || *start < 0) {
        throw LanRequestFailure(400, "LAN_REVISION_INVALID", "LAN pull revision must be a non-negative integer.");
    }
    const std::int64_t limit =
        keys.contains("limit") ? parseInteger(keys["limit"].get<std::string>()).value_or(200) : 200;
    if (limit < 1 || limit > 500) {
        throw LanRequestFailure(400, "LAN_LIMIT_INVALID", "LAN pull limit must be between 1 and 500.");
    }
    const std::vector<JsonMap> rows = _store.listLanSyncJournal(*start, branchId, limit, storeId, tenantId);
    const std::int64_t nextRevision = rows.empty() ? *start : rows.back()["revision"].get<std::int64_t>();
    JsonMap items = JsonMap::array();
    for (const JsonMap& row : rows) {
        if (row["sourceDeviceId"] == deviceId || !row["peerVisible"].get<bool>()) continue;
        JsonMap item = JsonMap::object();
        item["revision"] = std::to_string(row["revision"].get<std::int64_t>());
        item["entityType"] = row["entityType"];
        item["entityId"] = row["entityId"];
        item["operation"] = row["operation"] == "delete" ? "delete" : "upsert";
        item["tenantId"] = tenantId;
        item["storeId"] = storeId;
        item["branchId"] = branchId;
        item["deviceId"] = row["sourceDeviceId"];
        item["payload"] = pulledPayload(row);
        items.push_back(std::move(item));
    }
    const bool hasMore = nextRevision < _store.currentLanSyncRevision(branchId, storeId, tenantId);
    JsonMap body = JsonMap::object();
    body["items"] = std::move(items);
    body["nextRevision"] = std::to_string(nextRevision);
    body["hasMore"] = hasMore;
    if (hasMore) body["nextCursor"] = std::to_string(nextRevision);
    JsonMap posSync = JsonMap::object();
    posSync["materializedPull"] = true;
    posSync["transport"] = "lan";
    posSync["authorityDeviceId"] = _syncContext.deviceId;
    body["posSync"] = std::move(posSync);
    _store.touchLanTrustedDevice(trust.trustId);
    return _json(200, body);
}

LanHttpAnswer LanSyncAuthority::_receiptList(Exchange& exchange) {
    const JsonBody body = _readJsonObject(exchange.request);
    const std::string tenantId = _requiredCanonical(body.object, "tenantId");
    const std::string storeId = _requiredCanonical(body.object, "storeId");
    const std::string branchId = _requiredCanonical(body.object, "branchId");
    const std::string deviceId = _requiredCanonical(body.object, "deviceId");
    const std::string idempotencyKey = _requiredCanonical(body.object, "idempotencyKey");
    const LanTrustedDeviceRecord trust = _authorize(exchange, tenantId, storeId, branchId, deviceId, body.rawBody);

    JsonMap receipts = JsonMap::array();
    std::string revision = "0";
    if (const std::optional<JsonMap> row =
            _store.findLanSyncJournalMutation(branchId, idempotencyKey, storeId, tenantId)) {
        const JsonMap& payload = (*row)["payload"];
        if (!lanJournalEvidenceMatches(payload, deviceId, std::nullopt)) {
            throw LanRequestFailure(409, "LAN_RECEIPT_EVIDENCE_INVALID",
                                    "Stored LAN receipt evidence does not match the requesting client.");
        }
        const std::optional<DateTime> recorded = DateTime::tryParse((*row)["recordedAt"].get<std::string>());
        receipts.push_back(_receipt(tenantId, storeId, branchId, deviceId, idempotencyKey,
                                    payload["lanRequestFingerprint"].get<std::string>(), "APPLIED",
                                    recorded ? recorded->toUtc() : _clock.nowUtc()));
        revision = std::to_string((*row)["revision"].get<std::int64_t>());
    }
    JsonMap answer = JsonMap::object();
    answer["receipts"] = std::move(receipts);
    answer["hasMore"] = false;
    answer["nextRevision"] = revision;
    _store.touchLanTrustedDevice(trust.trustId);
    return _json(200, answer);
}

QCoro::Task<LanHttpAnswer> LanSyncAuthority::_hotel(std::shared_ptr<Exchange> exchange) {
    if (!_hotelHandler) {
        throw LanRequestFailure(404, kLanHotelUnavailableCode, kLanHotelUnavailableMessage);
    }
    const JsonBody body = _readJsonObject(exchange->request);
    LanHotelRequest request{.tenantId = _requiredCanonical(body.object, "tenantId"),
                            .storeId = _requiredCanonical(body.object, "storeId"),
                            .branchId = _requiredCanonical(body.object, "branchId"),
                            .deviceId = _requiredCanonical(body.object, "deviceId"),
                            .operatorId = _requiredCanonical(body.object, "operatorId"),
                            .path = _requiredCanonical(body.object, "path", 300),
                            .permissionCode = _requiredCanonical(body.object, "permissionCode", 160)};
    if (request.path != "__context__" && !text::startsWith(request.path, "/domain/hotel/")) {
        throw LanRequestFailure(400, "LAN_HOTEL_PATH_REJECTED", "Hotel LAN path is outside the approved Hotel boundary.");
    }
    if (request.permissionCode != "__context__" && request.permissionCode != "tenant.sales.write" &&
        !text::startsWith(request.permissionCode, "tenant.hotel.")) {
        throw LanRequestFailure(400, "LAN_HOTEL_PERMISSION_REJECTED",
                                "Hotel LAN permission is outside the approved Hotel boundary.");
    }
    const auto hotelBody = body.object.find("body");
    if (hotelBody == body.object.end() || !hotelBody->is_object()) {
        throw LanRequestFailure(400, "LAN_HOTEL_BODY_INVALID", "Hotel LAN body must be a JSON object.");
    }
    request.body = *hotelBody;
    const LanTrustedDeviceRecord trust =
        _authorize(*exchange, request.tenantId, request.storeId, request.branchId, request.deviceId, body.rawBody);
    const std::shared_ptr<bool> alive = _alive;
    const LanHotelRequestHandler handler = _hotelHandler;
    QCoro::Task<JsonMap> pending = handler(std::move(request));
    JsonMap answer = co_await std::move(pending);
    if (!*alive) co_return _json(200, answer);
    if (!answer.is_object()) throw std::runtime_error("Hotel LAN handler answered no JSON object.");
    _store.touchLanTrustedDevice(trust.trustId);
    co_return _json(200, answer);
}

}  // namespace pos
