#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/payment.h"
#include "core_domain/entities/sale_line.h"
#include "core_domain/entities/sale_tax_line.h"
#include "core_domain/enums/sale_status.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// A receipt. A refund is a receipt of its own whose originalSaleId names the refunded receipt and whose line
// quantities are negative.
struct Sale {
    struct Changes {
        std::optional<SaleStatus> status{};
        std::optional<DateTime> syncedAt{};  // null keeps: the sync time cannot be cleared
    };

    std::string id{};
    std::optional<std::string> tenantId{};
    std::string storeId{};
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};
    std::string operatorId{};
    std::vector<SaleLine> lines{};
    std::vector<Payment> payments{};  // empty for a sale wholly on account
    double subtotalAmount = 0;
    double discountAmount = 0;
    double taxAmount = 0;
    std::vector<SaleTaxLine> taxLines{};
    double totalAmount = 0;
    double receivableAmount = 0;  // part of the total left on the customer's account
    std::optional<int> creditTermsDays{};
    std::optional<DateTime> dueDate{};
    DateTime createdAt{};
    SaleStatus status = SaleStatus::completed;
    std::optional<std::string> sessionId{};
    std::optional<std::string> originalSaleId{};
    std::optional<std::string> customerId{};
    std::optional<std::string> customerName{};
    std::optional<std::string> notes{};  // refund receipts carry their refund evidence here
    std::optional<DateTime> syncedAt{};

    // The sync payload; key order matters because the text is hashed.
    JsonMap toMap() const;
    Sale copyWith() const;
    Sale copyWith(const Changes& changes) const;

    // What the receipt rules need of the lines; a report may have the store sum them rather than read each line.
    struct LineTotals {
        bool any = false;           // at least one line
        double subtotal = 0;          // lineSubtotal()
        std::int64_t netItems = 0;    // netItems()
        std::int64_t totalItems = 0;  // totalItems()
        bool operator==(const LineTotals&) const = default;
    };
    LineTotals lineTotals() const;

    // Sum of quantity x unit price; negative on a refund receipt.
    double lineSubtotal() const;
    // The stored subtotal, or the line subtotal when the stored one is zero and there are lines.
    double effectiveSubtotalAmount() const;
    // The stored tax, else the sum of the tax lines, else what the totals imply.
    double effectiveTaxAmount() const;
    // Items counted without sign, so a refund counts as a sale does.
    std::int64_t totalItems() const;
    // Items counted with their sign, so a refund receipt takes its returned items back off a total.
    std::int64_t netItems() const;
    // What the tax was charged on: the effective subtotal less the discount, and less the tax itself when the
    // prices held it (the total left the tax out). Negative on a refund receipt.
    double taxableAmount() const;
    // The same three over line totals given for the receipt instead of its own lines.
    double effectiveSubtotalAmount(const LineTotals& lines) const;
    double effectiveTaxAmount(const LineTotals& lines) const;
    double taxableAmount(const LineTotals& lines) const;

    bool operator==(const Sale&) const = default;
};

}  // namespace pos
