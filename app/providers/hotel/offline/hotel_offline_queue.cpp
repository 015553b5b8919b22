/*
 * Accepts hotel writes while there is no connection, answers them at once, and sends them to the
 * server later. requestOffline prepares a row and its provisional answer and stores the row in one
 * transaction; views are answered from snapshots instead. flush lets one replay run per tenant,
 * store and branch, with later callers sharing its result through _runs, and runFlush sends the
 * rows one after another, stopping at the first that cannot go. The idempotency key ties it
 * together: the row id and the provisional ids derive from it, and it travels in the replayed
 * body.
 */
#include <cmath>

#include <nlohmann/json.hpp>

#include "core_domain/crypto.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/hotel/offline/hotel_flush_run.h"
#include "providers/hotel/offline/hotel_offline_workspace_service.h"

// The write side of the offline hotel workspace: approved writes queued with an optimistic answer, replayed later.
namespace pos {

namespace {

// The relay compares against its own constant with the same text, so the two must change together.
constexpr const char* kPostToRoomPath = "/domain/hotel/folios/pos/post";

// A path outside this list is handled by requestOffline as a view: a new write left out would be
// looked up among the snapshots and never queued.
const std::vector<std::string>& approvedWrites() {
    static const std::vector<std::string> paths = {
        "/domain/hotel/guests/create",          "/domain/hotel/guests/update",
        "/domain/hotel/reservations/create",    "/domain/hotel/reservations/update",
        "/domain/hotel/reservations/cancel",    "/domain/hotel/reservations/no-show",
        "/domain/hotel/reservations/check-in",  "/domain/hotel/reservations/walk-in",
        "/domain/hotel/folios/items/add",       "/domain/hotel/folios/items/void",
        "/domain/hotel/folios/payments/post",   "/domain/hotel/folios/payments/void",
        kPostToRoomPath,                        "/domain/hotel/stays/check-out",
        "/domain/hotel/housekeeping/tasks/create", "/domain/hotel/housekeeping/status",
        "/domain/hotel/housekeeping/rooms/ready",  "/domain/hotel/maintenance/create",
        "/domain/hotel/maintenance/resolve",    "/domain/hotel/night-audit/commit"};
    return paths;
}

// The first part found wins, so "/domain/hotel/folios/items/add" gives "folio". Each approved path
// contains one of these parts; "hotel" is the fallback for others.
std::string entityPrefix(const std::string& path) {
    const std::vector<std::pair<const char*, const char*>> prefixes = {
        {"/guests/", "guest"},           {"/reservations/", "reservation"}, {"/folios/", "folio"},
        {"/housekeeping/", "housekeeping"}, {"/maintenance/", "maintenance"}, {"/night-audit/", "night_audit"},
        {"/stays/", "stay"}};
    for (const auto& [part, prefix] : prefixes) {
        if (path.find(part) != std::string::npos) return prefix;
    }
    return "hotel";
}

// Keeps 32 hex digits, half of the SHA-256 digest, as a shorter id that is the same for the same
// input.
std::string first32(const std::string& input) { return crypto::sha256Hex(input).substr(0, 32); }

// Numbers and null count as absent and are not converted, but an empty string is returned as it
// is; callers that need content test for blank themselves.
std::optional<std::string> textMember(const JsonMap& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The line breaks keep neighbouring ids apart, so "a" and "bc" do not give the same key as "ab"
// and "c". The device is left out: devices of one branch share a replay run.
std::string scopeKey(const HotelDesktopBoundary& boundary) {
    return boundary.tenantId + '\n' + boundary.storeId + '\n' + boundary.branchId;
}

}  // namespace

bool HotelOfflineWorkspaceService::isApprovedOfflineWrite(const std::string& path) {
    const auto& paths = approvedWrites();
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// Integers are taken as minor units already, while floats are major units: 1250 stays 1250 and
// 12.5 becomes 1250. Anything else, including null, gives 0.
std::int64_t HotelOfflineWorkspaceService::minor(const JsonMap& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // Rounding comes before the cast because 0.29 * 100 is slightly below 29 and would be cut
        // to 28. The limit keeps the cast inside the 64-bit range; a value beyond it, or one that
        // is not finite, gives 0.
        const double scaled = std::round(value.get<double>() * 100);
        if (std::isfinite(scaled) && std::fabs(scaled) <= 9.0e18) return static_cast<std::int64_t>(scaled);
    }
    return 0;
}

// Writes nothing itself. The caller must enqueue the returned row in the same transaction, as
// requestOffline does, because the sequence number read here is not taken until the row is stored.
HotelOfflinePreparedMutation HotelOfflineWorkspaceService::prepareOfflineMutationForAtomicCommit(
    const JsonMap& body, const HotelDesktopBoundary& boundary, const std::string& path,
    const std::string& permissionCode) {
    if (!isApprovedOfflineWrite(path)) {
        throw HotelDesktopException("This Hotel operation is not approved for offline mutation replay.",
                                    std::string(hotel_code::kOfflineWriteUnsupported));
    }
    const DateTime now = _clock.nowUtc();
    const std::int64_t sequence =
        _repository.nextHotelOfflineMutationSequence(boundary.branchId, boundary.storeId, boundary.tenantId);
    // Works on a copy, so the caller's body stays without the added members; a body that is not an
    // object becomes an empty one.
    JsonMap request = body.is_object() ? body : JsonMap::object();
    if (!request.contains("targetBoundary")) request["targetBoundary"] = boundary.toMap();
    const std::optional<std::string> given = textMember(request, "idempotencyKey");
    // A key sent by the caller is kept, only trimmed: " abc " becomes "abc". A made-up key
    // includes the sequence number, so two equal requests queued one after the other still count
    // as two writes.
    const std::string key = given && !text::isBlank(*given)
                                ? text::trim(*given)
                                : "hotel-offline-" + first32(boundary.deviceId + "|" + std::to_string(sequence) + "|" +
                                                             path + "|" + canonicalJson(request));
    // Must be set before the request is turned into text below, so that each replay of the row
    // sends the same key.
    request["idempotencyKey"] = key;
    // Neither device nor sequence number goes in: the same key used again within one branch gives
    // the same row id.
    const std::string id = "hotel_mut_" + first32(boundary.tenantId + "|" + boundary.storeId + "|" +
                                                  boundary.branchId + "|" + key);
    HotelOfflineMutation mutation{.id = id,
                                  .tenantId = boundary.tenantId,
                                  .storeId = boundary.storeId,
                                  .branchId = boundary.branchId,
                                  .deviceId = boundary.deviceId,
                                  .sequenceNumber = sequence,
                                  .path = path,
                                  .permissionCode = permissionCode,
                                  .requestJson = json::compact(request),
                                  .idempotencyKey = key,
                                  .state = HotelOfflineMutationState::pending,
                                  .attemptCount = 0,
                                  .createdAt = now,
                                  .updatedAt = now};
    JsonMap answer = optimisticResponse(boundary, key, id, now, path, request);
    return HotelOfflinePreparedMutation{.mutation = std::move(mutation), .optimisticResponse = std::move(answer)};
}

JsonMap HotelOfflineWorkspaceService::optimisticResponse(const HotelDesktopBoundary& boundary,
                                                         const std::string& idempotencyKey,
                                                         const std::string& mutationId, const DateTime& queuedAt,
                                                         const std::string& path, const JsonMap& request) const {
    JsonMap answer = JsonMap{{"offlineQueued", true},
                             {"mutationId", mutationId},
                             {"idempotencyKey", idempotencyKey},
                             {"queuedAt", queuedAt.toUtc().toIso8601()},
                             {"targetBoundary", boundary.toMap()}};
    // The prefix is hashed too, so one key gives unrelated ids for sale, folio and stay, and the
    // same ids each time it is used.
    const auto stableId = [&](const std::string& prefix) {
        return prefix + "_" + crypto::sha256Hex(idempotencyKey + "|" + prefix).substr(0, 24);
    };
    // Other writes need just an id and a status; a room posting goes on to build the sale and
    // posting members.
    if (path != kPostToRoomPath) {
        answer["id"] = stableId(entityPrefix(path));
        answer["status"] = "QUEUED";
        return answer;
    }
    // The fallback covers a missing or non-text member only; an empty string in the request is
    // kept.
    const auto given = [&](const char* key, const std::string& fallback) {
        return textMember(request, key).value_or(fallback);
    };
    const std::string saleId = given("saleId", stableId("sale"));
    const std::string folioId = given("folioId", stableId("folio"));
    // Without a totalAmount the default is null, which minor turns into 0.
    const std::int64_t amount = minor(request.value("totalAmount", JsonMap()));
    // The folio number is built from the last eight characters of the id: "folio_0012345678" gives
    // "OFF-12345678", while a short id such as "F12" is used whole.
    JsonMap posting = JsonMap{{"sourceSaleId", saleId},
                              {"sourceSaleNumber", given("saleNumber", saleId)},
                              {"folioId", folioId},
                              {"folioNumber", "OFF-" + (folioId.size() > 8 ? folioId.substr(folioId.size() - 8) : folioId)},
                              {"stayId", given("stayId", stableId("stay"))},
                              {"roomId", given("roomId", stableId("room"))},
                              {"roomNumber", given("roomNumber", "OFFLINE")},
                              {"reservationId", given("reservationId", stableId("reservation"))},
                              {"reservationCode", given("reservationCode", "OFFLINE")}};
    if (const auto guestId = textMember(request, "guestId")) posting["guestId"] = *guestId;
    if (const auto guestName = textMember(request, "guestName")) posting["guestName"] = *guestName;
    posting["amountMinor"] = amount;
    posting["currencyCode"] = given("currencyCode", "GHS");
    // Only this charge is counted; earlier charges on the folio are not looked up here.
    posting["balanceMinor"] = amount;
    answer["sale"] = JsonMap{{"id", saleId}};
    answer["posting"] = std::move(posting);
    return answer;
}

JsonMap HotelOfflineWorkspaceService::requestOffline(const JsonMap& body, const HotelDesktopBoundary& boundary,
                                                     const std::string& path, const std::string& permissionCode) {
    const std::optional<JsonMap> cached = cachedResponse(body, boundary, path);
    if (isApprovedOfflineWrite(path)) {
        JsonMap answer;
        // Reading the next sequence number and storing the row belong in one transaction, or two
        // writers could get the same number. If either step throws, no optimistic answer is
        // returned.
        _repository.runInImmediateTransaction([&] {
            HotelOfflinePreparedMutation prepared =
                prepareOfflineMutationForAtomicCommit(body, boundary, path, permissionCode);
            _repository.enqueueHotelOfflineMutation(prepared.mutation);
            answer = std::move(prepared.optimisticResponse);
        });
        return answer;
    }
    if (!cached) {
        throw HotelDesktopException(
            "This Hotel view has not been hydrated on this device. Reconnect once to refresh it.",
            std::string(hotel_code::kOfflineSnapshotMissing));
    }
    // The two marks go on a copy, so the stored snapshot does not carry them.
    JsonMap answer = *cached;
    answer["_offline"] = true;
    answer["_cached"] = true;
    return answer;
}

// --- Replay -----------------------------------------------------------------------------------------------------------

QCoro::Task<std::int64_t> HotelOfflineWorkspaceService::flush(HotelDesktopBoundary boundary,
                                                              std::shared_ptr<HotelDesktopPort> port) {
    // The map has no lock, so calls must come from one thread. A caller that joins a run gets the
    // count or failure of that run, and its own port is not used.
    const std::string scope = scopeKey(boundary);
    if (const auto running = _runs.find(scope); running != _runs.end()) {
        // Held here, so the run outlives its map entry until this caller has read it.
        const std::shared_ptr<HotelFlushRun> run = running->second;
        co_await run->finished();
        if (run->failure) std::rethrow_exception(run->failure);
        co_return run->delivered;
    }
    const auto run = std::make_shared<HotelFlushRun>();
    // Registered before the first await, so that a call arriving while this one is suspended finds
    // the run.
    _runs[scope] = run;
    try {
        run->delivered = co_await runFlush(boundary, std::move(port));
    } catch (...) {
        // The failure is kept instead of leaving at once: the steps below must still run, or the
        // waiters would never resume and the scope would stay occupied.
        run->failure = std::current_exception();
    }
    // Erased before finish, which resumes the waiters on the spot: one that calls flush again then
    // starts a new run and does not join the finished one.
    _runs.erase(scope);
    run->finish();
    if (run->failure) std::rethrow_exception(run->failure);
    co_return run->delivered;
}

QCoro::Task<std::int64_t> HotelOfflineWorkspaceService::runFlush(HotelDesktopBoundary boundary,
                                                                 std::shared_ptr<HotelDesktopPort> port) {
    // Must come before the list is read: a run cut off while awaiting the server leaves its row
    // marked as delivering.
    _repository.recoverHotelOfflineDeliveries(boundary.branchId, boundary.storeId, boundary.tenantId);
    const std::vector<HotelOfflineMutation> rows =
        _repository.listHotelOfflineMutations(boundary.branchId, boundary.storeId, boundary.tenantId);
    std::int64_t delivered = 0;
    for (const HotelOfflineMutation& row : rows) {
        // Stops the run and does not skip the row, because later writes may build on this one,
        // such as a charge on a reservation queued before it. A row whose time is exactly now is
        // sent.
        if (row.nextAttemptAt && row.nextAttemptAt->isAfter(_clock.nowUtc())) break;
        JsonMap body;
        try {
            body = json::parse(row.requestJson);
        } catch (const std::exception&) {
            // Null is not an object, so unreadable text and valid JSON of the wrong kind both end
            // in the branch below.
            body = JsonMap();
        }
        if (!body.is_object()) {
            _repository.markHotelOfflineMutationFailed(row.id, "Stored Hotel replay payload is malformed.");
            break;
        }
        _repository.markHotelOfflineMutationDelivering(row.id);
        bool synced = false;
        try {
            const JsonMap answer = co_await port->requestHotel(row.path, body, row.permissionCode);
            // Recorded before the follow-ups, so that a failure in caching or in marking the sale
            // cannot get a delivered write sent again.
            _repository.markHotelOfflineMutationSynced(row.id, answer);
            synced = true;
            cacheResponse(body, boundary, row.path, answer);
            if (row.path == kPostToRoomPath) {
                const std::optional<std::string> saleId = textMember(body, "saleId");
                // Without a scope source, the sale is looked for under the boundary's own ids.
                const ScopeFilter ownSales = _ownSales ? _ownSales()
                                                       : ScopeFilter{.branchId = boundary.branchId,
                                                                     .deviceId = boundary.deviceId,
                                                                     .storeId = boundary.storeId,
                                                                     .tenantId = boundary.tenantId};
                SqliteLocalStore& store = _repository.store();
                // The sale is marked only if this scope holds it; a charge relayed for another
                // till may name a sale that is not stored here.
                if (saleId && !text::isBlank(*saleId) &&
                    store.getSaleById(*saleId, ownSales.storeId, ownSales.tenantId, ownSales.branchId,
                                      ownSales.deviceId)) {
                    store.markSaleSynced(*saleId, _clock.nowUtc(), ownSales);
                }
            }
        } catch (const std::exception& error) {
            if (synced) break;  // delivered, but its follow-ups failed: it stays synced and is not counted
            std::string reason;
            if (const auto* hotel = dynamic_cast<const HotelDesktopException*>(&error)) {
                reason = hotel->code().value_or(hotel_code::kReplayFailed) + ": " + hotel->message();
            } else {
                reason = error.what();
            }
            // The wait starts at the failure: with a backoff of 60 seconds, a row failing at
            // 10:00:00 holds the queue until 10:01:00. The server's code goes in front of its
            // message in the stored reason.
            _repository.markHotelOfflineMutationFailed(row.id, reason, _clock.nowUtc().addSeconds(_replayBackoff.count()));
            break;
        }
        ++delivered;
    }
    co_return delivered;
}

}  // namespace pos
