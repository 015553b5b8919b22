/*
 * Saves receipts to SQLite and reads them back. A full save upserts the sales row and then
 * replaces the receipt's lines and payments; a read rebuilds the header from one row and fetches
 * lines and payments with two further statements. The guarded save joins both halves: inside one
 * transaction it resolves the receipt against the stored one, checks that its payment references
 * are free, and writes either the whole receipt or just its status and sync time. List readers
 * skip receipts that cannot be rebuilt, while single-receipt readers let the error through.
 */
#include "data_local/store/sqlite_local_store.h"

#include <unordered_map>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/record_fields.h"
#include "core_domain/services/post_to_room_notes.h"
#include "core_domain/services/cash_tender_evidence_policy.h"
#include "core_domain/text.h"
#include "data_local/sales/plain_tax_lines.h"
#include "data_local/sales/sale_row.h"
#include "data_local/store/row_cells.h"
#include "data_local/store/scope_filter.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/statement_cache.h"

namespace pos {

namespace {

using sale_row::column;

// Produces the text bound to tax_lines_json. _hydrateSaleHeader parses that column through
// sale_row::readTaxLines, so the written form and that parser have to change together.
std::string saleTaxLinesJson(const std::vector<SaleTaxLine>& taxLines) {
    return json::compact(fields::mapList(taxLines));
}

// Lines and tenders come back in the order they were written (the basket's order): their ids are hashes.
const std::string kSaleLinesOfSale =
    "SELECT " + sql::columnList(sale_row::kLineColumns) + " FROM sale_lines WHERE sale_id = ? ORDER BY rowid ASC";
// readPayment takes its cells by number, so the order of kPaymentColumns is part of the contract:
// moving a column there moves it here and must move it in the reader too.
const std::string kPaymentsOfSale =
    "SELECT " + sql::columnList(sale_row::kPaymentColumns) + " FROM payments WHERE sale_id = ? ORDER BY rowid ASC";

// Binds the receipt's id and steps to the end; a receipt with no line rows gives an empty vector,
// not an error.
std::vector<SaleLine> readSaleLines(SQLite::Statement& query, const std::string& saleId) {
    query.bind(1, saleId);
    std::vector<SaleLine> lines;
    while (query.executeStep()) lines.push_back(sale_row::readLine(sql::StatementCells(query)));
    return lines;
}

std::vector<Payment> readSalePayments(SQLite::Statement& query, const std::string& saleId) {
    query.bind(1, saleId);
    std::vector<Payment> payments;
    while (query.executeStep()) payments.push_back(sale_row::readPayment(sql::StatementCells(query)));
    return payments;
}

// Tenant (empty when none), store, method and lower-cased reference, joined by U+0000.
std::string paymentReferenceKey(const Sale& sale, const Payment& payment, const std::string& trimmedReference) {
    // Only ASCII letters are folded, which is what COLLATE NOCASE does in SQLite, so the in-memory
    // check and the stored check agree on which references are equal.
    const std::string lowered = text::asciiLower(trimmedReference);
    std::string key = sale.tenantId.value_or("");
    // The separator keeps neighbouring parts from running together: store "a1" with method "b" and
    // store "a" with method "1b" would otherwise give the same key. The payment's id is left out,
    // because the key has to collide for two different payments.
    for (std::string_view part : {std::string_view(sale.storeId), name(payment.method), std::string_view(lowered)}) {
        key += '\0';
        key += part;
    }
    return key;
}

}  // namespace

// The numbers are positions in kLineColumns, not names, so a column inserted in the middle of that
// list shifts every later field.
template <class Cells>
SaleLine sale_row::readLine(const Cells& row) {
    // The quantity comes out of the database as a wide integer and is narrowed to the int that
    // SaleLine holds.
    return SaleLine{
        .id = row.text(0),
        .saleId = row.text(1),
        .productId = row.text(2),
        .productName = row.text(3),
        .quantity = static_cast<int>(row.integer(4)),
        .unitPrice = row.real(5),
    };
}

template <class Cells>
Payment sale_row::readPayment(const Cells& row) {
    // Reference and receipt time may be NULL and stay empty optionals, so a payment without a
    // reference is told apart from one with an empty text. The method is handed on as an optional
    // as well, leaving the NULL case to paymentMethodFromName.
    return Payment{
        .id = row.text(0),
        .saleId = row.text(1),
        .method = paymentMethodFromName(sql::optionalText(row, 2)),
        .amount = row.real(3),
        .reference = sql::optionalText(row, 4),
        .receivedAt = sql::optionalDateTime(row, 5),
    };
}

// The template bodies live in this source file, so other translation units can link only to the
// instantiations named here. A further cell type needs its own line for both readers.
template SaleLine sale_row::readLine(const sql::StatementCells&);
template SaleLine sale_row::readLine(const sql::RawCells&);
template Payment sale_row::readPayment(const sql::StatementCells&);
template Payment sale_row::readPayment(const sql::RawCells&);

// --- Rows -------------------------------------------------------------------------------------------------------

void SqliteLocalStore::_saveSaleInternal(const Sale& sale) {
    // Rewrites the receipt in full: header, then lines, then payments. No transaction is opened
    // here, so the caller must hold one, or a failure between the deletes and the last insert
    // leaves a receipt without some of its rows. The SQL text is built once per process.
    static const std::string kUpsert = sql::upsertStatement("sales", sale_row::kColumns, "id");
    {
        CachedStatement upsert = _statement(kUpsert);
        // The running index ties each bind to a place in sale_row::kColumns. A new column needs
        // its bind at the same place in this sequence, otherwise every value after it lands in the
        // wrong column.
        int i = 0;
        upsert.bind(++i, sale.id);
        sql::bindOptionalText(upsert, ++i, sale.tenantId);
        upsert.bind(++i, sale.storeId);
        sql::bindOptionalText(upsert, ++i, sale.branchId);
        sql::bindOptionalText(upsert, ++i, sale.deviceId);
        upsert.bind(++i, sale.operatorId);
        upsert.bind(++i, sale.subtotalAmount);
        upsert.bind(++i, sale.discountAmount);
        upsert.bind(++i, sale.taxAmount);
        upsert.bind(++i, saleTaxLinesJson(sale.taxLines));
        upsert.bind(++i, sale.totalAmount);
        upsert.bind(++i, sale.receivableAmount);
        // Widens the optional int for the binder; an absent term stays absent and is not turned
        // into 0 days.
        sql::bindOptionalInt64(
            upsert, ++i, sale.creditTermsDays ? std::optional<std::int64_t>(*sale.creditTermsDays) : std::nullopt);
        sql::bindOptionalUtcDateTime(upsert, ++i, sale.dueDate);
        upsert.bind(++i, std::string(name(sale.status)));
        sql::bindOptionalText(upsert, ++i, sale.sessionId);
        sql::bindOptionalText(upsert, ++i, sale.originalSaleId);
        sql::bindOptionalText(upsert, ++i, sale.customerId);
        sql::bindOptionalText(upsert, ++i, sale.customerName);
        sql::bindOptionalText(upsert, ++i, sale.notes);
        upsert.bind(++i, sale.createdAt.toIso8601());
        sql::bindOptionalDateTime(upsert, ++i, sale.syncedAt);
        upsert.exec();
    }
    // Indexed by sale_id, so rewriting a receipt costs the same at any history size.
    for (const char* statement :
         {"DELETE FROM sale_lines WHERE sale_id = ?", "DELETE FROM payments WHERE sale_id = ?"}) {
        // Old rows are deleted rather than matched up, so a line dropped from the receipt
        // disappears and the fresh rows get rowids in the vector's order, which is the order the
        // readers sort by. For a new receipt both deletes simply remove nothing.
        CachedStatement remove = _statement(statement);
        remove.bind(1, sale.id);
        remove.exec();
    }
    static const std::string kInsertLine =
        sql::insertStatement("sale_lines", {"id", "sale_id", "product_id", "product_name", "quantity", "unit_price"});
    // One statement serves the whole loop, so the insert is prepared at most once however many
    // lines the basket has.
    CachedStatement insertLine = _statement(kInsertLine);
    for (const SaleLine& line : sale.lines) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset. Old
        // bindings survive a reset, which does no harm because all six are bound again.
        insertLine.reset();
        insertLine.bind(1, line.id);
        // The line's own saleId is stored, while the delete above went by sale.id. The two must be
        // equal, or the line would be filed under another receipt; the replay path checks this
        // before it gets here.
        insertLine.bind(2, line.saleId);
        insertLine.bind(3, line.productId);
        insertLine.bind(4, line.productName);
        insertLine.bind(5, line.quantity);
        insertLine.bind(6, line.unitPrice);
        insertLine.exec();
    }
    static const std::string kInsertPayment =
        sql::insertStatement("payments", {"id", "sale_id", "method", "amount", "reference", "received_at"});
    CachedStatement insertPayment = _statement(kInsertPayment);
    // Payments follow the same pattern as lines, including the reset before each bind and the
    // dependence on insertion order. A receipt without payments ends up with no rows in the table.
    for (const Payment& payment : sale.payments) {
        insertPayment.reset();
        insertPayment.bind(1, payment.id);
        insertPayment.bind(2, payment.saleId);
        insertPayment.bind(3, std::string(name(payment.method)));
        insertPayment.bind(4, payment.amount);
        sql::bindOptionalText(insertPayment, 5, payment.reference);
        sql::bindOptionalDateTime(insertPayment, 6, payment.receivedAt);
        insertPayment.exec();
    }
}

