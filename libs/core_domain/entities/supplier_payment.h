#pragma once

#include <optional>
#include <string>

#include "core_domain/enums/supplier_payment_method.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// Money paid to a supplier against a received order; an append-only ledger row.
struct SupplierPayment {
    std::string id{};
    std::string purchaseId{};
    std::string purchaseReference{};
    std::string supplierName{};
    std::string operatorId{};
    std::optional<std::string> tenantId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};
    SupplierPaymentMethod method = SupplierPaymentMethod::cash;
    double amount = 0;
    // UTC.
    DateTime occurredAt{};
    // The transfer, cheque or mobile money reference.
    std::optional<std::string> externalReference{};
    std::optional<std::string> notes{};
    // The drawer pay-out written for a cash payment.
    std::optional<std::string> cashMovementId{};

    // "method" is the code; "amountMinor" sits beside "amount"; "occurredAt" is written in UTC.
    JsonMap toMap() const;

    bool operator==(const SupplierPayment&) const = default;
};

}  // namespace pos
