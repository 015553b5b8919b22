/*
 * Checks sync requests before they are sent and turns JSON answers into typed pages. A request is
 * either cursor-based or revision-based, and validateCursorRequest keeps the two apart; the
 * readers then compare the answer with that same request. They check shape, paging, revision order
 * and scope, and the first breach throws, so a caller gets a whole page or none. Revisions travel
 * as strings and are compared as 64-bit integers. The functions share no mutable state.
 */
#include "data_remote/sync_response_readers.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/record_fields.h"
#include "core_domain/json_text.h"
#include "core_domain/services/canonical_identity.h"
#include "core_domain/text.h"
#include "sync_engine/port/remote_sync_errors.h"

namespace pos::sync_wire {

namespace {

// Bounds both the cursor a request sends and the nextCursor a receipt list returns.
constexpr std::size_t kMaxCursorLength = 2048;

// Accepts decimal digits with at most one leading plus: "+7" gives 7, while "", "+", "++7", "12a"
// and "-3" give none. Surrounding blanks are refused too, so callers trim first.
std::optional<std::int64_t> nonNegativeInteger(std::string_view text) {
    // std::from_chars does not accept a plus sign itself.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing must reach the end of the text, or "12a" would pass as 12. A value above the 64-bit
    // range, such as 9223372036854775808, is reported as an error and also gives none.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value < 0) return std::nullopt;
    return value;
}

// Takes null, so the result of a member lookup can be passed straight in.
bool isString(const JsonMap* value) { return value && value->is_string(); }

// Takes the array by value and moves its elements out: a caller that is done with the array moves
// it in, and one that holds a const body pays for a copy. A single entry that is not an object
// fails the whole list, with its index in the message.
std::vector<JsonMap> objectList(JsonMap array, const char* list, const std::string& uri) {
    std::vector<JsonMap> items;
    items.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
        if (!array[i].is_object()) {
            throw HttpFailure("Remote sync response " + std::string(list) + "[" + std::to_string(i) +
                                  "] must be an object.",
                              uri);
        }
        items.push_back(std::move(array[i]));
    }
    return items;
}

// A text that is not blank, trimmed; anything else counts as absent.
std::optional<std::string> optionalString(const JsonMap* value) {
    if (!isString(value)) return std::nullopt;
    return text::trimToNull(value->get<std::string>());
}

// Each pulled item must name the tenant, store and branch asked for, so that another branch's
// records cannot enter this one's data. A missing field and a wrong one get different messages.
// The device is not compared here, unlike in validateListScopes.
void validatePullItemScopes(const RemotePullRequest& request, const std::vector<JsonMap>& items,
                            const std::string& uri) {
    const struct {
        const char* field;
        const std::string& expected;
    } scope[] = {{"tenantId", request.tenantId}, {"storeId", request.storeId}, {"branchId", request.branchId}};
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (const auto& [field, expected] : scope) {
            const JsonMap* value = fields::findMember(items[i], field);
            const std::string prefix = "Remote sync pull item[" + std::to_string(i) + "] ";
            if (!isString(value) || text::isBlank(value->get<std::string>())) {
                throw HttpFailure(prefix + "is missing " + field + " scope.", uri);
            }
            // Compared exactly, without trimming: a value with a stray blank counts as a different
            // scope.
            if (value->get<std::string>() != expected) {
                throw HttpFailure(prefix + field + " is outside the requested sync scope.", uri);
            }
        }
    }
}

// Stricter than the pull check: the deviceId must match as well, and a missing field is reported
// just like a foreign one. An empty list passes.
void validateListScopes(const RemotePullRequest& request, const std::vector<JsonMap>& entries, const char* list,
                        const std::string& uri) {
    const struct {
        const char* field;
        const std::string& expected;
    } scope[] = {{"tenantId", request.tenantId},
                 {"storeId", request.storeId},
                 {"branchId", request.branchId},
                 {"deviceId", request.deviceId}};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        for (const auto& [field, expected] : scope) {
            const JsonMap* value = fields::findMember(entries[i], field);
            if (!isString(value) || value->get<std::string>() != expected) {
                throw HttpFailure("Remote sync " + std::string(list) + "[" + std::to_string(i) + "] " + field +
                                      " is outside the requested sync scope.",
                                  uri);
            }
        }
    }
}

}  // namespace

