#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/lan_client_credential.h"
#include "core_domain/entities/system_settings.h"
#include "core_domain/entities/terminal_profile.h"
#include "core_domain/enums/cloud_provisioning_status.h"
#include "features/protection/protection_page_parts.h"

namespace pos {

class DemoPosController;

// Everything the tabs of the Backup & Sync page show, read from the controller: while a notification reads the same
// as the last redraw, nothing on screen would change and the tabs are kept. A tab that shows something new of the
// controller reads it here too, or a notification that changes only that would leave the tab as it was.
struct ProtectionTabInputs {
    ProtectionFacts facts;
    // Counts the outbox facts the page took in (each read, each failed read): their content is not compared.
    int queueVersion = 0;
    bool queueReadFailed = false;
    bool busy = false;
    std::string statusMessage;
    // What the signed-in person may do.
    bool canRunBackups = false;
    bool canManageBackupRecovery = false;
    bool canRunCloudSetup = false;
    bool canRepairRestoredWork = false;
    bool canExportSupportBundles = false;
    bool canImportLanPairing = false;
    // Backups.
    std::optional<std::string> lastBackupPath;
    std::string documentsStatus;
    std::string spaceWarnings;
    std::string documentsDisk;
    std::string removableDisk;
    std::string documentsBackupDirectory;
    std::optional<std::string> recoveryAssetsPath;
    std::string receiptDirectory;
    std::optional<std::string> lastSupportBundlePath;
    SystemSettings settings;
    // Online setup and sync.
    std::vector<std::string> onlineSetupLabels;
    bool onlineSyncReadyOutOfBox = false;
    CloudProvisioningStatus provisioningStatus{};
    bool onlineSyncConfigured = false;
    bool localOnlyBackend = false;
    bool cloudSetupAvailable = false;
    TerminalRegistrationStatus registrationStatus{};
    std::int64_t reviewRequiredTasks = 0;
    // The stock conflicts' product names as listed, and the device that lists "this till".
    std::vector<std::string> conflictProductNames;
    std::string syncDeviceId;
    // Pairing with the Main register.
    std::string currentDeviceId;
    bool joinedShop = false;
    std::optional<LanClientCredential> lanCredential;
    bool lanCredentialActiveNow = false;
    bool lanClientSyncConfigured = false;
    bool desktopIncludesPos = false;

    static ProtectionTabInputs read(DemoPosController& controller, const ProtectionQueueFacts* queue, int queueVersion,
                                    bool queueReadFailed);

    // The part of the inputs that each card of the Backup tab shows, the rest left empty: a card whose part reads
    // as when it was built is kept as it is.
    ProtectionTabInputs backupPanelPart() const;
    ProtectionTabInputs quickActionsPart() const;
    ProtectionTabInputs backupCheckPart() const;
    ProtectionTabInputs backupGridPart() const;
    ProtectionTabInputs autoConfigPart() const;

    // Whether the two differ at most in the outbox facts: a tab that shows none of them stays as built.
    bool sameApartFromQueue(const ProtectionTabInputs& other) const;

    bool operator==(const ProtectionTabInputs&) const = default;
};

}  // namespace pos
