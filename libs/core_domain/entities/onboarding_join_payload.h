#pragma once

#include <string>

#include "core_domain/value_objects/date_time.h"

namespace pos {

// The join data the onboarding flow takes from a device setup pack.
struct OnboardingJoinPayload {
    std::string setupPackId{};
    std::string shopName{};
    std::string branchName{};
    std::string localTenantId{};
    std::string localStoreId{};
    std::string localBranchId{};
    std::string allowedDeviceRole{};
    DateTime expiresAt{};

    // True once the current time is after expiresAt.
    bool isExpired(const Clock& clock = SystemClock::instance()) const;
    // Throws StateError naming the first missing detail, or the expiry.
    void validateForDeviceJoin(const Clock& clock = SystemClock::instance()) const;
};

}  // namespace pos
