/*
 * Signs in to an account, lists the store and branch pairs a register can be recovered as, then
 * registers the device and pulls its baseline page by page. loadRecoveryOptions comes first; its
 * session and one of its options are the input of approveRegisterAndDownloadBaseline. Requests go
 * through _call, which ends in decodeRecoveryAnswer, so an error status becomes an HttpFailure
 * before any field is read. The recovery_wire functions check and reshape answers without keeping
 * state. The port stores neither session nor items: tokens travel as arguments, and the caller
 * gets a complete baseline or an exception.
 */
#include "data_remote/cloud_shop_recovery_client.h"

#include <map>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_remote/cloud_json_exchange.h"
#include "data_remote/http_remote_backend.h"
#include "sync_engine/port/remote_sync_errors.h"

namespace pos {

// Named, not anonymous: the coroutines hold these types in their frames.
namespace recovery_wire {

// Unparsable text is first taken as null, so that the status decides: a 502 with an HTML page
// still reports "Cloud recovery failed (502).". On success a bare array is wrapped as {"items":
// [...]}, and any other non-object becomes an empty object, which requiredText rejects and
// readRecoveryList reads as an empty list.
JsonMap decodeRecoveryAnswer(const cloud_json::Answer& answer) {
    JsonMap parsed;
    try {
        parsed = json::parse(answer.body);
    } catch (const FormatException&) {
        parsed = JsonMap();
    }
    if (!answer.isSuccess()) {
        const auto message = parsed.is_object() ? parsed.find("message") : parsed.end();
        throw HttpFailure(parsed.is_object() && message != parsed.end() && message->is_string()
                              ? message->get<std::string>()
                              : "Cloud recovery failed (" + std::to_string(answer.status) + ").",
                          answer.uri);
    }
    if (parsed.is_object()) return parsed;
    if (parsed.is_array()) return JsonMap{{"items", std::move(parsed)}};
    return JsonMap::object();
}

std::string requiredText(const JsonMap& object, std::string_view key) {
    std::optional<std::string> value = cloud_json::readText(&object, key);
    if (!value) throw FormatException("Cloud recovery response is missing " + std::string(key) + ".");
    return *value;
}

// Names the first bad element by its index; code after this call may treat each item as an object.
void requireObjects(const JsonMap& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i].is_object()) {
            throw FormatException("Cloud recovery response items[" + std::to_string(i) + "] must be an object.");
        }
    }
}

// The first key that is present and not null decides, even when it holds no array:
// {"items":null,"data":[...]} reads data, but {"items":"x","data":[...]} gives an empty list.
std::vector<JsonMap> readRecoveryList(const JsonMap& answer) {
    for (const char* key : {"items", "records", "data"}) {
        const auto it = answer.find(key);
        if (it == answer.end() || it->is_null()) continue;
        if (!it->is_array()) return {};
        requireObjects(*it);
        return std::vector<JsonMap>(it->begin(), it->end());
    }
    return {};
}

// Only the access token and the tenant are required. A store or branch in the context later
// narrows the choice in readOptions, and the organization fills in for branches that name none.
CloudShopRecoverySession readSession(const JsonMap& login, const std::string& email) {
    CloudShopRecoverySession session;
    session.accessToken = requiredText(login, "accessToken");
    const JsonMap* context = cloud_json::objectMember(&login, "context");
    if (!context) throw FormatException("Recovery login did not return context.");
    session.tenantId = requiredText(*context, "tenantId");
    session.organizationId = cloud_json::readText(context, "organizationId");
    session.storeId = cloud_json::readText(context, "storeId");
    session.branchId = cloud_json::readText(context, "branchId");
    session.email = text::asciiLower(text::trim(email));
    return session;
}

CloudShopRecoveryOption makeOption(const CloudShopRecoverySession& session, std::optional<std::string> organizationId,
                                   std::string storeId, std::string branchId, std::string storeName,
                                   std::string branchName) {
    // The id, such as "t1:s1:b1", must stay ahead of the moves: braced initialisers are evaluated
    // in order, so storeId and branchId are still intact when it is built.
    return CloudShopRecoveryOption{.id = session.tenantId + ":" + storeId + ":" + branchId,
                                   .tenantId = session.tenantId,
                                   .organizationId = std::move(organizationId),
                                   .storeId = std::move(storeId),
                                   .branchId = std::move(branchId),
                                   .storeName = std::move(storeName),
                                   .branchName = std::move(branchName)};
}

