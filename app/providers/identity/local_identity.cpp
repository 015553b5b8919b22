/*
 * Decides which tenant, store, branch and device ids the register works under and carries them
 * into the terminal and store profiles. Unusable configured ids are replaced by generated ones,
 * which are kept in memory and saved with the profiles so that a later start reads them back. The
 * refresh methods load a profile or fall back to a default, normalise it and place it in the
 * shared context. Refresh the terminal profile before the store profile, because the latter may
 * take its device id from the former.
 */
#include "providers/identity/local_identity.h"

#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "providers/controller_context.h"

namespace pos {

// The placeholder may stand anywhere in the text: "my-replace_me-store" counts, as do null and a
// value of spaces alone.
bool LocalIdentity::requiresGeneratedId(const std::optional<std::string>& value) {
    if (text::isBlankOrNull(value)) return true;
    return text::asciiUpper(text::trim(*value)).find("REPLACE_ME") != std::string::npos;
}

// Any kind other than the first three falls through to the device id, so a misspelt kind gives
// that id and no error.
std::string LocalIdentity::configuredId(std::string_view kind) const {
    const AppConfig& config = _context.config;
    if (kind == "tenant") return config.tenantId;
    if (kind == "store") return config.storeId;
    if (kind == "branch") return config.branchId;
    return config.deviceId;
}

bool LocalIdentity::usesOfflineFirstLocalIdentity() const {
    if (!_context.config.allowsOfflineFirstOnboarding()) return false;
    // One unusable id among the four switches the rule on for the register, but good ids are still
    // kept: with only the store id blank, only the store id is generated.
    for (const std::string_view kind : {"tenant", "store", "branch", "device"}) {
        if (requiresGeneratedId(configuredId(kind))) return true;
    }
    return false;
}

// The returned reference points into this object and must not outlive it.
const std::string& LocalIdentity::generatedId(std::string_view kind) {
    std::optional<std::string>& slot = kind == "tenant"  ? _tenantId
                                       : kind == "store" ? _storeId
                                       : kind == "branch" ? _branchId
                                                          : _deviceId;
    // Filled on first use only. Later calls must return the same id, or the terminal and store
    // profiles would name different shops.
    if (!slot) {
        slot = ScopedIdFactory::create("local_" + std::string(kind),
                                       {.parts = {"offline_first"}, .now = _context.clock.nowUtc()});
    }
    return *slot;
}

std::string LocalIdentity::effectiveIdentityValue(const std::string& configured, std::string_view kind) {
    // When the rule is off, the configured value is returned as it is, even if blank.
    if (usesOfflineFirstLocalIdentity() && requiresGeneratedId(configured)) return generatedId(kind);
    return configured;
}

TerminalProfile LocalIdentity::normalizeTerminalProfile(const TerminalProfile& profile) {
    if (!usesOfflineFirstLocalIdentity()) return profile;
    // Order of choice for each id: the profile's own if usable, then the configured one, then a
    // generated one. A blank store id with "s-9" configured becomes "s-9".
    const auto pick = [&](std::optional<std::string> value, std::string_view kind) {
        return requiresGeneratedId(value) ? effectiveIdentityValue(configuredId(kind), kind) : *value;
    };
    TerminalProfile next = profile.copyWith({.deviceId = pick(profile.deviceId, "device"),
                                             .tenantId = pick(profile.tenantId, "tenant"),
                                             .storeId = pick(profile.storeId, "store"),
                                             .branchId = pick(profile.branchId, "branch")});
    // Saved on each call while the rule is on, even if nothing changed. Without the save, a
    // generated id would be lost at exit and the next start would make another.
    _context.repository->saveTerminalProfile(next);
    return next;
}

StoreProfile LocalIdentity::normalizeStoreProfile(const StoreProfile& profile) {
    if (!usesOfflineFirstLocalIdentity()) return profile;
    const auto pick = [&](std::optional<std::string> value, std::string_view kind) {
        return requiresGeneratedId(value) ? effectiveIdentityValue(configuredId(kind), kind) : *value;
    };
    // A store profile's own id is the store id, so it is picked as kind "store".
    StoreProfile next = profile.copyWith({.id = pick(profile.id, "store"),
                                          .tenantId = pick(profile.tenantId, "tenant"),
                                          .branchId = pick(profile.branchId, "branch"),
                                          .deviceId = pick(profile.deviceId, "device")});
    _context.repository->saveStoreProfile(next);
    return next;
}

TerminalProfile LocalIdentity::defaultTerminalProfile() {
    TerminalProfile profile{.deviceId = effectiveDeviceId(),
                            .deviceLabel = _context.config.deviceLabel,
                            .provisionedAt = _context.clock.nowUtc(),
                            .tenantId = effectiveTenantId(),
                            .storeId = effectiveStoreId(),
                            .branchId = effectiveBranchId(),
                            .registrationStatus = TerminalRegistrationStatus::localOnly,
                            .cloudProvisioningStatus = CloudProvisioningStatus::localOnly};
    // A restored database holds the shop's identity but no terminal profile (backups leave it out). The register
    // takes that identity back: new ids would hide the restored staff and records behind a shop of their own.
    if (const auto mapping = _context.repository->getLocalCloudIdentityMapping()) {
        // All four are taken over together, so that the profile does not mix restored ids with
        // newly made ones.
        profile.deviceId = mapping->localDeviceId;
        profile.tenantId = mapping->localTenantId;
        profile.storeId = mapping->localStoreId;
        profile.branchId = mapping->localBranchId;
    }
    return profile;
}

// These ids are neither blank nor placeholders, so normalising alone would keep them;
// storeProfileWithScopeIds has to overwrite them first.
StoreProfile LocalIdentity::builtInStoreProfile() {
    return StoreProfile{.id = "store_demo",
                        .tenantId = "tenant_demo",
                        .branchId = "branch_accra_main",
                        .deviceId = "device_demo",
                        .name = "Accra Market Store",
                        .currencyCode = "GHS",
                        .countryCode = "GH",
                        .timeZone = "Africa/Accra",
                        // No phone or mobile money number: receipts print them, and nobody typed these.
                        .address = "Ghana",
                        .desktopProductEdition = DesktopProductEdition::posHotel};
}

// Any one of three signs is enough. The terminal's cloud ids count only as a full set: three of
// the four do not make a link. The database is read last, when the terminal in the context has not
// settled it.
bool LocalIdentity::hasCloudIdentityLink() const {
    const TerminalProfile& terminal = _context.terminalProfile;
    if (terminal.cloudProvisioningStatus == CloudProvisioningStatus::linked) return true;
    if (!text::isBlankOrNull(terminal.cloudTenantId) && !text::isBlankOrNull(terminal.cloudStoreId) &&
        !text::isBlankOrNull(terminal.cloudBranchId) && !text::isBlankOrNull(terminal.cloudDeviceId)) {
        return true;
    }
    const auto mapping = _context.repository->getLocalCloudIdentityMapping();
    return mapping && mapping->mappingStatus == LocalCloudMappingStatus::cloudLinked;
}

void LocalIdentity::seedTerminalProfileIfEmpty() {
    // Writes to the database only; the context's profile stays as it was until
    // refreshTerminalProfile runs.
    if (!_context.repository->getTerminalProfile()) _context.repository->saveTerminalProfile(defaultTerminalProfile());
}

void LocalIdentity::refreshTerminalProfile() {
    const auto stored = _context.repository->getTerminalProfile();
    // A default profile is saved here only when the local identity rule is on, through the
    // normalising step.
    _context.terminalProfile = normalizeTerminalProfile(stored ? *stored : defaultTerminalProfile());
}

StoreProfile LocalIdentity::storeProfileWithScopeIds(const std::optional<StoreProfile>& stored) {
    const StoreProfile base = stored ? *stored : builtInStoreProfile();
    // A stored profile keeps the ids it has and gets only missing ones filled in; with none
    // stored, all four built-in ids are replaced. The device id falls back to the context's
    // terminal profile and not to the effective id, so the store agrees with a terminal that took
    // its ids from a restored identity.
    return base.copyWith({.id = stored ? stored->id : effectiveStoreId(),
                          .tenantId = stored && stored->tenantId ? *stored->tenantId : effectiveTenantId(),
                          .branchId = stored && stored->branchId ? *stored->branchId : effectiveBranchId(),
                          .deviceId = stored && stored->deviceId ? *stored->deviceId
                                                                 : _context.terminalProfile.deviceId});
}

void LocalIdentity::refreshStoreProfile() {
    _context.storeProfile = normalizeStoreProfile(storeProfileWithScopeIds(_context.repository->getStoreProfile()));
}

}  // namespace pos
