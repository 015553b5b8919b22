#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include <QFuture>

#include "core_domain/entities/store_profile.h"
#include "core_domain/entities/terminal_profile.h"
#include "core_domain/entities/user_account.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

class Connectivity;
class ControllerContext;
class SignIn;
class TenantProvisioningPort;

// Links a shop created on this register to its cloud tenant: queues the tenant_onboarding task at setup, sends
// the shop to the cloud's provisioning service, stores the cloud ids and the device sync token, acknowledges the
// queued task and keeps the terminal's provisioning state and error for the screens. The same call renews the
// token of a linked terminal. One call is in flight at a time: a second caller waits for its result, so the cloud
// never sees two requests for one shop.
class CloudProvisioning {
public:
    // The port is asked for at every call (the controller owns it).
    CloudProvisioning(ControllerContext& context, Connectivity& connectivity, const SignIn& signIn,
                      std::function<TenantProvisioningPort&()> port);

    // True when the terminal is linked with a usable token at the end. Never throws; a failure is stored as the
    // terminal's error, shown and audited.
    QCoro::Task<bool> provisionCloudTenantNow(bool force);
    // Queues the tenant_onboarding task when cloud provisioning can run; nothing otherwise.
    QCoro::Task<void> queueCloudTenantProvisioning(const UserAccount& owner, const DateTime& time,
                                                   const StoreProfile& store, const TerminalProfile& terminal);
    // Acknowledges every live tenant_onboarding task of the scope (at `time`, or now for a task made after it);
    // inside an open store transaction the acknowledgements join it.
    void finalizeCloudTenantOnboardingTasks(const DateTime& time,
                                            const std::optional<std::string>& responseBody = std::nullopt);
    // The signed-in owner/admin, else the first active owner or admin of the branch; a validation error otherwise.
    UserAccount primaryOwnerAdminForCloudProvisioning() const;
    bool isStaleCloudProvisioningAttempt(const DateTime& now) const;
    // The user text of a provisioning failure.
    static std::string safeCloudProvisioningError(const std::exception& error);

    // Online setup can run on this register at all: a backend beyond this PC, and provisioning allowed or a link.
    bool cloudSetupAvailable() const;
    // No cloud link, no online setup to run here and no Main register: the queue waits for a connection, which is
    // expected of such a shop and no fault.
    bool syncWaitsForConnection() const;
    // A manager with the Backup permission, where online setup is available.
    bool canRunCloudSetupActions() const;
    std::string webMobileVisibilityLabel() const;

private:
    QCoro::Task<bool> provisionOnce(bool force);
    void recordFailure(const std::exception& error, bool linkedAtStart);

    ControllerContext& _context;
    Connectivity& _connectivity;
    const SignIn& _signIn;
    std::function<TenantProvisioningPort&()> _port;
    // The call in flight, which a second caller awaits.
    std::optional<QFuture<bool>> _inFlight{};
};

}  // namespace pos
