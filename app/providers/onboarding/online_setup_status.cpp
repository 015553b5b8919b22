/*
 * Turns the connectivity state, terminal and store profiles, configuration and last protection
 * times into short display texts. The methods only read, and where several conditions hold at once
 * the order of the tests decides which one the user sees. onlineSyncReadyOutOfBox is the shared
 * base of the two sync labels, while the diagnostic summary walks its own chain from working sync
 * down to disabled setup.
 */
#include "providers/onboarding/online_setup_status.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core_domain/status_text.h"
#include "core_domain/text.h"
#include "providers/connectivity/connectivity.h"
#include "providers/controller_context.h"
#include "providers/onboarding/onboarding_text.h"
#include "providers/protection/protection.h"

namespace pos {

bool OnlineSetupStatus::onlineSyncReadyOutOfBox() const {
    // A local-only backend overrules the rest, even a saved cloud link.
    if (_connectivity.backendIsLocalOnly()) return false;
    if (_connectivity.onlineSyncConfigured() || _context.config.cloudTenantProvisioningCanRun()) return true;
    // A saved link is enough to count as ready, with or without a sync token; the labels below
    // therefore ask about the token separately.
    return _connectivity.hasCloudIdentityLink();
}

CloudProvisioningStatus OnlineSetupStatus::cloudProvisioningStatus() const {
    return _context.terminalProfile.cloudProvisioningStatus;
}

std::string OnlineSetupStatus::onlineSyncReadinessLabel() const {
    // Asked before readiness, because a linked terminal without a token would otherwise read
    // "Ready".
    if (_connectivity.linkedCloudTerminalMissingSyncToken()) return "Sync token refreshing";
    return onlineSyncReadyOutOfBox() ? "Ready" : "Local only";
}

std::string OnlineSetupStatus::onlineSyncProtectionStatusLabel() const {
    // Here readiness comes first, unlike in the label above: a register that cannot sync says
    // "Local only" whatever its token state.
    if (!onlineSyncReadyOutOfBox()) return "Local only";
    if (_connectivity.linkedCloudTerminalMissingSyncToken()) return "Sync token refreshing";
    const LiveSyncTaskCounts counts = _connectivity.shownSyncTaskCounts();
    // Failures outrank waiting work: 1 failed and 5 queued tasks read "Failed", 0 and 5 "Pending",
    // 0 and 0 "Synced".
    if (counts.failed > 0) return "Failed";
    return counts.queued == 0 ? "Synced" : "Pending";
}

std::string OnlineSetupStatus::lastProtectionTimeLabel() const {
    const std::optional<DateTime>& backup = _protection.lastVerifiedBackupAt();
    const std::optional<DateTime>& sync = _connectivity.lastProtectionAt();
    const DateTime now = _context.clock.nowUtc();
    std::vector<std::pair<DateTime, std::string>> named;
    if (backup) named.emplace_back(*backup, "backup " + text::relativeTimeLabel(*backup, now));
    if (sync) named.emplace_back(*sync, "sync " + text::relativeTimeLabel(*sync, now));
    if (named.empty()) return "Not yet";
    // Sorted on the times, not on the texts, with the later first. The sort is stable, so at equal
    // times the backup, added first, stays in front.
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string label = named.front().second;
    for (std::size_t i = 1; i < named.size(); ++i) label += ", " + named[i].second;
    return label;
}

std::string OnlineSetupStatus::terminalRegistrationLabel() const {
    switch (_context.terminalProfile.registrationStatus) {
        case TerminalRegistrationStatus::registered: return "Device linked";
        case TerminalRegistrationStatus::pendingRegistration: return "Cloud setup pending";
        case TerminalRegistrationStatus::localOnly: break;
    }
    // Shared by localOnly and any value the switch does not name.
    return "Store ready offline";
}

std::string OnlineSetupStatus::cloudProvisioningCustomerLabel() const { return customerLabel(cloudProvisioningStatus()); }

std::string OnlineSetupStatus::cloudSetupBackendLabel() const {
    return _connectivity.backendIsLocalOnly() ? "Local-only backend" : "Online service";
}

std::string OnlineSetupStatus::cloudSetupPrimaryActionLabel() const {
    return _connectivity.hasCloudIdentityLink() ? "Fix online setup" : "Finish online setup";
}

std::string OnlineSetupStatus::cloudSetupIdentityLabel() const {
    return _connectivity.hasCloudIdentityLink() ? "Online link saved" : "Online link missing";
}

std::string OnlineSetupStatus::cloudSetupSyncTokenLabel() const {
    // The blank test comes first so that a terminal without a token reads as missing, not as
    // expired.
    if (text::isBlankOrNull(_context.terminalProfile.deviceSyncToken)) return "Permission missing";
    return _connectivity.terminalSyncTokenExpired() ? "Permission expired" : "Permission active";
}

std::string OnlineSetupStatus::cloudSetupStoreEmailLabel() const {
    const std::string email = text::trim(_context.storeProfile.email.value_or(""));
    if (email.empty()) return "Owner email missing";
    // The address itself is shown only when it has the form of an e-mail; otherwise the label says
    // what is wrong without repeating the text.
    return text::isEmailForm(email) ? email : "Owner email invalid";
}

std::string OnlineSetupStatus::cloudSetupLastAttemptLabel() const {
    const auto& at = _context.terminalProfile.lastProvisioningAttemptAt;
    return at ? text::relativeTimeLabel(*at, _context.clock.nowUtc()) : "No check recorded";
}

std::string OnlineSetupStatus::cloudSetupErrorLabel() const {
    const std::string error = text::trim(_context.terminalProfile.cloudProvisioningError.value_or(""));
    return error.empty() ? "No issue recorded" : error;
}

std::string OnlineSetupStatus::cloudSetupProvisioningLabel() const {
    const AppConfig& config = _context.config;
    // The three settings are tested from the widest to the narrowest, so the label names the first
    // one that stands in the way. The key counts only once provisioning is enabled.
    if (!config.allowsOfflineFirstOnboarding()) return "Online setup is off";
    if (!config.enableCloudTenantProvisioning) return "Online setup disabled";
    return text::isBlank(config.cloudTenantProvisioningKey) ? "Online setup key missing" : "Online setup enabled";
}

std::string OnlineSetupStatus::cloudSetupDiagnosticSummary() const {
    const AppConfig& config = _context.config;
    if (_connectivity.backendIsLocalOnly()) return std::string(onboarding_text::kLocalProtection);
    // Working sync is reported before the stored error is looked at, so an error left from an
    // earlier attempt does not hide it.
    if (_connectivity.onlineSyncConfigured()) return "Online sync is ready. Sync now will upload waiting work.";
    if (_connectivity.hasCloudIdentityLink() && _connectivity.linkedCloudTerminalMissingSyncToken()) {
        return "The online business link is saved, but this device needs fresh sync permission. Use Fix online setup.";
    }
    const std::string error = text::trim(_context.terminalProfile.cloudProvisioningError.value_or(""));
    // The cause is recognised by fragments of the stored error, with letter case counting.
    // Rewording those messages where they are produced would send this case on to the general
    // answers below.
    if (error.find("not authorised") != std::string::npos || error.find("provisioning key is missing") != std::string::npos ||
        error.find("does not match the VPS") != std::string::npos) {
        return "This desktop release is not authorised by the online service. Install the current release, restart, "
               "then use Fix online setup.";
    }
    if (config.enableCloudTenantProvisioning && text::isBlank(config.cloudTenantProvisioningKey)) {
        return "This desktop release is missing the online setup key. Install the current release before running "
               "online setup.";
    }
    if (config.cloudTenantProvisioningCanRun()) {
        return "Online setup can run from this device. Use Finish online setup, then Sync now.";
    }
    // Reached when provisioning is enabled and its key is present but
    // cloudTenantProvisioningCanRun still says no, which leaves the release's setup mode as the
    // explanation.
    if (config.enableCloudTenantProvisioning) return "Online setup mode is not enabled for this release.";
    return "Online setup is disabled in this app release.";
}

}  // namespace pos
