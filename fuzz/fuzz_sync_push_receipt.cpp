// The push receipt check: any answer body is refused (an HTTP failure, or the conflict rejection) unless it
// proves the exact pushed mutation, in which case the receipt names its key, scope and fingerprint.
#include <nlohmann/json.hpp>

#include "core_domain/entities/sync_task.h"
#include "data_remote/push_receipt_evidence.h"
#include "data_remote/sync_response_readers.h"
#include "fuzz_check.h"
#include "sync_engine/port/remote_sync_errors.h"

using namespace pos;

namespace {

RemoteSyncRequest pushedRequest() {
    SyncTask task;
    task.id = "task_1";
    task.entityType = "customer";
    task.entityId = "cust_1";
    task.payloadJson = R"({"id":"cust_1","name":"Akosua Darko"})";
    task.tenantId = "t1";
    task.storeId = "s1";
    task.branchId = "b1";
    task.deviceId = "d1";
    task.idempotencyKey = "key_1";
    return RemoteSyncRequest::fromTask(task);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const RemoteSyncRequest request = pushedRequest();
    static const std::string fingerprint = request.requestFingerprint();
    const std::optional<JsonMap> body = sync_wire::decodeResponseObject(fuzz::textOf(data, size));
    try {
        const ValidatedRemoteSyncReceipt receipt = requirePushReceiptEvidence(
            request, body, {}, "https://cloud.example.com/api/sync/push");
        const JsonMap& held = body->at("receipt");
        FUZZ_CHECK(!receipt.receiptId.empty());
        FUZZ_CHECK(held.at("idempotencyKey") == "key_1" && held.at("requestFingerprint") == fingerprint);
        FUZZ_CHECK(held.at("status") == "APPLIED" || held.at("status") == "DUPLICATE");
        FUZZ_CHECK(held.at("deviceId") == "d1");
    } catch (const HttpFailure&) {
    } catch (const RemoteSyncRejectedException& conflict) {
        FUZZ_CHECK(conflict.code() == "sync_conflict_receipt");
    }
    return 0;
}
