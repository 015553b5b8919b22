#pragma once

#include <qcoro/qcorotask.h>

#include <string>

#include "core_domain/value_objects/offline_support_pass.h"
#include "core_domain/json.h"
#include "data_remote/support/authority_errors.h"
#include "data_remote/support/session_principal.h"

namespace pos {

class CloudHttpClient;

// Verifies and closes a live online support session.
class NelbarSupportSessionStatusPort {
public:
    virtual ~NelbarSupportSessionStatusPort() = default;
    // The session's state at the authority and its clock. OnlineNelbarSupportStatusException says whether the
    // authority refused the session for good (terminal); a malformed answer member or a breach of the transport
    // rule is an OnlineNelbarSupportRedeemException.
    virtual QCoro::Task<NelbarSupportRemoteAuthorityStatus> check(OfflineSupportPassBoundary boundary,
                                                                  NelbarSupportSessionPrincipal principal) = 0;
    // Closes the session; reasonCode is "manual_end" or "lock". Fails as check does.
    virtual QCoro::Task<void> end(OfflineSupportPassBoundary boundary, NelbarSupportSessionPrincipal principal,
                                  std::string reasonCode) = 0;
};

// "platform/support-sessions/status" and "…/end" below the cloud API base, over the client's pool and its
// 10-second time-out. Keeps nothing between calls.
class HttpNelbarSupportSessionStatusPort final : public NelbarSupportSessionStatusPort {
public:
    static constexpr const char* kStatusRoute = "platform/support-sessions/status";
    static constexpr const char* kEndRoute = "platform/support-sessions/end";

    // The client must outlive the port.
    explicit HttpNelbarSupportSessionStatusPort(CloudHttpClient& client) : _client(client) {}

    QCoro::Task<NelbarSupportRemoteAuthorityStatus> check(OfflineSupportPassBoundary boundary,
                                                          NelbarSupportSessionPrincipal principal) override;
    QCoro::Task<void> end(OfflineSupportPassBoundary boundary, NelbarSupportSessionPrincipal principal,
                          std::string reasonCode) override;

    // The live state a status answer's object reports for this principal's session; the same failures as check().
    static NelbarSupportRemoteAuthorityStatus readStatusAnswer(const JsonMap& root,
                                                               const NelbarSupportSessionPrincipal& principal);

private:
    CloudHttpClient& _client;
};

}  // namespace pos
