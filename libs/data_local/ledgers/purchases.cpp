/*
 * Stores and reads supplier orders with their lines, records payments against them and works out
 * what is still owed. Orders are written as one header row plus a full replacement of their lines,
 * and are read back either singly or in bulk, with both ways sharing the same column lists and row
 * readers. A supplier payment goes through the shared ledger code, which calls back here to check
 * the order and the drawer pay-out. The amount owed is derived on each request from line costs,
 * return credit and payments, all in integer minor units, and is not kept on the order.
 */
#include "data_local/store/sqlite_local_store.h"

#include <array>
#include <functional>
#include <unordered_map>

#include <SQLiteCpp/Statement.h>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "data_local/ledgers/payment_ledger.h"
#include "data_local/ledgers/supplier_order_reads.h"
#include "data_local/ledgers/supplier_payment_tally.h"
#include "data_local/ledgers/supplier_return_tally.h"
#include "data_local/store/raw_query.h"
#include "data_local/store/record_walk.h"
#include "data_local/store/row_cells.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/statement_cache.h"

namespace pos {

namespace {

constexpr std::size_t kSupplierInvoiceNumberMaxLength = 80;
constexpr std::int64_t kMaxPaymentTermsDays = 3650;
// 24 × 60 × 60 × 1,000,000 microseconds. Multiplied by the longest allowed term of 3650 days it
// gives 315,360,000,000,000, far inside the 64-bit range.
constexpr std::int64_t kMicrosPerDay = 86'400'000'000LL;
// Orders are matched by tenant and store exactly; an order without a branch or device is shared.
constexpr sql::ScopeNullAdmission kPurchaseScope{.branch = true, .device = true};

// The order rows are read in (read by position: a column found by name costs a look-up per row and column).
constexpr std::array<std::string_view, 16> kPurchaseColumns = {
    "id",        "reference",  "supplier_name", "purchase_date", "status",   "tenant_id",
    "store_id",  "branch_id",  "device_id",     "notes",         "supplier_invoice_number",
    "payment_terms_days", "due_date", "received_at", "created_at", "updated_at"};
constexpr std::array<std::string_view, 10> kPurchaseLineColumns = {
    "id", "purchase_id", "product_id", "sku", "product_name", "quantity", "unit_cost", "selling_price", "expiry_date",
    "notes"};
// Being consteval, the name is turned into a position by the compiler, so readers can name their
// columns without any search at run time. The positions hold only for statements that begin with
// purchaseSelect() or purchaseLineSelect().
consteval int purchaseColumn(std::string_view name) { return sql::columnIndex(kPurchaseColumns, name); }
consteval int purchaseLineColumn(std::string_view name) { return sql::columnIndex(kPurchaseLineColumns, name); }

// The text is built from the column array on the first call and reused afterwards, so the SELECT
// list cannot drift from the positions that the readers use. Callers append their own WHERE and
// ORDER BY.
const std::string& purchaseSelect() {
    static const std::string sql = "SELECT " + sql::columnList(kPurchaseColumns) + " FROM purchases";
    return sql;
}

const std::string& purchaseLineSelect() {
    static const std::string sql = "SELECT " + sql::columnList(kPurchaseLineColumns) + " FROM purchase_lines";
    return sql;
}

// The message looks the column up in kPurchaseColumns, so this helper fits order rows only; a
// position from the line columns would name the wrong column.
template <class Cells>
DateTime requiredDateTime(const Cells& row, int column) {
    if (row.isNull(column)) {
        throw FormatException("Missing date-time in column " + std::string(kPurchaseColumns[column]));
    }
    return DateTime::parse(row.view(column));
}

// An order without its lines, from either kind of statement (store/row_cells.h).
template <class Cells>
Purchase readPurchase(const Cells& row) {
    Purchase purchase;
    purchase.id = row.text(purchaseColumn("id"));
    purchase.reference = row.text(purchaseColumn("reference"));
    purchase.supplierName = row.text(purchaseColumn("supplier_name"));
    purchase.purchaseDate = requiredDateTime(row, purchaseColumn("purchase_date"));
    purchase.status = purchaseStatusFromName(sql::optionalText(row, purchaseColumn("status")));
    purchase.tenantId = sql::optionalText(row, purchaseColumn("tenant_id"));
    purchase.storeId = sql::optionalText(row, purchaseColumn("store_id"));
    purchase.branchId = sql::optionalText(row, purchaseColumn("branch_id"));
    purchase.deviceId = sql::optionalText(row, purchaseColumn("device_id"));
    purchase.notes = sql::optionalText(row, purchaseColumn("notes"));
    purchase.supplierInvoiceNumber = sql::optionalText(row, purchaseColumn("supplier_invoice_number"));
    purchase.paymentTermsDays = sql::optionalInt64(row, purchaseColumn("payment_terms_days"));
    purchase.dueDate = sql::optionalDateTime(row, purchaseColumn("due_date"));
    purchase.receivedAt = sql::optionalDateTime(row, purchaseColumn("received_at"));
    purchase.createdAt = requiredDateTime(row, purchaseColumn("created_at"));
    purchase.updatedAt = requiredDateTime(row, purchaseColumn("updated_at"));
    return purchase;
}

// A NULL SKU reads as the empty text.
template <class Cells>
PurchaseLine readPurchaseLine(const Cells& row) {
    // A NULL selling price stays absent instead of becoming 0, so a line without a price can be
    // told from one priced at nothing.
    const int sellingPrice = purchaseLineColumn("selling_price");
    return PurchaseLine{.id = row.text(purchaseLineColumn("id")),
                        .purchaseId = row.text(purchaseLineColumn("purchase_id")),
                        .productId = row.text(purchaseLineColumn("product_id")),
                        .sku = row.text(purchaseLineColumn("sku")),
                        .productName = row.text(purchaseLineColumn("product_name")),
                        .quantity = row.integer(purchaseLineColumn("quantity")),
                        .unitCost = row.real(purchaseLineColumn("unit_cost")),
                        .sellingPrice = row.isNull(sellingPrice) ? std::nullopt : std::optional(row.real(sellingPrice)),
                        .expiryDate = sql::optionalDateTime(row, purchaseLineColumn("expiry_date")),
                        .notes = sql::optionalText(row, purchaseLineColumn("notes"))};
}

// What an order's payable counts: payments and returns of its tenant, store and branch, from any device.
ScopeFilter purchaseScopeOf(const Purchase& purchase) {
    return {.branchId = purchase.branchId, .storeId = purchase.storeId, .tenantId = purchase.tenantId};
}

// Takes the calendar day from the value's own fields and labels it as UTC midnight; it does not
// convert the instant first. A purchase at 18:30 on 15 January gives 15 January 00:00 UTC.
DateTime utcMidnightOf(const DateTime& value) {
    const DateTime::Fields f = value.fields();
    return DateTime::utc(f.year, f.month, f.day);
}

// The order of the texts decides both which rule fails first and which insert parameters they
// fill, 1 to 5. None of the rules is canonical, so surrounding spaces are trimmed away rather than
// refused.
constexpr ledger::LedgerShape<SupplierPayment> kSupplierLedger{
    .table = "supplier_payments",
    .payer = "Supplier",
    .drawerMovement = "pay-out",
    // Stored trimmed. The order's whole reference: return evidence cuts references to 60 characters, payments
    // must not, or an order with a longer reference could never be paid.
    .texts = {{
        {"id", &SupplierPayment::id, {"Supplier payment identity", 1024}},
        {"purchase_id", &SupplierPayment::purchaseId, {"Supplier payment purchase identity", 1024}},
        {"purchase_reference", &SupplierPayment::purchaseReference, {"Supplier payment purchase reference", 1024}},
        {"supplier_name", &SupplierPayment::supplierName, {"Supplier payment supplier name", 120}},
        {"operator_id", &SupplierPayment::operatorId, {"Supplier payment operator", 1024}},
    }},
    .methodTryParse = supplierPaymentMethodTryParse,
};

// Each unit cost is converted to minor units before it is multiplied, so the total is exact
// integer arithmetic. Three units at 250 and one at 400 give 750 + 400 = 1150; an order without
// lines costs 0.
std::int64_t purchaseCostMinor(const Purchase& purchase) {
    std::int64_t cost = 0;
    for (const PurchaseLine& line : purchase.lines) {
        const std::int64_t unitCost = money::requireMinorUnits(line.unitCost, "Purchase unit cost");
        cost = money::addMinorUnits(cost, money::multiplyMinorUnits(unitCost, line.quantity, kPurchasePayableLabel),
                                    kPurchasePayableLabel);
    }
    return cost;
}

// Never below 0.
std::int64_t outstandingMinor(std::int64_t cost, std::int64_t credit, std::int64_t paid) {
    // Credit and payments are added first and then taken off the cost. With a cost of 1000, credit
    // of 300 and 900 paid, the sum is 1000 - 1200 = -200, which is returned as 0, so an overpaid
    // order shows no debt and no negative balance.
    const std::int64_t outstanding =
        money::addMinorUnits(cost, -money::addMinorUnits(credit, paid, kPurchasePayableLabel), kPurchasePayableLabel);
    return outstanding < 0 ? 0 : outstanding;
}

// The pay-out the controller wrote for this payment in the same transaction; its time, reason and notes are the
// cashier's own.
bool isSupplierPayOut(const CashMovement& payOut, const SupplierPayment& payment, std::int64_t amountMinor) {
    // All the scope ids and the operator must be equal, including the device, and an absent id
    // matches only an absent id. The amount comes last, so it is converted only for a movement
    // that agrees in everything else.
    return payOut.type == CashMovementType::payOut && payOut.operatorId == payment.operatorId &&
           payOut.tenantId == payment.tenantId && payOut.storeId == payment.storeId &&
           payOut.branchId == payment.branchId && payOut.deviceId == payment.deviceId &&
           money::requireMinorUnits(payOut.amount, "Supplier cash pay-out amount") == amountMinor;
}

}  // namespace

// --- Orders ---------------------------------------------------------------------------------------------------

void SqliteLocalStore::_assertPurchaseInvoiceTermsCanonical(const Purchase& purchase) {
    // An absent or blank invoice number skips these checks. Any other is measured after trimming
    // and must then equal its trimmed form, so "INV-7 " is refused rather than quietly changed.
    if (!text::isBlankOrNull(purchase.supplierInvoiceNumber)) {
        const std::string trimmed = text::trim(*purchase.supplierInvoiceNumber);
        if (text::utf16Length(trimmed) > kSupplierInvoiceNumberMaxLength || text::hasControlCharacters(trimmed)) {
            throw StateError("Supplier invoice number contains unsupported text");
        }
        if (trimmed != *purchase.supplierInvoiceNumber) {
            throw StateError("Supplier invoice number must be canonical trimmed text");
        }
    }
    // Both values or neither: once this has passed, having terms guarantees a due date, which is
    // why the due date is dereferenced below without another test.
    if (purchase.paymentTermsDays.has_value() != purchase.dueDate.has_value()) {
        throw StateError("Supplier payment terms and due date must be supplied together");
    }
    if (!purchase.paymentTermsDays) return;
    const std::int64_t terms = *purchase.paymentTermsDays;
    if (terms < 0 || terms > kMaxPaymentTermsDays) {
        throw StateError("Supplier payment terms must be between 0 and 3650 days");
    }
    // A due date carries no time of day: midnight UTC passes, while 08:00 UTC on the same day
    // throws.
    const DateTime dueDay = utcMidnightOf(*purchase.dueDate);
    if (!purchase.dueDate->toUtc().isAtSameMomentAs(dueDay)) {
        throw StateError("Supplier due date must be stored as a canonical UTC date");
    }
    // Compares calendar days, so the hour of the purchase has no effect. A purchase on 15 January
    // at 18:30 with 30 days' terms must be due on 14 February at 00:00 UTC; terms of 0 make it due
    // on the purchase day.
    if (!dueDay.isAtSameMomentAs(utcMidnightOf(purchase.purchaseDate).addMicros(terms * kMicrosPerDay))) {
        throw StateError("Supplier due date must match purchase date plus payment terms");
    }
}

// The invoice terms are checked before anything is written. On an existing id the header is
// updated in place, except that created_at is missing from the update list and so keeps its first
// stored value. The lines are then deleted and inserted again, which makes the given list the
// complete new content: a line left out of it is gone.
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
    // The four scope ids fill parameters 6 to 9, so the notes follow at 10. The numbers here must
    // match the column list of the INSERT.
    sql::bindScopeIds(upsert, 6, purchase.tenantId, purchase.storeId, purchase.branchId, purchase.deviceId);
    sql::bindOptionalText(upsert, 10, purchase.notes);
    sql::bindOptionalText(upsert, 11, purchase.supplierInvoiceNumber);
    sql::bindOptionalInt64(upsert, 12, purchase.paymentTermsDays);
    // The due date is written in UTC, the form in which the terms check above compared it.
    sql::bindOptionalDateTime(upsert, 13,
                              purchase.dueDate ? std::optional<DateTime>(purchase.dueDate->toUtc()) : std::nullopt);
    sql::bindOptionalDateTime(upsert, 14, purchase.receivedAt);
    upsert.bind(15, purchase.createdAt.toIso8601());
    upsert.bind(16, purchase.updatedAt.toIso8601());
    upsert.exec();

