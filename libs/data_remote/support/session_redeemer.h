#pragma once

#include <qcoro/qcorotask.h>

#include <string>

#include "core_domain/value_objects/date_time.h"
#include "core_domain/value_objects/offline_support_pass.h"
#include "data_remote/support/session_principal.h"

namespace pos {

class CloudHttpClient;

namespace support_wire {
struct Answer;
}

// Trades a one-time support credential for a live support session on this register.
class NelbarSupportSessionRedeemer {
public:
    virtual ~NelbarSupportSessionRedeemer() = default;
    // The online principal, with its control credential. Fails with OnlineNelbarSupportRedeemException, the
    // profile's parse error (an answer that is not UTF-8 is a redeem failure too).
    virtual QCoro::Task<NelbarSupportSessionPrincipal> redeem(OfflineSupportPassBoundary boundary,
                                                              std::string credential) = 0;
};

// The online support authority's redeem call, "platform/support-sessions/redeem" below the cloud API base, over
// the client's pool and 15-second time-out. Keeps nothing between calls.
class HttpNelbarSupportSessionRedeemer final : public NelbarSupportSessionRedeemer {
public:
    static constexpr const char* kRoute = "platform/support-sessions/redeem";
    // The product a session must be issued for.
    static constexpr const char* kProductCode = "POS_HOTEL";

    // Both must outlive the redeemer; the clock decides whether a session's window is open.
    HttpNelbarSupportSessionRedeemer(CloudHttpClient& client, const Clock& clock = SystemClock::instance());

    QCoro::Task<NelbarSupportSessionPrincipal> redeem(OfflineSupportPassBoundary boundary,
                                                      std::string credential) override;

    // The principal a whole redeem answer grants for this boundary at `now`; the same failures as redeem().
    static NelbarSupportSessionPrincipal readRedeemAnswer(const support_wire::Answer& answer,
                                                          const OfflineSupportPassBoundary& boundary,
                                                          const DateTime& now);

private:
    CloudHttpClient& _client;
    const Clock& _clock;
};

}  // namespace pos
