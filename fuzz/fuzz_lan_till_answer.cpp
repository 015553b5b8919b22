// The till's side of a LAN exchange past the answer check: whatever answers in the Main register's place, a success
// is read only when it is signed for the very request sent, an answer that passes the check unsigned never reads as
// the Main register withdrawing the pairing, and what is read of a refusal stays within the answer's size.
// Input: a status selector, a signing selector (none, right, for another request), then the body.
#include <cstring>

#include <nlohmann/json.hpp>

#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "data_remote/lan_backend_sync_port.h"
#include "data_remote/sync_response_readers.h"
#include "fuzz_check.h"
#include "sync_engine/lan/lan_request_proof.h"
#include "sync_engine/lan/lan_trust_refusal.h"
#include "sync_engine/port/remote_sync_errors.h"

using namespace pos;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static const std::string token = "till-token-0123456789";
    static const std::string uri = "http://192.168.1.20:8787/api/sync/pull";
    static const HttpRemoteBackend::Headers sent =
        LanRequestProof::headersFor("", "GET", token, "/api/sync/pull", SystemClock::instance());
    static const std::string nonce = *LanRequestProof::singleHeader(sent, LanRequestProof::kNonceHeader);
    static constexpr int kStatuses[] = {200, 201, 204, 299, 400, 401, 403, 404, 409, 413, 422, 500, 503};
    const int status = kStatuses[data[0] % std::size(kStatuses)];
    const int signing = data[1] % 3;
    const std::string body(fuzz::textOf(data + 2, size - 2));

    HttpRemoteBackend::Headers received;
    if (signing != 0) {
        const std::string signedNonce = signing == 1 ? nonce : std::string("another-request-nonce-01");
        received.emplace_back(std::string(LanRequestProof::kAnswerSignatureHeader),
                              LanRequestProof::answerSignature(crypto::sha256Hex(token), signedNonce, status, body));
    }
    try {
        LanBackendSyncPort::checkAnswer(token, sent, {.statusCode = status, .body = body, .headers = received, .uri = uri});
    } catch (const RemoteTransportException&) {
        return 0;
    }
    FUZZ_CHECK(signing != 2);
    if (status >= 200 && status <= 299) {
        FUZZ_CHECK(signing == 1);
        const RemotePullRequest request{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "d1"};
        try {
            const RemotePullResponse page = sync_wire::readPullResponse(request, sync_wire::decodeResponseObject(body), uri);
            FUZZ_CHECK(page.items.size() <= body.size());
        } catch (const HttpFailure&) {
        }
        return 0;
    }
    try {
        const RemoteSyncRejectedException refusal =
            buildSyncRejectedException(std::nullopt, sync_wire::decodeResponseObject(body), status, uri);
        FUZZ_CHECK(std::strlen(refusal.what()) <= 2 * body.size() + 512);
        if (signing == 0) FUZZ_CHECK(!isLanTrustRefusal(refusal) && !mentionsLanTrustRefusal(refusal.what()));
    } catch (const HttpFailure&) {
    } catch (const FormatException&) {
    }
    return 0;
}
