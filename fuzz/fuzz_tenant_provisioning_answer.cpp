// The provisioning client's reader of its answer: a refusal or an incomplete answer links nothing; a link has the
// four cloud ids, trimmed, and archives the answer with every token redacted.
#include <nlohmann/json.hpp>

#include "core_domain/text.h"
#include "data_remote/tenant_provisioning_client.h"
#include "fuzz_cloud_answer.h"
#include "sync_engine/port/remote_sync_errors.h"

using namespace pos;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const cloud_json::Answer answer = fuzz::cloudAnswerOf(data, size);
    const DateTime calledAt = DateTime::utc(2024, 5, 1, 10);
    try {
        const TenantProvisioningResult result = provisioning_wire::readProvisioningAnswer(answer, calledAt);
        FUZZ_CHECK(answer.isSuccess());
        for (const std::string* id : {&result.cloudTenantId, &result.cloudStoreId, &result.cloudBranchId,
                                      &result.cloudDeviceId}) {
            FUZZ_CHECK(!id->empty() && text::trim(*id) == *id);
            fuzz::checkBounded(*id, answer);
        }
        fuzz::checkArchivedAnswer(result.responseBody);
    } catch (const HttpFailure& failure) {
        fuzz::checkBounded(failure.message(), answer);
    }
    return 0;
}
