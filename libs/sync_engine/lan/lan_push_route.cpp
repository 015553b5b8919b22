#include <nlohmann/json.hpp>
#include <set>

#include "core_domain/enums/sync_operation.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "sync_engine/lan/lan_request_failure.h"
#include "sync_engine/lan/lan_sync_authority.h"
#include "sync_engine/lan/lan_sync_exchange.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

const std::set<std::string> kCreatedTypes = {"sale",           "supplier_payment", "customer_payment",
                                             "stock_movement", "cash_movement",    "receipt_event",
                                             "nelbar_support_evidence"};
const std::set<std::string> kUpdatedTypes = {"category", "unit_type", "product", "customer", "purchase", "session"};
const std::set<std::string> kEvidenceTypes = {"receipt_event", "nelbar_support_evidence"};

// The task operation a pushed change is queued with; none for a pair the LAN boundary does not accept.
std::optional<SyncOperation> taskOperationFor(const std::string& entityType, const std::string& operation) {
    if (operation == "delete") {
        if (entityType == "category" || entityType == "unit_type") return SyncOperation::delete_;
        return std::nullopt;
    }
    if (operation != "upsert") return std::nullopt;
    if (kCreatedTypes.contains(entityType)) return SyncOperation::create;
    if (kUpdatedTypes.contains(entityType)) return SyncOperation::update;
    return std::nullopt;
}

}  // namespace

