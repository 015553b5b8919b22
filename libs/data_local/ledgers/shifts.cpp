/*
 * Stores and reads till shifts in the sessions table and drawer cash movements in the
 * cash_movements table. Shifts are upserted, so a later save can close one, while a cash movement
 * is inserted once and a later save under its id either matches the stored row or throws. Rows
 * become records through two hydrate functions that the reads here share. The period reads are
 * free functions that take a connection, and the store's own methods pass theirs. Those reads may
 * return rows up to a day outside the period, so their callers apply the exact bounds.
 */
#include "data_local/store/sqlite_local_store.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "data_local/ledgers/shift_reads.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/statement_cache.h"

namespace pos {

namespace {

// The order sets the parameter numbers that saveSession binds, from 1 for id to 12 for notes; a
// column added in the middle shifts the numbers after it.
const std::vector<std::string_view> kSessionColumns = {
    "id",        "operator_id", "tenant_id",     "store_id",     "branch_id",     "device_id",
    "opened_at", "closed_at",   "opening_float", "closing_cash", "expected_cash", "notes"};
// getOrCreateOpenSession asks for a fresh id when a generated one is already taken; ids strictly increase,
// so a few tries always suffice unless the table is damaged.
constexpr int kSessionIdAttempts = 16;

// Control characters other than tab, line feed and carriage return, which drawer notes may hold.
bool hasUnsafeCashText(const std::optional<std::string>& value) {
    if (!value) return false;
    for (char ch : *value) {
        // Plain char may be signed, and then the bytes of UTF-8 letters are negative: 0xC3, which
        // starts "é", would be -61, fall below 0x20 and be refused as a control character.
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return true;
    }
    return false;
}

// The period's bounds for julianday(): SQLite reads a time written without a zone as UTC, where ours is local
// time, so a day either side covers any zone (and julianday's milliseconds); the reader applies the exact bounds.
// An unreadable time stays in for the reader to judge.
std::string notBefore(std::string_view column) {
    // The column name becomes part of the SQL text, so it must be a name written in the code. The
    // column stands twice but the clause has one placeholder, so a caller adds exactly one value
    // for it.
    return "(julianday(" + std::string(column) + ") IS NULL OR julianday(" + std::string(column) +
           ") >= julianday(?) - 1)";
}
// Worked case: a shift opened at 02:00 on 11 May in a zone 14 hours ahead of UTC really opened at
// 12:00 UTC on 10 May. Stored without a zone it reads as 14 hours later than that, and the extra
// day still keeps it for a period ending at 12:00 UTC on 10 May.
std::string notAfter(std::string_view column) {
    return "(julianday(" + std::string(column) + ") IS NULL OR julianday(" + std::string(column) +
           ") <= julianday(?) + 1)";
}

}  // namespace

// --- Shifts ---------------------------------------------------------------------------------------------------

void SqliteLocalStore::saveSession(const SessionRecord& session) {
    // A shift id embeds its scope, operator slug and a time number; after a clock change the same id can come
    // round again, and rewriting the stored row would move another shift's sales and drawer under this one.
    CachedStatement stored = _statement("SELECT * FROM sessions WHERE id = ? LIMIT 1");
    stored.bind(1, session.id);
    if (stored.executeStep()) {
        const SessionRecord existing = _hydrateSession(stored);
        // Operator and opening moment together are the shift's identity. The other fields may
        // differ from the stored row, which is how a shift gets its closing time, cash figures and
        // notes.
        if (existing.operatorId != session.operatorId || !existing.openedAt.isAtSameMomentAs(session.openedAt)) {
            throw StateError("Shift identity already belongs to another shift");
        }
    }
    CachedStatement upsert = _statement(sql::upsertStatement("sessions", kSessionColumns, "id"));
    upsert.bind(1, session.id);
    upsert.bind(2, session.operatorId);
    // The four scope ids take parameters 3 to 6, so opened_at follows at 7.
    sql::bindScopeIds(upsert, 3, session.tenantId, session.storeId, session.branchId, session.deviceId);
    upsert.bind(7, session.openedAt.toIso8601());
    // A shift still open has to reach the table with a NULL here, because getCurrentSession finds
    // open shifts by closed_at IS NULL.
    sql::bindOptionalDateTime(upsert, 8, session.closedAt);
    upsert.bind(9, session.openingFloat);
    upsert.bind(10, session.closingCash);
    upsert.bind(11, session.expectedCash);
    sql::bindOptionalText(upsert, 12, session.notes);
    upsert.exec();
}

// Expects a statement already stepped onto a row. Columns are read by name, so their order in the
// table does not matter, but a query that leaves one of them out makes getColumn throw.
SessionRecord SqliteLocalStore::_hydrateSession(SQLite::Statement& row) {
    return SessionRecord{.id = row.getColumn("id").getString(),
                         .operatorId = row.getColumn("operator_id").getString(),
                         .tenantId = sql::optionalText(row.getColumn("tenant_id")),
                         .storeId = sql::optionalText(row.getColumn("store_id")),
                         .branchId = sql::optionalText(row.getColumn("branch_id")),
                         .deviceId = sql::optionalText(row.getColumn("device_id")),
                         .openedAt = sql::requiredDateTime(row.getColumn("opened_at")),
                         .closedAt = sql::optionalDateTime(row.getColumn("closed_at")),
                         .openingFloat = row.getColumn("opening_float").getDouble(),
                         .closingCash = row.getColumn("closing_cash").getDouble(),
                         .expectedCash = row.getColumn("expected_cash").getDouble(),
                         .notes = sql::optionalText(row.getColumn("notes"))};
}

// With neither bound no period condition is built, which leaves the scope as the whole filter.
std::vector<SessionRecord> SqliteLocalStore::getAllSessions(const ScopeFilter& scope) {
    return getSessionsAround(scope, std::nullopt, std::nullopt);
}

// Finds the shifts that overlap the period, not just those that began in it: opened no later than
// its end and closed no earlier than its start. For 10 to 12 June, a shift opened on 8 June and
// closed on 11 June is included, and so is one opened on 8 June that is still open.
std::vector<SessionRecord> readSessionsAround(SQLite::Database& db, const ScopeFilter& scope,
                                              const std::optional<DateTime>& from, const std::optional<DateTime>& to,
                                              const std::vector<std::string>& ids) {
    // Clauses and values grow in step, since the placeholders are matched to the values by
    // position.
    std::vector<std::string> clauses;
    std::vector<std::string> values;
    if (to) {
        clauses.push_back(notAfter("opened_at"));
        // Converted to UTC because julianday works in UTC, so the bound itself is exact and the
        // day of slack is left for the stored times.
        values.push_back(to->toUtc().toIso8601());
    }
    if (from) {
        // closed_at is NULL while the shift is open.
        clauses.push_back(notBefore("closed_at"));
        values.push_back(from->toUtc().toIso8601());
    }
    sql::Filters filters;
    sql::addScope(filters, scope);
    // Without a bound the ids are left unused: the scope's shifts are all read anyway, the named
    // ones among them.
    if (!clauses.empty()) {
        std::string period;
        for (const std::string& clause : clauses) period += (period.empty() ? "" : " AND ") + clause;
        if (!ids.empty()) {
            // One bound JSON array, so any number of ids stays one cached statement.
            period = "(" + period + ") OR id IN (SELECT value FROM json_each(?))";
            // Added last because its placeholder comes after those of the bounds. The named shifts
            // come back even when they lie outside the period, but they must still match the
            // scope.
            values.push_back(nlohmann::json(ids).dump());
        }
        // The outer parentheses hold the OR inside one condition. Without them a named id could
        // bring in a shift from outside the scope.
        filters.condition("(" + period + ")", std::move(values));
    }
    // Prepared directly on the given connection and not through the store's statement cache, as a
    // statement works only on the connection it was prepared for, and this may be a page reader's.
    SQLite::Statement query(
        db, "SELECT * FROM sessions" + filters.where() + " ORDER BY " + sql::chronologicalOrder("opened_at", true));
    filters.bind(query);
    return sql::readEveryRow(query, [](SQLite::Statement& row) { return SqliteLocalStore::_hydrateSession(row); });
}

std::vector<SessionRecord> SqliteLocalStore::getSessionsAround(const ScopeFilter& scope,
                                                               const std::optional<DateTime>& from,
                                                               const std::optional<DateTime>& to,
                                                               const std::vector<std::string>& ids) {
    return readSessionsAround(connection(), scope, from, to, ids);
}

// A blank id gives no shift without asking the database.
std::optional<SessionRecord> SqliteLocalStore::getSessionById(const std::string& id) {
    const std::string trimmed = text::trim(id);
    if (trimmed.empty()) return std::nullopt;
    CachedStatement query = _statement("SELECT * FROM sessions WHERE id = ? LIMIT 1");
    query.bind(1, trimmed);
    if (!query.executeStep()) return std::nullopt;
    return _hydrateSession(query);
}

// Should several matching shifts be open, the newest one is taken. No open shift is an ordinary
// result and gives an empty optional.
std::optional<SessionRecord> SqliteLocalStore::getCurrentSession(const std::optional<std::string>& operatorId,
                                                                 const ScopeFilter& scope) {
    sql::Filters filters;
    sql::addScope(filters.condition("closed_at IS NULL").exact("operator_id", operatorId), scope);
    CachedStatement query = _statement("SELECT * FROM sessions" + filters.where() + " ORDER BY " +
                                       sql::chronologicalOrder("opened_at", true) + " LIMIT 1");
    filters.bind(query);
    if (!query.executeStep()) return std::nullopt;
    return _hydrateSession(query);
}

// Returns the operator's open shift on this device or saves a new one, so asking again before that
// shift is closed gives the same shift and not a second one.
SessionRecord SqliteLocalStore::getOrCreateOpenSession(const std::string& operatorId, const std::string& tenantId,
                                                       const std::string& storeId, const std::string& branchId,
                                                       const std::string& deviceId) {
    const ScopeFilter scope{.branchId = branchId, .deviceId = deviceId, .storeId = storeId, .tenantId = tenantId};
    if (auto open = getCurrentSession(operatorId, scope)) return *open;
    // One reading of the clock serves both the id and openedAt, so the time in the id cannot drift
    // from the stored opening time.
    const DateTime now = _clock->nowUtc();
    const ScopedIdFactory::Scope idScope{.tenantId = tenantId,
                                         .storeId = storeId,
                                         .branchId = branchId,
                                         .deviceId = deviceId,
                                         .parts = {operatorId},
                                         .now = now};
    std::string id = ScopedIdFactory::create("session", idScope);
    // Counting starts at 1 because one id is already made, so at most 16 are tried. The sixteenth
    // is not looked up here; saveSession still refuses it if it belongs to a shift of another
    // operator or opening moment.
    for (int attempt = 1; attempt < kSessionIdAttempts && getSessionById(id); ++attempt) {
        id = ScopedIdFactory::create("session", idScope);
    }
    const SessionRecord session{.id = id,
                                .operatorId = operatorId,
                                .tenantId = tenantId,
                                .storeId = storeId,
                                .branchId = branchId,
                                .deviceId = deviceId,
                                .openedAt = now,
                                .closedAt = std::nullopt,
                                .openingFloat = 0,
                                .closingCash = 0,
                                .expectedCash = 0,
                                .notes = std::nullopt};
    saveSession(session);
    return session;
}

// --- Drawer cash movements ------------------------------------------------------------------------------------

void SqliteLocalStore::saveCashMovement(const CashMovement& movement) {
    // The checks, the comparison and the insert all work on this tidied copy, so what was compared
    // is exactly what gets stored.
    CashMovement clean = movement;
    clean.id = text::trim(movement.id);
    clean.sessionId = text::trim(movement.sessionId);
    clean.operatorId = text::trim(movement.operatorId);
    if (clean.id.empty() || clean.sessionId.empty() || clean.operatorId.empty()) {
        throw StateError("Cash movement identity, session, and operator are required");
    }
    // Whole minor units let the amount be compared exactly, which doubles do not allow.
    const std::int64_t amountMinor = money::requireMinorUnits(movement.amount, "Cash movement amount");
    // Since the amount is at least one minor unit, its sign says nothing about direction; the
    // movement's type has to tell that.
    if (amountMinor < 1) throw StateError("Cash movement amount must be greater than zero");
    clean.amount = money::fromMinorUnits(amountMinor);
    // Text of nothing but spaces becomes null, so a blank reason and a missing one count as the
    // same when a save is repeated.
    clean.reason = text::trimToNull(movement.reason);
    clean.notes = text::trimToNull(movement.notes);
    // Lengths are counted in UTF-16 units after trimming: an emoji outside the basic plane counts
    // as two, and spaces at the ends count as nothing.
    if ((clean.reason && text::utf16Length(*clean.reason) > CashMovement::kMaxReasonLength) ||
        (clean.notes && text::utf16Length(*clean.notes) > CashMovement::kMaxNotesLength)) {
        throw StateError("Cash movement reason or notes exceed supported length");
    }
    // Both texts are checked: a safe reason must not let unsafe notes through.
    if (hasUnsafeCashText(clean.reason) || hasUnsafeCashText(clean.notes)) {
        throw StateError("Cash movement reason and notes must contain safe text");
    }
    const std::vector<CashMovement> stored = _cashMovementsWithId(clean.id);
    if (stored.size() > 1) throw StateError("Cash movement identity is not unique");
    if (stored.size() == 1) {
        const CashMovement& old = stored.front();
        // The stored side is brought to the same form before comparing: amounts in minor units,
        // times as instants, texts trimmed. A difference in spelling alone therefore does not make
        // a repeated save look like a changed movement.
        const bool identical =
            old.sessionId == clean.sessionId && old.operatorId == clean.operatorId && old.tenantId == clean.tenantId &&
            old.storeId == clean.storeId && old.branchId == clean.branchId && old.deviceId == clean.deviceId &&
            old.type == clean.type &&
            money::requireMinorUnits(old.amount, "Stored cash movement amount") == amountMinor &&
            old.occurredAt.isAtSameMomentAs(clean.occurredAt) && text::trimToNull(old.reason) == clean.reason &&
            text::trimToNull(old.notes) == clean.notes;
        // Saving the same movement again, as after a retry, succeeds and writes nothing.
        if (identical) return;
        throw StateError("Cash movement ledger rows are immutable once recorded");
    }
    // A plain INSERT, unlike the upsert for shifts, has no path that rewrites a recorded row.
    CachedStatement insert = _statement(
        "INSERT INTO cash_movements (id, session_id, operator_id, tenant_id, store_id, "
        "branch_id, device_id, type, amount, occurred_at, reason, notes) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, clean.id);
    insert.bind(2, clean.sessionId);
    insert.bind(3, clean.operatorId);
    sql::bindScopeIds(insert, 4, clean.tenantId, clean.storeId, clean.branchId, clean.deviceId);
    insert.bind(8, std::string(name(clean.type)));
    insert.bind(9, clean.amount);
    // Written in UTC whatever zone the caller used; the comparison above goes by the instant, so
    // the change of form does no harm there.
    insert.bind(10, clean.occurredAt.toUtc().toIso8601());
    sql::bindOptionalText(insert, 11, clean.reason);
    sql::bindOptionalText(insert, 12, clean.notes);
    insert.exec();
}

// Two rows are enough to tell a unique id from a repeated one, so the query stops there.
std::vector<CashMovement> SqliteLocalStore::_cashMovementsWithId(const std::string& id) {
    CachedStatement query = _statement("SELECT * FROM cash_movements WHERE id = ? LIMIT 2");
    query.bind(1, id);
    std::vector<CashMovement> movements;
    while (query.executeStep()) movements.push_back(_hydrateCashMovement(query));
    return movements;
}

CashMovement SqliteLocalStore::_hydrateCashMovement(SQLite::Statement& row) {
    return CashMovement{.id = row.getColumn("id").getString(),
                        .sessionId = row.getColumn("session_id").getString(),
                        .operatorId = row.getColumn("operator_id").getString(),
                        .tenantId = sql::optionalText(row.getColumn("tenant_id")),
                        .storeId = sql::optionalText(row.getColumn("store_id")),
                        .branchId = sql::optionalText(row.getColumn("branch_id")),
                        .deviceId = sql::optionalText(row.getColumn("device_id")),
                        .type = cashMovementTypeFromName(sql::optionalText(row.getColumn("type"))),
                        .amount = row.getColumn("amount").getDouble(),
                        .occurredAt = sql::requiredDateTime(row.getColumn("occurred_at")),
                        .reason = sql::optionalText(row.getColumn("reason")),
                        .notes = sql::optionalText(row.getColumn("notes"))};
}

std::vector<CashMovement> SqliteLocalStore::getCashMovements(const ScopeFilter& scope,
                                                             const std::optional<std::string>& sessionId) {
    sql::Filters filters;
    sql::addScope(filters.exact("session_id", sessionId), scope);
    CachedStatement query = _statement("SELECT * FROM cash_movements" + filters.where() + " ORDER BY " +
                                       sql::chronologicalOrder("occurred_at", true));
    filters.bind(query);
    return sql::readEveryRow(query, [](SQLite::Statement& row) { return _hydrateCashMovement(row); });
}

// A movement happens at one moment, so both bounds test the same column, and either may be left
// out. For a period from 00:00 UTC on 10 May, a row of 06:00 UTC on 9 May is still returned and is
// the caller's to drop.
std::vector<CashMovement> readCashMovementsAround(SQLite::Database& db, const ScopeFilter& scope,
                                                  const std::optional<DateTime>& from,
                                                  const std::optional<DateTime>& to) {
    sql::Filters filters;
    sql::addScope(filters, scope);
    if (from) filters.condition(notBefore("occurred_at"), {from->toUtc().toIso8601()});
    if (to) filters.condition(notAfter("occurred_at"), {to->toUtc().toIso8601()});
    SQLite::Statement query(db, "SELECT * FROM cash_movements" + filters.where() + " ORDER BY " +
                                    sql::chronologicalOrder("occurred_at", true));
    filters.bind(query);
    return sql::readEveryRow(query, [](SQLite::Statement& row) { return SqliteLocalStore::_hydrateCashMovement(row); });
}

std::vector<CashMovement> SqliteLocalStore::getCashMovementsAround(const ScopeFilter& scope,
                                                                   const std::optional<DateTime>& from,
                                                                   const std::optional<DateTime>& to) {
    return readCashMovementsAround(connection(), scope, from, to);
}

}  // namespace pos
