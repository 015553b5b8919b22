/*
 * Keeps the stock movement ledger in the stock_movements table. Both record methods go through
 * _writeStockMovement, which runs three evidence checks and then upserts, so a movement that fails
 * a check throws before anything is written. A movement pulled from another till skips the
 * comparison with this store's stock and order lines but passes the other checks. Reads filter by
 * scope and turn rows into movements with one shared hydrate function. Counting keeps the last
 * count of one scope in _movementCount with the table's largest rowid at that time, so a later
 * count can add just the newer rows.
 */
#include "data_local/store/sqlite_local_store.h"

#include <array>
#include <string_view>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/enums/manual_stock_adjustment_reason.h"
#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/supplier_return_evidence.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/statement_cache.h"
#include "data_local/ledgers/stock_movement_row.h"

namespace pos {

namespace {

// A reference that begins with these words but lacks the bracket of the longer form below is
// refused, so a near miss cannot pass as an ordinary reference.
constexpr std::string_view kManualAdjustmentWords = "Manual stock adjustment";
constexpr std::string_view kManualAdjustmentOpening = "Manual stock adjustment [";
constexpr std::string_view kLegacyManualCode = "legacy_manual";
// The order sets the parameter numbers that _writeStockMovement binds, from 1 for id to 15 for
// conflict_status.
const std::vector<std::string_view> kStockMovementColumns = {
    "id",          "product_id",     "tenant_id",       "store_id",       "branch_id",
    "device_id",   "quantity_delta", "quantity_before", "quantity_after", "type",
    "occurred_at", "sale_id",        "reference",       "operator_id",    "conflict_status"};
// Looked for anywhere in the lowercased label, not as whole words: "Wholesale count" is refused
// because it contains "sale".
constexpr std::array<std::string_view, 7> kLegacyManualForbiddenWords = {
    "purchase", "sale", "refund", "return", "opening stock", "opening", "transfer"};

// Every field alike, the time compared as an instant (a UTC and a local time of one moment are the same).
bool sameStockMovement(const StockMovement& a, const StockMovement& b) {
    return a.id == b.id && a.productId == b.productId && a.tenantId == b.tenantId && a.storeId == b.storeId &&
           a.branchId == b.branchId && a.deviceId == b.deviceId && a.quantityDelta == b.quantityDelta &&
           a.quantityBefore == b.quantityBefore && a.quantityAfter == b.quantityAfter && a.type == b.type &&
           a.occurredAt.isAtSameMomentAs(b.occurredAt) && a.saleId == b.saleId && a.reference == b.reference &&
           a.operatorId == b.operatorId && a.conflictStatus == b.conflictStatus;
}

// Reduces a quantity to -1, 0 or 1 so it can be compared with a reason's direction: -3 becomes -1.
int stockDeltaSign(std::int64_t value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); }

// Counts UTF-16 units, so the limit is not one of bytes; empty text fails as well.
bool isManualAdjustmentText(std::string_view value, std::size_t maxLength) {
    const std::size_t length = text::utf16Length(value);
    return length >= 1 && length <= maxLength && !text::hasControlCharacters(value);
}

// A legacy adjustment has no reason code to check its label and type against, so the label may be
// free text as long as it does not read like a transaction, and the type must be one of four.
void assertLegacyManualAdjustment(const StockMovement& movement, std::string_view label) {
    const std::string lowered = text::asciiLower(label);
    for (std::string_view word : kLegacyManualForbiddenWords) {
        if (lowered.find(word) != std::string::npos) {
            throw StateError("Legacy manual stock adjustment label cannot impersonate transaction provenance");
        }
    }
    // The accepted types are listed and the rest fall to default, so a new movement type is
    // refused here until it is added.
    switch (movement.type) {
        case StockMovementType::adjustment:
        case StockMovementType::correction:
        case StockMovementType::damage:
        case StockMovementType::restock:
            return;
        default:
            throw StateError("Legacy manual stock adjustment cannot impersonate a transactional movement type");
    }
}

// The shop of the movement as exact filters: its product, the order line it returns and the returns before it
// may come from any till of the shop.
ScopeFilter movementShopScope(const StockMovement& movement) {
    return {.branchId = movement.branchId, .storeId = movement.storeId, .tenantId = movement.tenantId};
}

// The one received order line the evidence names, its reference, and the quantity it still has to return.
void assertSupplierReturnBindsReceivedLine(SQLite::Database& db, const StockMovement& movement,
                                           const SupplierReturnEvidence& evidence) {
    // The product is matched on the order line, but the scope on the purchase, hence the "p."
    // prefix for its columns.
    sql::Filters lineFilters;
    sql::addScope(lineFilters.exact("l.product_id", movement.productId), movementShopScope(movement), {}, "p.");
    SQLite::Statement lines(db,
                            "SELECT p.id AS purchase_id, l.id AS line_id, l.quantity, p.status, p.reference "
                            "FROM purchase_lines l JOIN purchases p ON p.id = l.purchase_id" +
                                lineFilters.where());
    lineFilters.bind(lines);
    struct BoundLine {
        std::int64_t quantity = 0;
        std::string status;
        std::string reference;
    };
    std::optional<BoundLine> bound;
    while (lines.executeStep()) {
        // The fingerprint is worked out from the two ids in code and is not a column, so the
        // product's lines in this shop are read one by one to find it.
        const std::string lineFingerprint = SupplierReturnEvidence::fingerprintFor(
            lines.getColumn("purchase_id").getString(), lines.getColumn("line_id").getString());
        if (lineFingerprint != evidence.fingerprint) continue;
        // The loop goes on after a match so that a second line with the same fingerprint is
        // noticed and not silently passed over.
        if (bound) throw StateError("Supplier return purchase-line evidence is ambiguous");
        bound = BoundLine{lines.getColumn("quantity").getInt64(), lines.getColumn("status").getString(),
                          lines.getColumn("reference").getString()};
    }
    // Covers both a line that was not found and one whose purchase has another status.
    if (!bound || bound->status != "received") throw StateError("Supplier return must bind one received purchase line");
    // Evidence carries an order reference cut to its limit; compare through the same cut.
    if (!evidence.matchesPurchaseReference(bound->reference)) {
        throw StateError("Supplier return purchase reference evidence does not match the durable purchase");
    }
    // Earlier returns are found by product and type, then narrowed to this order line by
    // fingerprint, as other lines may have supplied the same product.
    sql::Filters earlierFilters;
    earlierFilters.exact("product_id", movement.productId)
        .exact("type", std::string(name(StockMovementType::supplierReturn)));
    sql::addScope(earlierFilters, movementShopScope(movement));
    SQLite::Statement earlier(db, "SELECT quantity_delta, reference FROM stock_movements" + earlierFilters.where());
    earlierFilters.bind(earlier);
    std::int64_t returned = 0;
    while (earlier.executeStep()) {
        const auto parsed = SupplierReturnEvidence::tryParse(sql::optionalText(earlier.getColumn("reference")));
        if (!parsed || parsed->fingerprint != evidence.fingerprint) continue;
        // Returns are stored as negative quantities. A zero or positive one would leave the total
        // unchanged or lower it and so allow too much to be returned, which is why the check stops
        // there.
        const std::int64_t delta = earlier.getColumn("quantity_delta").getInt64();
        if (delta >= 0) throw StateError("Existing supplier return ledger contains invalid positive quantity");
        returned += -delta;
    }
    // Worked case: a line of 10 with earlier returns of -3 and -2 has 5 left. A movement of -5
    // passes, as 5 is not below 5, and one of -6 throws.
    if (bound->quantity - returned < -movement.quantityDelta) {
        throw StateError("Supplier return quantity exceeds the remaining received purchase quantity");
    }
}

}  // namespace