// Joins branches to stores by store id and makes one option for each branch that passes the
// filters. The result is never empty: it throws when nothing can be offered.
std::vector<CloudShopRecoveryOption> readOptions(const CloudShopRecoverySession& session,
                                                 const std::vector<JsonMap>& stores,
                                                 const std::vector<JsonMap>& branches) {
    std::map<std::string, std::string> storeNames;
    for (const JsonMap& store : stores) {
        std::optional<std::string> id = cloud_json::readText(&store, "id");
        if (!id) id = cloud_json::readText(&store, "storeId");
        if (!id) continue;
        // A store without a name is shown by its id; if an id repeats, the last entry wins.
        storeNames[*id] = cloud_json::readText(&store, "name").value_or(*id);
    }
    std::vector<CloudShopRecoveryOption> options;
    for (const JsonMap& branch : branches) {
        std::optional<std::string> branchId = cloud_json::readText(&branch, "id");
        if (!branchId) branchId = cloud_json::readText(&branch, "branchId");
        const std::optional<std::string> storeId = cloud_json::readText(&branch, "storeId");
        // Both ids are part of the option and of each later request, so a branch lacking either
        // cannot be offered.
        if (!branchId || !storeId) continue;
        // A login bound to store s1 drops the branches of s2; a login bound to no store or branch
        // lets all of them through.
        if (session.storeId && *session.storeId != *storeId) continue;
        if (session.branchId && *session.branchId != *branchId) continue;
        std::optional<std::string> organizationId = cloud_json::readText(&branch, "organizationId");
        if (!organizationId) organizationId = session.organizationId;
        // A branch whose store is not in the store list is still offered, with the store id as its
        // name.
        const auto name = storeNames.find(*storeId);
        options.push_back(makeOption(session, std::move(organizationId), *storeId, *branchId,
                                     name != storeNames.end() ? name->second : *storeId,
                                     cloud_json::readText(&branch, "name").value_or(*branchId)));
    }
    // A login bound to both a store and a branch can go on even when the lists came back empty or
    // nothing matched; the ids then serve as names.
    if (options.empty() && session.storeId && session.branchId) {
        options.push_back(makeOption(session, session.organizationId, *session.storeId, *session.branchId,
                                     *session.storeId, *session.branchId));
    }
    if (options.empty()) throw FormatException("No recoverable store or branch was returned for this account.");
    return options;
}

// Shared by device registration and the sync session call. The organization is left out when
// unknown, not sent as null.
JsonMap scopeBody(const CloudShopRecoveryOption& option, const std::string& deviceId) {
    JsonMap body = JsonMap::object();
    body["tenantId"] = option.tenantId;
    if (option.organizationId) body["organizationId"] = *option.organizationId;
    body["storeId"] = option.storeId;
    body["branchId"] = option.branchId;
    body["deviceId"] = deviceId;
    return body;
}

// A revision as canonical decimal digits, so any length compares without overflow.
std::string parseRevision(const JsonMap* value, const std::string& label) {
    // A null pointer stands for an absent member. A JSON number is refused in the same way, since
    // revisions must arrive as text.
    if (!value || !value->is_string() || text::trim(value->get<std::string>()).empty()) {
        throw FormatException("Cloud recovery baseline response is missing " + label + ".");
    }
    const std::string trimmed = text::trim(value->get<std::string>());
    if (trimmed.find_first_not_of("0123456789") != std::string::npos) {
        throw FormatException("Cloud recovery baseline response field " + label +
                              " must be a non-negative revision string.");
    }
    // Leading zeros are dropped so that length can stand for size in revisionBelow: "007" gives
    // "7" and "000" gives "0".
    const std::size_t first = trimmed.find_first_not_of('0');
    return first == std::string::npos ? "0" : trimmed.substr(first);
}

