/*
 * Answers the receipts page's questions about permissions, sync failures, staff names and single
 * sales from the controller's current state. Nothing is cached, so each call reflects the scope,
 * operator and clock of that moment. Methods that read stored data check store() first and give an
 * empty or fallback answer once the controller is disposed.
 */
#include "features/receipts/receipts_desk.h"

#include <algorithm>
#include <tuple>

#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/demo_pos_controller.h"

namespace pos {

SqliteLocalStore* ReceiptsDesk::store() const {
    return _controller.isDisposed() ? nullptr : _controller.context().store.get();
}

// Only store and tenant are set, so lists read with this filter are not narrowed to the current
// branch or device.
ScopeFilter ReceiptsDesk::scope() const {
    const SyncContext& scope = _controller.syncContext();
    return {.storeId = scope.storeId, .tenantId = scope.tenantId};
}

DateTime ReceiptsDesk::now() const { return _controller.context().clock.now(); }

bool ReceiptsDesk::isBusy() const { return _controller.isBusy(); }

std::string ReceiptsDesk::statusMessage() const { return _controller.statusMessage(); }

// A principal that has ended or expired refuses everything, whatever the operator may do. After
// that the current operator must exist, be active and hold the permission.
bool ReceiptsDesk::hasPermission(StaffPermission permission) const {
    const auto& context = _controller.context();
    const auto& principal = context.support.principal;
    if (principal && (context.support.authorityEnded || principal->isExpiredAt(context.clock.nowUtc()))) return false;
    const auto& op = context.currentOperator;
    return op && op->isActive && op->hasPermission(permission);
}

std::optional<std::string> ReceiptsDesk::refundActionBlockedReason() const {
    if (hasPermission(StaffPermission::refund)) return std::nullopt;
    return "Your operator account does not have Refund permission.";
}

// Both checks must agree: the guard refuses by throwing, and hasPermission() has the last word
// when it does not. The exception stops here and its sanitized reason becomes the status text.
bool ReceiptsDesk::checkPermission(StaffPermission permission, const std::string& action) const {
    try {
        _controller.context().guard().requirePermission(permission, action);
        return hasPermission(permission);
    } catch (const std::exception& error) {
        _controller.context().setStatus(CommandGuard::sanitizedReason(error));
        return false;
    }
}

// Tasks of other entity types are skipped, and a sale with several failed tasks appears once.
std::set<std::string> ReceiptsDesk::failedSaleSyncIds() const {
    std::set<std::string> ids;
    if (!store()) return ids;
    const ScopeFilter s = scope();
    for (const SyncTask& task :
         _controller.context().repository->listSyncTasks(std::nullopt, std::nullopt, s.storeId, s.tenantId)) {
        if (task.state == SyncState::failed && task.entityType == "sale") ids.insert(task.entityId);
    }
    return ids;
}

// Prefers a stored display name and otherwise builds a label from the id's last six letters or
// digits: "usr-ab12cd34" gives "Staff #12CD34". An id without any letter or digit gives the
// generic label.
std::string ReceiptsDesk::staffDisplayNameForId(const std::string& operatorId) const {
    const std::string id = text::trim(operatorId);
    const std::string alnum = text::keepAsciiAlnum(id);
    if (alnum.empty()) return "Staff member";
    if (store()) {
        const auto& context = _controller.context();
        const ScopeFilter s = scope();
        std::vector<UserAccount> matches;
        for (UserAccount& user : context.repository->listUsers(std::nullopt, std::nullopt, s.storeId, s.tenantId)) {
            if (user.id == id && !text::trim(user.displayName).empty()) matches.push_back(std::move(user));
        }
        const SyncContext& scope = context.syncContext;
        // false sorts before true, so accounts of the current branch come first, then those of the
        // current device, then active ones. The lower-case name settles what is left.
        const auto rank = [&](const UserAccount& user) {
            return std::make_tuple(user.branchId != scope.branchId, user.deviceId != scope.deviceId, !user.isActive,
                                   text::asciiLower(user.displayName));
        };
        std::sort(matches.begin(), matches.end(),
                  [&](const UserAccount& a, const UserAccount& b) { return rank(a) < rank(b); });
        if (!matches.empty()) return text::trim(matches.front().displayName);
    }
    const std::string tail = alnum.size() > 6 ? alnum.substr(alnum.size() - 6) : alnum;
    return "Staff #" + text::asciiUpper(tail);
}

// Looks on the current device first and falls back to the whole store and tenant, so a sale
// recorded under another device can still be found.
std::optional<Sale> ReceiptsDesk::saleById(const std::string& saleId) const {
    if (!store() || text::trim(saleId).empty()) return std::nullopt;
    const SyncContext& scope = _controller.syncContext();
    if (auto sale = store()->getSaleById(saleId, scope.storeId, scope.tenantId, std::nullopt, scope.deviceId)) {
        return sale;
    }
    return store()->getSaleById(saleId, scope.storeId, scope.tenantId);
}

}  // namespace pos
