/*
 * Decides whether a backup may be used on this terminal, and which failure text may reach the
 * user. The wanted ids come from the stored identity mapping, the terminal profile or the sync
 * context; boolean matchers compare trimmed ids against them, and the assert methods turn a
 * mismatch into a StateError. A backup checked against the active shop may fit either the sync
 * scope or the cloud scope, while online backups must fit the cloud scope. Failure texts are
 * filtered by their wording, so a changed refusal sentence and the list of showable openings have
 * to be kept in step.
 */
#include "providers/protection/backup_access.h"

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_local/backup/backup_restore_preview.h"
#include "data_local/backup/recovery_assets/desktop_recovery_assets_service.h"
#include "data_local/repository/pos_repository.h"
#include "providers/audit_trail.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"

namespace pos {

namespace {

using OptionalText = std::optional<std::string>;

// No value stays none and a value of only spaces becomes an empty text; the scope check tests for
// both.
OptionalText trimmed(const OptionalText& value) {
    if (!value) return std::nullopt;
    return text::trim(*value);
}

// The tenant and store must be set and already trimmed, as they are dereferenced unchecked; the
// expected ids are trimmed here. A backup of t1/s1 without a branch matches t1/s1/b2, but one with
// branch b1 does not.
bool matchesScope(const OptionalText& tenantId, const OptionalText& storeId, const OptionalText& branchId,
                  const std::string& expectedTenant, const std::string& expectedStore,
                  const std::string& expectedBranch) {
    if (*tenantId != text::trim(expectedTenant) || *storeId != text::trim(expectedStore)) return false;
    return !branchId || branchId->empty() || *branchId == text::trim(expectedBranch);
}

// Entries are lower case because the message is lowered before the comparison. The count must
// equal the number of entries: a larger one would leave empty openings at the end, and an empty
// opening matches every message.
constexpr std::array<std::string_view, 11> kShowableOpenings = {
    "close the active shift",
    "clear or complete the current basket",
    "this backup uses a newer database schema",
    "this backup belongs to another shop",
    "this online backup belongs to another shop",
    "downloaded backup checksum",
    "the downloaded backup",
    "online backup credentials are not configured",
    "a verified local backup is not available",
    "the local database backup no longer exists",
    "not enough free space for a",
};

// Counted in bytes after trimming. A longer message is replaced by the fallback, not cut.
constexpr std::size_t kMaxShownFailureLength = 240;

}  // namespace

OptionalText backupManifestText(const JsonMap& manifest, const char* key) {
    // A manifest that is an array, a plain value or null counts as having no members.
    if (!manifest.is_object()) return std::nullopt;
    const auto member = manifest.find(key);
    if (member == manifest.end() || member->is_null()) return std::nullopt;
    return member->is_string() ? member->get<std::string>() : json::compact(*member);
}

// Each id falls back on its own: a mapping with a tenant but no store gives the mapped tenant
// together with the profile's store.
std::string BackupAccess::_backupCloudTenantId() const {
    if (auto mapping = _context.repository->getLocalCloudIdentityMapping(); mapping && mapping->cloudTenantId) {
        return *mapping->cloudTenantId;
    }
    return _context.terminalProfile.cloudTenantId.value_or(_context.syncContext.tenantId);
}

std::string BackupAccess::_backupCloudStoreId() const {
    if (auto mapping = _context.repository->getLocalCloudIdentityMapping(); mapping && mapping->cloudStoreId) {
        return *mapping->cloudStoreId;
    }
    return _context.terminalProfile.cloudStoreId.value_or(_context.syncContext.storeId);
}

std::string BackupAccess::_backupCloudBranchId() const {
    if (auto mapping = _context.repository->getLocalCloudIdentityMapping(); mapping && mapping->cloudBranchId) {
        return *mapping->cloudBranchId;
    }
    return _context.terminalProfile.cloudBranchId.value_or(_context.syncContext.branchId);
}

std::string BackupAccess::_backupCloudDeviceId() const {
    if (auto mapping = _context.repository->getLocalCloudIdentityMapping(); mapping && mapping->cloudDeviceId) {
        return *mapping->cloudDeviceId;
    }
    return _context.terminalProfile.cloudDeviceId.value_or(_context.syncContext.deviceId);
}

// A missing token and one made only of spaces both come out empty, which the two methods below
// read as not linked.
std::string BackupAccess::_runtimeBackupDeviceAccessToken() const {
    return text::trim(_context.terminalProfile.deviceSyncToken.value_or(""));
}

bool BackupAccess::_hasCloudBackupDeviceAccess() const { return !_runtimeBackupDeviceAccessToken().empty(); }

std::string BackupAccess::_requireCloudBackupDeviceToken() const {
    std::string token = _runtimeBackupDeviceAccessToken();
    if (token.empty()) throw StateError("Online backup needs this terminal to be linked to the cloud first.");
    return token;
}

// The guard's check comes first, so the manager test only concerns operators who passed it. The
// refusal is recorded before the throw, with a null role when nobody is signed in. The words
// "requires a manager" in the error are what lets _safeBackupActionFailure show it.
void BackupAccess::_requireBackupRecoveryAccess(const std::string& action) {
    _context.guard().requirePermission(StaffPermission::backup, action);
    if (_context.operatorIsManager()) return;
    const auto& op = _context.currentOperator();
    _context.audit().record(
        {.eventType = "access.denied",
         .entityType = "authorization",
         .entityId = CommandGuard::actionEntityId(action),
         .details = JsonMap{{"action", action},
                            {"requiredPermission", "backup"},
                            {"requiredRole", "owner|admin|manager"},
                            {"operatorRole", op ? JsonMap(std::string(name(op->role))) : JsonMap(nullptr)}}});
    throw StateError(action + " requires a manager, admin, or owner with Backup permission");
}

bool BackupAccess::_backupScopeMatchesActiveShop(const OptionalText& tenantId, const OptionalText& storeId,
                                                 const OptionalText& branchId) const {
    const OptionalText tenant = trimmed(tenantId), store = trimmed(storeId), branch = trimmed(branchId);
    // This guards the dereferences in matchesScope and keeps a blank backup id from matching a
    // scope whose own id is blank.
    if (!tenant || tenant->empty() || !store || store->empty()) return false;
    const SyncContext& scope = _context.syncContext;
    // Each scope is compared as a whole, so a tenant from one and a store from the other do not
    // add up to a match. The cloud ids are looked up only when the sync scope fails.
    if (matchesScope(tenant, store, branch, scope.tenantId, scope.storeId, scope.branchId)) return true;
    return matchesScope(tenant, store, branch, _backupCloudTenantId(), _backupCloudStoreId(), _backupCloudBranchId());
}

void BackupAccess::_assertBackupScopeMatchesActiveShop(const BackupRestorePreview& preview) const {
    if (!_backupScopeMatchesActiveShop(preview.tenantId, preview.storeId, preview.branchId)) {
        throw StateError("This backup belongs to another shop and cannot be previewed or restored on the active terminal.");
    }
}

// The branch is as strict as the other two ids: an empty one matches only an empty resolved
// branch, whereas the active-shop check accepts it for the whole store.
bool BackupAccess::_backupScopeMatchesResolvedCloud(const OptionalText& tenantId, const OptionalText& storeId,
                                                    const OptionalText& branchId) const {
    if (!tenantId || !storeId || !branchId) return false;
    return text::trim(*tenantId) == text::trim(_backupCloudTenantId()) &&
           text::trim(*storeId) == text::trim(_backupCloudStoreId()) &&
           text::trim(*branchId) == text::trim(_backupCloudBranchId());
}

// Works on the ids the candidate carries, so the restore flow can refuse another shop's backup
// before it obtains the file.
void BackupAccess::_assertCloudBackupCandidateMatchesActiveShop(const OptionalText& tenantId,
                                                                const OptionalText& storeId,
                                                                const OptionalText& branchId) const {
    if (!_backupScopeMatchesResolvedCloud(tenantId, storeId, branchId)) {
        throw StateError(
            "This online backup belongs to another shop and cannot be downloaded or restored on the active terminal.");
    }
}

// Ids are compared as text, so a manifest holding the number 7 matches a resolved id "7".
void BackupAccess::_assertCloudBackupManifestMatchesActiveShop(const JsonMap& manifest) const {
    if (!_backupScopeMatchesResolvedCloud(backupManifestText(manifest, "tenantId"), backupManifestText(manifest, "storeId"),
                                          backupManifestText(manifest, "branchId"))) {
        throw StateError("The downloaded backup envelope does not match the active cloud shop.");
    }
}

// Compares what the manifest says about its database with what was read from the database itself.
// Only ids the manifest states are checked: without databaseStoreId the store passes, but with
// "s1" there and no store in the preview the backup is refused.
void BackupAccess::_assertCloudManifestDatabaseScopeMatchesBackup(const JsonMap& manifest,
                                                                  const BackupRestorePreview& preview) const {
    // The pointers refer into the preview and stay valid only as long as it does.
    const std::array<std::pair<const char*, const OptionalText*>, 4> pairs = {{
        {"databaseTenantId", &preview.tenantId},
        {"databaseStoreId", &preview.storeId},
        {"databaseBranchId", &preview.branchId},
        {"databaseDeviceId", &preview.deviceId},
    }};
    for (const auto& [key, value] : pairs) {
        const std::string expected = text::trim(backupManifestText(manifest, key).value_or(""));
        if (expected.empty()) continue;
        const std::string actual = text::trim(value->value_or(""));
        if (actual.empty() || actual != expected) {
            throw StateError("The downloaded backup " + std::string(key) + " metadata does not match its database.");
        }
    }
}

std::string BackupAccess::_safeBackupActionFailure(const std::exception& error, const std::string& fallback) {
    // Recovery-assets refusals are shown as they are, without the wording or length test below.
    if (const auto* refusal = dynamic_cast<const DesktopRecoveryAssetsException*>(&error)) return refusal->message();
    const auto* state = dynamic_cast<const StateError*>(&error);
    if (!state) return fallback;
    const std::string message = text::trim(state->message());
    const std::string lower = text::asciiLower(message);
    // These phrases are searched for anywhere because the action's name stands before them, as in
    // "Backup restore requires a manager".
    bool showable = lower.find("requires a manager") != std::string::npos ||
                    lower.find("requires backup permission") != std::string::npos;
    // Searching backwards from position 0 tests for a prefix. "Close the active shift before a
    // full database restore." passes by the first opening and is returned in its original case.
    for (std::string_view opening : kShowableOpenings) showable = showable || lower.rfind(opening, 0) == 0;
    return showable && message.size() <= kMaxShownFailureLength ? message : fallback;
}

}  // namespace pos
