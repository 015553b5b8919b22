#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/audit_event.h"
#include "core_domain/entities/customer.h"
#include "core_domain/entities/product.h"
#include "core_domain/entities/sale.h"
#include "core_domain/entities/sync_task.h"
#include "core_domain/json.h"
#include "providers/customers/customer_book.h"
#include "tests/sell_fixture.h"

namespace pos::test {

// A shop that sells on credit: a product at 10.00, credit customers, credit sales and refunds committed by the
// checkout engine in the controller's scope, and the records the customer commands leave behind.
class CreditShop : public SellFixture {
public:
    CreditShop();

    CustomerBook& book() { return controller().customerBook(); }
    // A customer with credit on (limit 1,000.00, 30 days) unless `limit` is 0.
    Customer creditCustomer(const std::string& id, const std::string& name, double limit = 1000);
    // A receipt of `units` of the 10.00 product, `receivable` of it on the customer's account under `terms`
    // (the rest paid in cash), one second after the clock (or at `at`).
    Sale creditSale(const std::string& saleId, const Customer& customer, int units, double receivable,
                    std::optional<int> terms = 30, std::optional<DateTime> at = std::nullopt);
    // A cash receipt naming the customer by id and name as given (either may be absent).
    Sale namedSale(const std::string& saleId, std::optional<std::string> customerId,
                   std::optional<std::string> customerName, std::optional<DateTime> at = std::nullopt);
    // Returns `units` of the sale's product as refund `refundId`.
    Sale refund(const std::string& refundId, const Sale& original, int units);

    bool pay(const std::string& saleId, double amount, CustomerPaymentMethod method = CustomerPaymentMethod::cash,
             std::optional<std::string> reference = std::nullopt, std::optional<std::string> note = std::nullopt);

    std::vector<SyncTask> tasksOf(const std::string& entityType);
    std::vector<AuditEvent> audits(const std::string& eventType) { return auditEventsOf(eventType); }
    static JsonMap details(const AuditEvent& event);
    static JsonMap payload(const SyncTask& task);

    Product product;
};

}  // namespace pos::test
