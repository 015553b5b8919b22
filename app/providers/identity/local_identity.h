#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core_domain/entities/store_profile.h"
#include "core_domain/entities/terminal_profile.h"
#include "core_domain/entities/user_account.h"
#include "data_local/store/scope_filter.h"

namespace pos {

class ControllerContext;

// The register's own identity before any cloud link: when the configured ids are blank or placeholders and
// onboarding runs offline first (or in local development), local ids are made once per controller, written into
// the terminal and store profiles, and read back from the database on every later start. Also the seeds a new
// database receives at start-up (seeds.cpp).
class LocalIdentity {
public:
    explicit LocalIdentity(ControllerContext& context) : _context(context) {}

    // Blank, or containing "REPLACE_ME" in any case.
    static bool requiresGeneratedId(const std::optional<std::string>& value);
    bool usesOfflineFirstLocalIdentity() const;
    std::string effectiveIdentityValue(const std::string& configured, std::string_view kind);
    std::string effectiveTenantId() { return effectiveIdentityValue(configuredId("tenant"), "tenant"); }
    std::string effectiveStoreId() { return effectiveIdentityValue(configuredId("store"), "store"); }
    std::string effectiveBranchId() { return effectiveIdentityValue(configuredId("branch"), "branch"); }
    std::string effectiveDeviceId() { return effectiveIdentityValue(configuredId("device"), "device"); }

    // Unchanged when the local identity rule is not in use; otherwise blank and placeholder ids replaced, saved.
    TerminalProfile normalizeTerminalProfile(const TerminalProfile& profile);
    StoreProfile normalizeStoreProfile(const StoreProfile& profile);

    // Takes the local ids of the shop identity the database holds, else the effective ids.
    TerminalProfile defaultTerminalProfile();
    // The demonstration shop's profile; its four ids are always replaced before use.
    static StoreProfile builtInStoreProfile();
    // The register label a new shop's first register gets; it follows the shop's name while nobody changed it.
    static std::string shopTerminalLabel(const std::string& storeName) { return storeName + " POS Terminal"; }

    // The identity mapping is cloud-linked, the terminal says linked, or it holds all four cloud ids.
    bool hasCloudIdentityLink() const;

    void seedTerminalProfileIfEmpty();
    // The stored (or default) terminal profile, normalised, becomes the context's.
    void refreshTerminalProfile();
    // The stored (or built-in) store profile with its ids filled from the scope, normalised, becomes the context's.
    void refreshStoreProfile();

    // --- Seeds (seeds.cpp) -------------------------------------------------------------------------------------
    // Each writes only what is missing, straight to the store: no sync task, no audit. Database errors pass.
    // The sample shop (profile, accounts, products) is written only with sample data on outside production.
    void seedStoreIfEmpty();
    void seedUsersIfEmpty();
    // Owner and admin accounts of the scope lacking purchaseManage (older data predates it) gain it, once per
    // account: each account is marked when checked, so an owner's later revocation sticks.
    void ensurePrivilegedPurchasePermissions();
    // A staff save chose this account's permissions: the repair above must never revisit it.
    void markPurchasePermissionChecked(const UserAccount& account);
    void seedCategoriesIfMissing();
    void seedUnitTypesIfMissing();
    // The sample products, only while the database holds no product at all.
    void seedIfEmpty();
    std::string purchasePermissionMarksPath() const;
    // The catalogue's scope: tenant and store of the stored store profile, branch and device of the stored
    // terminal profile (else the store profile's); an empty id filters nothing.
    ScopeFilter inventoryScope() const;

private:
    std::string configuredId(std::string_view kind) const;
    // Made once per controller, on first use.
    const std::string& generatedId(std::string_view kind);
    StoreProfile storeProfileWithScopeIds(const std::optional<StoreProfile>& stored);
    bool seedsSampleShop() const;

    ControllerContext& _context;
    std::optional<std::string> _tenantId, _storeId, _branchId, _deviceId;
};

}  // namespace pos
