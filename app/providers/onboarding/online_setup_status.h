#pragma once

#include <string>

#include "core_domain/enums/cloud_provisioning_status.h"

namespace pos {

class Connectivity;
class ControllerContext;
class Protection;

// The short texts of the Backup & Sync page, the status bar and the support bundle over the cloud link, the sync
// token and the configuration. Every call reads the current state; nothing is cached. The provisioning key is a
// secret: only whether it is blank is ever looked at.
class OnlineSetupStatus {
public:
    OnlineSetupStatus(const ControllerContext& context, const Connectivity& connectivity, const Protection& protection)
        : _context(context), _connectivity(connectivity), _protection(protection) {}

    bool onlineSyncReadyOutOfBox() const;
    CloudProvisioningStatus cloudProvisioningStatus() const;
    std::string onlineSyncReadinessLabel() const;
    std::string onlineSyncProtectionStatusLabel() const;
    // When the shop's data was last kept safe: the last verified backup and the last completed sync, each named,
    // the later first ("backup 5m ago, sync 2h ago"); "Not yet" before either.
    std::string lastProtectionTimeLabel() const;
    std::string terminalRegistrationLabel() const;
    std::string cloudProvisioningCustomerLabel() const;
    std::string cloudSetupBackendLabel() const;
    std::string cloudSetupPrimaryActionLabel() const;
    std::string cloudSetupIdentityLabel() const;
    std::string cloudSetupSyncTokenLabel() const;
    std::string cloudSetupStoreEmailLabel() const;
    std::string cloudSetupLastAttemptLabel() const;
    std::string cloudSetupErrorLabel() const;
    std::string cloudSetupProvisioningLabel() const;
    std::string cloudSetupDiagnosticSummary() const;

private:
    const ControllerContext& _context;
    const Connectivity& _connectivity;
    const Protection& _protection;
};

}  // namespace pos
