// The shop-recovery client's readers: a sign-in answer, the store and branch lists, and a baseline page. A refusal
// reads as nothing; every option lies inside the signed-in scope; a baseline page is taken only when every item is
// inside the chosen branch and device and its revision never moves backwards.
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "data_remote/cloud_shop_recovery_client.h"
#include "fuzz_cloud_answer.h"
#include "sync_engine/port/remote_sync_errors.h"

using namespace pos;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const cloud_json::Answer answer = fuzz::cloudAnswerOf(data, size);
    JsonMap decoded;
    try {
        decoded = recovery_wire::decodeRecoveryAnswer(answer);
    } catch (const HttpFailure& failure) {
        FUZZ_CHECK(!answer.isSuccess());
        fuzz::checkBounded(failure.message(), answer);
        return 0;
    }
    FUZZ_CHECK(answer.isSuccess() && decoded.is_object());
    try {
        const CloudShopRecoverySession session = recovery_wire::readSession(decoded, "Owner@Adwoa.example");
        FUZZ_CHECK(!session.accessToken.empty() && !session.tenantId.empty());
        const std::vector<JsonMap> listed = recovery_wire::readRecoveryList(decoded);
        for (const CloudShopRecoveryOption& option : recovery_wire::readOptions(session, listed, listed)) {
            FUZZ_CHECK(option.tenantId == session.tenantId);
            FUZZ_CHECK(!session.storeId || option.storeId == *session.storeId);
            FUZZ_CHECK(!session.branchId || option.branchId == *session.branchId);
        }
    } catch (const FormatException&) {
    }
    const CloudShopRecoveryOption chosen{.id = "t1:s1:b1", .tenantId = "t1", .storeId = "s1", .branchId = "b1"};
    try {
        const recovery_wire::PageOutcome page =
            recovery_wire::checkBaselinePage(decoded, chosen, "d1", "7", std::nullopt);
        FUZZ_CHECK(!page.hasMore || page.cursor);
        for (const JsonMap& item : decoded.at("items")) {
            FUZZ_CHECK(item.at("tenantId") == "t1" && item.at("storeId") == "s1" && item.at("branchId") == "b1" &&
                       item.at("deviceId") == "d1");
        }
    } catch (const FormatException&) {
    }
    return 0;
}
