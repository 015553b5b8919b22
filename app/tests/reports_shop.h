#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "core_domain/entities/cash_movement.h"
#include "core_domain/entities/customer.h"
#include "core_domain/entities/product.h"
#include "core_domain/entities/sale.h"
#include "core_domain/entities/session_record.h"
#include "core_domain/enums/staff_permission.h"
#include "core_domain/enums/user_role.h"
#include "tests/controller_fixture.h"

namespace pos::test {

// A controller on a temporary store with a signed-in manager and helpers that write the shop's records in the
// controller's own scope: products, receipts, shifts and drawer movements.
class ReportsShop : public ControllerFixture {
public:
    ReportsShop();

    void signIn(UserRole role, std::optional<std::set<StaffPermission>> permissions = std::nullopt);
    void signOut();
    Product addProduct(const std::string& id, std::int64_t stock, std::int64_t reorder = 0, double price = 10);
    void saveProduct(const Product& product);
    // Any receipt from the sale builders, moved into the controller's scope and committed with its sync task.
    Sale addSale(Sale sale);
    Customer addCustomer(const std::string& id, const std::string& name, const std::string& phone = "");
    // The signed-in operator's open shift.
    SessionRecord openShift(double openingFloat = 0, const std::string& id = "shift-1");
    void addCashMovement(const std::string& sessionId, CashMovementType type, double amount);
    std::string operatorId() const;

private:
    std::int64_t _sequence = 1000;
};

}  // namespace pos::test
