/*
 * Checks that a setup pack carries the details a joining device needs and has not expired.
 */
#include "core_domain/entities/onboarding_join_payload.h"

#include "core_domain/errors.h"
#include "core_domain/text.h"

namespace pos {

bool OnboardingJoinPayload::isExpired(const Clock& clock) const { return clock.nowUtc().isAfter(expiresAt); }

void OnboardingJoinPayload::validateForDeviceJoin(const Clock& clock) const {
    // The checks run from pack id to names to local ids and end with expiry, so an expired pack
    // that also lacks its shop name reports the missing name.
    if (text::isBlank(setupPackId)) throw StateError("Setup code is required to join an existing shop.");
    if (text::isBlank(shopName) || text::isBlank(branchName)) {
        throw StateError("Setup code is missing shop or branch details.");
    }
    if (text::isBlank(localTenantId) || text::isBlank(localStoreId) || text::isBlank(localBranchId)) {
        throw StateError("Setup code is missing shop identity details.");
    }
    if (isExpired(clock)) throw StateError("Setup code has expired. Generate a new code from the main device.");
}

}  // namespace pos
