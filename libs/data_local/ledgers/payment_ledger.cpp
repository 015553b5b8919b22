#include "data_local/ledgers/payment_ledger.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/sqlite_local_store.h"

namespace pos::ledger {

namespace {
constexpr std::size_t kLedgerIdentityMaxLength = 1024;
}

std::string requireSafeText(std::string_view value, std::string_view label, std::size_t maxLength) {
    std::string trimmed = text::trim(value);
    const std::size_t length = text::utf16Length(trimmed);
    if (length < 1 || length > maxLength || text::hasControlCharacters(trimmed)) {
        throw StateError(std::string(label) + " must contain 1-" + std::to_string(maxLength) +
                         " normal-text characters");
    }
    return trimmed;
}

std::optional<std::string> optionalSafeText(const std::optional<std::string>& value, std::string_view label,
                                            std::size_t maxLength) {
    if (text::isBlankOrNull(value)) return std::nullopt;
    return requireSafeText(*value, label, maxLength);
}

std::string requireCanonicalIdentity(std::string_view value, std::string_view label) {
    std::string trimmed = requireSafeText(value, label, kLedgerIdentityMaxLength);
    if (trimmed != value) {
        throw StateError(std::string(label) + " must already be canonical without surrounding whitespace");
    }
    return trimmed;
}

void assertPaymentMethodEvidence(const PaymentEvidence& evidence, std::string_view payer,
                                 std::string_view drawerMovement) {
    const std::string payment = std::string(payer) + " payment";
    if (!evidence.cash && !evidence.hasReference) {
        throw StateError(std::string(evidence.methodLabel) + " " + payment +
                         " requires a transaction/reference number");
    }
    if (evidence.cash && evidence.hasReference) {
        throw StateError("Cash " + payment + " must not claim an external transaction reference");
    }
    if (evidence.cash && !evidence.hasCashMovement) {
        throw StateError("Cash " + payment + " must bind its drawer " + std::string(drawerMovement) + " movement");
    }
    if (!evidence.cash && evidence.hasCashMovement) {
        throw StateError("Non-cash " + payment + " must not bind a drawer cash movement");
    }
}

bool referenceRecorded(SQLite::Database& db, std::string_view table, std::string_view methodCode,
                       const std::string& reference, const std::optional<std::string>& tenantId,
                       const std::optional<std::string>& storeId) {
    sql::Filters filters;
    filters.exact("method", std::string(methodCode));
    filters.condition("TRIM(external_reference) = ? COLLATE NOCASE", {reference});
    filters.exact("tenant_id", tenantId).exact("store_id", storeId);
    SQLite::Statement query(db, "SELECT 1 FROM " + _quoteIdentifier(table) + filters.where() + " LIMIT 1");
    filters.bind(query);
    return query.executeStep();
}

bool cashMovementBound(SQLite::Database& db, std::string_view table, const std::string& cashMovementId) {
    SQLite::Statement query(db, "SELECT 1 FROM " + _quoteIdentifier(table) + " WHERE cash_movement_id = ? LIMIT 1");
    query.bind(1, cashMovementId);
    return query.executeStep();
}

}  // namespace pos::ledger
