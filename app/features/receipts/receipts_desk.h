#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "core_domain/entities/sale.h"
#include "core_domain/enums/staff_permission.h"
#include "data_local/store/scope_filter.h"

namespace pos {

class DemoPosController;
class SqliteLocalStore;

// What the receipts page reads from the controller. The receipt and refund commands (preview, reprint outcome,
// refund) belong to the controller's receipts family and reach the page through ReceiptsPage::Commands.
class ReceiptsDesk {
public:
    explicit ReceiptsDesk(DemoPosController& controller) : _controller(controller) {}

    DemoPosController& controller() const { return _controller; }
    // nullptr once the controller is disposed.
    SqliteLocalStore* store() const;
    ScopeFilter scope() const;
    DateTime now() const;
    bool isBusy() const;
    std::string statusMessage() const;

    // "Your operator account does not have Refund permission." without the Refund permission.
    std::optional<std::string> refundActionBlockedReason() const;
    // The permission check of an action the operator asked for; a refusal is audited and becomes the status.
    bool checkPermission(StaffPermission permission, const std::string& action) const;
    // Receipts of the scope not yet synced whose sync task failed.
    std::set<std::string> failedSaleSyncIds() const;
    std::string staffDisplayNameForId(const std::string& operatorId) const;
    std::optional<Sale> saleById(const std::string& saleId) const;

private:
    bool hasPermission(StaffPermission permission) const;
    DemoPosController& _controller;
};

}  // namespace pos
