#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core_domain/entities/store_profile.h"
#include "core_domain/entities/system_settings.h"
#include "core_domain/json.h"
#include "data_remote/cloud_shop_recovery_client.h"

namespace pos {

class PosRepository;

// How the items of one recovery baseline ended; the four add up to the number of items.
struct CloudRecoveryBaselineReport {
    int applied = 0;
    int skipped = 0;
    int malformed = 0;
    int unsupported = 0;
};

// What the baseline of a recovery is applied to: the open recovery transaction's store, the chosen branch, this
// register's new device and owner, and the controller's current settings and store profile, which recovered
// settings and store records replace.
struct CloudRecoveryTarget {
    PosRepository& repository;
    const Clock& clock;
    CloudShopRecoveryOption option{};
    // The cloud sign-in's e-mail.
    std::string email{};
    std::string localDeviceId{};
    std::string localOwnerId{};
    // The recovered owner's sign-in name, already written by the recovery.
    std::string ownerUsername{};
    StoreProfile& storeProfile;
    // Makes recovered settings the current ones, their printer the selected one.
    std::function<void(const SystemSettings&)> adoptSettings{};
};

// Turns the cloud's baseline items into local records, in the order received, inside the caller's transaction.
// Deletions, other branches' records, unknown kinds and ill-formed records are only counted; a database failure
// propagates so that the whole recovery rolls back. No sync task is written.
class CloudRecoveryBaseline {
public:
    explicit CloudRecoveryBaseline(CloudRecoveryTarget target);

    CloudRecoveryBaselineReport apply(const std::vector<JsonMap>& items);
    // Awaited after each step with the items done and their number; it lets the event loop run (a shop's whole
    // baseline takes seconds to write) and shows the progress.
    using StepPause = std::function<QCoro::Task<void>(int done, int total)>;
    static constexpr int kItemsPerStep = 200;
    // The same as apply, in steps of kItemsPerStep items with a pause after each, inside the same transaction.
    QCoro::Task<CloudRecoveryBaselineReport> applyInSteps(const std::vector<JsonMap>& items, StepPause pause);

    // The item belongs to the chosen branch: every scope id it names (or, naming none of some, its payload names)
    // is the option's.
    static bool itemMatchesScope(const JsonMap& payload, const JsonMap& item, const CloudShopRecoveryOption& option);

private:
    void applyItem(const JsonMap& item, CloudRecoveryBaselineReport& report);
    // Each answers true (applied) or false (malformed); a validation or format error is malformed too.
    bool applySystemSettings(const JsonMap& payload, const std::string& entityId);
    bool applyStoreProfile(const JsonMap& payload);
    bool applyCategory(const JsonMap& payload, const std::string& entityId);
    bool applyUnitType(const JsonMap& payload, const std::string& entityId);
    bool applyProduct(const JsonMap& payload, const std::string& entityId);
    bool applyCustomer(const JsonMap& payload, const std::string& entityId);
    bool applyUser(const JsonMap& payload, const std::string& entityId);
    bool applySession(const JsonMap& payload, const std::string& entityId);
    bool applyCashMovement(const JsonMap& payload, const std::string& entityId);
    bool applyStockMovement(const JsonMap& payload, const std::string& entityId);
    bool applySale(const JsonMap& payload, const std::string& entityId);

    // The payload's branch (branchId, branch_id), else the chosen one.
    std::string branchOf(const JsonMap& payload) const;
    void ensureCategory(const std::string& id);
    void ensureUnitType(const std::string& id);

    CloudRecoveryTarget _target;
    // Sign-in names this recovery has written, with the account holding each.
    std::map<std::string, std::string> _writtenUsernames{};
};

}  // namespace pos
