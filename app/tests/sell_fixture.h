#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include <qcoro/qcorotask.h>

#include "core_domain/entities/customer.h"
#include "core_domain/entities/product.h"
#include "core_domain/entities/sale.h"
#include "core_domain/entities/system_settings.h"
#include "core_domain/entities/user_account.h"
#include "providers/sell/sell_flow.h"
#include "tests/controller_fixture.h"

namespace pos::test {

// Writes a stock-tracked unit product into the catalogue scope of `controller`; `change` edits it before it is
// written.
Product writeShopProduct(DemoPosController& controller, const std::string& id, double price, std::int64_t stock,
                         const std::optional<std::string>& barcode = std::nullopt,
                         const std::function<void(Product&)>& change = {});

// A controller ready to sell: an operator of a chosen role in memory, products and customers written into the
// controller's scope, settings changed in the store and reloaded.
class SellFixture : public ControllerFixture {
public:
    explicit SellFixture(const Variables& extra = {});

    SellFlow& sell();
    // Puts an account of the role (role defaults unless permissions are given) at the till without a PIN.
    UserAccount signInAs(UserRole role, std::optional<std::set<StaffPermission>> permissions = std::nullopt);
    // A stock-tracked unit product of the catalogue scope; `change` edits it before it is written.
    Product addProduct(const std::string& id, double price, std::int64_t stock,
                       const std::optional<std::string>& barcode = std::nullopt,
                       const std::function<void(Product&)>& change = {});
    Customer addCustomer(const std::string& id, const std::function<void(Customer&)>& change = {});
    // Edits the stored settings, normalises and reloads them.
    void changeSettings(const std::function<void(SystemSettings&)>& change);
    // Tests only: runs a checkout to its end.
    static std::optional<Sale> settle(QCoro::Task<std::optional<Sale>> task);
};

}  // namespace pos::test
