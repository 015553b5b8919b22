/*
 * Stores customers with their credit terms, records what they pay on credit sales, and works out
 * what is still owed. No balance is stored here: the debt of a sale is its receivable, less the
 * payments listed for it, less the receivables its refund receipts cancelled, recomputed on each
 * call. Saving a payment goes through the shared payment ledger, which is given the table's shape
 * and two checks that lead back to that same calculation. Amounts are doubles in the entities and
 * rows but are compared and summed as integer minor units.
 */
#include "data_local/store/sqlite_local_store.h"

#include <functional>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/errors.h"
#include "core_domain/value_objects/money.h"
#include "data_local/ledgers/customer_reads.h"
#include "data_local/ledgers/payment_ledger.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/statement_cache.h"

namespace pos {

namespace {

constexpr std::int64_t kMaxCustomerCreditLimitMinor = 99'999'999'999;
constexpr int kMaxCreditTermsDays = 3650;
constexpr std::string_view kCustomerOutstandingLabel = "Customer outstanding balance";

// The receivable columns of a sales row; the settlement rules need no lines or payments.
constexpr std::string_view kCreditSaleColumns =
    "id, tenant_id, store_id, branch_id, device_id, receivable_amount, original_sale_id, customer_id, "
    "customer_name, created_at";

// Looks columns up by name, so the row must come from a query that selects kCreditSaleColumns. A
// null receivable reads as 0, which the settlement rules treat as no debt. Other members of the
// sale keep their defaults.
Sale readCreditSaleHeader(SQLite::Statement& row) {
    Sale sale;
    sale.id = row.getColumn("id").getString();
    sale.tenantId = sql::optionalText(row.getColumn("tenant_id"));
    sale.storeId = row.getColumn("store_id").getString();
    sale.branchId = sql::optionalText(row.getColumn("branch_id"));
    sale.deviceId = sql::optionalText(row.getColumn("device_id"));
    sale.receivableAmount = sql::optionalDouble(row.getColumn("receivable_amount")).value_or(0);
    sale.originalSaleId = sql::optionalText(row.getColumn("original_sale_id"));
    sale.customerId = sql::optionalText(row.getColumn("customer_id"));
    sale.customerName = sql::optionalText(row.getColumn("customer_name"));
    sale.createdAt = sql::requiredDateTime(row.getColumn("created_at"));
    return sale;
}

// Credit settings come as a whole or not at all. With credit on, a limit of 1 minor unit and 0
// days passes, while a limit of 0 or absent terms throws. With credit off, even terms of 0 days
// throw, because the optional then holds a value.
void assertCustomerCreditSettings(const Customer& customer) {
    const std::int64_t limit = money::requireMinorUnits(customer.creditLimitAmount, "Customer credit limit");
    if (limit < 0 || limit > kMaxCustomerCreditLimitMinor) {
        throw StateError("Customer credit limit is outside the supported range");
    }
    if (customer.creditEnabled) {
        const bool termsValid = customer.creditTermsDays && *customer.creditTermsDays >= 0 &&
                                *customer.creditTermsDays <= kMaxCreditTermsDays;
        if (limit < 1 || !termsValid) {
            throw StateError("Credit-enabled customer requires a positive limit and 0-3650 day terms");
        }
    } else if (limit != 0 || customer.creditTermsDays) {
        throw StateError("Customer credit limit/terms must be empty when credit is disabled");
    }
}

// Each text entry ties a column to its CustomerPayment member and to the label and limits for its
// value. Saving and listing both take this shape, so a column changed here changes for both.
constexpr ledger::LedgerShape<CustomerPayment> kCustomerLedger{
    .table = "customer_payments",
    .payer = "Customer",
    .drawerMovement = "pay-in",
    .texts = {{
        {"id", &CustomerPayment::id, {"Customer payment identity", 1024, true}},
        {"sale_id", &CustomerPayment::saleId, {"Customer payment sale identity", 1024, true}},
        {"customer_id", &CustomerPayment::customerId, {"Customer payment customer identity", 1024, true}},
        {"customer_name", &CustomerPayment::customerName, {"Customer payment customer name", 120}},
        {"operator_id", &CustomerPayment::operatorId, {"Customer payment operator", 1024, true}},
    }},
    .methodTryParse = customerPaymentMethodTryParse,
};

// The pay-in the controller wrote for this settlement, moments before it, in the same transaction.
bool isCustomerPayIn(const CashMovement& payIn, const CustomerPayment& payment, const Sale& creditSale,
                     std::int64_t amountMinor) {
    // Dereferences cashMovementId, so it may be asked only about a payment that names a cash
    // movement. Each field has to agree, down to the note text: a change to how the pay-in's note
    // or reason is written must be made here too, or matching cash payments stop being recognised.
    return payIn.type == CashMovementType::payIn && payIn.id == *payment.cashMovementId &&
           payIn.operatorId == payment.operatorId && payIn.tenantId == payment.tenantId &&
           payIn.storeId == payment.storeId && payIn.branchId == payment.branchId &&
           payIn.deviceId == payment.deviceId && payIn.occurredAt.isAtSameMomentAs(payment.occurredAt) &&
           isCustomerPayInReason(payIn.reason, creditSale) &&
           payIn.notes == "Customer: " + payment.customerName &&
           money::requireMinorUnits(payIn.amount, "Customer cash pay-in amount") == amountMinor;
}

}  // namespace

// --- Customers ------------------------------------------------------------------------------------------------

void SqliteLocalStore::upsertCustomer(const Customer& customer) {
    // Runs before the statement is prepared, so a customer with inconsistent credit settings
    // leaves the table untouched.
    assertCustomerCreditSettings(customer);
    const std::int64_t limit = money::requireMinorUnits(customer.creditLimitAmount, "Customer credit limit");
    // The conflict is on id alone, so saving a known id under another store or tenant moves that
    // row there instead of adding a second one. created_at is left out of the update list: the row
    // keeps its first creation time, whatever the caller passes.
    CachedStatement upsert = _statement(
        "INSERT INTO customers (id, tenant_id, store_id, branch_id, device_id, name, phone, "
        "email, address, notes, credit_enabled, credit_limit_amount, credit_terms_days, "
        "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(id) DO UPDATE SET tenant_id = excluded.tenant_id, "
        "store_id = excluded.store_id, branch_id = excluded.branch_id, "
        "device_id = excluded.device_id, name = excluded.name, phone = excluded.phone, "
        "email = excluded.email, address = excluded.address, notes = excluded.notes, "
        "credit_enabled = excluded.credit_enabled, "
        "credit_limit_amount = excluded.credit_limit_amount, "
        "credit_terms_days = excluded.credit_terms_days, updated_at = excluded.updated_at");
    upsert.bind(1, customer.id);
    sql::bindOptionalText(upsert, 2, customer.tenantId);
    upsert.bind(3, customer.storeId);
    sql::bindOptionalText(upsert, 4, customer.branchId);
    sql::bindOptionalText(upsert, 5, customer.deviceId);
    upsert.bind(6, customer.name);
    sql::bindOptionalText(upsert, 7, customer.phone);
    sql::bindOptionalText(upsert, 8, customer.email);
    sql::bindOptionalText(upsert, 9, customer.address);
    sql::bindOptionalText(upsert, 10, customer.notes);
    upsert.bind(11, customer.creditEnabled ? 1 : 0);
    // Binds the amount rebuilt from the checked minor units, not the caller's double, so the table
    // holds exactly the value that passed the limits.
    upsert.bind(12, money::fromMinorUnits(limit));
    sql::bindOptionalInt64(upsert, 13, customer.creditTermsDays);
    upsert.bind(14, customer.createdAt.toIso8601());
    upsert.bind(15, customer.updatedAt.toIso8601());
    upsert.exec();
}

Customer SqliteLocalStore::_hydrateCustomer(SQLite::Statement& row) { return hydrateCustomer(row); }

std::optional<Customer> SqliteLocalStore::getCustomerById(const std::string& id, const ScopeFilter& scope) {
    sql::Filters filters;
    // Asks for the device part of the scope as well, which the list and count reads below do not.
    sql::addScope(filters.exact("id", id), scope, {.device = true});
    CachedStatement query = _statement("SELECT * FROM customers" + filters.where() + " LIMIT 1");
    filters.bind(query);
    if (!query.executeStep()) return std::nullopt;
    return _hydrateCustomer(query);
}

std::vector<Customer> SqliteLocalStore::getAllCustomers(const ScopeFilter& scope) {
    return readCustomers(connection(), scope);
}

std::vector<Customer> readCustomers(SQLite::Database& db, const ScopeFilter& scope) {
    sql::Filters filters;
    sql::addScope(filters, scope);
    // NOCASE folds ASCII letters only, so accented capitals and small letters still sort apart.
    // Customers whose names compare equal come in no fixed order.
    SQLite::Statement query(db, "SELECT * FROM customers" + filters.where() + " ORDER BY name COLLATE NOCASE ASC");
    filters.bind(query);
    std::vector<Customer> customers;
    while (query.executeStep()) customers.push_back(hydrateCustomer(query));
    return customers;
}

bool customersExceed(SQLite::Database& db, const ScopeFilter& scope, std::int64_t count) {
    sql::Filters filters;
    sql::addScope(filters, scope);
    // The inner LIMIT caps the work: for a count of 500 it stops at 501 rows, and 501 > 500 gives
    // true. A table with exactly 500 matching rows yields 500 and gives false.
    SQLite::Statement query(db, "SELECT COUNT(*) FROM (SELECT 1 FROM customers" + filters.where() + " LIMIT " +
                                    std::to_string(count + 1) + ")");
    filters.bind(query);
    // An aggregate without GROUP BY yields one row even when nothing matches, so the result of the
    // step needs no check.
    query.executeStep();
    return query.getColumn(0).getInt64() > count;
}

Customer hydrateCustomer(SQLite::Statement& row) {
    Customer customer;
    customer.id = row.getColumn("id").getString();
    customer.tenantId = sql::optionalText(row.getColumn("tenant_id"));
    customer.storeId = row.getColumn("store_id").getString();
    customer.branchId = sql::optionalText(row.getColumn("branch_id"));
    customer.deviceId = sql::optionalText(row.getColumn("device_id"));
    customer.name = row.getColumn("name").getString();
    customer.phone = sql::optionalText(row.getColumn("phone"));
    customer.email = sql::optionalText(row.getColumn("email"));
    customer.address = sql::optionalText(row.getColumn("address"));
    customer.notes = sql::optionalText(row.getColumn("notes"));
    // A null, or any number other than 1, reads as credit disabled.
    customer.creditEnabled = sql::optionalInt64(row.getColumn("credit_enabled")) == 1;
    customer.creditLimitAmount = sql::optionalDouble(row.getColumn("credit_limit_amount")).value_or(0);
    // Null terms stay absent rather than becoming 0, since a customer without credit who carried 0
    // days would be refused by assertCustomerCreditSettings on the next save.
    if (const auto terms = sql::optionalInt64(row.getColumn("credit_terms_days"))) {
        customer.creditTermsDays = static_cast<int>(*terms);
    }
    customer.createdAt = sql::requiredDateTime(row.getColumn("created_at"));
    customer.updatedAt = sql::requiredDateTime(row.getColumn("updated_at"));
    return customer;
}

// --- Customer payments ----------------------------------------------------------------------------------------

void SqliteLocalStore::saveCustomerPayment(const CustomerPayment& payment) {
    _savePayment(kCustomerLedger, payment,
                 {.document = std::bind_front(&SqliteLocalStore::_assertCustomerPaymentBindsCreditSale, this),
                  .drawerMovementMatches = [this](const CashMovement& payIn, const CustomerPayment& payment,
                                                  std::int64_t amountMinor) {
                      // The callback receives only the payment, so the sale is read again here.
                      // When it is not found, the pay-in counts as not matching.
                      const auto sale = _customerCreditSale(payment.saleId, payment.tenantId, payment.storeId);
                      return sale && isCustomerPayIn(payIn, payment, *sale, amountMinor);
                  }});
}

std::optional<Sale> SqliteLocalStore::_customerCreditSale(const std::string& saleId,
                                                          const std::optional<std::string>& tenantId,
                                                          const std::optional<std::string>& storeId) {
    sql::Filters filters;
    // The branch is deliberately not part of the lookup: a sale of another branch is still found,
    // and the payment check can then refuse it with its own message.
    filters.exact("id", saleId).exact("tenant_id", tenantId).exact("store_id", storeId);
    CachedStatement query =
        _statement("SELECT " + std::string(kCreditSaleColumns) + " FROM sales" + filters.where() + " LIMIT 1");
    filters.bind(query);
    if (!query.executeStep()) return std::nullopt;
    return readCreditSaleHeader(query);
}

void SqliteLocalStore::_assertCustomerPaymentBindsCreditSale(const CustomerPayment& payment, std::int64_t amountMinor) {
    const auto sale = _customerCreditSale(payment.saleId, payment.tenantId, payment.storeId);
    // A refund receipt, recognised by its originalSaleId, cannot be paid against. The negated
    // comparison turns away zero, negative and NaN receivables alike.
    if (!sale || sale->originalSaleId || !(sale->receivableAmount > 0)) {
        throw StateError("Customer payment must bind one original credit sale");
    }
    // The name is compared with the one written on the sale, not with the customer's current row,
    // so a customer renamed since then must still be paid under the old name. A sale without a
    // customer name fails too, as an empty optional never equals a string.
    if (sale->customerId != payment.customerId || sale->customerName != payment.customerName) {
        throw StateError("Customer payment customer evidence does not match the credit sale");
    }
    // A payment at the very instant of the sale is accepted.
    if (payment.occurredAt.isBefore(sale->createdAt)) {
        throw StateError("Customer payment cannot predate its original credit sale");
    }
    if (sale->branchId != payment.branchId)
        throw StateError("Customer payment must remain inside the credit sale branch");
    // Counts the payments already stored, so this has to run before the new payment is inserted;
    // otherwise its amount would be subtracted twice.
    const std::int64_t outstanding = customerOutstandingMinorForSale(*sale);
    // With 3000 outstanding, a payment of 3000 passes and 3001 throws. The first test matters for
    // a settled sale, where an amount of 0 would get past the second.
    if (outstanding <= 0 || outstanding < amountMinor) {
        throw StateError("Customer payment exceeds the remaining receivable balance");
    }
}

std::vector<CustomerPayment> SqliteLocalStore::getCustomerPayments(const std::optional<std::string>& saleId,
                                                                   const std::optional<std::string>& tenantId,
                                                                   const std::optional<std::string>& storeId,
                                                                   const std::optional<std::string>& branchId,
                                                                   const std::optional<std::string>& customerId) {
    sql::Filters filters;
    filters.exact("sale_id", saleId).exact("customer_id", customerId);
    sql::addScope(filters, {.branchId = branchId, .storeId = storeId, .tenantId = tenantId});
    return _listPayments(kCustomerLedger, filters);
}

// --- Receivables ----------------------------------------------------------------------------------------------

std::int64_t SqliteLocalStore::customerSettledMinorForSale(const Sale& sale) {
    return ledger::paidMinor(getCustomerPayments(sale.id, sale.tenantId, sale.storeId, sale.branchId),
                             "Customer settlement amount", kCustomerOutstandingLabel);
}

// Refund receipts carry their receivable as a negative amount, so the sign is flipped while
// summing: receipts of -2500 and -500 cancel 3000. The filter leaves out the branch, so a refund
// made in another branch of the store lowers the debt as well.
std::int64_t SqliteLocalStore::customerReceivableCancelledMinorForSale(const Sale& sale) {
    sql::Filters filters;
    filters.exact("original_sale_id", sale.id).exact("status", std::string("refunded"));
    filters.exact("store_id", sale.storeId).exact("tenant_id", sale.tenantId);
    CachedStatement query = _statement("SELECT receivable_amount FROM sales" + filters.where());
    filters.bind(query);
    std::int64_t cancelled = 0;
    while (query.executeStep()) {
        const double amount = sql::optionalDouble(query.getColumn("receivable_amount")).value_or(0);
        const std::int64_t minor = money::requireMinorUnits(amount, "Refund receivable cancellation");
        // A positive amount would reduce the cancelled total and so raise the debt; it stops the
        // calculation instead.
        if (minor > 0) throw StateError("Refund receipt cannot create new customer receivable");
        cancelled = money::addMinorUnits(cancelled, -minor, kCustomerOutstandingLabel);
    }
    return cancelled;
}

std::int64_t SqliteLocalStore::customerOutstandingMinorForSale(const Sale& sale) {
    const std::int64_t debt = money::requireMinorUnits(sale.receivableAmount, "Original customer receivable");
    // Sales without debt and refund receipts owe nothing, and are answered before either ledger is
    // queried.
    if (debt < 1 || sale.originalSaleId) return 0;
    const std::int64_t settled = customerSettledMinorForSale(sale);
    const std::int64_t cancelled = customerReceivableCancelledMinorForSale(sale);
    // Comparing cancelled with debt - settled avoids a sum that could overflow, and settled <=
    // debt is tested first to keep that difference from going negative. For a debt of 10000 with
    // 6000 settled, 1000 cancelled leaves 3000, while 5000 cancelled exceeds the 4000 left and
    // throws rather than being cut to 0.
    if (settled >= 0 && cancelled >= 0 && settled <= debt && cancelled <= debt - settled) {
        return debt - settled - cancelled;
    }
    throw StateError("Customer receivable ledger exceeds the original debt");
}

std::int64_t SqliteLocalStore::customerOutstandingMinorForCustomer(const Customer& customer) {
    sql::Filters filters;
    // Picks original credit sales only; their refunds are already taken off inside the per-sale
    // calculation and would otherwise count twice.
    filters.exact("customer_id", customer.id).condition("original_sale_id IS NULL AND receivable_amount > 0");
    sql::addScope(filters, {.branchId = customer.branchId, .storeId = customer.storeId, .tenantId = customer.tenantId});
    // The order does not affect the total, only which sale is the first to throw when a ledger is
    // inconsistent.
    CachedStatement query = _statement("SELECT " + std::string(kCreditSaleColumns) + " FROM sales" + filters.where() +
                                       " ORDER BY " + sql::chronologicalOrder("created_at", true));
    filters.bind(query);
    // The rows are collected before any sale is worked out, so this query is read to its end
    // before the per-sale queries start.
    std::vector<Sale> sales;
    while (query.executeStep()) sales.push_back(readCreditSaleHeader(query));
    std::int64_t outstanding = 0;
    for (const Sale& sale : sales) {
        // One sale with an inconsistent ledger makes the whole total throw, so a caller never gets
        // a partial sum.
        outstanding =
            money::addMinorUnits(outstanding, customerOutstandingMinorForSale(sale), kCustomerOutstandingLabel);
    }
    return outstanding;
}

}  // namespace pos
