#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/purchase_line.h"
#include "core_domain/enums/purchase_status.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// A supplier order with its lines.
struct Purchase {
    std::string id{};
    // The shop's own order reference.
    std::string reference{};
    std::string supplierName{};
    DateTime purchaseDate{};
    PurchaseStatus status = PurchaseStatus::draft;
    std::optional<std::string> tenantId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};
    std::optional<std::string> notes{};
    std::optional<std::string> supplierInvoiceNumber{};
    std::optional<std::int64_t> paymentTermsDays{};
    std::optional<DateTime> dueDate{};
    std::optional<DateTime> receivedAt{};
    DateTime createdAt{};
    DateTime updatedAt{};
    std::vector<PurchaseLine> lines{};

    // A null value keeps the current one.
    struct Changes {
        std::optional<std::vector<PurchaseLine>> lines{};
        std::optional<DateTime> receivedAt{};
        std::optional<PurchaseStatus> status{};
        std::optional<DateTime> updatedAt{};
    };

    Purchase copyWith(const Changes& changes) const;
    // "dueDate" is written in UTC; "subtotal" is the derived subtotal.
    JsonMap toMap() const;

    // Sum of quantity x unitCost over the lines, in line order.
    double subtotal() const;
    std::int64_t totalUnits() const;
    // Units still to be received: totalUnits while draft or ordered, else 0.
    std::int64_t receivableUnitCount() const;
    // totalUnits once received, else 0.
    std::int64_t receivedUnitCount() const;

    bool operator==(const Purchase&) const = default;
};

}  // namespace pos