// Changes only status and sync time, leaving amounts, lines and payments as stored. An id with no
// row updates nothing and raises no error, so the caller must already know that the receipt
// exists.
void SqliteLocalStore::_saveSaleLifecycleInternal(const Sale& sale) {
    CachedStatement update = _statement("UPDATE sales SET status = ?, synced_at = ? WHERE id = ?");
    update.bind(1, std::string(name(sale.status)));
    sql::bindOptionalDateTime(update, 2, sale.syncedAt);
    update.bind(3, sale.id);
    update.exec();
}

// Drops the flag that tells whether the tax lines could be read: through this path, unreadable tax
// lines look the same as an empty list. Code that compares tax lines needs _hydrateStoredSale.
Sale SqliteLocalStore::_hydrateSale(SQLite::Statement& row) { return _hydrateStoredSale(row).sale; }

// The row must already be stepped onto a receipt. Lines and payments run on statements of their
// own, so the caller's cursor keeps its place and can go on to the next receipt.
SqliteLocalStore::HydratedSale SqliteLocalStore::_hydrateStoredSale(SQLite::Statement& row) {
    HydratedSale hydrated = _hydrateSaleHeader(sql::StatementCells(row));
    // The temporary statement lives until the end of the full expression, which covers the whole
    // read.
    hydrated.sale.lines = readSaleLines(_statement(kSaleLinesOfSale), hydrated.sale.id);
    hydrated.sale.payments = readSalePayments(_statement(kPaymentsOfSale), hydrated.sale.id);
    return hydrated;
}

