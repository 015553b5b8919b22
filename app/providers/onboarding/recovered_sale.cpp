/*
 * Rebuilds a recovered receipt in one fixed shape, then stores it or reconciles it with the copy
 * already held. applySale first has the payload normalized, which settles key spellings, checks
 * ids and times and puts in the shop's own scope, then passes the result to the pulled-sale
 * reader. A receipt not yet stored is saved; a stored one is compared through a canonical text
 * that ignores order and sync details. Malformed or conflicting data throws before this code saves
 * anything, while a receipt already held can at most have its sync time moved forward.
 */
#include <algorithm>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "data_local/repository/pos_repository.h"
#include "providers/onboarding/recovery_baseline.h"
#include "sync_engine/pull/pull_fields.h"
#include "sync_engine/pull/pulled_sale_reader.h"

// A recovered receipt is financial history: it is rebuilt into the canonical sale map with strict identity and
// time rules, read by the strict pulled-sale reader (which also checks its totals, signs and payment references),
// and only then stored, or compared with the stored receipt of the same id.
namespace pos {

namespace {

// Line and payment ids may be longer than the default of 512 that applies to the receipt, parent
// and operator ids.
constexpr std::size_t kChildIdMaxLength = 1024;

// The value of the first key the payload holds, even a null one; none when it holds none of them.
const JsonMap* firstRecoveredValue(const JsonMap& payload, std::initializer_list<const char*> keys) {
    // The order of the keys is their priority, and a null under the first spelling hides a value
    // under the second: with createdAt null and created_at filled, the null is returned. The
    // pointer refers into the payload and is valid only while that lives.
    for (const char* key : keys) {
        const auto found = payload.find(key);
        if (found != payload.end()) return &*found;
    }
    return nullptr;
}

bool presentAndNotNull(const JsonMap* value) { return value && !value->is_null(); }

// A missing key and an explicit null both become JSON null, so the checks that follow have one
// case to handle.
JsonMap valueOrNull(const JsonMap* value) { return value ? *value : JsonMap(); }

std::string requireIdentity(const JsonMap* value, const std::string& label, std::size_t limit = 512) {
    return pull::requireCanonicalIdentity(valueOrNull(value), label, limit);
}

// The canonical UTC form: three fraction digits, six when the microseconds are not whole milliseconds.
std::string recoveredUtcTimestamp(const JsonMap* value, const std::string& label) {
    return pull::requireCanonicalUtcTimestamp(valueOrNull(value), label).toIso8601();
}

std::vector<JsonMap> requireMapList(const JsonMap& payload, std::initializer_list<const char*> keys,
                                    const std::string& label) {
    const JsonMap* value = firstRecoveredValue(payload, keys);
    // A missing key, a null and a non-list all fail here. An empty list passes, and callers that
    // need entries check for that themselves.
    if (!value || !value->is_array()) throw FormatException(label + " must be present as a list");
    std::vector<JsonMap> maps;
    for (const JsonMap& element : *value) {
        if (!element.is_object()) throw FormatException(label + " contains a non-object entry");
        maps.push_back(element);
    }
    return maps;
}

// The child's id and parent checked; the rebuilt entry with the keys the reader takes.
JsonMap recoveredChild(const JsonMap& child, const std::string& saleId, const std::string& idLabel,
                       const std::string& parentLabel, const std::string& mismatch) {
    // Starts from an empty object, so any key of the child that is not copied by name is dropped.
    JsonMap rebuilt = JsonMap::object();
    rebuilt["id"] = requireIdentity(firstRecoveredValue(child, {"id"}), idLabel, kChildIdMaxLength);
    const std::string parent = requireIdentity(firstRecoveredValue(child, {"saleId", "sale_id"}), parentLabel);
    // A line or payment has to name its receipt explicitly; being nested inside it is not enough.
    if (parent != saleId) throw FormatException(mismatch);
    rebuilt["saleId"] = parent;
    return rebuilt;
}

JsonMap normalizeRecoveredSalePayload(const JsonMap& payload, const std::string& entityId,
                                      const std::string& localDeviceId, const CloudShopRecoveryOption& option) {
    // The id can come from the row, the payload or both. Each one present is checked by itself,
    // and an empty row id counts as absent.
    std::optional<std::string> rowId;
    if (!entityId.empty()) {
        const JsonMap entity(entityId);
        rowId = requireIdentity(&entity, "Recovered sale row ID");
    }
    std::optional<std::string> payloadId;
    if (const JsonMap* id = firstRecoveredValue(payload, {"id"}); presentAndNotNull(id)) {
        payloadId = requireIdentity(id, "Recovered sale payload ID");
    }
    if (rowId && payloadId && *rowId != *payloadId) {
        throw FormatException("Recovered sale row identity does not match its payload");
    }
    if (!rowId && !payloadId) throw FormatException("Recovered sale ID is required");
    // When both ids exist they are equal by now, so the choice matters only when one is missing.
    const std::string saleId = payloadId ? *payloadId : *rowId;
    const std::string createdAt =
        recoveredUtcTimestamp(firstRecoveredValue(payload, {"createdAt", "created_at"}), "Recovered sale created timestamp");

    JsonMap lines = JsonMap::array();
    const auto lineMaps = requireMapList(payload, {"lines", "items"}, "Recovered sale lines");
    if (lineMaps.empty()) throw FormatException("Recovered sale lines cannot be empty");
    for (const JsonMap& line : lineMaps) {
        JsonMap rebuilt = recoveredChild(line, saleId, "Recovered sale line ID", "Recovered sale line parent ID",
                                         "Recovered sale line parent does not match its receipt");
        // Missing product, quantity and price fields are passed on as null rather than defaulted,
        // which leaves the verdict to the reader.
        rebuilt["productId"] = valueOrNull(firstRecoveredValue(line, {"productId", "product_id"}));
        rebuilt["productName"] = valueOrNull(firstRecoveredValue(line, {"productName", "product_name", "name"}));
        rebuilt["quantity"] = valueOrNull(firstRecoveredValue(line, {"quantity", "qty"}));
        rebuilt["unitPrice"] = valueOrNull(firstRecoveredValue(line, {"unitPrice", "unit_price"}));
        lines.push_back(std::move(rebuilt));
    }

    JsonMap payments = JsonMap::array();
    const auto paymentMaps = requireMapList(payload, {"payments"}, "Recovered sale payments");
    if (paymentMaps.empty()) throw FormatException("Recovered sale payments cannot be empty");
    for (const JsonMap& payment : paymentMaps) {
        JsonMap rebuilt = recoveredChild(payment, saleId, "Recovered payment ID", "Recovered payment parent ID",
                                         "Recovered payment parent does not match its receipt");
        rebuilt["method"] = valueOrNull(firstRecoveredValue(payment, {"method", "paymentMethod"}));
        rebuilt["amount"] = valueOrNull(firstRecoveredValue(payment, {"amount"}));
        // Reference and receipt time are optional: when absent or null, the key is left out of the
        // rebuilt payment altogether.
        if (const JsonMap* reference = firstRecoveredValue(payment, {"reference", "ref"}); presentAndNotNull(reference)) {
            rebuilt["reference"] = *reference;
        }
        if (const JsonMap* received = firstRecoveredValue(payment, {"receivedAt", "received_at"});
            presentAndNotNull(received)) {
            rebuilt["receivedAt"] = recoveredUtcTimestamp(received, "Recovered payment received timestamp");
        }
        payments.push_back(std::move(rebuilt));
    }

    const std::string operatorId =
        requireIdentity(firstRecoveredValue(payload, {"operatorId", "operator_id"}), "Recovered sale operator ID");
    // Without a sync time of its own the receipt takes its creation time, so the rebuilt map has
    // one in every case.
    std::string syncedAt = createdAt;
    if (const JsonMap* synced = firstRecoveredValue(payload, {"syncedAt", "synced_at"}); presentAndNotNull(synced)) {
        syncedAt = recoveredUtcTimestamp(synced, "Recovered sale sync timestamp");
    }

    // No receivable, credit terms or due date is carried over: the payments must cover the total.
    JsonMap sale = JsonMap::object();
    sale["id"] = saleId;
    // Tenant, store, branch and device come from the chosen shop and this device; whatever the
    // payload says about them is not read.
    sale["tenantId"] = option.tenantId;
    sale["storeId"] = option.storeId;
    sale["branchId"] = option.branchId;
    sale["deviceId"] = localDeviceId;
    sale["operatorId"] = operatorId;
    sale["createdAt"] = createdAt;
    sale["syncedAt"] = syncedAt;
    sale["status"] = valueOrNull(firstRecoveredValue(payload, {"status"}));
    sale["totalAmount"] = valueOrNull(firstRecoveredValue(payload, {"totalAmount", "total_amount"}));
    sale["lines"] = std::move(lines);
    sale["payments"] = std::move(payments);
    // Leaves the key out when the value is absent or null, in contrast to status and totalAmount
    // above, which are written as null.
    const auto copyWhenPresent = [&](const char* key, std::initializer_list<const char*> keys) {
        if (const JsonMap* value = firstRecoveredValue(payload, keys); presentAndNotNull(value)) sale[key] = *value;
    };
    copyWhenPresent("subtotalAmount", {"subtotalAmount", "subtotal_amount"});
    copyWhenPresent("discountAmount", {"discountAmount", "discount_amount"});
    copyWhenPresent("taxAmount", {"taxAmount", "tax_amount"});
    copyWhenPresent("sessionId", {"sessionId", "session_id"});
    copyWhenPresent("originalSaleId", {"originalSaleId", "original_sale_id"});
    copyWhenPresent("customerId", {"customerId", "customer_id"});
    copyWhenPresent("customerName", {"customerName", "customer_name"});
    copyWhenPresent("notes", {"notes"});
    // Tax lines may be missing or null, but once present they must be a list of objects or the
    // receipt is refused. An empty list stays an empty list.
    if (const JsonMap* taxLines = firstRecoveredValue(payload, {"taxLines", "tax_lines"}); presentAndNotNull(taxLines)) {
        JsonMap list = JsonMap::array();
        for (JsonMap& line : requireMapList(payload, {"taxLines", "tax_lines"}, "Recovered sale tax lines")) {
            list.push_back(std::move(line));
        }
        sale["taxLines"] = std::move(list);
    }
    return sale;
}

// The facts of a receipt that never change: its map without the sync time, branch and device, with its lines,
// payments and tax lines in a fixed order.
std::string canonicalRecoveredSaleGraph(const Sale& sale) {
    JsonMap map = sale.toMap();
    for (const char* key : {"syncedAt", "branchId", "deviceId"}) map.erase(key);
    for (const char* key : {"lines", "payments", "taxLines"}) {
        // The contains test has to come first, because indexing a missing key would insert a null
        // entry into the map and so change the text being compared.
        if (!map.contains(key) || !map[key].is_array()) continue;
        std::vector<std::string> entries;
        for (const JsonMap& entry : map[key]) entries.push_back(json::compact(entry));
        // Entries are ordered by their own JSON text, so payments listed as p2, p1 compare equal
        // to p1, p2. Duplicates are kept, so two identical entries never match a single one.
        std::sort(entries.begin(), entries.end());
        JsonMap sorted = JsonMap::array();
        // Parsed back so that the final text holds objects again and not quoted strings.
        for (const std::string& entry : entries) sorted.push_back(json::parse(entry));
        map[key] = std::move(sorted);
    }
    return json::compact(map);
}

}  // namespace

// Returns true when the receipt is stored or was already held, and false when the reader yields no
// sale. Bad input and conflicts are thrown as exceptions, unlike the other apply methods, which
// skip a record lacking a required field.
bool CloudRecoveryBaseline::applySale(const JsonMap& payload, const std::string& entityId) {
    const CloudShopRecoveryOption& option = _target.option;
    const JsonMap map = normalizeRecoveredSalePayload(payload, entityId, _target.localDeviceId, option);
    // The same four ids that were written into the map, so the reader is given a scope that agrees
    // with the receipt.
    const SyncContext scope{.tenantId = option.tenantId,
                            .storeId = option.storeId,
                            .branchId = option.branchId,
                            .deviceId = _target.localDeviceId};
    const std::optional<Sale> sale = pull::saleFromPayload(map, scope);
    if (!sale) return false;
    PosRepository& repository = _target.repository;
    const std::optional<Sale> stored = repository.getSaleById(sale->id, option.storeId, option.tenantId);
    if (!stored) {
        repository.saveSaleWithPaymentReferenceGuard(*sale);
        return true;
    }
    // Any other difference, such as a total of 50 against 60, stops here with the stored receipt
    // untouched.
    if (canonicalRecoveredSaleGraph(*stored) != canonicalRecoveredSaleGraph(*sale)) {
        throw FormatException("Recovered receipt conflicts with existing durable history");
    }
    // The sync time only moves forward: stored 10:00 and recovered 12:00 gives 12:00, while
    // recovered 09:00 changes nothing. A stored receipt without a sync time takes the recovered
    // one.
    if (sale->syncedAt && (!stored->syncedAt || stored->syncedAt->isBefore(*sale->syncedAt))) {
        // Saves the stored receipt with a new sync time, not the recovered one, since branch and
        // device were left out of the comparison and may differ.
        repository.saveSaleWithPaymentReferenceGuard(stored->copyWith({.syncedAt = sale->syncedAt}));
    }
    return true;
}

}  // namespace pos
