#include "data_local/store/sqlite_local_store.h"

#include <map>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "core_domain/value_objects/supplier_return_evidence.h"
#include "data_local/ledgers/payment_ledger.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/statement_cache.h"

namespace pos {

namespace {

constexpr std::size_t kSupplierInvoiceNumberMaxLength = 80;
constexpr std::int64_t kMaxPaymentTermsDays = 3650;
constexpr std::int64_t kMicrosPerDay = 86'400'000'000LL;
constexpr std::string_view kPurchasePayableLabel = "Purchase payable";
// Orders are matched by tenant and store exactly; an order without a branch or device is shared.
constexpr sql::ScopeNullAdmission kPurchaseScope{.branch = true, .device = true};

DateTime utcMidnightOf(const DateTime& value) {
    const DateTime::Fields f = value.fields();
    return DateTime::utc(f.year, f.month, f.day);
}

std::string_view supplierPaymentMethodLabel(SupplierPaymentMethod method) {
    switch (method) {
        case SupplierPaymentMethod::cash:
            return "Cash";
        case SupplierPaymentMethod::mobileMoney:
            return "Mobile Money";
        case SupplierPaymentMethod::bankTransfer:
            return "Bank transfer";
        case SupplierPaymentMethod::cheque:
            return "Cheque";
        case SupplierPaymentMethod::other:
            return "Other";
    }
    return "Other";
}

// The payment with its texts checked and trimmed, in the form that is compared and stored.
SupplierPayment validatedSupplierPayment(const SupplierPayment& payment) {
    SupplierPayment clean = payment;
    clean.id = ledger::requireSafeText(payment.id, "Supplier payment identity", 1024);
    clean.purchaseId = ledger::requireSafeText(payment.purchaseId, "Supplier payment purchase identity", 1024);
    // The order's whole reference: return evidence cuts references to 60 characters, payments must not, or an
    // order with a longer reference could never be paid.
    clean.purchaseReference =
        ledger::requireSafeText(payment.purchaseReference, "Supplier payment purchase reference", 1024);
    clean.supplierName = ledger::requireSafeText(payment.supplierName, "Supplier payment supplier name", 120);
    clean.operatorId = ledger::requireSafeText(payment.operatorId, "Supplier payment operator", 1024);
    return clean;
}

bool sameStoredSupplierPayment(const SupplierPayment& stored, const SupplierPayment& clean, std::int64_t amountMinor) {
    return stored.purchaseId == clean.purchaseId && stored.purchaseReference == clean.purchaseReference &&
           stored.supplierName == clean.supplierName && stored.operatorId == clean.operatorId &&
           stored.tenantId == clean.tenantId && stored.storeId == clean.storeId && stored.branchId == clean.branchId &&
           stored.deviceId == clean.deviceId && stored.method == clean.method &&
           money::requireMinorUnits(stored.amount, "Stored supplier payment amount") == amountMinor &&
           stored.occurredAt.isAtSameMomentAs(clean.occurredAt) &&
           text::trimToNull(stored.externalReference) == clean.externalReference &&
           text::trimToNull(stored.notes) == clean.notes &&
           text::trimToNull(stored.cashMovementId) == clean.cashMovementId;
}

}  // namespace

// --- Orders ---------------------------------------------------------------------------------------------------

void SqliteLocalStore::_assertPurchaseInvoiceTermsCanonical(const Purchase& purchase) {
    if (!text::isBlankOrNull(purchase.supplierInvoiceNumber)) {
        const std::string trimmed = text::trim(*purchase.supplierInvoiceNumber);
        if (text::utf16Length(trimmed) > kSupplierInvoiceNumberMaxLength || text::hasControlCharacters(trimmed)) {
            throw StateError("Supplier invoice number contains unsupported text");
        }
        if (trimmed != *purchase.supplierInvoiceNumber) {
            throw StateError("Supplier invoice number must be canonical trimmed text");
        }
    }
    if (purchase.paymentTermsDays.has_value() != purchase.dueDate.has_value()) {
        throw StateError("Supplier payment terms and due date must be supplied together");
    }
    if (!purchase.paymentTermsDays) return;
    const std::int64_t terms = *purchase.paymentTermsDays;
    if (terms < 0 || terms > kMaxPaymentTermsDays) {
        throw StateError("Supplier payment terms must be between 0 and 3650 days");
    }
    const DateTime dueDay = utcMidnightOf(*purchase.dueDate);
    if (!purchase.dueDate->toUtc().isAtSameMomentAs(dueDay)) {
        throw StateError("Supplier due date must be stored as a canonical UTC date");
    }
    if (!dueDay.isAtSameMomentAs(utcMidnightOf(purchase.purchaseDate).addMicros(terms * kMicrosPerDay))) {
        throw StateError("Supplier due date must match purchase date plus payment terms");
    }
}

void SqliteLocalStore::upsertPurchase(const Purchase& purchase) {
    _assertPurchaseInvoiceTermsCanonical(purchase);
    CachedStatement upsert = _statement(
        "INSERT INTO purchases (id, reference, supplier_name, purchase_date, status, tenant_id, "
        "store_id, branch_id, device_id, notes, supplier_invoice_number, payment_terms_days, "
        "due_date, received_at, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(id) DO UPDATE SET reference = excluded.reference, "
        "supplier_name = excluded.supplier_name, purchase_date = excluded.purchase_date, "
        "status = excluded.status, tenant_id = excluded.tenant_id, "
        "store_id = excluded.store_id, branch_id = excluded.branch_id, "
        "device_id = excluded.device_id, notes = excluded.notes, "
        "supplier_invoice_number = excluded.supplier_invoice_number, "
        "payment_terms_days = excluded.payment_terms_days, due_date = excluded.due_date, "
        "received_at = excluded.received_at, updated_at = excluded.updated_at");
    upsert.bind(1, purchase.id);
    upsert.bind(2, purchase.reference);
    upsert.bind(3, purchase.supplierName);
    upsert.bind(4, purchase.purchaseDate.toIso8601());
    upsert.bind(5, std::string(name(purchase.status)));
    sql::bindScopeIds(upsert, 6, purchase.tenantId, purchase.storeId, purchase.branchId, purchase.deviceId);
    sql::bindOptionalText(upsert, 10, purchase.notes);
    sql::bindOptionalText(upsert, 11, purchase.supplierInvoiceNumber);
    sql::bindOptionalInt64(upsert, 12, purchase.paymentTermsDays);
    sql::bindOptionalDateTime(upsert, 13,
                              purchase.dueDate ? std::optional<DateTime>(purchase.dueDate->toUtc()) : std::nullopt);
    sql::bindOptionalDateTime(upsert, 14, purchase.receivedAt);
    upsert.bind(15, purchase.createdAt.toIso8601());
    upsert.bind(16, purchase.updatedAt.toIso8601());
    upsert.exec();

    CachedStatement removeLines = _statement("DELETE FROM purchase_lines WHERE purchase_id = ?");
    removeLines.bind(1, purchase.id);
    removeLines.exec();
    CachedStatement insertLine = _statement(
        "INSERT INTO purchase_lines (id, purchase_id, product_id, sku, product_name, "
        "quantity, unit_cost, selling_price, expiry_date, notes) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const PurchaseLine& line : purchase.lines) {
        insertLine.reset();
        insertLine.clearBindings();
        insertLine.bind(1, line.id);
        insertLine.bind(2, purchase.id);
        insertLine.bind(3, line.productId);
        sql::bindOptionalText(insertLine, 4, line.sku);
        insertLine.bind(5, line.productName);
        insertLine.bind(6, static_cast<std::int64_t>(line.quantity));
        insertLine.bind(7, line.unitCost);
        sql::bindOptionalDouble(insertLine, 8, line.sellingPrice);
        sql::bindOptionalDateTime(insertLine, 9, line.expiryDate);
        sql::bindOptionalText(insertLine, 10, line.notes);
        insertLine.exec();
    }
}

PurchaseLine SqliteLocalStore::_hydratePurchaseLine(SQLite::Statement& row) {
    return PurchaseLine{.id = row.getColumn("id").getString(),
                        .purchaseId = row.getColumn("purchase_id").getString(),
                        .productId = row.getColumn("product_id").getString(),
                        .sku = row.getColumn("sku").getString(),
                        .productName = row.getColumn("product_name").getString(),
                        .quantity = row.getColumn("quantity").getInt64(),
                        .unitCost = row.getColumn("unit_cost").getDouble(),
                        .sellingPrice = sql::optionalDouble(row.getColumn("selling_price")),
                        .expiryDate = sql::optionalDateTime(row.getColumn("expiry_date")),
                        .notes = sql::optionalText(row.getColumn("notes"))};
}

Purchase SqliteLocalStore::_hydratePurchase(SQLite::Statement& row) {
    Purchase purchase;
    purchase.id = row.getColumn("id").getString();
    purchase.reference = row.getColumn("reference").getString();
    purchase.supplierName = row.getColumn("supplier_name").getString();
    purchase.purchaseDate = sql::requiredDateTime(row.getColumn("purchase_date"));
    purchase.status = purchaseStatusFromName(sql::optionalText(row.getColumn("status")));
    purchase.tenantId = sql::optionalText(row.getColumn("tenant_id"));
    purchase.storeId = sql::optionalText(row.getColumn("store_id"));
    purchase.branchId = sql::optionalText(row.getColumn("branch_id"));
    purchase.deviceId = sql::optionalText(row.getColumn("device_id"));
    purchase.notes = sql::optionalText(row.getColumn("notes"));
    purchase.supplierInvoiceNumber = sql::optionalText(row.getColumn("supplier_invoice_number"));
    purchase.paymentTermsDays = sql::optionalInt64(row.getColumn("payment_terms_days"));
    purchase.dueDate = sql::optionalDateTime(row.getColumn("due_date"));
    purchase.receivedAt = sql::optionalDateTime(row.getColumn("received_at"));
    purchase.createdAt = sql::requiredDateTime(row.getColumn("created_at"));
    purchase.updatedAt = sql::requiredDateTime(row.getColumn("updated_at"));
    // Row order is insertion order: the order of the line list at the last write.
    CachedStatement lines = _statement("SELECT * FROM purchase_lines WHERE purchase_id = ? ORDER BY rowid");
    lines.bind(1, purchase.id);
    while (lines.executeStep()) purchase.lines.push_back(_hydratePurchaseLine(lines));
    return purchase;
}

std::vector<Purchase> SqliteLocalStore::_queryPurchases(SQLite::Statement& query) {
    std::vector<Purchase> purchases;
    while (query.executeStep()) purchases.push_back(_hydratePurchase(query));
    return purchases;
}

std::optional<Purchase> SqliteLocalStore::getPurchaseById(const std::string& id, const ScopeFilter& scope) {
    sql::Filters filters;
    sql::addScope(filters.exact("id", id), scope, kPurchaseScope);
    CachedStatement query = _statement("SELECT * FROM purchases" + filters.where() + " LIMIT 1");
    filters.bind(query);
    auto found = _queryPurchases(query);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::vector<Purchase> SqliteLocalStore::getAllPurchases(const ScopeFilter& scope) {
    sql::Filters filters;
    sql::addScope(filters, scope, kPurchaseScope);
    CachedStatement query =
        _statement("SELECT * FROM purchases" + filters.where() + " ORDER BY " +
                   sql::chronologicalOrder("purchase_date", true) + ", " + sql::chronologicalOrder("updated_at", true));
    filters.bind(query);
    return _queryPurchases(query);
}

std::optional<Purchase> SqliteLocalStore::findPurchaseByReference(const std::string& reference,
                                                                  const std::optional<std::string>& tenantId,
                                                                  const std::optional<std::string>& storeId,
                                                                  const std::optional<std::string>& branchId) {
    sql::Filters filters;
    filters.condition("reference = ? COLLATE NOCASE", {text::trim(reference)});
    sql::addScope(filters, {.branchId = branchId, .storeId = storeId, .tenantId = tenantId}, {.branch = true});
    CachedStatement query = _statement("SELECT * FROM purchases" + filters.where() + " ORDER BY id ASC LIMIT 1");
    filters.bind(query);
    auto found = _queryPurchases(query);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

// --- Supplier payments ----------------------------------------------------------------------------------------

void SqliteLocalStore::saveSupplierPayment(const SupplierPayment& payment) {
    SupplierPayment clean = validatedSupplierPayment(payment);
    const std::int64_t amountMinor = money::requireMinorUnits(payment.amount, "Supplier payment amount");
    if (amountMinor < 1) throw StateError("Supplier payment amount must be greater than zero");
    clean.externalReference = ledger::optionalSafeText(payment.externalReference, "Supplier payment reference", 80);
    clean.notes = ledger::optionalSafeText(payment.notes, "Supplier payment notes", 160);
    clean.cashMovementId =
        ledger::optionalSafeText(payment.cashMovementId, "Supplier payment cash movement identity", 1024);
    ledger::assertPaymentMethodEvidence({.cash = clean.method == SupplierPaymentMethod::cash,
                                         .methodLabel = supplierPaymentMethodLabel(clean.method),
                                         .hasReference = clean.externalReference.has_value(),
                                         .hasCashMovement = clean.cashMovementId.has_value()},
                                        "supplier", "pay-out");
    if (!payment.occurredAt.isUtc()) throw StateError("Supplier payment timestamp must be UTC");

    CachedStatement stored = _statement("SELECT * FROM supplier_payments WHERE id = ? LIMIT 2");
    stored.bind(1, clean.id);
    std::vector<SupplierPayment> rows;
    while (stored.executeStep()) rows.push_back(_hydrateSupplierPayment(stored));
    if (rows.size() > 1) throw StateError("Supplier payment identity is not unique");
    if (rows.size() == 1) {
        if (sameStoredSupplierPayment(rows.front(), clean, amountMinor)) return;
        throw StateError("Supplier payment ledger rows are immutable once recorded");
    }

    _assertSupplierPaymentBindsDurableEvidence(clean, amountMinor);

    CachedStatement insert = _statement(
        "INSERT INTO supplier_payments (id, purchase_id, purchase_reference, supplier_name, "
        "operator_id, tenant_id, store_id, branch_id, device_id, method, amount, occurred_at, "
        "external_reference, notes, cash_movement_id) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, clean.id);
    insert.bind(2, clean.purchaseId);
    insert.bind(3, clean.purchaseReference);
    insert.bind(4, clean.supplierName);
    insert.bind(5, clean.operatorId);
    sql::bindScopeIds(insert, 6, clean.tenantId, clean.storeId, clean.branchId, clean.deviceId);
    insert.bind(10, std::string(code(clean.method)));
    insert.bind(11, money::fromMinorUnits(amountMinor));
    insert.bind(12, clean.occurredAt.toUtc().toIso8601());
    sql::bindOptionalText(insert, 13, clean.externalReference);
    sql::bindOptionalText(insert, 14, clean.notes);
    sql::bindOptionalText(insert, 15, clean.cashMovementId);
    insert.exec();
}

// The received order, the remaining balance, the reference's uniqueness and the bound drawer pay-out.
void SqliteLocalStore::_assertSupplierPaymentBindsDurableEvidence(const SupplierPayment& payment,
                                                                  std::int64_t amountMinor) {
    const auto purchase = getPurchaseById(
        payment.purchaseId, {.branchId = payment.branchId, .storeId = payment.storeId, .tenantId = payment.tenantId});
    if (!purchase || purchase->status != PurchaseStatus::received) {
        throw StateError("Supplier payment must bind one received purchase");
    }
    if (purchase->reference != payment.purchaseReference || purchase->supplierName != payment.supplierName) {
        throw StateError("Supplier payment purchase/supplier evidence does not match the durable purchase");
    }
    if (supplierOutstandingMinorForPurchase(*purchase) < amountMinor) {
        throw StateError("Supplier payment exceeds the remaining purchase balance");
    }
    if (payment.externalReference) {
        if (ledger::referenceRecorded(connection(), "supplier_payments", code(payment.method),
                                      *payment.externalReference, payment.tenantId, payment.storeId)) {
            throw StateError("Supplier payment reference is already recorded");
        }
    }
    if (!payment.cashMovementId) return;
    // One pay-out left the drawer once: a second payment naming it would record cash that was never paid.
    if (ledger::cashMovementBound(connection(), "supplier_payments", *payment.cashMovementId)) {
        throw StateError("Supplier cash drawer pay-out is already bound to another supplier payment");
    }
    const std::vector<CashMovement> movements = _cashMovementsWithId(*payment.cashMovementId);
    if (movements.size() != 1) throw StateError("Cash supplier payment must bind one durable drawer movement");
    const CashMovement& payOut = movements.front();
    const bool matches = payOut.type == CashMovementType::payOut && payOut.operatorId == payment.operatorId &&
                         payOut.tenantId == payment.tenantId && payOut.storeId == payment.storeId &&
                         payOut.branchId == payment.branchId && payOut.deviceId == payment.deviceId &&
                         money::requireMinorUnits(payOut.amount, "Supplier cash pay-out amount") == amountMinor;
    if (!matches) throw StateError("Supplier cash payment does not match its drawer pay-out evidence");
}

SupplierPayment SqliteLocalStore::_hydrateSupplierPayment(SQLite::Statement& row) {
    return SupplierPayment{.id = row.getColumn("id").getString(),
                           .purchaseId = row.getColumn("purchase_id").getString(),
                           .purchaseReference = row.getColumn("purchase_reference").getString(),
                           .supplierName = row.getColumn("supplier_name").getString(),
                           .operatorId = row.getColumn("operator_id").getString(),
                           .tenantId = sql::optionalText(row.getColumn("tenant_id")),
                           .storeId = sql::optionalText(row.getColumn("store_id")),
                           .branchId = sql::optionalText(row.getColumn("branch_id")),
                           .deviceId = sql::optionalText(row.getColumn("device_id")),
                           .method = supplierPaymentMethodTryParse(sql::optionalText(row.getColumn("method")))
                                         .value_or(SupplierPaymentMethod::other),
                           .amount = row.getColumn("amount").getDouble(),
                           .occurredAt = sql::requiredDateTime(row.getColumn("occurred_at")),
                           .externalReference = sql::optionalText(row.getColumn("external_reference")),
                           .notes = sql::optionalText(row.getColumn("notes")),
                           .cashMovementId = sql::optionalText(row.getColumn("cash_movement_id"))};
}

std::vector<SupplierPayment> SqliteLocalStore::getSupplierPayments(const std::optional<std::string>& purchaseId,
                                                                   const ScopeFilter& scope) {
    sql::Filters filters;
    sql::addScope(filters.exact("purchase_id", purchaseId), scope);
    CachedStatement query = _statement("SELECT * FROM supplier_payments" + filters.where() + " ORDER BY " +
                                       sql::chronologicalOrder("occurred_at", false) + ", id ASC");
    filters.bind(query);
    std::vector<SupplierPayment> payments;
    while (query.executeStep()) payments.push_back(_hydrateSupplierPayment(query));
    return payments;
}

// --- Payables -------------------------------------------------------------------------------------------------

std::int64_t SqliteLocalStore::supplierPaidMinorForPurchase(const Purchase& purchase) {
    std::int64_t paid = 0;
    const ScopeFilter scope{.branchId = purchase.branchId, .storeId = purchase.storeId, .tenantId = purchase.tenantId};
    for (const SupplierPayment& payment : getSupplierPayments(purchase.id, scope)) {
        paid = money::addMinorUnits(paid, money::requireMinorUnits(payment.amount, "Supplier payment amount"),
                                    kPurchasePayableLabel);
    }
    return paid;
}

std::int64_t SqliteLocalStore::supplierReturnCreditMinorForPurchase(const Purchase& purchase) {
    std::map<std::string, const PurchaseLine*> linesByFingerprint;
    for (const PurchaseLine& line : purchase.lines) {
        linesByFingerprint[SupplierReturnEvidence::fingerprintFor(purchase.id, line.id)] = &line;
    }
    sql::Filters filters;
    // The literal type (not a bound value) lets SQLite use the partial index of supplier returns.
    filters.condition("type = 'supplierReturn'");
    sql::addScope(filters, {.branchId = purchase.branchId, .storeId = purchase.storeId, .tenantId = purchase.tenantId});
    CachedStatement query = _statement("SELECT quantity_delta, reference FROM stock_movements" + filters.where());
    filters.bind(query);
    std::int64_t credit = 0;
    while (query.executeStep()) {
        const auto evidence = SupplierReturnEvidence::tryParse(sql::optionalText(query.getColumn("reference")));
        if (!evidence || !evidence->matchesPurchaseReference(purchase.reference)) continue;
        const auto line = linesByFingerprint.find(evidence->fingerprint);
        if (line == linesByFingerprint.end()) continue;
        const std::int64_t delta = query.getColumn("quantity_delta").getInt64();
        if (delta >= 0) continue;
        const std::int64_t unitCost = money::requireMinorUnits(line->second->unitCost, "Supplier return unit cost");
        credit = money::addMinorUnits(credit, money::multiplyMinorUnits(unitCost, -delta, kPurchasePayableLabel),
                                      kPurchasePayableLabel);
    }
    return credit;
}

std::int64_t SqliteLocalStore::supplierOutstandingMinorForPurchase(const Purchase& purchase) {
    std::int64_t cost = 0;
    for (const PurchaseLine& line : purchase.lines) {
        const std::int64_t unitCost = money::requireMinorUnits(line.unitCost, "Purchase unit cost");
        cost = money::addMinorUnits(cost, money::multiplyMinorUnits(unitCost, line.quantity, kPurchasePayableLabel),
                                    kPurchasePayableLabel);
    }
    const std::int64_t credit = supplierReturnCreditMinorForPurchase(purchase);
    const std::int64_t paid = supplierPaidMinorForPurchase(purchase);
    const std::int64_t outstanding =
        money::addMinorUnits(cost, -money::addMinorUnits(credit, paid, kPurchasePayableLabel), kPurchasePayableLabel);
    return outstanding < 0 ? 0 : outstanding;
}

}  // namespace pos
