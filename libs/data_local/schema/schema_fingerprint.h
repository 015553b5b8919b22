#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace SQLite {
class Database;
}

// What tells an ordinary start from one that must check the stored rows. After a complete schema step the file's
// header carries a stamp (PRAGMA application_id) derived from this program's definitions and from every table,
// index and trigger definition then in the file. While both are unchanged, every stored row went in under the
// guards that are installed now, so the pre-checks and row audits could find nothing and are skipped.
namespace pos::schema {

// The fingerprint of a new file made by this program (definitionsFingerprint of it). Change it with any table,
// index or trigger definition (a test names the new value), so that existing files take the new definitions,
// with their pre-checks, at their next opening.
inline constexpr std::string_view kDefinitionsFingerprint =
    "7e26def2ea127928c5db4e114b59664463604c42fcf6ca7006d5ad6dde6b9a4f";

// SHA-256 (hex) of every table, index and trigger definition of the main schema, in type and name order.
std::string definitionsFingerprint(SQLite::Database& db);
// The stamp for the file as it is now: never 0, which is the header's value when nothing was recorded.
std::int32_t verificationStamp(SQLite::Database& db);
std::int32_t storedVerificationStamp(SQLite::Database& db);
void storeVerificationStamp(SQLite::Database& db, std::int32_t stamp);

}  // namespace pos::schema
