/*
 * Takes one flat snapshot of the controller's state for the Backup & Sync tabs, so that two
 * moments can be compared with ==. read() fills the whole struct. The part methods each copy a few
 * fields into an otherwise default struct, so comparing two parts notices changes in those fields
 * alone. sameApartFromQueue() compares two whole snapshots with the outbox fields levelled out.
 * Nothing is cached here: a snapshot holds what the controller said during that one read() call.
 */
#include "features/protection/protection_tab_inputs.h"

#include <algorithm>
#include <utility>

#include "config/app_config.h"
#include "features/protection/protection_status_cards.h"
#include "providers/back_office/back_office.h"
#include "providers/connectivity/connectivity.h"
#include "providers/connectivity/lan_sync.h"
#include "providers/demo_pos_controller.h"
#include "providers/onboarding/cloud_provisioning.h"
#include "providers/onboarding/online_setup_status.h"
#include "providers/onboarding/sync_commands.h"
#include "providers/protection/protection.h"
#include "providers/protection/support_bundles.h"
#include "providers/sign_in/sign_in.h"

namespace pos {

ProtectionTabInputs ProtectionTabInputs::read(DemoPosController& controller, const ProtectionQueueFacts* queue,
                                              int queueVersion, bool queueReadFailed) {
    // Designated initialisers must follow the order in which the header declares the fields:
    // swapping these fields there breaks this line, and backupPanelPart() has the same tie.
    ProtectionTabInputs in{.facts = ProtectionFacts::read(controller, queue),
                           .queueVersion = queueVersion,
                           .queueReadFailed = queueReadFailed};
    in.busy = controller.isBusy();
    in.statusMessage = controller.statusMessage();

    const SignIn& signIn = controller.signIn();
    in.canRunBackups = signIn.canRunBackups();
    in.canManageBackupRecovery = signIn.canManageBackupRecovery();
    in.canRunCloudSetup = controller.cloudProvisioning().canRunCloudSetupActions();
    in.canRepairRestoredWork = controller.syncCommands().canRepairRestoredSyncTasks();
    in.canExportSupportBundles = controller.supportBundles().canExportSupportBundles();

    const Protection& protection = controller.protection();
    in.lastBackupPath = protection.lastBackupPath();
    // Without a last operational backup the four fields below stay empty strings. Each disk text
    // also needs its own `use`, so one can be filled while the other stays empty.
    if (const auto& last = protection.lastOperationalBackup()) {
        in.documentsStatus = last->documents.status;
        in.spaceWarnings = last->spaceWarnings();
        if (last->documents.use) in.documentsDisk = last->documents.use->text();
        if (last->removable.use) in.removableDisk = last->removable.use->text();
    }
    in.documentsBackupDirectory = protection.documentsBackupDirectory();
    in.recoveryAssetsPath = protection.lastRecoveryAssetsPath();
    in.receiptDirectory = controller.receiptDirectory();
    in.lastSupportBundlePath = controller.supportBundles().lastSupportBundlePath();
    in.settings = controller.backOffice().systemSettings();

    const OnlineSetupStatus& status = controller.onlineSetupStatus();
    // Compared as a vector, place by place, so a change in a single label makes two snapshots
    // differ. A label newly shown on a tab belongs in this list too.
    in.onlineSetupLabels = {status.onlineSyncReadinessLabel(),       status.onlineSyncProtectionStatusLabel(),
                            status.lastProtectionTimeLabel(),        status.terminalRegistrationLabel(),
                            status.cloudProvisioningCustomerLabel(), status.cloudSetupBackendLabel(),
                            status.cloudSetupPrimaryActionLabel(),   status.cloudSetupIdentityLabel(),
                            status.cloudSetupSyncTokenLabel(),       status.cloudSetupStoreEmailLabel(),
                            status.cloudSetupLastAttemptLabel(),     status.cloudSetupErrorLabel(),
                            status.cloudSetupProvisioningLabel(),    status.cloudSetupDiagnosticSummary()};
    in.onlineSyncReadyOutOfBox = status.onlineSyncReadyOutOfBox();
    in.provisioningStatus = status.cloudProvisioningStatus();
    const Connectivity& connectivity = controller.connectivity();
    in.onlineSyncConfigured = connectivity.onlineSyncConfigured();
    in.localOnlyBackend = Connectivity::isLocalOnlyBackend(controller.config().backendBaseUrl);
    in.cloudSetupAvailable = controller.cloudProvisioning().cloudSetupAvailable();
    in.registrationStatus = controller.terminalProfile().registrationStatus;
    in.reviewRequiredTasks = connectivity.shownSyncTaskCounts().reviewRequired;

    // The card lists the newest few.
    const std::vector<StockConflictReview>& conflicts = in.facts.stockConflicts;
    // The list is walked from its back, where the newest lie. With 12 conflicts, listed is min(12,
    // 10) = 10 and the names come from index 11 down to 2; with 3 they come from 2 down to 0. The
    // cap also keeps the end iterator inside the vector, and an empty list gives no rounds.
    const std::size_t listed = std::min(conflicts.size(), kShownStockConflicts);
    for (auto it = conflicts.rbegin(); it != conflicts.rbegin() + static_cast<std::ptrdiff_t>(listed); ++it) {
        in.conflictProductNames.push_back(connectivity.stockConflictProductName(*it));
    }
    in.syncDeviceId = controller.syncContext().deviceId;

    const LanSync& lan = connectivity.lan();
    in.currentDeviceId = controller.currentDeviceId();
    in.joinedShop = lan.joinedShop();
    in.lanCredential = lan.installedLanClientCredential();
    // Depends on the clock as well as the credential: the same credential can be active in one
    // snapshot and not in the next, and this flag makes the two differ. Without a credential it is
    // false.
    in.lanCredentialActiveNow = in.lanCredential && in.lanCredential->isActiveAt(controller.clock().nowUtc());
    in.lanClientSyncConfigured = lan.posLanClientSyncConfigured();
    in.canImportLanPairing = lan.canImportLanPairing();
    in.desktopIncludesPos = controller.backOffice().desktopIncludesPos();
    return in;
}

namespace {

// The facts as read without the outbox's.
ProtectionFacts withoutQueue(ProtectionFacts facts) {
    facts.queue = nullptr;
    facts.failedOnlyReachingMainRegister = false;
    return facts;
}

}  // namespace

// Apart from the outbox fields the facts are kept whole, so a change in another fact still makes
// this part differ. queueVersion stays 0, so a new outbox read alone does not.
ProtectionTabInputs ProtectionTabInputs::backupPanelPart() const {
    // The panel counts the overview's tasks, not the outbox facts.
    ProtectionTabInputs part{.facts = withoutQueue(facts), .busy = busy, .statusMessage = statusMessage};
    part.canRunBackups = canRunBackups;
    part.canRunCloudSetup = canRunCloudSetup;
    part.onlineSetupLabels = onlineSetupLabels;
    return part;
}

// The facts stay at their defaults, so new sync counts leave this part equal.
ProtectionTabInputs ProtectionTabInputs::quickActionsPart() const {
    ProtectionTabInputs part{.busy = busy};
    part.canRunBackups = canRunBackups;
    part.canManageBackupRecovery = canManageBackupRecovery;
    part.lastBackupPath = lastBackupPath;
    return part;
}

// Picks two labels out of the facts instead of copying them all, so that changes in the other
// facts do not count for this card.
ProtectionTabInputs ProtectionTabInputs::backupCheckPart() const {
    ProtectionTabInputs part;
    part.facts.localBackupLabel = facts.localBackupLabel;
    part.facts.usbLabel = facts.usbLabel;
    part.spaceWarnings = spaceWarnings;
    return part;
}

// The settings go in whole, so a change to a setting that this card does not draw can make the
// part differ too.
ProtectionTabInputs ProtectionTabInputs::backupGridPart() const {
    ProtectionTabInputs part;
    part.facts.usbLabel = facts.usbLabel;
    part.documentsStatus = documentsStatus;
    part.documentsDisk = documentsDisk;
    part.removableDisk = removableDisk;
    part.documentsBackupDirectory = documentsBackupDirectory;
    part.recoveryAssetsPath = recoveryAssetsPath;
    part.receiptDirectory = receiptDirectory;
    part.settings = settings;
    return part;
}

ProtectionTabInputs ProtectionTabInputs::autoConfigPart() const {
    ProtectionTabInputs part;
    part.facts.canOpenSettings = facts.canOpenSettings;
    part.settings = settings;
    return part;
}

bool ProtectionTabInputs::sameApartFromQueue(const ProtectionTabInputs& other) const {
    // Works on a copy, so neither snapshot is altered. A new field that follows the outbox must be
    // reset here as well, or each outbox read would make the two differ.
    const auto apartFromQueue = [](ProtectionTabInputs in) {
        in.facts = withoutQueue(std::move(in.facts));
        in.queueVersion = 0;
        in.queueReadFailed = false;
        return in;
    };
    // The defaulted == covers the remaining fields. Snapshots with queueVersion 4 and 5 and
    // nothing else changed are the same here; if `busy` differs too, they are not.
    return apartFromQueue(*this) == apartFromQueue(other);
}

}  // namespace pos