// For a supplier return the product's stock must already hold the quantity after the return when
// this is called, because the check compares the two.
void SqliteLocalStore::recordStockMovement(const StockMovement& movement) { _writeStockMovement(movement, true); }

void SqliteLocalStore::recordPulledStockMovement(const StockMovement& movement) {
    _writeStockMovement(movement, false);
}

// The upsert replaces the row of an id already stored, so the checks are what protect the rows
// that must not change: supplier returns and verified stock-conflict adjustments.
void SqliteLocalStore::_writeStockMovement(const StockMovement& movement, bool boundHere) {
    _assertManualStockAdjustmentEvidenceCanonical(movement);
    _assertSupplierReturnEvidenceCanonicalAndBounded(movement, boundHere);
    _assertBoundStockConflictAdjustmentEvidenceImmutable(movement);
    // Built once, on the first call, since the columns do not change.
    static const std::string kUpsert = sql::upsertStatement("stock_movements", kStockMovementColumns, "id");
    CachedStatement upsert = _statement(kUpsert);
    upsert.bind(1, movement.id);
    upsert.bind(2, movement.productId);
    sql::bindScopeIds(upsert, 3, movement.tenantId, movement.storeId, movement.branchId, movement.deviceId);
    upsert.bind(7, static_cast<std::int64_t>(movement.quantityDelta));
    sql::bindOptionalInt64(upsert, 8, movement.quantityBefore);
    sql::bindOptionalInt64(upsert, 9, movement.quantityAfter);
    upsert.bind(10, std::string(name(movement.type)));
    upsert.bind(11, movement.occurredAt.toIso8601());
    sql::bindOptionalText(upsert, 12, movement.saleId);
    sql::bindOptionalText(upsert, 13, movement.reference);
    sql::bindOptionalText(upsert, 14, movement.operatorId);
    upsert.bind(15, std::string(name(movement.conflictStatus)));
    upsert.exec();
}