// Enforces two exclusive ways to page. Without a cursor, sinceRevision must be a number; with one,
// sinceRevision must be "0", as the cursor alone marks the position.
void validateCursorRequest(const RemotePullRequest& request) {
    if (request.limit < 1 || request.limit > 500) throw HttpFailure("limit must be between 1 and 500");
    if (request.idempotencyKey && !canonical_id::isCanonical(*request.idempotencyKey)) {
        throw HttpFailure("idempotencyKey must be a canonical non-empty string when provided");
    }
    if (!request.cursor) {
        // Trimmed before parsing, so " 12 " passes, but an empty text does not: a first pull has
        // to say "0".
        if (!nonNegativeInteger(text::trim(request.sinceRevision))) {
            throw HttpFailure("sinceRevision must be a non-negative revision string");
        }
        return;
    }
    // Tested ahead of the canonical check so that a blank cursor gets its own message.
    if (text::isBlank(*request.cursor)) throw HttpFailure("cursor must be non-empty when provided");
    if (!canonical_id::isCanonical(*request.cursor, kMaxCursorLength)) {
        throw HttpFailure("cursor must be a canonical bounded string when provided");
    }
    // Compares the text, not the number, so "00" or "+0" next to a cursor is refused.
    if (request.sinceRevision != "0") throw HttpFailure("cursor cannot be combined with sinceRevision");
}

std::optional<JsonMap> decodeResponseObject(std::string_view body) {
    if (text::isBlank(body)) return std::nullopt;
    // Broken JSON is not an error at this level. The caller knows the HTTP status and which
    // members it needs, so it can report the failure better.
    try {
        JsonMap value = json::parse(body);
        if (value.is_object()) return value;
    } catch (const FormatException&) {
    }
    return std::nullopt;
}

// Only a JSON string will do: "12" gives 12, but the bare number 12 is refused like a missing
// member. The field name is used only in the messages.
std::int64_t parseRevision(const JsonMap* value, const std::string& field, const std::optional<std::string>& uri) {
    if (!isString(value) || text::isBlank(value->get<std::string>())) {
        throw HttpFailure("Remote sync pull response must include " + field + " as a revision string.", uri);
    }
    const std::optional<std::int64_t> revision = nonNegativeInteger(text::trim(value->get<std::string>()));
    if (!revision) {
        throw HttpFailure("Remote sync pull response field " + field + " must be a non-negative revision string.",
                          uri);
    }
    return *revision;
}

// Consumes the body. A missing body is treated as an empty object, so it fails on the first
// required member instead of needing a case of its own. The checks run from shape to revisions to
// scope, and the page is returned only after the last one.
RemotePullResponse readPullResponse(const RemotePullRequest& request, std::optional<JsonMap> body,
                                    const std::string& uri) {
    JsonMap object = body ? std::move(*body) : JsonMap::object();
    const JsonMap* items = fields::findMember(object, "items");
    if (!items || !items->is_array()) throw HttpFailure("Remote sync pull response must include items.", uri);
    RemotePullResponse page;
    // Moved out of the parsed body: a page of sales is as large to copy as it was to parse.
    page.items = objectList(std::move(object["items"]), "items", uri);
    // The items member of the object has been moved from by now; everything below has to use
    // page.items.
    const JsonMap* nextRevision = fields::findMember(object, "nextRevision");
    if (!isString(nextRevision) || text::isBlank(nextRevision->get<std::string>())) {
        throw HttpFailure("Remote sync pull response must include nextRevision.", uri);
    }
    // The page keeps the server's text as it came; the number parsed further down serves only the
    // comparisons.
    page.nextRevision = nextRevision->get<std::string>();
    const JsonMap* hasMore = fields::findMember(object, "hasMore");
    if (!hasMore || !hasMore->is_boolean()) throw HttpFailure("Remote sync pull response must include hasMore.", uri);
    page.hasMore = hasMore->get<bool>();
    page.nextCursor = optionalString(fields::findMember(object, "nextCursor"));
    // Without a cursor the caller would know that more exists but have no way to ask for it.
    if (page.hasMore && !page.nextCursor) {
        throw HttpFailure("Remote sync pull response must include nextCursor when hasMore is true.", uri);
    }
    if (const JsonMap* posSync = fields::findMember(object, "posSync"); posSync && posSync->is_object()) {
        page.posSync = *posSync;
    }
    if (page.materializedPull()) {
        // Materialized items must each bring their record in payload, so one item without it
        // refuses the page.
        for (std::size_t i = 0; i < page.items.size(); ++i) {
            const JsonMap* payload = fields::findMember(page.items[i], "payload");
            if (!payload || !payload->is_object()) {
                throw HttpFailure("Remote sync pull materialized item[" + std::to_string(i) +
                                      "] must include a payload object.",
                                  uri);
            }
        }
    }
    // Wrapped as a JSON value so the request's revision goes through the same parser as the
    // answer's. In a cursor request that passed validateCursorRequest this is "0", so the two
    // checks below then compare with zero.
    const JsonMap sinceValue(request.sinceRevision);
    const std::int64_t since = parseRevision(&sinceValue, "sinceRevision", uri);
    const std::int64_t next = parseRevision(nextRevision, "nextRevision", uri);
    // With since at 40, a next of 39 is refused. A next of 40 is fine on a last page with nothing
    // new, but not with hasMore, where the caller could ask for the same page for ever.
    if (next < since) throw HttpFailure("Remote sync pull nextRevision cannot move backwards.", uri);
    if (page.hasMore && next == since) {
        throw HttpFailure("Remote sync pull cursor did not advance while hasMore is true.", uri);
    }
    // Items at 41 and 45 need a nextRevision of at least 45. With 44, the caller would store a
    // position behind data it already has. Parsing also makes a valid revision compulsory for
    // every item.
    std::int64_t highest = since;
    for (std::size_t i = 0; i < page.items.size(); ++i) {
        highest = std::max(highest, parseRevision(fields::findMember(page.items[i], "revision"),
                                                  "items[" + std::to_string(i) + "].revision", uri));
    }
    if (next < highest) throw HttpFailure("Remote sync pull nextRevision is behind the returned item revisions.", uri);
    validatePullItemScopes(request, page.items, uri);
    // Optional: a missing member or one of another type leaves the page without settings and does
    // not fail it.
    if (const JsonMap* settings = fields::findMember(object, "businessSettings"); settings && settings->is_object()) {
        page.businessSettings = *settings;
    }
    return page;
}

