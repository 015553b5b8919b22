/*
 * Saves, reads back, lists and sums payments for two ledger tables through templates that take a
 * LedgerShape with each table's name, texts and wording. A save first turns the payment into a
 * trimmed, checked copy plus its amount in minor units, and later comparisons and binds work from
 * that pair. It then looks for a row with the same id, runs the caller's document and drawer
 * checks, and inserts last, so a failed check leaves no new row. The insert's column list and its
 * binds follow one shared order and must change together.
 */
#include "data_local/ledgers/payment_ledger.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/errors.h"
#include "core_domain/services/canonical_identity.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_local/store/statement_cache.h"

namespace pos {

namespace ledger {

// The length is taken after trimming, so a text of spaces counts as 0 and is refused. It is
// measured in UTF-16 units, so a character outside the basic plane counts as 2.
std::string checkedText(std::string_view value, const TextRule& rule) {
    std::string trimmed = text::trim(value);
    const std::size_t length = text::utf16Length(trimmed);
    if (length < 1 || length > rule.maxLength || text::hasControlCharacters(trimmed)) {
        throw StateError(std::string(rule.label) + " must contain 1-" + std::to_string(rule.maxLength) +
                         " normal-text characters");
    }
    // This tests the text as it arrived, not the trimmed copy: " m1 " passes the length check as
    // "m1" and is refused here when the rule is canonical.
    if (rule.canonical && !canonical_id::isCanonical(value, rule.maxLength)) {
        throw StateError(std::string(rule.label) + " must already be canonical without surrounding whitespace");
    }
    return trimmed;
}

// Blank text has to become null before checkedText, whose minimum length of 1 would otherwise
// reject an optional field that was merely left empty.
std::optional<std::string> optionalCheckedText(const std::optional<std::string>& value, const TextRule& rule) {
    if (text::isBlankOrNull(value)) return std::nullopt;
    return checkedText(*value, rule);
}

// Amounts are converted to integers one by one and then added, so rounding errors of doubles
// cannot build up over a long list. An empty list gives 0.
template <class Payment>
std::int64_t paidMinor(const std::vector<Payment>& payments, std::string_view amountLabel,
                       std::string_view totalLabel) {
    std::int64_t paid = 0;
    for (const Payment& payment : payments) {
        paid = money::addMinorUnits(paid, money::requireMinorUnits(payment.amount, amountLabel), totalLabel);
    }
    return paid;
}

}  // namespace ledger

namespace {

constexpr std::size_t kLedgerReferenceMaxLength = 80;
constexpr std::size_t kLedgerNotesMaxLength = 160;
constexpr std::size_t kLedgerCashMovementIdMaxLength = 1024;

// The columns every ledger has after its own texts, in insert order.
constexpr std::array<std::string_view, 10> kLedgerCommonColumns = {
    "tenant_id", "store_id",    "branch_id",          "device_id", "method",
    "amount",    "occurred_at", "external_reference", "notes",     "cash_movement_id"};

// "payer payment" as the ledger's messages use it, in lower case ("customer payment").
std::string lowerPayment(std::string_view payer) { return text::asciiLower(payer) + " payment"; }

// A non-cash payment names its external reference and no drawer movement; a cash payment the reverse.
template <class Payment>
void assertLedgerMethodEvidence(const ledger::LedgerShape<Payment>& shape, const Payment& clean) {
    const bool cash = clean.method == decltype(clean.method)::cash;
    const std::string kind = lowerPayment(shape.payer);
    if (!cash && !clean.externalReference) {
        throw StateError(std::string(label(clean.method)) + " " + kind + " requires a transaction/reference number");
    }
    if (cash && clean.externalReference) {
        throw StateError("Cash " + kind + " must not claim an external transaction reference");
    }
    // Together with the checks above, this means a payment that passes has a cash movement id
    // exactly when its method is cash; _savePayment relies on that when it tests only the id.
    if (cash && !clean.cashMovementId) {
        throw StateError("Cash " + kind + " must bind its drawer " + std::string(shape.drawerMovement) + " movement");
    }
    if (!cash && clean.cashMovementId) throw StateError("Non-cash " + kind + " must not bind a drawer cash movement");
}

template <class Payment>
struct CheckedLedgerPayment {
    // The texts in the form that is compared and stored.
    Payment clean;
    std::int64_t amountMinor;
};

// Builds the checked copy field by field, so the first broken rule decides the message. The method
// evidence is judged on the cleaned optionals: a reference of only spaces has become null by then,
// and so does not satisfy a non-cash payment.
template <class Payment>
CheckedLedgerPayment<Payment> checkedPayment(const ledger::LedgerShape<Payment>& shape, const Payment& payment) {
    const std::string payer(shape.payer);
    Payment clean = payment;
    for (const auto& column : shape.texts) {
        clean.*column.field = ledger::checkedText(payment.*column.field, column.rule);
    }
    const std::int64_t amountMinor = money::requireMinorUnits(payment.amount, payer + " payment amount");
    // The test is on minor units, so an amount that converts to 0 is refused as well as a negative
    // one.
    if (amountMinor < 1) throw StateError(payer + " payment amount must be greater than zero");
    clean.externalReference = ledger::optionalCheckedText(payment.externalReference,
                                                          {payer + " payment reference", kLedgerReferenceMaxLength});
    clean.notes = ledger::optionalCheckedText(payment.notes, {payer + " payment notes", kLedgerNotesMaxLength});
    // An empty id names no movement; any other text must already be the movement's id.
    clean.cashMovementId = std::nullopt;
    if (payment.cashMovementId && !payment.cashMovementId->empty()) {
        const std::string cashLabel = payer + " payment cash movement identity";
        clean.cashMovementId =
            ledger::checkedText(*payment.cashMovementId, {cashLabel, kLedgerCashMovementIdMaxLength, true});
    }
    assertLedgerMethodEvidence(shape, clean);
    if (!payment.occurredAt.isUtc()) throw StateError(payer + " payment timestamp must be UTC");
    return {std::move(clean), amountMinor};
}

// A stored row read again equals the checked payment: its texts trimmed as they were checked.
template <class Payment>
bool sameLedgerRow(const ledger::LedgerShape<Payment>& shape, const Payment& stored, const Payment& clean,
                   std::int64_t amountMinor) {
    for (const auto& column : shape.texts) {
        if (stored.*column.field != clean.*column.field) return false;
    }
    const std::string amountLabel = "Stored " + lowerPayment(shape.payer) + " amount";
    // Amounts are compared as integers and times as instants, so neither the double's
    // representation nor the form of the timestamp makes a repeated save look different. Stored
    // optional texts that are blank count as absent, matching what the check produced.
    return stored.tenantId == clean.tenantId && stored.storeId == clean.storeId && stored.branchId == clean.branchId &&
           stored.deviceId == clean.deviceId && stored.method == clean.method &&
           money::requireMinorUnits(stored.amount, amountLabel) == amountMinor &&
           stored.occurredAt.isAtSameMomentAs(clean.occurredAt) &&
           text::trimToNull(stored.externalReference) == clean.externalReference &&
           text::trimToNull(stored.notes) == clean.notes &&
           text::trimToNull(stored.cashMovementId) == clean.cashMovementId;
}

// Whether a row of the ledger has the method code and the reference, trimmed and with ASCII letters compared
// without case, within the tenant and store when each is given.
template <class Payment>
bool ledgerReferenceRecorded(SQLite::Database& db, const ledger::LedgerShape<Payment>& shape, const Payment& payment) {
    // The caller must have made sure that the reference is present, since it is dereferenced here.
    // The same Filters object writes the WHERE clause and binds its values, which keeps
    // placeholders and values in step.
    sql::Filters filters;
    filters.exact("method", std::string(code(payment.method)));
    filters.condition("TRIM(external_reference) = ? COLLATE NOCASE", {*payment.externalReference});
    filters.exact("tenant_id", payment.tenantId).exact("store_id", payment.storeId);
    SQLite::Statement query(db, "SELECT 1 FROM " + _quoteIdentifier(shape.table) + filters.where() + " LIMIT 1");
    filters.bind(query);
    return query.executeStep();
}

// The search covers the whole table, without tenant or store, so one movement id can back only one
// row of this ledger.
bool ledgerCashMovementBound(SQLite::Database& db, std::string_view table, const std::string& cashMovementId) {
    SQLite::Statement query(db, "SELECT 1 FROM " + _quoteIdentifier(table) + " WHERE cash_movement_id = ? LIMIT 1");
    query.bind(1, cashMovementId);
    return query.executeStep();
}

// The cash payment's drawer movement (the stored movements with its id) is one the ledger has not bound yet, and
// the payment's own.
template <class Payment>
void assertLedgerDrawerMovement(const ledger::LedgerShape<Payment>& shape, const Payment& clean,
                                std::int64_t amountMinor, const ledger::PaymentBinding<Payment>& binding,
                                SQLite::Database& db, const std::vector<CashMovement>& movements) {
    const std::string drawerMovement(shape.drawerMovement);
    // One movement moved the cash once: a second payment naming it would record money that never moved.
    if (ledgerCashMovementBound(db, shape.table, *clean.cashMovementId)) {
        throw StateError(std::string(shape.payer) + " cash drawer " + drawerMovement + " is already bound to another " +
                         lowerPayment(shape.payer));
    }
    // No match means the drawer movement was not stored, and several leave it unclear which one is
    // meant. Passing this test also makes movements.front() valid below.
    if (movements.size() != 1) {
        throw StateError("Cash " + lowerPayment(shape.payer) + " must bind one durable drawer movement");
    }
    if (!binding.drawerMovementMatches(movements.front(), clean, amountMinor)) {
        throw StateError(std::string(shape.payer) + " cash payment does not match its drawer " + drawerMovement +
                         " evidence");
    }
}

// The shape's five texts come first and the ten common columns after them, giving 15 parameters in
// the order _savePayment binds them.
template <class Payment>
std::string ledgerInsertStatement(const ledger::LedgerShape<Payment>& shape) {
    std::vector<std::string_view> columns;
    for (const auto& column : shape.texts) columns.push_back(column.column);
    columns.insert(columns.end(), kLedgerCommonColumns.begin(), kLedgerCommonColumns.end());
    return sql::insertStatement(_quoteIdentifier(shape.table), columns);
}

}  // namespace

// Saving the same payment twice is harmless: if the id is already stored with equal content the
// call returns without writing, and if the content differs it throws. Only an id that is not yet
// in the table goes on to the binding checks and the insert.
template <class Payment>
void SqliteLocalStore::_savePayment(const ledger::LedgerShape<Payment>& shape, const Payment& payment,
                                    const ledger::PaymentBinding<Payment>& binding) {
    const std::string payer(shape.payer);
    const auto [clean, amountMinor] = checkedPayment(shape, payment);

    const std::string table = _quoteIdentifier(shape.table);
    // Two rows are enough to tell a unique id from a duplicated one, so the read stops there.
    CachedStatement stored = _statement("SELECT * FROM " + table + " WHERE id = ? LIMIT 2");
    stored.bind(1, clean.id);
    const std::vector<Payment> rows =
        sql::readEveryRow(stored, [&](SQLite::Statement& row) { return _readPayment(shape, row); });
    if (rows.size() > 1) throw StateError(payer + " payment identity is not unique");
    if (rows.size() == 1) {
        if (sameLedgerRow(shape, rows.front(), clean, amountMinor)) return;
        throw StateError(payer + " payment ledger rows are immutable once recorded");
    }

    // These checks must come after the search by id. A repeated save of a payment that settled its
    // document in full would otherwise find nothing left to pay, and its own reference and drawer
    // movement already taken.
    binding.document(clean, amountMinor);
    if (clean.externalReference && ledgerReferenceRecorded(connection(), shape, clean)) {
        throw StateError(payer + " payment reference is already recorded");
    }
    if (clean.cashMovementId) {
        assertLedgerDrawerMovement(shape, clean, amountMinor, binding, connection(),
                                   _cashMovementsWithId(*clean.cashMovementId));
    }

    // Parameters 1 to 5 are the shape's texts, 6 to 9 the scope ids, 10 the method, 11 the amount,
    // 12 the time, and 13 to 15 the optional texts. The order is that of ledgerInsertStatement.
    CachedStatement insert = _statement(ledgerInsertStatement(shape));
    int index = 1;
    for (const auto& column : shape.texts) insert.bind(index++, clean.*column.field);
    sql::bindScopeIds(insert, index, clean.tenantId, clean.storeId, clean.branchId, clean.deviceId);
    index += 4;
    insert.bind(index++, std::string(code(clean.method)));
    // The amount is written from the checked minor units rather than from the caller's double, so
    // the row holds the value that the checks used.
    insert.bind(index++, money::fromMinorUnits(amountMinor));
    insert.bind(index++, clean.occurredAt.toUtc().toIso8601());
    sql::bindOptionalText(insert, index++, clean.externalReference);
    sql::bindOptionalText(insert, index++, clean.notes);
    sql::bindOptionalText(insert, index, clean.cashMovementId);
    insert.exec();
}

// The statement must already stand on a row. Columns are found by name, so this reader does not
// depend on the table's column order under SELECT *.
template <class Payment>
Payment SqliteLocalStore::_readPayment(const ledger::LedgerShape<Payment>& shape, SQLite::Statement& row) {
    Payment payment;
    for (const auto& column : shape.texts) {
        // The string copy supplies the terminating zero that c_str() needs and a string_view does
        // not promise.
        payment.*column.field = row.getColumn(std::string(column.column).c_str()).getString();
    }
    payment.tenantId = sql::optionalText(row.getColumn("tenant_id"));
    payment.storeId = sql::optionalText(row.getColumn("store_id"));
    payment.branchId = sql::optionalText(row.getColumn("branch_id"));
    payment.deviceId = sql::optionalText(row.getColumn("device_id"));
    // A code this program does not know reads as "other" rather than failing the whole list.
    payment.method =
        shape.methodTryParse(sql::optionalText(row.getColumn("method"))).value_or(decltype(payment.method)::other);
    payment.amount = row.getColumn("amount").getDouble();
    payment.occurredAt = sql::requiredDateTime(row.getColumn("occurred_at"));
    payment.externalReference = sql::optionalText(row.getColumn("external_reference"));
    payment.notes = sql::optionalText(row.getColumn("notes"));
    payment.cashMovementId = sql::optionalText(row.getColumn("cash_movement_id"));
    return payment;
}

// Rows come oldest first, and the id breaks ties so that payments of the same moment keep a stable
// order between calls.
template <class Payment>
std::vector<Payment> SqliteLocalStore::_listPayments(const ledger::LedgerShape<Payment>& shape,
                                                     const sql::Filters& filters) {
    CachedStatement query = _statement("SELECT * FROM " + _quoteIdentifier(shape.table) + filters.where() +
                                       " ORDER BY " + sql::chronologicalOrder("occurred_at", false) + ", id ASC");
    filters.bind(query);
    return sql::readEveryRow(query, [&](SQLite::Statement& row) { return _readPayment(shape, row); });
}

// The templates are defined in a .cpp, so other source files can link only to the instantiations
// made here. A further payment type needs its own POS_PAYMENT_LEDGER line.
#define POS_PAYMENT_LEDGER(Payment)                                                                           \
    template void SqliteLocalStore::_savePayment(const ledger::LedgerShape<Payment>&, const Payment&,         \
                                                 const ledger::PaymentBinding<Payment>&);                     \
    template Payment SqliteLocalStore::_readPayment(const ledger::LedgerShape<Payment>&, SQLite::Statement&); \
    template std::vector<Payment> SqliteLocalStore::_listPayments(const ledger::LedgerShape<Payment>&,        \
                                                                  const sql::Filters&);                       \
    template std::int64_t ledger::paidMinor(const std::vector<Payment>&, std::string_view, std::string_view);

POS_PAYMENT_LEDGER(CustomerPayment)
POS_PAYMENT_LEDGER(SupplierPayment)

#undef POS_PAYMENT_LEDGER

}  // namespace pos