std::vector<StockMovement> SqliteLocalStore::getStockMovements(const ScopeFilter& scope,
                                                               const std::optional<std::string>& productId) {
    sql::Filters filters;
    sql::addScope(filters.exact("product_id", productId), scope);
    CachedStatement query = _statement("SELECT * FROM stock_movements" + filters.where() + " ORDER BY " +
                                       sql::chronologicalOrder("occurred_at", true));
    filters.bind(query);
    std::vector<StockMovement> movements;
    while (query.executeStep()) movements.push_back(_hydrateStockMovement(query));
    return movements;
}

// The scope is part of the search: an id that exists in another scope gives an empty result, just
// like an unknown one.
std::optional<StockMovement> SqliteLocalStore::getStockMovementById(const std::string& id, const ScopeFilter& scope) {
    sql::Filters filters;
    sql::addScope(filters.exact("id", id), scope);
    CachedStatement query = _statement("SELECT * FROM stock_movements" + filters.where() + " LIMIT 1");
    filters.bind(query);
    if (!query.executeStep()) return std::nullopt;
    return _hydrateStockMovement(query);
}

// The id breaks ties between movements of the same moment, so the limit cuts at the same row each
// time.
std::vector<StockMovement> SqliteLocalStore::getLatestStockMovements(const ScopeFilter& scope,
                                                                     const std::string& productId, int limit) {
    sql::Filters filters;
    sql::addScope(filters.exact("product_id", productId), scope);
    CachedStatement query = _statement("SELECT * FROM stock_movements" + filters.where() + " ORDER BY " +
                                       sql::chronologicalOrder("occurred_at", true) + ", id DESC LIMIT ?");
    // Binding the filters returns the next free parameter number, which belongs to the LIMIT at
    // the end. SQLite takes a negative limit as no limit.
    query.bind(filters.bind(query), limit);
    std::vector<StockMovement> movements;
    while (query.executeStep()) movements.push_back(_hydrateStockMovement(query));
    return movements;
}

// Counting a long history passes every movement, and the stock page asks at every redraw. The store never deletes
// a movement, so a scope's count changes only when a row is added, which moves the table's largest rowid (one
// step down its b-tree): until then the last count stands, and after it only the rows above the last count's
// rowid are counted (a stock list adds tens of thousands to a history of millions). A count read inside a
// transaction is not kept: a rollback takes its rows away and the next rows take their rowids again.
std::int64_t SqliteLocalStore::countStockMovements(const ScopeFilter& scope) {
    std::optional<StockMovementCount> since;
    // One scope's count is held at a time. Another scope is counted from the start and, outside a
    // transaction, takes its place.
    if (_movementCount && _movementCount->scope == scope) since = _movementCount->counted;
    const StockMovementCount counted = readStockMovementCount(connection(), scope, since);
    if (_inAutocommit()) _movementCount = MovementCount{.scope = scope, .counted = counted};
    return counted.count;
}

