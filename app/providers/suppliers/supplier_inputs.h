#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/product.h"
#include "core_domain/enums/purchase_status.h"
#include "core_domain/enums/supplier_payment_method.h"
#include "core_domain/enums/supplier_return_reason.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// One supplier-order line as the order editor hands it over; the product is the editor's copy and is read again
// from the store before anything is saved.
struct PurchaseLineInput {
    Product product{};
    std::int64_t quantity = 0;
    double unitCost = 0;  // major units
    std::optional<double> sellingPrice{};
    std::optional<DateTime> expiryDate{};
    std::optional<std::string> notes{};
};

// What the order editor saves: no order id (or a blank one) creates an order.
struct PurchaseSaveRequest {
    std::optional<std::string> orderId{};
    std::string reference{};
    std::string supplierName{};
    std::optional<std::string> supplierInvoiceNumber{};
    // Only its calendar day counts.
    DateTime purchaseDate{};
    PurchaseStatus status = PurchaseStatus::draft;
    std::optional<std::int64_t> paymentTermsDays{};
    std::optional<std::string> notes{};
    std::vector<PurchaseLineInput> lines{};
    // The edited order's updatedAt as the editor saw it; none skips the version check.
    std::optional<DateTime> expectedUpdatedAt{};
};

// What the payment dialog returns.
struct SupplierPaymentDraft {
    SupplierPaymentMethod method = SupplierPaymentMethod::cash;
    double amount = 0;  // major units
    // supplierPaymentLedgerFingerprint of the order when the dialog opened.
    std::string ledgerFingerprint{};
    std::optional<std::string> externalReference{};
    std::optional<std::string> note{};
};

struct SupplierReturnLineInput {
    std::string purchaseLineId{};
    std::int64_t quantity = 0;
};

// What the return dialog returns.
struct SupplierReturnSelection {
    std::vector<SupplierReturnLineInput> lines{};
    SupplierReturnReason reason = SupplierReturnReason::damagedOnReceipt;
    // supplierReturnLedgerFingerprint of the order when the dialog opened.
    std::string ledgerFingerprint{};
    std::optional<std::string> detail{};
};

}  // namespace pos