// Both sides must come from parseRevision. "9" is below "10" by length and "19" is below "20" by
// character order; with a leading zero, "010" would wrongly rank above "99".
bool revisionBelow(const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Validates a page completely before the caller keeps any of its items, throwing at the first
// broken rule. sinceRevision and previousCursor are the values the page was requested with. The
// returned nextRevision is the service's trimmed text; the canonical form serves only the
// comparisons.
PageOutcome checkBaselinePage(const JsonMap& page, const CloudShopRecoveryOption& option, const std::string& deviceId,
                              const std::string& sinceRevision, const std::optional<std::string>& previousCursor) {
    const auto items = page.find("items");
    if (items == page.end() || !items->is_array()) {
        throw FormatException("Cloud recovery baseline response is missing items.");
    }
    requireObjects(*items);
    const std::pair<const char*, const std::string*> scope[] = {
        {"tenantId", &option.tenantId}, {"storeId", &option.storeId}, {"branchId", &option.branchId},
        {"deviceId", &deviceId}};
    // The four ids must match exactly, without trimming, or records of another tenant, branch or
    // device could enter this register's baseline.
    for (std::size_t i = 0; i < items->size(); ++i) {
        for (const auto& [key, expected] : scope) {
            const auto value = (*items)[i].find(key);
            if (value == (*items)[i].end() || !value->is_string() || value->get<std::string>() != *expected) {
                throw FormatException("Cloud recovery baseline item[" + std::to_string(i) + "] " + key +
                                      " is outside the requested sync scope.");
            }
        }
    }
    PageOutcome outcome;
    outcome.nextRevision = requiredText(page, "nextRevision");
    const auto hasMore = page.find("hasMore");
    if (hasMore == page.end() || !hasMore->is_boolean()) {
        throw FormatException("Cloud recovery baseline response is missing hasMore.");
    }
    outcome.hasMore = hasMore->get<bool>();
    outcome.cursor = cloud_json::readText(&page, "nextCursor");
    // A cursor is required only while more pages follow; the last page may omit it.
    if (outcome.hasMore && !outcome.cursor) {
        throw FormatException("Cloud recovery baseline response is missing nextCursor.");
    }
    // An unchanged cursor would ask for the same page again until the page cap. On the first page
    // previousCursor is empty, so this cannot trigger there.
    if (outcome.hasMore && outcome.cursor == previousCursor) {
        throw FormatException("Cloud recovery baseline cursor did not advance.");
    }
    const JsonMap sinceValue(sinceRevision);
    const std::string since = parseRevision(&sinceValue, "sinceRevision");
    // Indexing a const object requires the key to exist, which requiredText has established above.
    const std::string next = parseRevision(&page["nextRevision"], "nextRevision");
    if (revisionBelow(next, since)) throw FormatException("Cloud recovery baseline cursor moved backwards.");
    // The first page has no earlier cursor to compare, so its progress is judged by revision.
    // Later pages may repeat the revision as long as their cursor changes.
    if (outcome.hasMore && !previousCursor && next == since) {
        throw FormatException("Cloud recovery baseline cursor did not advance.");
    }
    // Finds the highest revision on the page, in whatever order the items come. With since 10,
    // items at 15 and 12 and next 14, greatest becomes 15 and the page is refused, because its
    // position would lie behind an item already delivered.
    std::string greatest = since;
    for (std::size_t i = 0; i < items->size(); ++i) {
        const auto revision = (*items)[i].find("revision");
        const std::string parsed = parseRevision(revision == (*items)[i].end() ? nullptr : &*revision,
                                                 "items[" + std::to_string(i) + "].revision");
        if (revisionBelow(greatest, parsed)) greatest = parsed;
    }
    if (revisionBelow(next, greatest)) {
        throw FormatException("Cloud recovery baseline cursor is behind returned item revisions.");
    }
    return outcome;
}

}  // namespace recovery_wire

using namespace recovery_wire;

// A missing base URL is accepted here; it fails with a StateError once a call is made.
HttpCloudShopRecoveryPort::HttpCloudShopRecoveryPort(std::optional<QUrl> baseUri, std::chrono::milliseconds timeout)
    : _client("Cloud shop recovery", CloudClientSettings{.baseUrl = std::move(baseUri),
                                                         .timeout = timeout,
                                                         .headers = {{"accept", "application/json"}}}) {}

// The parameters are taken by value so that they live in the coroutine's frame while it is
// suspended. A blank token sends no authorization header, which is how the login call works.
QCoro::Task<JsonMap> HttpCloudShopRecoveryPort::_call(QByteArray method, std::string route,
                                                      std::optional<JsonMap> body, std::string token) {
    cloud_json::Headers headers;
    if (const std::string trimmed = text::trim(token); !trimmed.empty()) {
        headers.emplace_back("authorization", "Bearer " + trimmed);
    }
    std::optional<std::string> text;
    if (body) text = json::compact(*body);
    const cloud_json::Answer answer =
        co_await cloud_json::exchange(_client, std::move(method), std::move(route), std::move(text), std::move(headers));
    co_return decodeRecoveryAnswer(answer);
}

QCoro::Task<CloudShopRecoveryLoginResult> HttpCloudShopRecoveryPort::loadRecoveryOptions(std::string email,
                                                                                         std::string password) {
    JsonMap credentials = JsonMap::object();
    // Only the email is trimmed; the password goes out exactly as typed, since spaces can be part
    // of it.
    credentials["email"] = text::trim(email);
    credentials["password"] = password;
    const JsonMap login = co_await _call("POST", "/auth/login", std::move(credentials), "");
    CloudShopRecoverySession session = readSession(login, email);
    const JsonMap tenant{{"tenantId", session.tenantId}};
    // Both lists are read with the token from the login. If either call fails the whole load
    // fails, so options are never built from one list alone.
    const JsonMap stores = co_await _call("POST", "/domain/stores/list", tenant, session.accessToken);
    const JsonMap branches = co_await _call("POST", "/domain/branches/list", tenant, session.accessToken);
    std::vector<CloudShopRecoveryOption> options = readOptions(session, readRecoveryList(stores), readRecoveryList(branches));
    co_return CloudShopRecoveryLoginResult{.session = std::move(session), .options = std::move(options)};
}