// Builds everything held in the sales row and leaves lines and payments empty for the caller to
// fill. An unknown status throws, since no sensible receipt can be made from it, whereas
// unreadable tax lines only clear taxLinesReadable and the rest of the receipt survives.
template <class Cells>
SqliteLocalStore::HydratedSale SqliteLocalStore::_hydrateSaleHeader(const Cells& row) {
    // Read first because the error message below names the receipt; it is moved into the sale only
    // after that check.
    std::string id = row.text(column("id"));
    const std::string_view statusText = row.view(column("status"));
    const std::optional<SaleStatus> status = saleStatusTryParse(statusText);
    if (!status) throw StateError("Stored sale " + id + " has an unsupported status: " + std::string(statusText));
    // NULL is passed as an empty optional so the parser can tell it from stored text. An empty
    // result means the text could not be read, and it becomes an empty list plus the cleared flag.
    std::optional<std::vector<SaleTaxLine>> taxLines = sale_row::readTaxLines(
        row.isNull(column("tax_lines_json")) ? std::nullopt
                                             : std::optional<std::string_view>(row.view(column("tax_lines_json"))));
    const bool taxLinesReadable = taxLines.has_value();
    const std::optional<std::int64_t> terms = sql::optionalInt64(row, column("credit_terms_days"));

    HydratedSale hydrated{
        .sale =
            Sale{
                .id = std::move(id),
                .tenantId = sql::optionalText(row, column("tenant_id")),
                .storeId = row.text(column("store_id")),
                .branchId = sql::optionalText(row, column("branch_id")),
                .deviceId = sql::optionalText(row, column("device_id")),
                .operatorId = row.text(column("operator_id")),
                .subtotalAmount = sql::realOrZero(row, column("subtotal_amount")),
                .discountAmount = sql::realOrZero(row, column("discount_amount")),
                .taxAmount = sql::realOrZero(row, column("tax_amount")),
                .taxLines = std::move(taxLines).value_or(std::vector<SaleTaxLine>{}),
                .totalAmount = row.real(column("total_amount")),
                .receivableAmount = sql::realOrZero(row, column("receivable_amount")),
                .creditTermsDays = terms ? std::optional<int>(static_cast<int>(*terms)) : std::nullopt,
                .dueDate = sql::optionalDateTime(row, column("due_date")),
                .createdAt = DateTime::parse(row.view(column("created_at"))),
                .status = *status,
                .sessionId = sql::optionalText(row, column("session_id")),
                .originalSaleId = sql::optionalText(row, column("original_sale_id")),
                .customerId = sql::optionalText(row, column("customer_id")),
                .customerName = sql::optionalText(row, column("customer_name")),
                .notes = sql::optionalText(row, column("notes")),
                .syncedAt = sql::optionalDateTime(row, column("synced_at")),
            },
        .taxLinesReadable = taxLinesReadable};
    return hydrated;
}

