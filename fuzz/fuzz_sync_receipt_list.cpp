// The sync client's reader of a receipt-list page: any answer body is either refused with an HTTP failure or
// read as receipts of exactly the targeted key and scope, with a cursor whenever more pages follow.
#include <nlohmann/json.hpp>

#include "data_remote/sync_response_readers.h"
#include "fuzz_check.h"
#include "sync_engine/port/remote_sync_errors.h"

using namespace pos;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const RemotePullRequest request{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "d1",
                                    .sinceRevision = "0", .idempotencyKey = "key_1"};
    RemoteReceiptListResponse page;
    try {
        page = sync_wire::readReceiptListResponse(request, sync_wire::decodeResponseObject(fuzz::textOf(data, size)),
                                                  200, "https://cloud.example.com/api/sync/receipts/list");
    } catch (const HttpFailure&) {
        return 0;
    }
    FUZZ_CHECK(!page.hasMore || (page.nextCursor && !page.nextCursor->empty()));
    for (const JsonMap& receipt : page.receipts) {
        FUZZ_CHECK(receipt.at("idempotencyKey") == "key_1");
        FUZZ_CHECK(receipt.at("tenantId") == "t1" && receipt.at("storeId") == "s1" && receipt.at("branchId") == "b1" &&
                   receipt.at("deviceId") == "d1");
    }
    return 0;
}
