#pragma once

#include <qcoro/qcorotask.h>

namespace pos {

class BackOffice;
class CloudProvisioning;
class Connectivity;
class ControllerContext;
class HotelWorkspace;
class OnlineSetupStatus;

// The manual roads of sync: "Sync now", the restored-work action and the online setup buttons. Unlike the
// automatic pass, the manual sync holds the busy flag and reports what it uploaded and received. Each reports
// through the status line and never throws.
class SyncCommands {
public:
    SyncCommands(ControllerContext& context, Connectivity& connectivity, CloudProvisioning& provisioning,
                 const OnlineSetupStatus& status, const BackOffice& backOffice, HotelWorkspace& hotel)
        : _context(context),
          _connectivity(connectivity),
          _provisioning(provisioning),
          _status(status),
          _backOffice(backOffice),
          _hotel(hotel) {}

    QCoro::Task<void> retrySync();
    QCoro::Task<void> retrySyncProtectionNow();
    QCoro::Task<void> repairAndAdoptRestoredSyncTasks();
    // "Finish online setup" and "Fix online setup".
    QCoro::Task<void> completeCloudSetupNow() { return runCloudSetup(false); }
    QCoro::Task<void> repairCloudSetupNow() { return runCloudSetup(true); }
    bool canRepairRestoredSyncTasks() const;

private:
    QCoro::Task<void> runCloudSetup(bool repair);
    // The manual sync without the busy flag's handling; returns when its status line is set.
    QCoro::Task<void> runManualSync();

    ControllerContext& _context;
    Connectivity& _connectivity;
    CloudProvisioning& _provisioning;
    const OnlineSetupStatus& _status;
    const BackOffice& _backOffice;
    HotelWorkspace& _hotel;
};

}  // namespace pos
