/*
 * Gives a device its shop identity, held in three records saved through the repository: the
 * local-to-cloud mapping, the device registration and the store profile. A device either creates a
 * shop offline or joins one from a setup pack; both build a local-only mapping, to which
 * saveCloudLink later adds the cloud IDs. The onboarding check reads these records with the user
 * list and may start a repair when the mapping and registration are missing or unusable. Repair,
 * link and join each group their writes in one transaction, or take part in one the caller has
 * open.
 */
#include "data_local/identity/offline_first_identity_service.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

#include "core_domain/crypto.h"
#include "core_domain/entities/store_profile.h"
#include "core_domain/entities/user_account.h"
#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_local/outbox/sync_task_row_rules.h"

namespace pos {

namespace {

constexpr std::uint32_t kLocalIdRandomBound = std::numeric_limits<std::int32_t>::max();  // 2^31 - 1
constexpr std::size_t kCloudIdMaxLength = 512;

// The value when it is a usable local id (trimmed), else nullopt.
std::optional<std::string> usableTrimmed(const std::optional<std::string>& value) {
    if (!OfflineFirstIdentityService::isUsableLocalId(value)) return std::nullopt;
    return text::trim(*value);
}

std::string nonBlankOr(const std::optional<std::string>& value, std::string_view fallback) {
    return text::isBlankOrNull(value) ? std::string(fallback) : *value;
}

// Cloud ids are stored trimmed and only when they are canonical identities.
std::string requireCloudId(const std::string& value, const std::string& label) {
    // Trimming comes first, so stray spaces do not count against an ID. saveCloudLink makes these
    // calls ahead of its first write, so a refused ID leaves the records as they were.
    return outbox::requireCanonicalMutationId(text::trim(value), label, kCloudIdMaxLength);
}

bool hasPin(const UserAccount& user) { return !text::isBlankOrNull(user.pinHash) || !text::isBlankOrNull(user.pin); }

bool isOwnerOrAdmin(const UserAccount& user) { return user.role == UserRole::owner || user.role == UserRole::admin; }

// All four parts must match exactly; a different device ID alone is enough for _repairIdentity to
// move the user.
bool inMappingScope(const UserAccount& user, const LocalCloudIdentityMapping& mapping) {
    return user.tenantId == mapping.localTenantId && user.storeId == mapping.localStoreId &&
           user.branchId == mapping.localBranchId && user.deviceId == mapping.localDeviceId;
}

// Starts with the built-in currency, country and time zone. ensureFirstDeviceOfflineIdentity
// overwrites these with the caller's choice, while a join keeps them.
StoreProfile startingStoreProfile(const std::string& storeId, const std::string& tenantId, const std::string& branchId,
                                  const std::string& branchName, const std::string& deviceId, const std::string& name) {
    StoreProfile profile;
    profile.id = storeId;
    profile.tenantId = tenantId;
    profile.branchId = branchId;
    profile.branchName = branchName;
    profile.deviceId = deviceId;
    profile.name = name;
    profile.currencyCode = OfflineFirstIdentityService::kCurrencyCode;
    profile.countryCode = OfflineFirstIdentityService::kCountryCode;
    profile.timeZone = OfflineFirstIdentityService::kTimeZone;
    profile.desktopProductEdition = DesktopProductEdition::posHotel;
    return profile;
}

}  // namespace

// Only the clock's address is kept, so the clock must outlive the service. Both callbacks are
// checked here, so a missing one fails at construction and not halfway through a later link.
OfflineFirstIdentityService::OfflineFirstIdentityService(PosRepository& repository, CloudSyncMetadataBackfill backfill,
                                                         SecureRandom random, const Clock& clock)
    : _repository(repository), _backfill(std::move(backfill)), _random(std::move(random)), _clock(&clock) {
    // Linking without the back-fill would leave queued work under the local scope only.
    if (!_backfill) throw ArgumentError("The identity service needs the cloud sync metadata back-fill.");
    if (!_random) throw ArgumentError("The identity service needs a secure random source.");
}

// The lambda holds the repository by reference, so the repository must live as long as the
// service.
OfflineFirstIdentityService::OfflineFirstIdentityService(PosRepository& repository, const Clock& clock)
    : OfflineFirstIdentityService(
          repository,
          [&repository](const LocalCloudIdentityMapping& mapping) {
              return repository.backfillCloudSyncMetadata(mapping);
          },
          defaultSecureRandom(), clock) {}

OfflineFirstIdentityService::SecureRandom OfflineFirstIdentityService::defaultSecureRandom() {
    return [](std::uint32_t upperBound) { return crypto::randomUniform(upperBound); };
}

// The time keeps IDs from different moments apart, and the random part those made in the same
// microsecond. Kind store, 36 microseconds and random value 5 give local_store_10_5, since 36 is
// written 10 in base 36.
std::string OfflineFirstIdentityService::localId(std::string_view kind, const DateTime& nowUtc,
                                                 std::uint32_t randomValue) {
    return "local_" + std::string(kind) + "_" +
           text::toBase36(static_cast<std::uint64_t>(nowUtc.microsecondsSinceEpoch())) + "_" +
           text::toBase36(randomValue);
}

// Case and outer spaces are ignored. REPLACE_ME is refused anywhere in the text, a demo ID only as
// the whole value: " tenant_demo " fails, while TENANT_DEMO_2 passes.
bool OfflineFirstIdentityService::isUsableLocalId(const std::optional<std::string>& id) {
    if (!id) return false;
    const std::string upper = text::asciiUpper(text::trim(*id));
    if (upper.empty() || upper.find("REPLACE_ME") != std::string::npos) return false;
    static constexpr std::array<std::string_view, 4> kDemoIds = {"TENANT_DEMO", "STORE_DEMO", "BRANCH_DEMO",
                                                                 "DEVICE_DEMO"};
    for (const auto demo : kDemoIds) {
        if (upper == demo) return false;
    }
    return true;
}

std::string OfflineFirstIdentityService::_newLocalId(std::string_view kind) const {
    return localId(kind, _clock->nowUtc(), _random(kLocalIdRandomBound));
}

void OfflineFirstIdentityService::_inTransaction(const std::function<void()>& action) {
    // SQLite cannot begin a transaction inside another, so within an open one the action simply
    // runs as part of it. Commit and roll-back then belong to the outer caller, which must let an
    // exception from here reach its own transaction.
    if (_repository.store().transactionDepth() > 0) {
        action();
    } else {
        _repository.runInImmediateTransaction(action);
    }
}

std::optional<LocalCloudIdentityMapping> OfflineFirstIdentityService::currentMapping() const {
    return _repository.getLocalCloudIdentityMapping();
}

std::optional<DeviceRegistrationRecord> OfflineFirstIdentityService::currentDeviceRegistration() const {
    return _repository.getDeviceRegistration();
}

// --- First device ---------------------------------------------------------------------------------------------

OfflineFirstIdentityResult OfflineFirstIdentityService::ensureFirstDeviceOfflineIdentity(
    const FirstDeviceIdentity& identity) {
    const auto storedMapping = _repository.getLocalCloudIdentityMapping();
    const auto storedRegistration = _repository.getDeviceRegistration();
    // Makes the call repeatable: when both records exist they come back as stored, the argument is
    // not used and nothing is written.
    if (storedMapping && storedRegistration) return {*storedMapping, *storedRegistration};

    const DateTime now = _clock->nowUtc();
    // An ID is the stored one, else the caller's non-blank value trimmed, else a new one. A stored
    // value is taken exactly as it is.
    const auto choose = [this](const std::optional<std::string>& stored, const std::optional<std::string>& argument,
                               std::string_view kind) {
        if (stored) return *stored;
        if (!text::isBlankOrNull(argument)) return text::trim(*argument);
        return _newLocalId(kind);
    };
    // One device ID serves both records. If only the registration exists, the new mapping takes
    // over its ID, so the two agree as _isUsablePair demands; drawing separate IDs would split
    // them.
    const std::string deviceId =
        choose(storedMapping ? std::optional(storedMapping->localDeviceId)
                             : (storedRegistration ? std::optional(storedRegistration->localDeviceId) : std::nullopt),
               identity.localDeviceId, "device");

    LocalCloudIdentityMapping mapping;
    if (storedMapping) {
        mapping = *storedMapping;
    } else {
        mapping.id = kMappingId;
        mapping.localTenantId = choose(std::nullopt, identity.localTenantId, "tenant");
        mapping.localStoreId = choose(std::nullopt, identity.localStoreId, "store");
        mapping.localBranchId = choose(std::nullopt, identity.localBranchId, "branch");
        mapping.localDeviceId = deviceId;
        mapping.localOwnerAdminId = choose(std::nullopt, identity.localOwnerAdminId, "owner_admin");
        mapping.mappingStatus = LocalCloudMappingStatus::localOnly;
        mapping.createdAt = now;
        mapping.updatedAt = now;
    }

    DeviceRegistrationRecord registration;
    if (storedRegistration) {
        registration = *storedRegistration;
    } else {
        registration.localDeviceId = deviceId;
        // Callers always name the device; a missing name must not fail the NOT NULL column.
        registration.deviceName = identity.deviceName.value_or(std::string(kRepairedDeviceName));
        registration.deviceRole = kFirstDeviceRole;
        registration.setupMode = DeviceSetupMode::createNewShop;
        registration.registrationState = DeviceRegistrationState::firstDeviceOffline;
        registration.registeredAt = now;
        registration.lastSeenAt = now;
    }

    _repository.saveLocalCloudIdentityMapping(mapping.copyWith(now));
    _repository.saveDeviceRegistration(registration.copyWith(now));

    // An existing profile is left alone, so details already entered survive. With no store name
    // given, the new profile gets an empty one, which isLocalOnboardingComplete treats as not yet
    // set up.
    if (!_repository.getStoreProfile()) {
        StoreProfile profile =
            startingStoreProfile(mapping.localStoreId, mapping.localTenantId, mapping.localBranchId,
                                 std::string(kBranchName), mapping.localDeviceId, identity.storeName.value_or(""));
        profile.currencyCode = identity.currencyCode;
        profile.countryCode = identity.countryCode;
        profile.timeZone = identity.timeZone;
        profile.phone = identity.phone;
        profile.address = identity.address;
        _repository.saveStoreProfile(profile);
    }
    return {mapping, registration};
}

// --- Onboarding check and repair ------------------------------------------------------------------------------

bool OfflineFirstIdentityService::_isUsablePair(const std::optional<LocalCloudIdentityMapping>& mapping,
                                                const std::optional<DeviceRegistrationRecord>& registration) const {
    if (!mapping || !registration) return false;
    // One bad ID out of the five spoils the pair. The device IDs compared below must also match
    // letter for letter: dev1 and DEV1 differ there, although isUsableLocalId ignores case.
    for (const std::string* id : {&mapping->localTenantId, &mapping->localStoreId, &mapping->localBranchId,
                                  &mapping->localDeviceId, &mapping->localOwnerAdminId}) {
        if (!isUsableLocalId(*id)) return false;
    }
    return isUsableLocalId(registration->localDeviceId) && registration->localDeviceId == mapping->localDeviceId;
}

// Tests the store name, the PIN users, the role rule and last the identity pair. Failing one of
// the first three gives an empty result; a poor identity pair does not, as it goes to repair or is
// reported as it stands.
LocalOnboardingCompletion OfflineFirstIdentityService::isLocalOnboardingComplete(const OnboardingCheck& check) {
    const auto profile = _repository.getStoreProfile();
    const std::string storeName = profile ? text::trim(profile->name) : std::string();
    // Both sides are trimmed, so " My Shop " still equals the placeholder "My Shop". A missing
    // placeholder becomes an empty string, which cannot match because an empty name has already
    // been ruled out.
    if (storeName.empty() || storeName == text::trim(check.placeholderStoreName.value_or(""))) return {};

    std::vector<UserAccount> realPinUsers;
    for (const auto& user : _repository.listUsers()) {
        if (user.isActive && !check.excludedUserIds.contains(user.id) && hasPin(user)) realPinUsers.push_back(user);
    }
    if (realPinUsers.empty()) return {};

    const auto mapping = _repository.getLocalCloudIdentityMapping();
    // The mapped device's registration is preferred. The fallback still finds one stored under
    // another device ID, so its setup mode counts in the role rule below.
    auto registration = mapping ? _repository.getDeviceRegistration(mapping->localDeviceId) : std::nullopt;
    if (!registration) registration = _repository.getDeviceRegistration();

    // A joined device's first account may be a cashier or manager; a new shop needs its owner or admin.
    const bool ownerRequired = !(registration && registration->setupMode == DeviceSetupMode::joinExistingShop);
    if (ownerRequired && std::none_of(realPinUsers.begin(), realPinUsers.end(), isOwnerOrAdmin)) return {};

    if (_isUsablePair(mapping, registration)) return {true, false, mapping, registration};
    // Without leave to repair, the shop still counts as complete, but the mapping or registration
    // in the result may be empty.
    if (!check.allowRepair) return {true, false, mapping, registration};
    LocalOnboardingCompletion repaired;
    // Users and profile change scope together, so a rolled-back failure cannot leave them in
    // different scopes.
    _inTransaction([&] { repaired = _repairIdentity(check, *profile, registration, realPinUsers, ownerRequired); });
    return repaired;
}

LocalOnboardingCompletion OfflineFirstIdentityService::_repairIdentity(
    const OnboardingCheck& check, const StoreProfile& profile,
    const std::optional<DeviceRegistrationRecord>& registration, const std::vector<UserAccount>& realPinUsers,
    bool ownerRequired) {
    auto owner = std::find_if(realPinUsers.begin(), realPinUsers.end(), isOwnerOrAdmin);
    // A joined device may have no owner or admin, so its first PIN user takes that place. When
    // ownerRequired is true, the onboarding check has already found an owner or admin in this same
    // list.
    if (owner == realPinUsers.end() && !ownerRequired) owner = realPinUsers.begin();

    // Takes the caller's value if usable, then the profile's, else a new ID. Candidate STORE_DEMO
    // with profile ID s-17 gives s-17, because demo IDs are not usable.
    const auto scopeId = [this](const std::optional<std::string>& candidate,
                                const std::optional<std::string>& profileValue, std::string_view kind) {
        if (auto id = usableTrimmed(candidate)) return *id;
        if (auto id = usableTrimmed(profileValue)) return *id;
        return _newLocalId(kind);
    };
    const std::optional<std::string> profileDevice =
        !text::isBlankOrNull(profile.deviceId)
            ? profile.deviceId
            : (registration ? std::optional(registration->localDeviceId) : std::nullopt);

    FirstDeviceIdentity identity;
    identity.localTenantId = scopeId(check.tenantId, profile.tenantId, "tenant");
    identity.localStoreId = scopeId(check.storeId, profile.id, "store");
    identity.localBranchId = scopeId(check.branchId, profile.branchId, "branch");
    identity.localDeviceId = scopeId(check.deviceId, profileDevice, "device");
    if (owner != realPinUsers.end()) identity.localOwnerAdminId = owner->id;
    identity.deviceName = nonBlankOr(check.deviceName, kRepairedDeviceName);
    identity.storeName = profile.name;
    identity.phone = profile.phone;
    identity.address = profile.address;
    identity.currencyCode = nonBlankOr(profile.currencyCode, kCurrencyCode);
    identity.countryCode = nonBlankOr(profile.countryCode, kCountryCode);
    identity.timeZone = nonBlankOr(profile.timeZone, kTimeZone);
    // Stored records win over the candidates collected above, so the steps below must use the IDs
    // of the returned mapping, not those in identity.
    const OfflineFirstIdentityResult result = ensureFirstDeviceOfflineIdentity(identity);
    const LocalCloudIdentityMapping& mapping = result.mapping;

    // Users outside the mapping's scope are saved twice under the same user ID: first inactive
    // with the old scope, then as an active copy, PIN included, with the new one. Keep this order,
    // for if both writes reach the same row the active one must come last.
    for (const auto& user : realPinUsers) {
        if (inMappingScope(user, mapping)) continue;
        UserAccount retired = user;
        retired.isActive = false;
        _repository.saveUser(retired);
        UserAccount moved = user;
        moved.tenantId = mapping.localTenantId;
        moved.storeId = mapping.localStoreId;
        moved.branchId = mapping.localBranchId;
        moved.deviceId = mapping.localDeviceId;
        _repository.saveUser(moved);
    }

    _repository.saveStoreProfile(profile.copyWith({.id = mapping.localStoreId,
                                                   .tenantId = mapping.localTenantId,
                                                   .branchId = mapping.localBranchId,
                                                   .deviceId = mapping.localDeviceId}));
    // The profile is keyed by the store id: left behind, the old row could still be the one the readers pick.
    if (profile.id != mapping.localStoreId) _repository.deleteStoreProfile(profile.id);
    return {true, true, result.mapping, result.registration};
}

// --- Cloud link -----------------------------------------------------------------------------------------------

LocalCloudIdentityMapping OfflineFirstIdentityService::saveCloudLink(
    const std::string& cloudBranchId, const std::string& cloudDeviceId, const std::string& cloudStoreId,
    const std::string& cloudTenantId, const std::optional<std::string>& cloudOwnerAdminId) {
    LocalCloudIdentityMapping linked;
    // One transaction: a refused back-fill must not leave a half-linked device behind.
    _inTransaction([&] {
        const auto mapping = _repository.getLocalCloudIdentityMapping();
        // Linking extends a local identity and does not create one.
        if (!mapping) throw StateError("Create the offline shop identity before cloud linking.");
        // One clock reading serves both records, so mapping and registration show the same link
        // time.
        const DateTime now = _clock->nowUtc();
        // All IDs are checked before the first save. The owner-admin ID may be blank and then
        // becomes nullopt, but a non-blank one has to pass the same check.
        const std::string tenant = requireCloudId(cloudTenantId, "Cloud tenant ID");
        const std::string store = requireCloudId(cloudStoreId, "Cloud store ID");
        const std::string branch = requireCloudId(cloudBranchId, "Cloud branch ID");
        const std::string device = requireCloudId(cloudDeviceId, "Cloud device ID");
        const std::optional<std::string> owner =
            text::isBlankOrNull(cloudOwnerAdminId)
                ? std::nullopt
                : std::optional(requireCloudId(*cloudOwnerAdminId, "Cloud owner-admin ID"));

        linked = mapping->copyWith(now, {.cloudTenantId = tenant,
                                         .cloudStoreId = store,
                                         .cloudBranchId = branch,
                                         .cloudDeviceId = device,
                                         .cloudOwnerAdminId = owner,
                                         .mappingStatus = LocalCloudMappingStatus::cloudLinked,
                                         .linkedAt = now});
        _repository.saveLocalCloudIdentityMapping(linked);
        // Runs after the save, so a back-fill that reads the stored mapping finds the linked one,
        // equal to its argument.
        _backfill(linked);

        if (const auto registration = _repository.getDeviceRegistration(linked.localDeviceId)) {
            // The setup mode decides the state: a device that joined becomes joinLinked, another
            // one cloudLinked. A missing registration or profile is passed over and does not stop
            // the link.
            const bool joined = registration->setupMode == DeviceSetupMode::joinExistingShop;
            _repository.saveDeviceRegistration(
                registration->copyWith(now, {.cloudDeviceId = device,
                                             .registrationState = joined ? DeviceRegistrationState::joinLinked
                                                                         : DeviceRegistrationState::cloudLinked,
                                             .linkedAt = now}));
        }
        if (const auto profile = _repository.getStoreProfile()) {
            _repository.saveStoreProfile(
                profile->copyWith({.cloudTenantId = tenant, .cloudStoreId = store, .cloudBranchId = branch}));
        }
    });
    return linked;
}

// Returns the text that explains the block, or nullopt if neither record forbids a new shop. A
// cloud tenant ID counts as a link even when the status does not say so. The link is tested first,
// so a joined device that was linked later gets the first message.
std::optional<std::string> OfflineFirstIdentityService::createNewShopBlocker() const {
    const auto mapping = _repository.getLocalCloudIdentityMapping();
    if (mapping && (!text::isBlankOrNull(mapping->cloudTenantId) ||
                    mapping->mappingStatus == LocalCloudMappingStatus::cloudLinked)) {
        return "This device is already linked to a shop. Use Join existing shop for another device.";
    }
    const auto registration = _repository.getDeviceRegistration();
    if (registration && registration->setupMode == DeviceSetupMode::joinExistingShop) {
        return "This device is already in join-shop mode. Finish joining the shop or restore from backup.";
    }
    return std::nullopt;
}

// --- Setup packs and joining ----------------------------------------------------------------------------------

DeviceSetupPack OfflineFirstIdentityService::generateDeviceSetupPack() const {
    const auto mapping = _repository.getLocalCloudIdentityMapping();
    const auto registration = _repository.getDeviceRegistration();
    const auto profile = _repository.getStoreProfile();
    // All three records are needed: the mapping gives the IDs, the profile the names and edition,
    // and the registration tells whether this device is disabled.
    if (!mapping || !registration || !profile) {
        throw StateError("Create the shop on the main device before adding another device.");
    }
    if (registration->registrationState == DeviceRegistrationState::disabled) {
        throw StateError("This device is disabled and cannot add another device.");
    }
    const std::string branchName = text::trim(profile->branchName.value_or(""));
    // Only local IDs go into the pack, so it can be made before any cloud link. issuerDeviceId
    // names this device; the joining one gets its own ID in joinExistingShopFromPayload.
    return DeviceSetupPack::create({.branchName = branchName.empty() ? std::string(kBranchName) : branchName,
                                    .desktopProductEdition = profile->desktopProductEdition,
                                    .issuerDeviceId = mapping->localDeviceId,
                                    .localBranchId = mapping->localBranchId,
                                    .localStoreId = mapping->localStoreId,
                                    .localTenantId = mapping->localTenantId,
                                    .shopName = profile->name},
                                   *_clock);
}

std::string OfflineFirstIdentityService::generateDeviceSetupPackJson() const {
    return generateDeviceSetupPack().toJson();
}

OfflineFirstIdentityResult OfflineFirstIdentityService::joinExistingShopFromSetupPack(
    bool allowReplacingActiveLocalData, const std::optional<std::string>& deviceName,
    const std::optional<std::string>& deviceRole, const DeviceSetupPack& pack) {
    // The pack is checked before it is converted; the payload is then checked again, since
    // joinExistingShopFromPayload can also be called directly. A blank role counts as not given.
    pack.validateForDeviceJoin(*_clock);
    const std::string role = text::trimToNull(deviceRole).value_or(pack.allowedDeviceRole);
    return joinExistingShopFromPayload(allowReplacingActiveLocalData, deviceName, role, pack.toJoinPayload());
}

OfflineFirstIdentityResult OfflineFirstIdentityService::joinExistingShopFromPayload(
    bool allowReplacingActiveLocalData, const std::optional<std::string>& deviceName,
    const std::optional<std::string>& deviceRole, const OnboardingJoinPayload& payload) {
    // Done ahead of the transaction, so an invalid payload leaves the stored identity untouched.
    payload.validateForDeviceJoin(*_clock);
    OfflineFirstIdentityResult result;
    _inTransaction([&] {
        const auto mapping = _repository.getLocalCloudIdentityMapping();
        const auto registration = _repository.getDeviceRegistration();
        // True when this device has joined before. A repeated import then needs no confirmation
        // and keeps the device ID and registration date.
        const bool joinMode = registration && registration->setupMode == DeviceSetupMode::joinExistingShop;
        // Tested first and regardless of allowReplacingActiveLocalData: confirming a replacement
        // does not move a cloud-linked device.
        if (mapping && mapping->mappingStatus == LocalCloudMappingStatus::cloudLinked) {
            throw StateError("This device is already linked to a shop.");
        }
        // A shop created offline here has a mapping and joinMode false, so the import throws
        // unless the caller passes true. A fresh device has neither record and goes straight on.
        if ((mapping || registration) && !joinMode && !allowReplacingActiveLocalData) {
            throw StateError("This device already has local shop data. Confirm before importing a setup file.");
        }

        const DateTime now = _clock->nowUtc();
        // Outside join mode a new ID is drawn even when a mapping exists, so the replaced shop's
        // device ID is not carried into the joined shop.
        const std::string deviceId = joinMode ? registration->localDeviceId : _newLocalId("device");
        // The scope comes from the payload, while the owner-admin ID and creation date carry over
        // from an existing mapping. Cloud IDs are not set, so they keep their defaults until
        // saveCloudLink. Designated initializers must follow the order in which the struct
        // declares its fields.
        result.mapping = LocalCloudIdentityMapping{
            .id = std::string(kMappingId),
            .localTenantId = payload.localTenantId,
            .localStoreId = payload.localStoreId,
            .localBranchId = payload.localBranchId,
            .localDeviceId = deviceId,
            .localOwnerAdminId = mapping ? mapping->localOwnerAdminId : _newLocalId("owner_admin"),
            .mappingStatus = LocalCloudMappingStatus::localOnly,
            .createdAt = mapping ? mapping->createdAt : now,
            .updatedAt = now,
        };
        result.registration = DeviceRegistrationRecord{
            .localDeviceId = deviceId,
            .deviceName = text::trimToNull(deviceName).value_or(std::string(kJoinedDeviceName)),
            .deviceRole = text::trimToNull(deviceRole).value_or(payload.allowedDeviceRole),
            .setupMode = DeviceSetupMode::joinExistingShop,
            .registrationState = DeviceRegistrationState::joinLinked,
            .registeredAt = joinMode ? registration->registeredAt : now,
            .linkedAt = now,
            .lastSeenAt = now,
        };
        _repository.saveLocalCloudIdentityMapping(result.mapping);
        _repository.saveDeviceRegistration(result.registration);
        _repository.saveStoreProfile(startingStoreProfile(payload.localStoreId, payload.localTenantId,
                                                          payload.localBranchId, payload.branchName, deviceId,
                                                          payload.shopName));
        // Readers take the oldest registration and the lowest store id: rows of a replaced shop must go.
        _repository.retainShopIdentity(result.mapping.id, deviceId, payload.localStoreId);
    });
    return result;
}

}  // namespace pos