// Reads a page of receipts from a body it does not own, so the lists are copied. The status code
// is passed through to the page without being judged here.
RemoteReceiptListResponse readReceiptListResponse(const RemotePullRequest& request,
                                                  const std::optional<JsonMap>& body, std::int64_t statusCode,
                                                  const std::string& uri) {
    const JsonMap empty = JsonMap::object();
    const JsonMap& object = body ? *body : empty;
    const JsonMap* receipts = fields::findMember(object, "receipts");
    if (!receipts || !receipts->is_array()) {
        throw HttpFailure("Remote sync receipt list response must include receipts.", uri);
    }
    const JsonMap* hasMore = fields::findMember(object, "hasMore");
    if (!hasMore || !hasMore->is_boolean()) {
        throw HttpFailure("Remote sync receipt list response must include hasMore as a boolean.", uri);
    }
    RemoteReceiptListResponse page{.statusCode = statusCode, .hasMore = hasMore->get<bool>()};
    // A null cursor means the same as none. Any other value must be a canonical string; a wrong
    // type is an error here, whereas readPullResponse treats it as absent.
    if (const JsonMap* cursor = fields::findMember(object, "nextCursor"); cursor && !cursor->is_null()) {
        if (!cursor->is_string() || !canonical_id::isCanonical(cursor->get<std::string>(), kMaxCursorLength)) {
            throw HttpFailure("Remote sync receipt list response field nextCursor must be a canonical cursor string.",
                              uri);
        }
        page.nextCursor = cursor->get<std::string>();
    }
    if (page.hasMore && !page.nextCursor) {
        throw HttpFailure("Remote sync receipt list response must include nextCursor when hasMore is true.", uri);
    }
    page.receipts = objectList(*receipts, "receipts", uri);
    // A request for one idempotencyKey may get an empty list, but not a receipt for another key,
    // which could be taken for the outcome of the wrong operation.
    if (request.idempotencyKey) {
        for (std::size_t i = 0; i < page.receipts.size(); ++i) {
            const JsonMap* key = fields::findMember(page.receipts[i], "idempotencyKey");
            if (!isString(key) || key->get<std::string>() != *request.idempotencyKey) {
                throw HttpFailure("Remote sync receipts[" + std::to_string(i) +
                                      "] does not match the targeted idempotencyKey.",
                                  uri);
            }
        }
    }
    // The items list is optional and serves only the checks below; the returned page does not
    // carry it.
    std::vector<JsonMap> items;
    if (const JsonMap* list = fields::findMember(object, "items"); list && list->is_array()) {
        items = objectList(*list, "items", uri);
    }
    validateListScopes(request, page.receipts, "receipts", uri);
    validateListScopes(request, items, "items", uri);
    const JsonMap* nextRevision = fields::findMember(object, "nextRevision");
    // Unlike in a pull, nextRevision may be missing, blank or not a string, and then the
    // comparison is skipped.
    if (isString(nextRevision) && !text::isBlank(nextRevision->get<std::string>())) {
        const std::int64_t next = parseRevision(nextRevision, "nextRevision", uri);
        for (const JsonMap& item : items) {
            // The first of these members that is present and not null counts as the item's
            // revision. With revision null and sourceRevision "8", a nextRevision of "7" is
            // refused. An item with none of them is passed over.
            for (const char* key : {"revision", "sourceRevision", "syncRevision", "nextRevision"}) {
                const JsonMap* revision = fields::findMember(item, key);
                if (!revision || revision->is_null()) continue;
                if (next < parseRevision(revision, "revision", uri)) {
                    throw HttpFailure("Remote sync receipt list nextRevision is behind.", uri);
                }
                // Leaves only the loop over the names, so the later ones are not compared once a
                // revision has been found; the next item follows.
                break;
            }
        }
    }
    return page;
}

}  // namespace pos::sync_wire
