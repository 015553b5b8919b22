// The sync client's reader of a pulled page: any answer body is either refused with an HTTP failure or read as a
// page that lies wholly in the requested scope and never moves the revision backwards.
#include <nlohmann/json.hpp>

#include "data_remote/sync_response_readers.h"
#include "fuzz_check.h"
#include "sync_engine/port/remote_sync_errors.h"

using namespace pos;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const RemotePullRequest request{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "d1",
                                    .sinceRevision = "10"};
    RemotePullResponse page;
    try {
        page = sync_wire::readPullResponse(request, sync_wire::decodeResponseObject(fuzz::textOf(data, size)),
                                           "https://cloud.example.com/api/sync/pull");
    } catch (const HttpFailure&) {
        return 0;
    }
    const std::int64_t next = std::stoll(page.nextRevision);
    FUZZ_CHECK(next >= 10);
    FUZZ_CHECK(!page.hasMore || page.nextCursor);
    for (const JsonMap& item : page.items) {
        FUZZ_CHECK(item.at("tenantId") == "t1" && item.at("storeId") == "s1" && item.at("branchId") == "b1");
        FUZZ_CHECK(std::stoll(item.at("revision").get<std::string>()) <= next);
    }
    return 0;
}