LanHttpAnswer LanSyncAuthority::_push(Exchange& exchange) {
    const JsonBody body = _readJsonObject(exchange.request);
    const JsonMap& object = body.object;
    const auto mutations = object.find("mutations");
    if (mutations == object.end() || !mutations->is_array() || mutations->size() != 1 ||
        !(*mutations)[0].is_object()) {
        throw LanRequestFailure(400, "LAN_MUTATION_COUNT_INVALID", "LAN push must contain exactly one mutation.");
    }
    const JsonMap& mutation = (*mutations)[0];
    const std::string tenantId = _requiredCanonical(object, "tenantId");
    const std::string storeId = _requiredCanonical(object, "storeId");
    const std::string branchId = _requiredCanonical(object, "branchId");
    const std::string deviceId = _requiredCanonical(object, "deviceId");
    const std::string idempotencyKey = _requiredCanonical(object, "idempotencyKey");
    const std::string fingerprint = _requiredCanonical(object, "requestFingerprint", 32768);
    const LanTrustedDeviceRecord trust = _authorize(exchange, tenantId, storeId, branchId, deviceId, body.rawBody);

    _requireExact(mutation, "tenantId", tenantId);
    _requireExact(mutation, "storeId", storeId);
    _requireExact(mutation, "branchId", branchId);
    _requireExact(mutation, "deviceId", deviceId);
    const std::string mutationId = _requiredCanonical(mutation, "mutationId");
    if (mutationId != idempotencyKey) {
        throw LanRequestFailure(400, "LAN_IDEMPOTENCY_MISMATCH", "Mutation identity does not match the idempotency key.");
    }
    const std::string entityType = _requiredCanonical(mutation, "entityType", 80);
    const std::string entityId = _requiredCanonical(mutation, "entityId");
    const std::string operation = _requiredCanonical(mutation, "operation", 16);
    const std::optional<SyncOperation> taskOperation = taskOperationFor(entityType, operation);
    if (!taskOperation) {
        throw LanRequestFailure(422, "LAN_ENTITY_UNSUPPORTED",
                                "This mutation is not supported by the LAN synchronization boundary.");
    }
    const auto payloadIt = mutation.find("payload");
    if (payloadIt == mutation.end() || !payloadIt->is_object()) {
        throw LanRequestFailure(400, "LAN_PAYLOAD_INVALID", "LAN mutation payload must be an object.");
    }
    const JsonMap& payload = *payloadIt;
    _requireExact(payload, "id", entityId);
    _requireOptionalExact(payload, "tenantId", tenantId);
    _requireOptionalExact(payload, "storeId", storeId);
    _requireOptionalExact(payload, "branchId", branchId);
    std::string entityDeviceId = deviceId;
    if (const auto it = payload.find("deviceId"); it != payload.end() && !it->is_null()) {
        entityDeviceId = _requiredCanonical(payload, "deviceId");
    }
    if (fingerprint != entityType + "|" + entityId + "|" + operation + "|" + json::compact(payload)) {
        throw LanRequestFailure(400, "LAN_FINGERPRINT_MISMATCH",
                                "LAN request fingerprint does not bind the exact mutation.");
    }

    // A change already taken is answered again only for the client that pushed it, with the same fingerprint:
    // anything else reusing the mutation id was never applied here.
    std::optional<JsonMap> known;
    if (const std::optional<JsonMap> row = _store.findLanSyncJournalMutation(branchId, mutationId, storeId, tenantId)) {
        known = (*row)["payload"];
    } else if (const std::optional<std::string> queued =
                   _store.findLanQueuedMutationPayload(branchId, mutationId, storeId, tenantId)) {
        known = json::parse(*queued);
    }
    if (known) {
        if (!lanJournalEvidenceMatches(*known, deviceId, fingerprint)) {
            throw LanRequestFailure(409, "LAN_RECEIPT_EVIDENCE_INVALID",
                                    "Stored LAN receipt evidence does not match the requesting client.");
        }
        _store.touchLanTrustedDevice(trust.trustId);
        const DateTime now = _clock.nowUtc();
        return _receiptAnswer(
            _receipt(tenantId, storeId, branchId, deviceId, idempotencyKey, fingerprint, "DUPLICATE", now), now);
    }

    JsonMap item = JsonMap::object();
    item["revision"] = "0";
    item["entityType"] = entityType;
    item["entityId"] = entityId;
    item["operation"] = operation;
    item["tenantId"] = tenantId;
    item["storeId"] = storeId;
    item["branchId"] = branchId;
    item["deviceId"] = entityDeviceId;
    item["payload"] = payload;

    JsonMap taskPayload = payload;
    taskPayload["tenantId"] = tenantId;
    taskPayload["storeId"] = storeId;
    taskPayload["branchId"] = branchId;
    taskPayload["lanEntityDeviceId"] = entityDeviceId;
    taskPayload["lanRequestFingerprint"] = fingerprint;
    taskPayload["lanClientDeviceId"] = deviceId;
    // The Main register's coordinator accepts only its own device here; the origin travels in lanEntityDeviceId.
    taskPayload["deviceId"] = _syncContext.deviceId;
    const std::pair<const char*, const std::string*> localIds[] = {{"localTenantId", &tenantId},
                                                                   {"localStoreId", &storeId},
                                                                   {"localBranchId", &branchId},
                                                                   {"localDeviceId", &deviceId}};
    for (const auto& [key, value] : localIds) {
        if (!taskPayload.contains(key)) taskPayload[key] = *value;
    }
    SyncTask task = _coordinator.preparePendingTask(entityId, entityType, *taskOperation, taskPayload);
    task.createdByDeviceId = deviceId;
    task.idempotencyKey = mutationId;
    const DateTime now = _clock.nowUtc();
    task.createdAtLocal = now;
    if (const auto created = mutation.find("createdAtLocal"); created != mutation.end() && created->is_string() &&
                                                              !text::isBlank(created->get<std::string>())) {
        if (const std::optional<DateTime> parsed = DateTime::tryParse(created->get<std::string>())) {
            task.createdAtLocal = parsed->toUtc();
        }
    }

    const bool evidence = kEvidenceTypes.contains(entityType);
    _repository.runInImmediateTransaction([&] {
        if (!evidence) {
            const LanRequestFailure rejected(422, "LAN_MATERIALIZATION_REJECTED",
                                             "LAN mutation failed local materialization checks.");
            PosMaterializedPullReport report;
            try {
                report = _hydrator.applyItems({item}, true);
            } catch (const StateError&) {
                // A write the store's own checks refuse is a refused change, not a fault.
                throw rejected;
            }
            if (report.blocked || report.rejectedCount != 0 || report.appliedCount != 1) throw rejected;
        }
        _store.enqueue(task, outbox::SyncSequenceAssignment::nextFree);
    });
    _store.touchLanTrustedDevice(trust.trustId);
    const DateTime answeredAt = _clock.nowUtc();
    return _receiptAnswer(
        _receipt(tenantId, storeId, branchId, deviceId, idempotencyKey, fingerprint, "APPLIED", answeredAt),
        answeredAt);
}

}  // namespace pos