// Both cell kinds are instantiated here for the same reason as the line and payment readers: the
// body is not in a header.
template SqliteLocalStore::HydratedSale SqliteLocalStore::_hydrateSaleHeader(const sql::StatementCells&);
template SqliteLocalStore::HydratedSale SqliteLocalStore::_hydrateSaleHeader(const sql::RawCells&);

// Looks the receipt up by id alone, without any store or tenant, so a replay meets the stored
// receipt whatever scope it claims. A damaged row throws instead of giving nullopt, which keeps it
// from being mistaken for a new receipt and overwritten.
std::optional<SqliteLocalStore::HydratedSale> SqliteLocalStore::_findStoredSale(const std::string& saleId) {
    CachedStatement query = _statement(sale_row::select() + " WHERE sale.id = ? LIMIT 1");
    query.bind(1, saleId);
    if (!query.executeStep()) return std::nullopt;
    return _hydrateStoredSale(query);
}

// --- Readers ----------------------------------------------------------------------------------------------------

std::optional<Sale> SqliteLocalStore::getSaleById(const std::string& saleId, const std::optional<std::string>& storeId,
                                                  const std::optional<std::string>& tenantId,
                                                  const std::optional<std::string>& branchId,
                                                  const std::optional<std::string>& deviceId) {
    // The scope is added beside the id, so a receipt outside the given scope gives nullopt just as
    // an unknown id does.
    sql::Filters filters;
    sql::addScope(filters.exact("id", saleId),
                  {.branchId = branchId, .deviceId = deviceId, .storeId = storeId, .tenantId = tenantId});
    CachedStatement query = _statement(sale_row::select() + filters.where() + " LIMIT 1");
    // The filters hold both the terms and their values; binding has to come after the last term is
    // added and the statement is made from where().
    filters.bind(query);
    if (!query.executeStep()) return std::nullopt;
    return _hydrateSale(query);
}

namespace {

// Every readable receipt of the query: one damaged receipt must not hide the others; it stays stored, untouched,
// for repair.
template <typename Hydrate>
std::vector<Sale> readSaleRows(CachedStatement& query, Hydrate hydrate) {
    // Only StateError and FormatException are swallowed, the errors that a bad row raises.
    // Database errors pass through, so a failing read is not presented as a shorter list.
    std::vector<Sale> sales;
    while (query.executeStep()) {
        try {
            // The receipt is appended only once it has been rebuilt completely, so one that fails
            // halfway leaves no partial entry.
            sales.push_back(hydrate(query));
        } catch (const StateError&) {
        } catch (const FormatException&) {
        }
    }
    return sales;
}

}  // namespace

// Newest first; the id settles receipts with the same creation time, so repeated reads give the
// same order.
std::vector<Sale> SqliteLocalStore::getAllSales(const std::optional<std::string>& tenantId,
                                                const std::optional<std::string>& storeId,
                                                const std::optional<std::string>& branchId,
                                                const std::optional<std::string>& deviceId) {
    sql::Filters filters;
    sql::addScope(filters, {.branchId = branchId, .deviceId = deviceId, .storeId = storeId, .tenantId = tenantId});
    CachedStatement query = _statement(sale_row::select() + filters.where() + " ORDER BY " +
                                       sql::chronologicalOrder("created_at", true) + ", id DESC");
    filters.bind(query);
    return readSaleRows(query, [this](CachedStatement& row) { return _hydrateSale(row); });
}

// Oldest first, the reverse of getAllSales, with the id again as the tie-break. A receipt leaves
// this list once its synced_at is set.
std::vector<Sale> SqliteLocalStore::getUnsyncedSales(const ScopeFilter& scope) {
    sql::Filters filters;
    sql::addScope(filters, scope);
    filters.condition("synced_at IS NULL");
    CachedStatement query = _statement(sale_row::select() + filters.where() + " ORDER BY " +
                                       sql::chronologicalOrder("created_at", false) + ", id");
    filters.bind(query);
    return readSaleRows(query, [this](CachedStatement& row) { return _hydrateSale(row); });
}

