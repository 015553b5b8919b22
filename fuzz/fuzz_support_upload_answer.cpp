// The support bundle upload client's reader of the upload answer: what the answer names is read within its size,
// and what it leaves out is the request's own.
#include <nlohmann/json.hpp>

#include "data_remote/support_bundle_upload_client.h"
#include "data_remote/sync_response_readers.h"
#include "fuzz_cloud_answer.h"

using namespace pos;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const cloud_json::Answer answer = fuzz::cloudAnswerOf(data, size);
    const std::optional<JsonMap> decoded = sync_wire::decodeResponseObject(answer.body);
    const SupportBundleUploadRequest request{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "d1",
                                             .supportCaseId = "case_1"};
    const SupportBundleUploadResult result = support_upload_wire::readResult(
        decoded ? &*decoded : nullptr, request, "support_bundle_1", std::string(64, 'a'), 1234);
    for (const std::string* text : {&result.supportBundleId, &result.supportCaseId, &result.storageKey,
                                    &result.checksumSha256}) {
        fuzz::checkBounded(*text, answer);
    }
    if (!decoded) {
        FUZZ_CHECK(result.supportBundleId == "support_bundle_1" && result.supportCaseId == "case_1" &&
                   result.sizeBytes == 1234 && !result.emailQueued);
    }
    return 0;
}
