#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core_domain/entities/product.h"
#include "core_domain/entities/sale.h"
#include "core_domain/entities/user_account.h"
#include "sales/checkout_tender.h"
#include "tests/controller_fixture.h"

namespace pos::test {

// Staff for controller tests: a manager holds every receipt permission, a cashier lacks Refund and Reports.
UserAccount managerAccount(const std::string& id = "op_manager", const std::string& name = "Esi Manager");
UserAccount cashierAccount(const std::string& id = "op_cashier", const std::string& name = "Kofi Cashier");

// A stock-tracked product in the controller's scope, saved.
Product scopeProduct(ControllerFixture& fixture, const std::string& id, double unitPrice, std::int64_t stock = 10);

// A sale committed by the checkout engine in the controller's scope, in the signed-in operator's open shift (a
// shift is opened for them), one second after the fixture's clock; one cash tender of the total by default.
Sale commitSale(ControllerFixture& fixture, const std::string& saleId,
                const std::vector<std::pair<Product, std::int64_t>>& items,
                std::optional<std::vector<CheckoutTender>> tenders = std::nullopt);

}  // namespace pos::test