std::vector<Sale> SqliteLocalStore::getRefundReceiptsOf(const std::string& originalSaleId,
                                                        const std::optional<std::string>& tenantId,
                                                        const std::optional<std::string>& storeId) {
    // The scope's terms are written so no index can take them: the history index would walk the shop's every
    // receipt where idx_sales_original_status finds the few refunds at once.
    CachedStatement query =
        _statement(sale_row::select() +
                   " WHERE sale.original_sale_id = ?1 AND sale.status = ?2 AND (?3 IS NULL OR sale.tenant_id = ?3) "
                   "AND (?4 IS NULL OR sale.store_id = ?4) ORDER BY " +
                   sql::chronologicalOrder("created_at", false) + ", id");
    // Numbered parameters let one bind serve both uses of ?3 and of ?4. With a null tenant, "?3 IS
    // NULL" holds for each row and the tenant term drops out; the store term works the same way.
    query.bind(1, originalSaleId);
    query.bind(2, std::string(name(SaleStatus::refunded)));
    sql::bindOptionalText(query, 3, tenantId);
    sql::bindOptionalText(query, 4, storeId);
    return readSaleRows(query, [this](CachedStatement& row) { return _hydrateSale(row); });
}

// julianday() orders by instant and not by text: "2024-01-01T10:00:00+02:00" sorts after
// "2024-01-01T09:00:00Z" as text, yet it is 08:00 UTC and so the earlier one. A value SQLite
// cannot parse gives NULL, which sorts last in descending order.
std::optional<DateTime> SqliteLocalStore::latestSaleSyncedAt(const ScopeFilter& scope) {
    sql::Filters filters;
    sql::addScope(filters, scope);
    filters.condition("synced_at IS NOT NULL");
    CachedStatement query = _statement("SELECT synced_at FROM sales" + filters.where() +
                                       " ORDER BY julianday(synced_at) DESC LIMIT 1");
    filters.bind(query);
    if (!query.executeStep()) return std::nullopt;
    // Nullopt therefore has two causes: no synced receipt in the scope, or a latest value that
    // does not parse.
    return DateTime::tryParse(query.getColumn(0).getString());
}

std::vector<StockMovement> SqliteLocalStore::getStockMovementsForSale(const std::string& saleId,
                                                                      const std::optional<std::string>& storeId,
                                                                      const std::optional<std::string>& tenantId,
                                                                      StockMovementType type) {
    // A blank id is treated as a caller's error and throws, while an id with no movements gives an
    // empty vector. Movements are not read through readSaleRows, so a row that fails to hydrate
    // ends the whole call.
    const std::string trimmed = text::trim(saleId);
    if (trimmed.empty()) throw StateError("Sale ID must not be empty");
    CachedStatement query = _statement(
        "SELECT * FROM stock_movements WHERE sale_id = ?1 AND type = ?2 "
        "AND (?3 IS NULL OR tenant_id = ?3) AND (?4 IS NULL OR store_id = ?4) "
        "ORDER BY " +
        sql::chronologicalOrder("occurred_at", true) + ", id DESC");
    query.bind(1, trimmed);
    query.bind(2, std::string(name(type)));
    sql::bindOptionalText(query, 3, tenantId);
    sql::bindOptionalText(query, 4, storeId);
    std::vector<StockMovement> movements;
    while (query.executeStep()) movements.push_back(_hydrateStockMovement(query));
    return movements;
}

std::optional<Sale> SqliteLocalStore::findSaleByPaymentReference(PaymentMethod method, const std::string& reference,
                                                                 const std::optional<std::string>& storeId,
                                                                 const std::optional<std::string>& tenantId) {
    // A blank reference finds nothing, instead of matching payments whose reference is blank.
    const std::string trimmed = text::trim(reference);
    if (trimmed.empty()) return std::nullopt;
    // The payments' reference index finds the few receipts; reading from the sales side would visit every one.
    CachedStatement query =
        _statement(sale_row::select() +
                   " WHERE sale.id IN (SELECT payment.sale_id FROM payments AS payment WHERE payment.method = ?1 "
                   "AND TRIM(payment.reference) = ?2 COLLATE NOCASE) "
                   "AND sale.status IN ('completed', 'refunded', 'voided') "
                   "AND (?3 IS NULL OR sale.store_id = ?3) AND (?4 IS NULL OR sale.tenant_id = ?4) ORDER BY " +
                   sql::chronologicalOrder("sale.created_at", true) + ", sale.id DESC LIMIT 1");
    // Method and reference must match on the same payment row. Drafts are excluded by the status
    // list, and when several receipts match, the newest wins.
    query.bind(1, std::string(name(method)));
    query.bind(2, trimmed);
    sql::bindOptionalText(query, 3, storeId);
    sql::bindOptionalText(query, 4, tenantId);
    if (!query.executeStep()) return std::nullopt;
    return _hydrateSale(query);
}

