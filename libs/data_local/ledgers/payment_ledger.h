#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace SQLite {
class Database;
}

// Rules shared by the append-only payment ledgers (customer and supplier payments).
namespace pos::ledger {

// The trimmed value when it holds 1 to maxLength UTF-16 units and no control character (U+0000-001F, U+007F);
// otherwise StateError "<label> must contain 1-<maxLength> normal-text characters".
std::string requireSafeText(std::string_view value, std::string_view label, std::size_t maxLength);
// Null when absent or blank after trimming; otherwise requireSafeText.
std::optional<std::string> optionalSafeText(const std::optional<std::string>& value, std::string_view label,
                                            std::size_t maxLength);
// requireSafeText with 1024, and the value must already be trimmed: otherwise StateError
// "<label> must already be canonical without surrounding whitespace".
std::string requireCanonicalIdentity(std::string_view value, std::string_view label);

// How a payment claims its money moved; payer is "customer" or "supplier", drawerMovement "pay-in" or "pay-out".
struct PaymentEvidence {
    bool cash = false;
    std::string_view methodLabel;
    bool hasReference = false;
    bool hasCashMovement = false;
};
// A non-cash payment names its external reference and no drawer movement; a cash payment the reverse.
void assertPaymentMethodEvidence(const PaymentEvidence& evidence, std::string_view payer,
                                 std::string_view drawerMovement);

// Whether a row of the ledger table (the code's own name) has the method code and the reference, trimmed and with
// ASCII letters compared without case, within the tenant and store when each is given.
bool referenceRecorded(SQLite::Database& db, std::string_view table, std::string_view methodCode,
                       const std::string& reference, const std::optional<std::string>& tenantId,
                       const std::optional<std::string>& storeId);
// Whether a row of the ledger table already binds this drawer movement.
bool cashMovementBound(SQLite::Database& db, std::string_view table, const std::string& cashMovementId);

}  // namespace pos::ledger
