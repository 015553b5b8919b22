/*
 * Keeps two in-memory stores: receipts by idempotency key, and a log of pull items in revision
 * order. A push creates a receipt or repeats the held one, and a newly applied push can also
 * append its record to the log when relaying is on. Listing pages through the receipts of one
 * scope by index, while pulling pages through the log by revision. Both report whether more
 * follows and give a cursor for the next page.
 */
#include <algorithm>
#include <set>
#include <string>
#include <nlohmann/json.hpp>

#include <QUrlQuery>

#include "core_domain/json_text.h"
#include "core_domain/value_objects/date_time.h"
#include "test_support/fake_cloud/fake_cloud.h"

// The sync routes of the fake cloud: what a sound server does, over an in-memory log.
namespace pos::test {

namespace {

// Absent and non-string values both become empty text, so callers need not tell them apart.
std::string textOf(const JsonMap& map, const char* key) {
    const auto it = map.find(key);
    return it != map.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A field missing on both sides counts as equal, since both read as empty text.
bool sameScope(const JsonMap& receipt, const JsonMap& request) {
    for (const char* key : {"tenantId", "storeId", "branchId", "deviceId"}) {
        if (textOf(receipt, key) != textOf(request, key)) return false;
    }
    return true;
}

// What a pull serves: the business records every till of the shop keeps.
bool sharedRecord(const std::string& entityType) {
    static const std::set<std::string> kinds = {"category", "unit_type", "product", "customer",
                                                "sale", "purchase", "supplier_payment", "customer_payment",
                                                "stock_movement", "session", "cash_movement"};
    return kinds.contains(entityType);
}

}  // namespace

void FakeCloud::_installSyncRoutes() {
    route("POST", "/api/sync/push", [this](const FakeRequest& request) { return _push(request); });
    route("POST", "/api/sync/receipts/list", [this](const FakeRequest& request) { return _listReceipts(request); });
    route("GET", "/api/sync/pull", [this](const FakeRequest& request) { return _pull(request); });
}

// Advances the counter that _push also uses for receipt ids. The first call gives one millisecond
// past 09:00 on 2024-06-01.
std::string FakeCloud::_nextProcessedAt() {
    // Whole milliseconds, one apart, so every receipt time is canonical and distinct.
    return DateTime::utc(2024, 6, 1, 9).addMicros(++_receiptCounter * 1000).toIso8601();
}

// Pushing is idempotent by key: the first push under a key decides the outcome, and a repeat
// neither applies nor relays anything again.
FakeAnswer FakeCloud::_push(const FakeRequest& request) {
    const JsonMap body = request.json();
    const std::string key = textOf(body, "idempotencyKey");
    // Only the first mutation is looked at, and at() throws when the list is missing or empty.
    const JsonMap& mutation = body.at("mutations").at(0);
    const std::string mutationId = textOf(mutation, "mutationId");
    JsonMap receipt;
    if (auto held = _receipts.find(key); held != _receipts.end()) {
        receipt = held->second;
        // Changes the copy only. The held receipt stays "APPLIED", so every repeat says
        // "DUPLICATE", while a conflict is repeated as "CONFLICT".
        if (textOf(receipt, "status") == "APPLIED") receipt["status"] = "DUPLICATE";
    } else {
        // Erasing uses up the conflict planned for this key; repeats are then answered from the
        // held receipt.
        const bool conflict = _conflictKeys.erase(key) > 0;
        receipt = JsonMap::object();
        // The counter moves only in _nextProcessedAt() below, hence the + 1: the first receipt is
        // "rcpt_1", and its time is built from the same number.
        receipt["receiptId"] = "rcpt_" + std::to_string(_receiptCounter + 1);
        for (const char* scope : {"tenantId", "storeId", "branchId", "deviceId"}) receipt[scope] = body.at(scope);
        receipt["idempotencyKey"] = key;
        receipt["requestFingerprint"] = textOf(body, "requestFingerprint");
        receipt["status"] = conflict ? "CONFLICT" : "APPLIED";
        receipt["mutationCount"] = 1;
        receipt["appliedMutationIds"] = conflict ? JsonMap::array() : JsonMap::array({mutationId});
        receipt["conflictIds"] = conflict ? JsonMap::array({"conflict_" + mutationId}) : JsonMap::array();
        receipt["processedAt"] = _nextProcessedAt();
        _receipts[key] = receipt;
        if (!conflict) ++_applied[key];
        // Conflicting pushes and kinds outside the shared list get a receipt but never reach the
        // pull log.
        if (!conflict && _relayPushes && sharedRecord(textOf(mutation, "entityType"))) {
            JsonMap item = JsonMap::object();
            for (const char* field : {"entityType", "entityId", "operation", "payload"}) item[field] = mutation.at(field);
            for (const char* scope : {"tenantId", "storeId", "branchId", "deviceId"}) item[scope] = body.at(scope);
            appendPullItem(std::move(item));
        }
    }
    JsonMap answer = JsonMap::object();
    answer["syncReceiptId"] = receipt["receiptId"];
    answer["syncedAt"] = receipt["processedAt"];
    answer["receipt"] = receipt;
    return FakeAnswer::json(200, answer,
                            {{"x-sync-receipt-id", QByteArray::fromStdString(textOf(receipt, "receiptId"))},
                             {"x-synced-at", QByteArray::fromStdString(textOf(receipt, "processedAt"))}});
}

FakeAnswer FakeCloud::_listReceipts(const FakeRequest& request) {
    const JsonMap body = request.json();
    const std::string key = textOf(body, "idempotencyKey");
    const std::int64_t limit = body.value("limit", 200);
    std::vector<JsonMap> matching;
    // With a key there is at most one match, and a receipt of another scope is treated as not
    // found. Without one, all receipts of the scope are gathered.
    if (!key.empty()) {
        const auto held = _receipts.find(key);
        if (held != _receipts.end() && sameScope(held->second, body)) matching.push_back(held->second);
    } else {
        for (const auto& [heldKey, receipt] : _receipts) {
            if (sameScope(receipt, body)) matching.push_back(receipt);
        }
    }
    // The cursor is an index into the matches, rebuilt for each request. With 250 matches and a
    // limit of 200, the first page ends with cursor "200" and the second serves the last 50.
    const std::size_t from = body.contains("cursor") ? std::stoul(textOf(body, "cursor")) : 0;
    JsonMap receipts = JsonMap::array();
    std::size_t i = from;
    for (; i < matching.size() && static_cast<std::int64_t>(i - from) < limit; ++i) receipts.push_back(matching[i]);
    JsonMap answer = JsonMap::object();
    answer["receipts"] = receipts;
    answer["hasMore"] = i < matching.size();
    // The cursor is null on the last page, in step with hasMore.
    answer["nextCursor"] = i < matching.size() ? JsonMap(std::to_string(i)) : JsonMap();
    return FakeAnswer::json(200, answer);
}

// Numbers the item one above the last in the log, starting at 1 and overwriting any revision it
// came with. This keeps the log ascending, which the binary search in _pull depends on.
std::int64_t FakeCloud::appendPullItem(JsonMap item) {
    const std::int64_t revision =
        _pullItems.empty() ? 1 : std::stoll(textOf(_pullItems.back(), "revision")) + 1;
    item["revision"] = std::to_string(revision);
    _pullItems.push_back(std::move(item));
    return revision;
}

FakeAnswer FakeCloud::_pull(const FakeRequest& request) {
    const QUrlQuery query(QUrl(request.target).query());
    // A cursor names the revision the page before it ended at; the client sends it instead of sinceRevision.
    std::int64_t since = query.queryItemValue("sinceRevision").toLongLong();
    if (query.hasQueryItem("cursor")) {
        const QString cursor = query.queryItemValue("cursor");
        bool valid = cursor.startsWith('c');
        // "c12" resumes after revision 12. A lone "c", other text after it or a negative number is
        // refused with 400.
        since = valid ? cursor.mid(1).toLongLong(&valid) : 0;
        if (!valid || since < 0) {
            return FakeAnswer::json(400, refusalBody(RefusalShape::flat, "Invalid-Cursor",
                                                     "Unknown pull cursor " + cursor.toStdString()));
        }
    }
    std::int64_t limit = query.queryItemValue("limit").toLongLong();
    // The configured page size can only lower the client's limit; zero or less leaves that limit
    // alone.
    if (_pullPageSize > 0) limit = std::min(limit, _pullPageSize);
    const auto revisionOf = [](const JsonMap& item) -> std::int64_t { return std::stoll(textOf(item, "revision")); };
    // The log is in revision order: a long log is not read from its start for every page.
    auto from = std::partition_point(_pullItems.begin(), _pullItems.end(),
                                     [&](const JsonMap& item) { return revisionOf(item) <= since; });
    // The items are written from the log as they stand: copying each into an answer tree first cost the fake
    // more than the client spends reading the page.
    std::string body = "{\"items\":[";
    std::int64_t served = 0;
    // Starts at the asked revision so that an empty page hands back the same position. With
    // revisions 1 to 5, since 2 and limit 2, the page holds 3 and 4 and the cursor is "c4".
    std::int64_t next = since;
    for (; from != _pullItems.end() && served < limit; ++from, ++served) {
        if (served > 0) body += ',';
        body += json::compact(*from);
        next = std::max(next, revisionOf(*from));
    }
    // The trailing comma is valid JSON only because the answer appended below always has members.
    body += "],";
    const bool hasMore = from != _pullItems.end();
    JsonMap answer = JsonMap::object();
    answer["nextRevision"] = std::to_string(next);
    answer["hasMore"] = hasMore;
    answer["nextCursor"] = hasMore ? JsonMap("c" + std::to_string(next)) : JsonMap();
    answer["posSync"] = JsonMap{{"materializedPull", true}};
    if (_businessSettings) answer["businessSettings"] = *_businessSettings;
    body.append(json::compact(answer), 1);  // the other members, after the opening brace
    return FakeAnswer{.status = 200, .body = QByteArray::fromStdString(body)};
}

}  // namespace pos::test
