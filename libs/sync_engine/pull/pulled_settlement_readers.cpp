/*
 * Turns JSON payloads of customer payments, supplier payments and purchases into records. The two
 * strict payment readers check as they go and call refuse at the first rule broken; their optional
 * variants run the same reader and turn the exception into none. The purchase reader takes another
 * path: it reads six fields first, gives none if one is lacking, then fills the rest with what it
 * finds or with defaults. Tenant, store and branch are copied from the scope, while the device is
 * the payload's when it names one. Payment amounts are compared as whole minor units, and the
 * record's amount is rebuilt from them.
 */
#include "sync_engine/pull/pulled_settlement_readers.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "core_domain/errors.h"
#include "core_domain/services/canonical_identity.h"
#include "core_domain/value_objects/money.h"
#include "sync_engine/pull/pull_fields.h"

namespace pos::pull {

namespace {

// A missing key is passed on as JSON null, so absence goes through the same canonical check as a
// bad value and under the same label. Callers pass a limit of 120 for names and 60 for a purchase
// reference.
std::string identityAt(const JsonMap& payload, const char* key, const std::string& label,
                       std::size_t limit = canonical_id::kDefaultMaxLength) {
    const JsonMap* value = member(payload, key);
    return requireCanonicalIdentity(value ? *value : JsonMap(), label, limit);
}

DateTime timestampAt(const JsonMap& payload, const char* key, const std::string& label) {
    const JsonMap* value = member(payload, key);
    return requireCanonicalUtcTimestamp(value ? *value : JsonMap(), label);
}

// A double rounded or truncated to a whole number that fits 64 bits, or none when it cannot.
std::optional<std::int64_t> wholeNumber(double value, bool round) {
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = round ? std::round(value) : std::trunc(value);
    // Casting a double outside the 64-bit range is undefined, and that range ends near 9.223e18.
    // The bound sits a little below it, so anything from 9.2e18 up, in either direction, gives
    // none.
    if (std::fabs(whole) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

// The payload's deviceId wins, so a record can name a device other than the scope's; the scope
// only fills the gap.
std::string deviceOf(const JsonMap& payload, const SyncContext& scope) {
    return textField(payload, "deviceId").value_or(scope.deviceId);
}

}  // namespace

// A payload with several faults is refused for the first one met: after the payment id come the
// method, the amount and the cash or reference evidence, and only then the sale, customer and
// operator.
CustomerPayment requireCustomerPaymentFromPayload(const JsonMap& payload, const SyncContext& scope) {
    CustomerPayment payment;
    payment.id = identityAt(payload, "id", "Customer payment ID");
    const std::optional<CustomerPaymentMethod> method = customerPaymentMethodTryParse(textField(payload, "method"));
    // refuse must not return, because the next line dereferences method.
    if (!method) refuse("Customer payment method is unsupported");
    payment.method = *method;
    const JsonMap* amountValue = member(payload, "amount");
    // is_number comes before get<double>, which throws a JSON type error on text or an object; in
    // this order the payload is refused with this message instead.
    if (!amountValue || !amountValue->is_number() || !std::isfinite(amountValue->get<double>())) {
        refuse("Customer payment amount must be a finite number");
    }
    const double amount = amountValue->get<double>();
    if (!money::isSupportedAmount(amount)) refuse("Customer payment amount is invalid");
    const std::int64_t amountMinor = money::roundedMinorUnits(amount);
    // amountMinor is optional: without it the units derived from amount are used. With amount
    // 10.50 (1050 units), an amountMinor of 1050.9 is cut to 1050 and agrees, while 1051 is
    // refused below.
    const std::optional<double> minorField = numberField(payload, "amountMinor");
    // A fractional minor amount is cut, never rounded: 1050.5 pesewas is not 10.51.
    const std::optional<std::int64_t> minor = minorField ? wholeNumber(*minorField, false) : amountMinor;
    // An amountMinor too large for 64 bits arrives here as none and is refused together with zero,
    // negative values and a disagreement with amount.
    if (!minor || *minor <= 0 || *minor != amountMinor) refuse("Customer payment amount is invalid");
    payment.externalReference = textField(payload, "externalReference");
    payment.cashMovementId = textField(payload, "cashMovementId");
    const bool cash = payment.method == CustomerPaymentMethod::cash;
    if (!cash && !payment.externalReference) refuse("Non-cash customer payment requires a reference");
    // The evidence is exclusive: cash needs a cash movement and no external reference, any other
    // method needs a reference and no cash movement.
    if (cash && (payment.externalReference || !payment.cashMovementId))
        refuse("Cash customer payment custody is invalid");
    if (!cash && payment.cashMovementId) refuse("Non-cash customer payment must not bind cash movement");
    payment.saleId = identityAt(payload, "saleId", "Customer payment sale ID");
    payment.customerId = identityAt(payload, "customerId", "Customer payment customer ID");
    payment.customerName = identityAt(payload, "customerName", "Customer payment customer name", 120);
    payment.operatorId = identityAt(payload, "operatorId", "Customer payment operator ID");
    payment.tenantId = scope.tenantId;
    payment.storeId = scope.storeId;
    payment.branchId = scope.branchId;
    payment.deviceId = deviceOf(payload, scope);
    payment.occurredAt = timestampAt(payload, "occurredAt", "Customer payment timestamp");
    payment.notes = textField(payload, "notes");
    // The amount is rebuilt from the checked units, so the record holds exactly what was compared
    // and not the double received.
    payment.amount = money::fromMinorUnits(*minor);
    return payment;
}

SupplierPayment requireSupplierPaymentFromPayload(const JsonMap& payload, const SyncContext& scope) {
    SupplierPayment payment;
    payment.id = identityAt(payload, "id", "Supplier payment ID");
    payment.purchaseId = identityAt(payload, "purchaseId", "Supplier payment purchase ID");
    payment.purchaseReference = identityAt(payload, "purchaseReference", "Supplier payment purchase reference", 60);
    payment.supplierName = identityAt(payload, "supplierName", "Supplier payment supplier name", 120);
    payment.operatorId = identityAt(payload, "operatorId", "Supplier payment operator ID");
    const std::optional<SupplierPaymentMethod> method = supplierPaymentMethodTryParse(textField(payload, "method"));
    if (!method) refuse("Supplier payment method is unsupported");
    payment.method = *method;
    const std::optional<double> minorField = numberField(payload, "amountMinor");
    const std::optional<double> amount = numberField(payload, "amount");
    // With both fields missing there is nothing to convert; refusing here lets the next statement
    // dereference amount whenever amountMinor is absent.
    if (!minorField && !amount) refuse("Supplier payment amount is invalid");
    // A fractional minor amount is rounded half away from zero here: 1050.5 pesewas is 10.51.
    const std::optional<std::int64_t> minor = wholeNumber(minorField ? *minorField : *amount * 100.0, true);
    // Unlike amountMinor, amount is required. The presence tests stand before the dereferences
    // they protect. Rounding matters when units come from amount: 0.29 * 100.0 lands just below 29
    // in binary, so rounding gives 29 where cutting would give 28. With amount 10.50, an
    // amountMinor of 1050.5 becomes 1051, differs from 1050 and is refused.
    if (!amount || !money::isSupportedAmount(*amount) || !minor || *minor <= 0 ||
        *minor != money::roundedMinorUnits(*amount)) {
        refuse("Supplier payment amount is invalid");
    }
    payment.occurredAt = timestampAt(payload, "occurredAt", "Supplier payment timestamp");
    payment.externalReference = textField(payload, "externalReference");
    payment.notes = textField(payload, "notes");
    payment.cashMovementId = textField(payload, "cashMovementId");
    const bool cash = payment.method == SupplierPaymentMethod::cash;
    if (!cash && !payment.externalReference) refuse("Non-cash supplier payment requires a transaction reference");
    if (cash && (payment.externalReference || !payment.cashMovementId)) {
        refuse("Cash supplier payment evidence is inconsistent");
    }
    if (!cash && payment.cashMovementId) refuse("Non-cash supplier payment must not bind drawer cash movement");
    payment.tenantId = scope.tenantId;
    payment.storeId = scope.storeId;
    payment.branchId = scope.branchId;
    payment.deviceId = deviceOf(payload, scope);
    payment.amount = money::fromMinorUnits(*minor);
    return payment;
}

// Catches everything derived from std::exception, so a JSON type error also ends as none, and the
// reason is dropped.
std::optional<CustomerPayment> customerPaymentFromPayload(const JsonMap& payload, const SyncContext& scope) {
    try {
        return requireCustomerPaymentFromPayload(payload, scope);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<SupplierPayment> supplierPaymentFromPayload(const JsonMap& payload, const SyncContext& scope) {
    try {
        return requireSupplierPaymentFromPayload(payload, scope);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Purchase> purchaseFromPayload(const JsonMap& payload, const SyncContext& scope) {
    const std::optional<std::string> id = textField(payload, "id");
    const std::optional<std::string> reference = textField(payload, "reference");
    const std::optional<std::string> supplierName = textField(payload, "supplierName");
    const std::optional<DateTime> purchaseDate = dateTimeField(payload, "purchaseDate");
    const std::optional<DateTime> createdAt = dateTimeField(payload, "createdAt");
    const std::optional<DateTime> updatedAt = dateTimeField(payload, "updatedAt");
    // These six values have no default; one that cannot be read drops the whole purchase, lines
    // included.
    if (!id || !reference || !supplierName || !purchaseDate || !createdAt || !updatedAt) return std::nullopt;
    Purchase purchase;
    purchase.id = *id;
    purchase.reference = *reference;
    purchase.supplierName = *supplierName;
    purchase.purchaseDate = *purchaseDate;
    purchase.status = purchaseStatusFromName(textField(payload, "status"));
    purchase.tenantId = scope.tenantId;
    purchase.storeId = scope.storeId;
    purchase.branchId = scope.branchId;
    purchase.deviceId = deviceOf(payload, scope);
    purchase.notes = textField(payload, "notes");
    purchase.supplierInvoiceNumber = textField(payload, "supplierInvoiceNumber");
    purchase.paymentTermsDays = integerField(payload, "paymentTermsDays");
    purchase.dueDate = dateTimeField(payload, "dueDate");
    purchase.receivedAt = dateTimeField(payload, "receivedAt");
    purchase.createdAt = *createdAt;
    purchase.updatedAt = *updatedAt;
    const JsonMap* lines = member(payload, "lines");
    // Missing lines, or lines that are not an array, still give a purchase, just without lines.
    if (lines && lines->is_array()) {
        int number = 0;
        for (const JsonMap& entry : *lines) {
            if (!entry.is_object()) continue;
            // Counted after the object test, so skipped entries use up no number, but lines with
            // their own id do. For purchase P1, the entries object, 5, object without ids become
            // P1_line_1 and P1_line_2.
            ++number;
            PurchaseLine line;
            line.id = textField(entry, "id").value_or(purchase.id + "_line_" + std::to_string(number));
            line.purchaseId = purchase.id;
            line.productId = textField(entry, "productId").value_or("remote_product");
            line.sku = textField(entry, "sku").value_or("REMOTE");
            line.productName = textField(entry, "productName").value_or("Remote product");
            // A line without a readable quantity or cost is kept with zero, not dropped.
            line.quantity = integerField(entry, "quantity").value_or(0);
            line.unitCost = numberField(entry, "unitCost").value_or(0);
            purchase.lines.push_back(std::move(line));
        }
    }
    return purchase;
}

}  // namespace pos::pull