// Gives the count only when it can be had within mostRead rows. An empty result means the count
// would cost more, not that there are no movements.
std::optional<std::int64_t> SqliteLocalStore::countStockMovementsWithin(const ScopeFilter& scope,
                                                                        std::int64_t mostRead) {
    if (_movementCount && _movementCount->scope == scope) {
        CachedStatement last = _statement("SELECT MAX(rowid) FROM stock_movements");
        const std::int64_t lastRowid = last.executeStep() ? last.getColumn(0).getInt64() : 0;  // NULL reads as 0
        // Ends this read before the count runs on the same connection.
        last.reset();
        const std::int64_t keptRowid = _movementCount->counted.lastRowid;
        // The rowids added bound the rows added from above.
        if (lastRowid >= keptRowid && lastRowid - keptRowid <= mostRead) return countStockMovements(scope);
        // Too many rows were added since the kept count, so it gives up without counting. A
        // largest rowid below the kept one means rows have gone; that case goes on to a fresh
        // count within the limit.
        if (lastRowid >= keptRowid) return std::nullopt;
    }
    // One row beyond the limit tells a full count from a cut one: with mostRead 500, a result of
    // 500 is exact and 501 means there are at least that many.
    const StockMovementCount counted = readStockMovementCount(connection(), scope, {}, mostRead + 1);
    // Leaves before the count is kept, because a cut count would make later additions to it wrong.
    if (counted.count > mostRead) return std::nullopt;
    if (_inAutocommit()) _movementCount = MovementCount{.scope = scope, .counted = counted};
    return counted.count;
}

// Answers from memory without asking the database, so rows added since are not in it; lastRowid
// says how far it reaches.
std::optional<StockMovementCount> SqliteLocalStore::keptStockMovementCount(const ScopeFilter& scope) const {
    if (!_movementCount || _movementCount->scope != scope) return std::nullopt;
    return _movementCount->counted;
}

// Takes over a count made elsewhere, and for the same scope keeps whichever reaches further. It
// does not ask about transactions or limits, so the caller must bring a full count of committed
// rows.
void SqliteLocalStore::keepStockMovementCount(const ScopeFilter& scope, const StockMovementCount& counted) {
    if (_movementCount && _movementCount->scope == scope && _movementCount->counted.lastRowid >= counted.lastRowid) {
        return;
    }
    _movementCount = MovementCount{.scope = scope, .counted = counted};
}

// Reads the largest rowid and the count in one statement, so both describe the same state of the
// table. In two statements, a row added between them could be counted now and again next time.
StockMovementCount readStockMovementCount(SQLite::Database& db, const ScopeFilter& scope,
                                          const std::optional<StockMovementCount>& since,
                                          std::optional<std::int64_t> limit) {
    sql::Filters filters;
    sql::addScope(filters, scope);
    // Filter values are passed as text, so the rowid is turned back into a number for the
    // comparison.
    if (since) filters.condition("rowid > CAST(? AS INTEGER)", {std::to_string(since->lastRowid)});
    // The added rows by their rowid range: through the scope's index the count would pass every movement again.
    const std::string table = std::string("stock_movements") + (since ? " NOT INDEXED" : "") + filters.where();
    // The limit sits in an inner query because on COUNT(*) itself it would limit the single result
    // row and not the rows counted.
    const std::string count =
        limit ? "SELECT COUNT(*) FROM (SELECT 1 FROM " + table + " LIMIT ?)" : "SELECT COUNT(*) FROM " + table;
    // The largest rowid is taken over the whole table, not the scope, so rows of other scopes also
    // move the mark forward and are not passed again.
    SQLite::Statement query(db, "SELECT (SELECT MAX(rowid) FROM stock_movements), (" + count + ")");
    const int next = filters.bind(query);
    if (limit) query.bind(next, *limit);
    // The outer SELECT has no table of its own and gives exactly one row, so there is no empty
    // result to handle.
    query.executeStep();
    const std::int64_t lastRowid = query.getColumn(0).getInt64();  // NULL reads as 0
    // Rows went since that count (a file put back from an older copy): counted afresh.
    if (since && lastRowid < since->lastRowid) return readStockMovementCount(db, scope, std::nullopt, limit);
    const std::int64_t added = query.getColumn(1).getInt64();
    // Worked case: from a count of 400 at rowid 1000, with 50 rows added of which 20 are in scope,
    // the result is 420 at rowid 1050.
    return {.lastRowid = lastRowid, .count = since ? since->count + added : added};
}

