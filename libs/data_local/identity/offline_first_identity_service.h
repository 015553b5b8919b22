#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/entities/device_registration_record.h"
#include "core_domain/entities/device_setup_pack.h"
#include "core_domain/entities/local_cloud_identity_mapping.h"
#include "core_domain/entities/onboarding_join_payload.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

class PosRepository;
struct StoreProfile;
struct UserAccount;

struct OfflineFirstIdentityResult {
    LocalCloudIdentityMapping mapping{};
    DeviceRegistrationRecord registration{};
};

// The incomplete answer is complete false, repaired false and both records null.
struct LocalOnboardingCompletion {
    bool complete = false;
    // The identity was created or re-scoped during the check.
    bool repaired = false;
    std::optional<LocalCloudIdentityMapping> mapping{};
    std::optional<DeviceRegistrationRecord> registration{};
};

// Gives a register its shop identity without any network: creates it on the first device, checks and repairs
// local onboarding, records the cloud link, makes and applies device setup packs, and says when this device
// must not create a new shop. Every read and write goes through the repository.
class OfflineFirstIdentityService {
public:
    // A secure random number in [0, upperBound); only used for local ids.
    using SecureRandom = std::function<std::uint32_t(std::uint32_t upperBound)>;
    // Writes the cloud ids of a freshly linked mapping into the queued sync tasks, joining the open transaction;
    // returns the number of tasks changed (PosRepository::backfillCloudSyncMetadata).
    using CloudSyncMetadataBackfill = std::function<int(const LocalCloudIdentityMapping&)>;

    static constexpr std::string_view kMappingId = "primary";
    static constexpr std::string_view kFirstDeviceRole = "main_cashier";
    static constexpr std::string_view kRepairedDeviceName = "Main cashier device";
    static constexpr std::string_view kJoinedDeviceName = "Linked cashier device";
    static constexpr std::string_view kBranchName = "Main branch";
    static constexpr std::string_view kCountryCode = "GH";
    static constexpr std::string_view kCurrencyCode = "GHS";
    static constexpr std::string_view kTimeZone = "Africa/Accra";

    struct FirstDeviceIdentity {
        std::optional<std::string> localTenantId{};
        std::optional<std::string> localStoreId{};
        std::optional<std::string> localBranchId{};
        std::optional<std::string> localDeviceId{};
        std::optional<std::string> localOwnerAdminId{};
        std::optional<std::string> deviceName{};
        std::optional<std::string> storeName{};
        std::optional<std::string> phone{};
        std::optional<std::string> address{};
        std::string countryCode{kCountryCode};
        std::string currencyCode{kCurrencyCode};
        std::string timeZone{kTimeZone};
    };

    struct OnboardingCheck {
        // A store name that counts as not configured (the demonstration shop's).
        std::optional<std::string> placeholderStoreName{};
        // Name of a registration made by repair.
        std::optional<std::string> deviceName{};
        // The terminal's current scope, preferred by repair.
        std::optional<std::string> branchId{};
        std::optional<std::string> deviceId{};
        std::optional<std::string> storeId{};
        std::optional<std::string> tenantId{};
        bool allowRepair = false;
        // Accounts that are not real staff, such as seeded demonstration accounts.
        std::set<std::string> excludedUserIds{};
    };

    OfflineFirstIdentityService(PosRepository& repository, CloudSyncMetadataBackfill backfill,
                                SecureRandom random = defaultSecureRandom(),
                                const Clock& clock = SystemClock::instance());
    // Back-fills through the repository's own cloud metadata back-fill.
    explicit OfflineFirstIdentityService(PosRepository& repository, const Clock& clock = SystemClock::instance());

    std::optional<LocalCloudIdentityMapping> currentMapping() const;
    // The oldest registration.
    std::optional<DeviceRegistrationRecord> currentDeviceRegistration() const;

    // Returns a stored mapping and registration pair unchanged; otherwise creates what is missing, and a
    // starting store profile when there is none.
    OfflineFirstIdentityResult ensureFirstDeviceOfflineIdentity(const FirstDeviceIdentity& identity);
    LocalOnboardingCompletion isLocalOnboardingComplete(const OnboardingCheck& check);
    // Records the cloud ids (trimmed; each must be a canonical identity) on the mapping, the queued sync tasks,
    // the registration and the store profile, all in one transaction. A blank owner-admin id clears the stored one.
    LocalCloudIdentityMapping saveCloudLink(const std::string& cloudBranchId, const std::string& cloudDeviceId,
                                            const std::string& cloudStoreId, const std::string& cloudTenantId,
                                            const std::optional<std::string>& cloudOwnerAdminId = std::nullopt);
    std::optional<std::string> createNewShopBlocker() const;
    DeviceSetupPack generateDeviceSetupPack() const;
    std::string generateDeviceSetupPackJson() const;
    // A join replaces the local shop identity whole: identity rows of any other shop or device are removed.
    OfflineFirstIdentityResult joinExistingShopFromSetupPack(bool allowReplacingActiveLocalData,
                                                             const std::optional<std::string>& deviceName,
                                                             const std::optional<std::string>& deviceRole,
                                                             const DeviceSetupPack& pack);
    OfflineFirstIdentityResult joinExistingShopFromPayload(bool allowReplacingActiveLocalData,
                                                           const std::optional<std::string>& deviceName,
                                                           const std::optional<std::string>& deviceRole,
                                                           const OnboardingJoinPayload& payload);

    // "local_" + kind + "_" + UTC microseconds in base 36 + "_" + a secure random number below 2^31 - 1 in base 36.
    static std::string localId(std::string_view kind, const DateTime& nowUtc, std::uint32_t randomValue);
    // Trimmed, not empty, no "REPLACE_ME" in any case, and none of the demonstration ids in any case.
    static bool isUsableLocalId(const std::optional<std::string>& id);
    static SecureRandom defaultSecureRandom();

private:
    std::string _newLocalId(std::string_view kind) const;
    // Runs inside the caller's transaction when one is open, else in its own.
    void _inTransaction(const std::function<void()>& action);
    bool _isUsablePair(const std::optional<LocalCloudIdentityMapping>& mapping,
                       const std::optional<DeviceRegistrationRecord>& registration) const;
    LocalOnboardingCompletion _repairIdentity(const OnboardingCheck& check, const StoreProfile& profile,
                                              const std::optional<DeviceRegistrationRecord>& registration,
                                              const std::vector<UserAccount>& realPinUsers, bool ownerRequired);

    PosRepository& _repository;
    CloudSyncMetadataBackfill _backfill;
    SecureRandom _random;
    const Clock* _clock;
};

}  // namespace pos