// --- Replay-safe save -------------------------------------------------------------------------------------------

void SqliteLocalStore::saveSaleWithPaymentReferenceGuard(const Sale& sale) {
    // The order matters: the resolver decides which version of the receipt will stand, and the
    // reference check then looks at that version. A receipt already stored gets only its lifecycle
    // fields written, so a replay cannot rewrite its amounts or rows.
    const auto body = [&] {
        const ReplayResolution resolved = _resolveReplaySaleForPersistence(sale);
        _assertPaymentReferencesAvailable({resolved.sale});
        if (resolved.stored) {
            _saveSaleLifecycleInternal(resolved.sale);
        } else {
            _saveSaleInternal(resolved.sale);
        }
    };
    // Inside a running transaction the work joins it and commits or rolls back with it. Otherwise
    // an immediate transaction takes SQLite's write lock at its start, so no other connection can
    // record the same reference between the check and the write.
    if (_transactionDepth >= 1) {
        body();
    } else {
        _runInUncountedImmediateTransaction(body);
    }
}

// Checks each reference twice: against the other payments in the batch, which are not in the
// database yet, and against stored receipts. The first conflict throws, and nothing is written
// here.
void SqliteLocalStore::_assertPaymentReferencesAvailable(const std::vector<Sale>& sales) {
    std::unordered_map<std::string, std::string> paymentIdByKey;
    CachedStatement stored = _statement(
        "SELECT sale.id FROM sales AS sale INNER JOIN payments AS payment "
        "ON payment.sale_id = sale.id WHERE payment.method = ? "
        "AND TRIM(payment.reference) = ? COLLATE NOCASE "
        "AND sale.status IN ('completed', 'refunded', 'voided') AND sale.id <> ? "
        "AND sale.store_id = ? AND (? IS NULL OR sale.tenant_id = ?) LIMIT 1");
    for (const Sale& sale : sales) {
        for (const Payment& payment : sale.payments) {
            // An absent reference and a blank one are treated alike: neither can conflict.
            const std::string reference = text::trim(payment.reference.value_or(""));
            if (reference.empty()) continue;
            // Cash evidence repeats legitimately (the same tender and change on two receipts), and so does the
            // folio number of every charge to one room.
            if ((payment.method == PaymentMethod::cash &&
                 text::startsWith(reference, CashTenderEvidencePolicy::kPrefix)) ||
                post_to_room_notes::isRoomChargePayment(payment.method, sale.notes)) {
                // Skips both checks, so these payments neither claim a key in the map nor get
                // looked up among the stored ones.
                continue;
            }
            // emplace keeps the first payment's id when the key exists. Payment p1 with "AB12" and
            // p2 with "ab12" under the same tenant, store and method share a key and throw; p1 met
            // a second time has the same id and passes.
            const auto [entry, inserted] =
                paymentIdByKey.emplace(paymentReferenceKey(sale, payment, reference), payment.id);
            if (!inserted && entry->second != payment.id) {
                throw StateError("Payment reference is repeated within the sale batch");
            }
            // Needed on each turn, because the previous payment's lookup has left the statement
            // stepped.
            stored.reset();
            stored.bind(1, std::string(name(payment.method)));
            stored.bind(2, reference);
            // Excludes the receipt itself, so saving it again does not collide with its own stored
            // payments.
            stored.bind(3, sale.id);
            stored.bind(4, sale.storeId);
            // The plain placeholders are separate parameters, so the tenant is bound at both 5 and
            // 6. Without a tenant the term drops out and the whole store is searched.
            sql::bindOptionalText(stored, 5, sale.tenantId);
            sql::bindOptionalText(stored, 6, sale.tenantId);
            if (stored.executeStep()) {
                throw StateError("Payment reference is already recorded on sale " + stored.getColumn(0).getString());
            }
        }
    }
}

}  // namespace pos