StockMovement SqliteLocalStore::_hydrateStockMovement(SQLite::Statement& row) { return hydrateStockMovement(row); }

// Looks by id alone, without a scope, so an id used in any shop counts as taken.
std::optional<StockMovement> SqliteLocalStore::_storedStockMovement(const std::string& id) {
    CachedStatement query = _statement("SELECT * FROM stock_movements WHERE id = ? LIMIT 1");
    query.bind(1, id);
    if (!query.executeStep()) return std::nullopt;
    return _hydrateStockMovement(query);
}

// --- Manual adjustments ---------------------------------------------------------------------------------------

void SqliteLocalStore::_assertManualStockAdjustmentEvidenceCanonical(const StockMovement& movement) {
    // Checks references of the form "Manual stock adjustment [code]: label | detail", where the
    // detail may be missing. A reference that does not begin with those words is left to the other
    // checks.
    const std::string ref = text::trim(movement.reference.value_or(""));
    if (!text::startsWith(ref, kManualAdjustmentWords)) return;
    if (!text::startsWith(ref, kManualAdjustmentOpening))
        throw StateError("Manual stock adjustment evidence is malformed");
    if (movement.saleId) throw StateError("Manual stock adjustment cannot carry sale/refund transaction identity");
    const std::size_t codeEnd = ref.find("]: ");
    // An end mark straight after the opening bracket would mean an empty code, so that is refused
    // too.
    if (codeEnd == std::string::npos || codeEnd <= kManualAdjustmentOpening.size()) {
        throw StateError("Manual stock adjustment reason code is malformed");
    }
    const std::string code = ref.substr(kManualAdjustmentOpening.size(), codeEnd - kManualAdjustmentOpening.size());
    const std::string rest = ref.substr(codeEnd + 3);
    const std::size_t bar = rest.find(" | ");
    // With no bar the position is npos and the label takes all that is left. With several, the
    // first one splits and the others stay in the detail.
    const std::string label = rest.substr(0, bar);
    const std::optional<std::string> detail =
        bar == std::string::npos ? std::nullopt : std::optional<std::string>(rest.substr(bar + 3));
    if (!isManualAdjustmentText(label, 80) || (detail && !isManualAdjustmentText(*detail, 160))) {
        throw StateError("Manual stock adjustment evidence contains invalid text");
    }
    // The legacy code is matched without regard to case or spaces at its ends and has its own
    // rules, so it must be settled before the known reasons are tried.
    if (text::asciiLower(text::trim(code)) == kLegacyManualCode) {
        assertLegacyManualAdjustment(movement, label);
        return;
    }
    const auto reason = manualStockAdjustmentReasonTryParseCode(code);
    // The label must be the reason's own wording, so the text people read cannot name a different
    // reason from the code. The pos:: prefix is needed because the local variable label hides the
    // function.
    if (!reason || pos::label(*reason) != label)
        throw StateError("Manual stock adjustment reason evidence is unsupported");
    // A reason that removes stock needs a negative quantity and one that adds needs a positive
    // one, so code and quantity cannot tell different stories.
    if (stockDeltaSign(movement.quantityDelta) != direction(*reason)) {
        throw StateError("Manual stock adjustment quantity direction does not match its reason");
    }
    if (movement.type != movementType(*reason)) {
        throw StateError("Manual stock adjustment movement type does not match its reason");
    }
    // These two reasons say nothing specific by themselves, so the detail has to explain the
    // change.
    const bool needsDetail =
        *reason == ManualStockAdjustmentReason::otherAdd || *reason == ManualStockAdjustmentReason::otherRemove;
    if (needsDetail && text::isBlankOrNull(detail)) throw StateError("Other manual stock adjustment requires detail");
}

