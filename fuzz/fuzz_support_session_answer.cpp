// The support authority client's readers of its redeem and status answers. A session is granted only from a whole
// success answer issued for this product and this register's boundary, inside its time window, with a control
// credential of the right form; a status answer reports only the session it was asked about. Input: a selector
// (reader and status), then the body.
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "data_remote/support/authority_wire.h"
#include "data_remote/support/credentials.h"
#include "data_remote/support/session_redeemer.h"
#include "data_remote/support/session_status_port.h"
#include "fuzz_check.h"

using namespace pos;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static constexpr int kStatuses[] = {200, 201, 400, 401, 403, 404, 409, 500};
    const bool redeem = (data[0] & 0x80) == 0;
    support_wire::Answer answer{.status = kStatuses[data[0] % std::size(kStatuses)]};
    try {
        const JsonMap decoded = json::parse(fuzz::textOf(data + 1, size - 1));
        if (decoded.is_object()) answer.object = decoded;
    } catch (const FormatException&) {
    }
    const OfflineSupportPassBoundary boundary{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "d1"};
    const DateTime now = DateTime::utc(2024, 6, 1, 9);
    if (redeem) {
        try {
            const NelbarSupportSessionPrincipal granted =
                HttpNelbarSupportSessionRedeemer::readRedeemAnswer(answer, boundary, now);
            FUZZ_CHECK(answer.ok() && answer.object);
            FUZZ_CHECK(granted.tenantId == "t1" && granted.storeId == "s1" && granted.branchId == "b1" &&
                       granted.deviceId == "d1");
            FUZZ_CHECK(!now.isBefore(granted.notBefore) && now.isBefore(granted.expiresAt));
            FUZZ_CHECK(granted.controlCredential &&
                       NelbarSupportCredentials::isControlCredential(*granted.controlCredential));
        } catch (const OnlineNelbarSupportRedeemException&) {
        } catch (const OfflineSupportPassParseException&) {
        }
        return 0;
    }
    if (!answer.object) return 0;
    NelbarSupportSessionPrincipal asked{.source = NelbarSupportAuthorizationSource::onlineCredential};
    asked.authorizationId = "session_1";
    asked.expiresAt = DateTime::utc(2024, 6, 1, 12);
    try {
        const NelbarSupportRemoteAuthorityStatus status =
            HttpNelbarSupportSessionStatusPort::readStatusAnswer(*answer.object, asked);
        FUZZ_CHECK(answer.object->at("supportSessionId") == "session_1");
        (void)status;
    } catch (const OnlineNelbarSupportStatusException&) {
    } catch (const OnlineNelbarSupportRedeemException&) {
    }
    return 0;
}
