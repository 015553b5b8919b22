#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core_domain/entities/store_profile.h"
#include "core_domain/entities/terminal_profile.h"

namespace pos {

class ControllerContext;

// The register's own identity before any cloud link: when the configured ids are blank or placeholders and
// onboarding runs offline first (or in local development), local ids are made once per controller, written into
// the terminal and store profiles, and read back from the database on every later start.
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

    TerminalProfile defaultTerminalProfile();
    // The demonstration shop's profile; its four ids are always replaced before use.
    static StoreProfile builtInStoreProfile();

    // The identity mapping is cloud-linked, the terminal says linked, or it holds all four cloud ids.
    bool hasCloudIdentityLink() const;

    void seedTerminalProfileIfEmpty();
    // The stored (or default) terminal profile, normalised, becomes the context's.
    void refreshTerminalProfile();
    // The stored (or built-in) store profile with its ids filled from the scope, normalised, becomes the context's.
    void refreshStoreProfile();

private:
    std::string configuredId(std::string_view kind) const;
    // Made once per controller, on first use.
    const std::string& generatedId(std::string_view kind);
    StoreProfile storeProfileWithScopeIds(const std::optional<StoreProfile>& stored);

    ControllerContext& _context;
    std::optional<std::string> _tenantId, _storeId, _branchId, _deviceId;
};

}  // namespace pos
