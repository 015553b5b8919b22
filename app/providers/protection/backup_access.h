#pragma once

#include <exception>
#include <optional>
#include <string>

#include "core_domain/json.h"

namespace pos {

class ControllerContext;
struct BackupRestorePreview;

// A manifest member as text: strings as they are, other values in their JSON form; absent or null gives none.
std::optional<std::string> backupManifestText(const JsonMap& manifest, const char* key);

// Which shop a backup belongs to, which cloud identity and token online backups use, who may run recovery
// actions, and which failure texts a protection command may show. Checks throw StateError with the sentence the
// user sees; callers turn it into their status message.
class BackupAccess {
public:
    explicit BackupAccess(ControllerContext& context) : _context(context) {}

    // The identity mapping's cloud id, else the terminal profile's, else the sync context's; only a missing value
    // falls through (an empty text is a value). The mapping is read again on every call.
    std::string _backupCloudTenantId() const;
    std::string _backupCloudStoreId() const;
    std::string _backupCloudBranchId() const;
    std::string _backupCloudDeviceId() const;

    // The terminal's own device sync token, trimmed; never a configured shared token.
    std::string _runtimeBackupDeviceAccessToken() const;
    bool _hasCloudBackupDeviceAccess() const;
    std::string _requireCloudBackupDeviceToken() const;

    // The Backup permission (refusal audited there), then manager authority (refusal audited here).
    void _requireBackupRecoveryAccess(const std::string& action);

    // The backup's tenant and store must be set; it matches the sync context's scope or the resolved cloud scope,
    // and a backup without a branch matches every branch of its store.
    bool _backupScopeMatchesActiveShop(const std::optional<std::string>& tenantId,
                                       const std::optional<std::string>& storeId,
                                       const std::optional<std::string>& branchId) const;
    void _assertBackupScopeMatchesActiveShop(const BackupRestorePreview& preview) const;
    // Trimmed tenant, store and branch equal to the resolved cloud scope; a missing id never matches.
    bool _backupScopeMatchesResolvedCloud(const std::optional<std::string>& tenantId,
                                          const std::optional<std::string>& storeId,
                                          const std::optional<std::string>& branchId) const;
    void _assertCloudBackupCandidateMatchesActiveShop(const std::optional<std::string>& tenantId,
                                                      const std::optional<std::string>& storeId,
                                                      const std::optional<std::string>& branchId) const;
    void _assertCloudBackupManifestMatchesActiveShop(const JsonMap& manifest) const;
    void _assertCloudManifestDatabaseScopeMatchesBackup(const JsonMap& manifest,
                                                        const BackupRestorePreview& preview) const;

    // The failure's own text for a recovery-assets refusal and for short state errors about rights, shift,
    // basket, schema, shop, download and online set-up; the fallback for everything else.
    static std::string _safeBackupActionFailure(const std::exception& error, const std::string& fallback);

private:
    ControllerContext& _context;
};

}  // namespace pos