// Each step feeds the next: registration settles the device id, the sync session is issued for
// that id, and the baseline is pulled with the resulting token. The account's token is used only
// for the first two. If a later step fails, nothing here undoes the registration.
QCoro::Task<CloudShopRecoveryApplyResult> HttpCloudShopRecoveryPort::approveRegisterAndDownloadBaseline(
    std::string label, std::string deviceId, CloudShopRecoveryOption option, CloudShopRecoverySession session) {
    std::string trimmedLabel = text::trim(label);
    if (trimmedLabel.empty()) trimmedLabel = "Recovered POS terminal";
    JsonMap registration = scopeBody(option, deviceId);
    registration["label"] = trimmedLabel;
    const JsonMap registered =
        co_await _call("POST", "/domain/devices/register", std::move(registration), session.accessToken);
    // The service may answer with an id of its own, which then replaces the one sent. If "d1" was
    // sent and "d9" came back, the sync session is requested for "d9" and the baseline items must
    // carry "d9".
    const std::string registeredId = cloud_json::readText(&registered, "id").value_or(deviceId);
    const JsonMap syncSession = co_await _call("POST", "/onboarding/devices/issue-sync-session",
                                               scopeBody(option, registeredId), session.accessToken);
    const std::string deviceSyncToken = requiredText(syncSession, "deviceSyncToken");
    Baseline baseline = co_await _downloadBaseline(option, registeredId, deviceSyncToken);
    // hasMore can be fixed to false because _downloadBaseline throws when pages remain. The
    // registration time falls back to the local clock when the answer has no readable one.
    co_return CloudShopRecoveryApplyResult{
        .deviceId = registeredId,
        .registeredAt = cloud_json::readUtc(&registered, "registeredAt").value_or(DateTime::nowUtc()),
        .items = std::move(baseline.items),
        .nextRevision = std::move(baseline.nextRevision),
        .hasMore = false,
        .baselinePages = baseline.pages,
        .deviceSyncToken = deviceSyncToken,
        .deviceSyncTokenIssuedAt = cloud_json::readUtc(&syncSession, "deviceSyncTokenIssuedAt"),
        .deviceSyncTokenExpiresAt = cloud_json::readUtc(&syncSession, "deviceSyncTokenExpiresAt")};
}

// The parameters are references, so the caller must keep them alive until the task ends; the
// calling coroutine does so by awaiting it at once with values from its own frame.
QCoro::Task<HttpCloudShopRecoveryPort::Baseline> HttpCloudShopRecoveryPort::_downloadBaseline(
    const CloudShopRecoveryOption& option, const std::string& deviceId, const std::string& deviceSyncToken) {
    Baseline baseline{.nextRevision = "0"};
    std::optional<std::string> cursor;
    bool hasMore = true;
    while (hasMore && baseline.pages < kMaxPages) {
        // Each request carries the revision and cursor reached by the page before; the first one
        // starts from "0" with no cursor.
        const RemotePullRequest request{.tenantId = option.tenantId,
                                        .storeId = option.storeId,
                                        .branchId = option.branchId,
                                        .deviceId = deviceId,
                                        .sinceRevision = baseline.nextRevision,
                                        .cursor = cursor,
                                        .limit = kPageLimit};
        const JsonMap page =
            co_await _call("GET", HttpRemoteBackend::pullRoute(request), std::nullopt, deviceSyncToken);
        // Must run before the updates below: baseline.nextRevision and cursor still hold what this
        // page was requested with, and the progress checks compare against them.
        const PageOutcome outcome = checkBaselinePage(page, option, deviceId, baseline.nextRevision, cursor);
        for (const JsonMap& item : page["items"]) baseline.items.push_back(item);
        ++baseline.pages;
        baseline.nextRevision = outcome.nextRevision;
        cursor = outcome.cursor;
        hasMore = outcome.hasMore;
    }
    // Still true only when the page cap ended the loop, and the partial baseline is then
    // discarded. One that finishes exactly on page kMaxPages passes, because its last page has
    // already cleared hasMore.
    if (hasMore) {
        throw FormatException("Cloud recovery baseline exceeded " + std::to_string(kMaxPages) +
                              " page(s) before completion.");
    }
    co_return baseline;
}

}  // namespace pos