    // The old lines go before the new ones are inserted, so lines that keep their ids do not
    // collide with their former rows. Inserting in list order also gives the readers, which sort
    // by rowid, the order of the list.
    CachedStatement removeLines = _statement("DELETE FROM purchase_lines WHERE purchase_id = ?");
    removeLines.bind(1, purchase.id);
    removeLines.exec();
    CachedStatement insertLine = _statement(
        "INSERT INTO purchase_lines (id, purchase_id, product_id, sku, product_name, "
        "quantity, unit_cost, selling_price, expiry_date, notes) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const PurchaseLine& line : purchase.lines) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so each
        // pass resets first. Clearing the bindings makes sure that no value of the previous line
        // is left over.
        insertLine.reset();
        insertLine.clearBindings();
        insertLine.bind(1, line.id);
        // The owner is taken from the order being saved and not from line.purchaseId, so a line
        // always lands under the order it was passed with.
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
    return readPurchaseLine(sql::StatementCells(row));
}

Purchase SqliteLocalStore::_hydratePurchase(SQLite::Statement& row) { return hydratePurchase(row); }

Purchase hydratePurchase(SQLite::Statement& row) { return readPurchase(sql::StatementCells(row)); }

// Reads all the headers first and then runs one line query per order. That suits the lookups of a
// single order that use it; readPurchases fetches the lines of a long list in one pass instead.
std::vector<Purchase> SqliteLocalStore::_queryPurchases(SQLite::Statement& query) {
    std::vector<Purchase> purchases;
    while (query.executeStep()) purchases.push_back(_hydratePurchase(query));
    // Row order is insertion order: the order of the line list at the last write.
    CachedStatement lines = _statement(purchaseLineSelect() + " WHERE purchase_id = ? ORDER BY rowid");
    for (Purchase& purchase : purchases) {
        // The statement still stands at the end of the previous order's rows and must be reset
        // before the next id can be bound.
        lines.reset();
        lines.bind(1, purchase.id);
        while (lines.executeStep()) purchase.lines.push_back(_hydratePurchaseLine(lines));
    }
    return purchases;
}

// An order outside the scope is reported as not found, just like an id that does not exist. An
// order stored without a branch or device still matches a scope that names one.
std::optional<Purchase> SqliteLocalStore::getPurchaseById(const std::string& id, const ScopeFilter& scope) {
    sql::Filters filters;
    sql::addScope(filters.exact("id", id), scope, kPurchaseScope);
    CachedStatement query = _statement(purchaseSelect() + filters.where() + " LIMIT 1");
    filters.bind(query);
    auto found = _queryPurchases(query);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::vector<Purchase> SqliteLocalStore::getAllPurchases(const ScopeFilter& scope) { return readPurchases(connection(), scope); }

// Answers "more than count?" without counting the whole table: the inner query stops after count +
// 1 rows. For a count of 500 it sees at most 501 rows, and exactly 500 orders give false.
bool purchasesExceed(SQLite::Database& db, const ScopeFilter& scope, std::int64_t count) {
    sql::Filters filters;
    sql::addScope(filters, scope, kPurchaseScope);
    SQLite::Statement query(db, "SELECT COUNT(*) FROM (SELECT 1 FROM purchases" + filters.where() + " LIMIT " +
                                    std::to_string(count + 1) + ")");
    filters.bind(query);
    // An aggregate query without GROUP BY yields one row even when nothing matches, so the count
    // can be read without testing the step's result.
    query.executeStep();
    return query.getColumn(0).getInt64() > count;
}

std::int64_t countPurchases(SQLite::Database& db, const ScopeFilter& scope) {
    sql::Filters filters;
    sql::addScope(filters, scope, kPurchaseScope);
    SQLite::Statement query(db, "SELECT COUNT(*) FROM purchases" + filters.where());
    filters.bind(query);
    query.executeStep();
    return query.getColumn(0).getInt64();
}

// Works in two passes: the headers into one vector, then the lines of all those orders in a single
// scan that hands each run of lines to its order. The vector must not be reordered or resized
// during the second pass, because owner is an index into it.
std::vector<Purchase> readPurchases(SQLite::Database& db, const ScopeFilter& scope, PurchaseReadOrder order) {
    sql::Filters filters;
    sql::addScope(filters, scope, kPurchaseScope);
    std::vector<Purchase> purchases;
    // An order is large: grown one by one, every order read was moved again at each growth, which took longer than
    // reading them.
    purchases.reserve(static_cast<std::size_t>(countPurchases(db, scope)));
    // A shop's orders and their lines run to tens of thousands of rows: read straight from SQLite's buffers.
    {
        // The chronological order is a sort of every order read (no index holds it): only when asked for.
        RawQuery query(db, purchaseSelect() + filters.where() +
                               (order == PurchaseReadOrder::latestFirst
                                    ? " ORDER BY " + sql::chronologicalOrder("purchase_date", true) + ", " +
                                          sql::chronologicalOrder("updated_at", true)
                                    : std::string()));
        filters.bind(query);
        // The cells are read through the statement's own handle, and each order is built
        // completely before the next step replaces the row.
        const sql::RawCells row(query.handle());
        while (query.next()) purchases.push_back(readPurchase(row));
    }
    // With no orders there is nothing to attach lines to, so the scan of the line table is
    // skipped.
    if (purchases.empty()) return purchases;
    // Every order's lines in one read rather than one read per order, each order's in insertion order: the table
    // read in its own order ("+" keeps SQLite off the order id's index, through which it sorted every line again).
    // An order's lines are written together, so they come as a run: each run is placed in its order at once.
    RawQuery lines(db, purchaseLineSelect() + " WHERE +purchase_id IN (SELECT id FROM purchases" + filters.where() +
                           ") ORDER BY rowid");
    // The subquery repeats the header query's WHERE clause and has the only placeholders in this
    // statement, so the same filter values bind a second time.
    filters.bind(lines);
    const sql::RawCells row(lines.handle());
    RecordWalk walk(purchases);
    std::vector<PurchaseLine> run;
    std::optional<std::size_t> owner;
    // Moves the collected run to the end of its owner's lines and empties it. Because it appends,
    // an order whose lines come in two separate runs still receives both, in rowid order.
    const auto settle = [&] {
        if (owner) {
            std::vector<PurchaseLine>& placed = purchases[*owner].lines;
            placed.reserve(placed.size() + run.size());
            std::move(run.begin(), run.end(), std::back_inserter(placed));
        }
        run.clear();
    };
    while (lines.next()) {
        // The view points into SQLite's buffer and is valid only until the next step, so it is
        // used up within this pass.
        const std::string_view purchaseId = row.view(purchaseLineColumn("purchase_id"));
        // Looks an order up only when the id changes. For rows A, A, B the run A, A is collected,
        // and at B it is placed before owner moves on; settling after the change would give A's
        // lines to B.
        if (!owner || purchases[*owner].id != purchaseId) {
            settle();
            owner = walk.find(purchaseId);
        }
        // A line whose order is not among those read has no owner and is passed over.
        if (owner) run.push_back(readPurchaseLine(row));
    }
    // The last run has no following id to trigger its placement, so it is placed after the loop.
    settle();
    return purchases;
}

// The given reference is trimmed and compared without regard to ASCII case. Orders stored without
// a branch also match, and the device is not considered. If several orders fit, the lowest id
// wins, so repeated calls agree.
std::optional<Purchase> SqliteLocalStore::findPurchaseByReference(const std::string& reference,
                                                                  const std::optional<std::string>& tenantId,
                                                                  const std::optional<std::string>& storeId,
                                                                  const std::optional<std::string>& branchId) {
    sql::Filters filters;
    filters.condition("reference = ? COLLATE NOCASE", {text::trim(reference)});
    sql::addScope(filters, {.branchId = branchId, .storeId = storeId, .tenantId = tenantId}, {.branch = true});
    CachedStatement query = _statement(purchaseSelect() + filters.where() + " ORDER BY id ASC LIMIT 1");
    filters.bind(query);
    auto found = _queryPurchases(query);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

// --- Supplier payments ----------------------------------------------------------------------------------------

void SqliteLocalStore::saveSupplierPayment(const SupplierPayment& payment) {
    _savePayment(kSupplierLedger, payment,
                 {.document = std::bind_front(&SqliteLocalStore::_assertSupplierPaymentBindsReceivedPurchase, this),
                  .drawerMovementMatches = isSupplierPayOut});
}

// Runs for a payment that is not yet in the ledger, so the balance does not include it. If the
// order costs 1000 with 300 credited and 500 paid, 200 is owed: a payment of 200 passes and one of
// 201 throws.
void SqliteLocalStore::_assertSupplierPaymentBindsReceivedPurchase(const SupplierPayment& payment,
                                                                   std::int64_t amountMinor) {
    // The scope leaves out the device, so an order received on one till can be paid from another.
    const auto purchase = getPurchaseById(
        payment.purchaseId, {.branchId = payment.branchId, .storeId = payment.storeId, .tenantId = payment.tenantId});
    if (!purchase || purchase->status != PurchaseStatus::received) {
        throw StateError("Supplier payment must bind one received purchase");
    }
    // The payment carries its own copy of the reference and supplier name. Both must equal the
    // stored order exactly, case included, so the ledger row cannot describe a different purchase
    // from the one its id names.
    if (purchase->reference != payment.purchaseReference || purchase->supplierName != payment.supplierName) {
        throw StateError("Supplier payment purchase/supplier evidence does not match the durable purchase");
    }
    if (supplierOutstandingMinorForPurchase(*purchase) < amountMinor) {
        throw StateError("Supplier payment exceeds the remaining purchase balance");
    }
}

std::vector<SupplierPayment> SqliteLocalStore::getSupplierPayments(const std::optional<std::string>& purchaseId,
                                                                   const ScopeFilter& scope) {
    sql::Filters filters;
    sql::addScope(filters.exact("purchase_id", purchaseId), scope);
    return _listPayments(kSupplierLedger, filters);
}

// --- Payables -------------------------------------------------------------------------------------------------

SupplierPaymentTally SqliteLocalStore::getSupplierPaymentTally(const ScopeFilter& scope,
                                                               const std::optional<std::string>& purchaseId) {
    return readSupplierPaymentTally(connection(), scope, purchaseId);
}

// Fetches only the five columns the tally uses instead of whole payments. The scope ids go along
// with each amount, so paidMinorFor can be asked about a particular order afterwards. The cell
// positions below follow this SELECT list.
SupplierPaymentTally readSupplierPaymentTally(SQLite::Database& db, const ScopeFilter& scope,
                                              const std::optional<std::string>& purchaseId) {
    sql::Filters filters;
    sql::addScope(filters.exact("purchase_id", purchaseId), scope);
    SQLite::Statement query(db,
                            "SELECT purchase_id, amount, tenant_id, store_id, branch_id FROM supplier_payments" + filters.where());
    filters.bind(query);
    SupplierPaymentTally tally;
    while (query.executeStep()) {
        tally.add(query.getColumn(0).getString(), {.amount = query.getColumn(1).getDouble(),
                                                   .tenantId = sql::optionalText(query.getColumn(2)),
                                                   .storeId = sql::optionalText(query.getColumn(3)),
                                                   .branchId = sql::optionalText(query.getColumn(4))});
    }
    return tally;
}

// The tally is narrowed to the order's id as well as its scope, so only payments naming this order
// are read.
std::int64_t SqliteLocalStore::supplierPaidMinorForPurchase(const Purchase& purchase) {
    return getSupplierPaymentTally(purchaseScopeOf(purchase), purchase.id).paidMinorFor(purchase);
}

// The return tally is read for the order's whole tenant, store and branch scope, and
// creditMinorFor then picks out the part belonging to this order.
std::int64_t SqliteLocalStore::supplierReturnCreditMinorForPurchase(const Purchase& purchase) {
    return getSupplierReturnTally(purchaseScopeOf(purchase)).creditMinorFor(purchase);
}

// Reads both tallies afresh for this one order. When many orders are to be valued, the overload
// taking ready tallies avoids repeating these reads for each of them.
std::int64_t SqliteLocalStore::supplierOutstandingMinorForPurchase(const Purchase& purchase) {
    const ScopeFilter scope = purchaseScopeOf(purchase);
    return supplierOutstandingMinorForPurchase(purchase, getSupplierReturnTally(scope),
                                               getSupplierPaymentTally(scope, purchase.id));
}

std::int64_t SqliteLocalStore::supplierOutstandingMinorForPurchase(const Purchase& purchase,
                                                                   const SupplierReturnTally& returns,
                                                                   const SupplierPaymentTally& payments) {
    return supplierOutstandingMinor(purchase, returns, payments);
}

// Needs no database access: the order must come with its lines loaded, because its cost is summed
// from them, and the tallies must cover the order's scope.
std::int64_t supplierOutstandingMinor(const Purchase& purchase, const SupplierReturnTally& returns,
                                      const SupplierPaymentTally& payments) {
    const std::int64_t cost = purchaseCostMinor(purchase);
    const std::int64_t credit = returns.creditMinorFor(purchase);
    return outstandingMinor(cost, credit, payments.paidMinorFor(purchase));
}

// For a caller that already knows the order's return credit in minor units; the cost, the payments
// and the floor at 0 are treated as in the overload above.
std::int64_t supplierOutstandingMinor(const Purchase& purchase, std::int64_t creditMinor,
                                      const SupplierPaymentTally& payments) {
    const std::int64_t cost = purchaseCostMinor(purchase);
    return outstandingMinor(cost, creditMinor, payments.paidMinorFor(purchase));
}

}  // namespace pos
