// The duplicate-resolution client's reader of its answer: a refusal or an incomplete answer links nothing; a link
// has the four cloud ids and archives the answer with every token redacted.
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "data_remote/duplicate_resolution_client.h"
#include "fuzz_cloud_answer.h"

using namespace pos;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const cloud_json::Answer answer = fuzz::cloudAnswerOf(data, size);
    try {
        const DuplicateOnlineResolutionResult result =
            resolution_wire::readResolutionAnswer(answer, DateTime::utc(2024, 5, 1, 10));
        FUZZ_CHECK(answer.isSuccess());
        for (const std::string* id : {&result.cloudTenantId, &result.cloudStoreId, &result.cloudBranchId,
                                      &result.cloudDeviceId}) {
            FUZZ_CHECK(!id->empty());
            fuzz::checkBounded(*id, answer);
        }
        fuzz::checkArchivedAnswer(result.responseBody);
    } catch (const DuplicateOnlineResolutionException& refusal) {
        FUZZ_CHECK(!answer.isSuccess());
        fuzz::checkBounded(refusal.what(), answer);
    } catch (const FormatException&) {
        FUZZ_CHECK(answer.isSuccess());
    }
    return 0;
}
