#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/entities/sync_task.h"
#include "core_domain/json.h"

namespace pos {

class Catalogue;
class CloudProvisioning;
class Connectivity;
class ControllerContext;
class CustomerBook;
class DuplicateOnlineResolutionPort;
class Protection;
class SignIn;
class SupplierOrders;
struct DuplicateOnlineResolutionResult;

// Settles a shop created offline that the cloud already knows (its provisioning failed as a duplicate): link this
// register to the existing online shop, merge this shop's records into it, create a separate online identity, or
// keep working offline for now. Creating and merging take a verified safety backup first; merging sends a plan of
// the local data and pushes the local queue once linked. Commands never throw; the outcome is the status line.
class DuplicateResolution {
public:
    static constexpr std::string_view kCreateNewOnline = "create_new_online";
    static constexpr std::string_view kMergeRecords = "merge_records";
    static constexpr std::string_view kLinkExisting = "link_existing";
    // Lists of the merge plan's natural keys hold at most this many entries.
    static constexpr std::size_t kNaturalKeyLimit = 500;

    struct Families {
        Connectivity& connectivity;
        CloudProvisioning& provisioning;
        Protection& protection;
        const SignIn& signIn;
        const Catalogue& catalogue;
        const CustomerBook& customers;
        const SupplierOrders& supplierOrders;
    };

    // The port is asked for at every call (the controller owns it).
    DuplicateResolution(ControllerContext& context, Families families,
                        std::function<DuplicateOnlineResolutionPort&()> port);
    ~DuplicateResolution();
    DuplicateResolution(const DuplicateResolution&) = delete;
    DuplicateResolution& operator=(const DuplicateResolution&) = delete;

    QCoro::Task<void> createNewOnlineIdentityForDuplicate();
    QCoro::Task<void> mergeOnlineDuplicate();
    QCoro::Task<void> linkExistingOnlineDuplicate();
    // The queue's missing-task repair, run before a merge push (none: nothing is repaired that way).
    void setMissingTaskRepair(std::function<int()> repair) { _missingTaskRepair = std::move(repair); }
    // Records the decision to stay local: the terminal keeps a failed status with the "ignored temporarily" error.
    void continueOfflineWithDuplicate();

    // The user text of a failed resolution.
    static std::string duplicateResolutionFailureMessage(std::string_view action, const std::exception& error);
    // Live tasks counted by entity type, trimmed and lower-cased ("unknown" when blank), in first-met order.
    static JsonMap queuedEntityCounts(const std::vector<SyncTask>& tasks);
    // The plan the cloud merges by; bounded whatever the size of the shop.
    JsonMap buildDuplicateMergePlan(const std::optional<std::string>& safetyBackupPath) const;

private:
    QCoro::Task<void> resolveOnlineDuplicateWithBackend(std::string action, bool safetyBackup);
    // Writes the link in one transaction; throws (nothing written) when the result cannot be applied.
    void applyDuplicateOnlineResolutionResult(const DuplicateOnlineResolutionResult& result);
    // The notes of the queue push after a merge was asked for.
    QCoro::Task<std::string> pushForMerge(const DuplicateOnlineResolutionResult& result);
    void recordFailure(const std::string& message);

    ControllerContext& _context;
    Families _families;
    std::function<DuplicateOnlineResolutionPort&()> _port;
    std::function<int()> _missingTaskRepair{};
    // False once the family is gone: a command resumed after an await touches nothing then.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace pos
