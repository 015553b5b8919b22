#pragma once

#include <optional>
#include <string>

#include "core_domain/entities/sale.h"
#include "core_domain/enums/customer_payment_method.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// One settlement of the receivable left on one original credit receipt.
struct CustomerPayment {
    std::string id{};
    std::string saleId{};  // the credit receipt settled
    std::string customerId{};
    std::string customerName{};
    std::string operatorId{};
    std::optional<std::string> tenantId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};
    CustomerPaymentMethod method = CustomerPaymentMethod::cash;
    double amount = 0;
    DateTime occurredAt{};
    std::optional<std::string> externalReference{};  // the non-cash payment's reference
    std::optional<std::string> notes{};
    std::optional<std::string> cashMovementId{};  // the drawer movement written for a cash settlement

    JsonMap toMap() const;
    bool operator==(const CustomerPayment&) const = default;
};

// The reason on the drawer pay-in of a cash settlement: "Customer receivable payment " and the credit sale's id,
// or its receipt number where the id would not fit in a cash movement's reason (a set-up shop's sale ids do not).
std::string customerPayInReason(const Sale& creditSale);
// Either form names the sale: pay-ins written before the receipt-number form, or by another till, stay valid.
bool isCustomerPayInReason(const std::optional<std::string>& reason, const Sale& creditSale);

}  // namespace pos