// --- Supplier returns -----------------------------------------------------------------------------------------

void SqliteLocalStore::_assertSupplierReturnEvidenceCanonicalAndBounded(const StockMovement& movement,
                                                                        bool boundHere) {
    if (movement.type != StockMovementType::supplierReturn) {
        // Supplier return evidence under another type would be missed when earlier returns are
        // added up, since that sum selects rows by type.
        if (text::startsWith(text::trim(movement.reference.value_or("")), SupplierReturnEvidence::kPrefix)) {
            throw StateError("Supplier return evidence must use supplierReturn movement type");
        }
        return;
    }
    if (movement.saleId || movement.quantityDelta >= 0) {
        throw StateError("Supplier return must be a negative non-sale inventory movement");
    }
    const auto evidence = SupplierReturnEvidence::tryParse(movement.reference);
    if (!evidence) throw StateError("Supplier return evidence is malformed or unsupported");
    if (text::isBlankOrNull(movement.operatorId)) throw StateError("Supplier return requires operator identity");
    // The snapshots must add up: 12 before, -5 and 7 after is valid, while 8 after is not. The
    // time must be given in UTC.
    const bool snapshotsValid = movement.occurredAt.isUtc() && movement.quantityBefore && movement.quantityAfter &&
                                *movement.quantityBefore >= 0 && *movement.quantityAfter >= 0 &&
                                movement.quantityDelta + *movement.quantityBefore == *movement.quantityAfter;
    if (!snapshotsValid) throw StateError("Supplier return quantity snapshots are invalid");
    // This comes before the stock check because a repeated save may arrive after the stock has
    // moved on. An identical movement is accepted without looking at the stock again, and any
    // difference throws.
    if (const auto stored = _storedStockMovement(movement.id)) {
        if (sameStockMovement(*stored, movement)) return;
        throw StateError("Supplier return movement identity is immutable");
    }
    // A return made on another till was bound to that till's stock and order line there; this one's stock may
    // differ, and its product or order may arrive later.
    if (!boundHere) return;
    sql::Filters productFilters;
    sql::addScope(productFilters.exact("id", movement.productId), movementShopScope(movement));
    // Two rows are enough to see that the product is not unique in the shop.
    CachedStatement product = _statement("SELECT stock_on_hand FROM products" + productFilters.where() + " LIMIT 2");
    productFilters.bind(product);
    int productRows = 0;
    bool stockMatches = false;
    while (product.executeStep()) {
        ++productRows;
        const SQLite::Column stock = product.getColumn("stock_on_hand");
        // The stock is compared with the quantity after the return, so it must be reduced before
        // the movement is recorded. A NULL stock does not match, not even zero.
        stockMatches = !stock.isNull() && stock.getInt64() == *movement.quantityAfter;
    }
    if (productRows != 1 || !stockMatches) {
        throw StateError("Supplier return does not match the current durable stock quantity");
    }
    assertSupplierReturnBindsReceivedLine(connection(), movement, *evidence);
}

// --- Bound stock-conflict evidence ----------------------------------------------------------------------------

void SqliteLocalStore::_assertBoundStockConflictAdjustmentEvidenceImmutable(const StockMovement& movement) {
    // The first save of an id passes, as there is no stored row to protect yet. After that, a
    // verified stock-conflict adjustment can be saved again only with the same content.
    const auto stored = _storedStockMovement(movement.id);
    if (!stored || !_isVerifiedAdjustedStockConflictMovementId(movement.id)) return;
    if (!sameStockMovement(*stored, movement)) {
        throw StateError(
            "Bound stock conflict adjustment evidence is immutable and cannot be reused for another incident.");
    }
}

}  // namespace pos
