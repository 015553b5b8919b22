/*
 * Digests the schema text stored in the database file and folds it, with the program's own
 * fingerprint, into a small number for the file header. The stamp describes the file as it stands,
 * so it must be computed and stored after the last definition change.
 */
#include "data_local/schema/schema_fingerprint.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/crypto.h"

namespace pos::schema {

std::string definitionsFingerprint(SQLite::Database& db) {
    // The backslash makes the underscore literal; a bare _ in LIKE matches any character.
    SQLite::Statement query(db,
                            "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_%' "
                            "ESCAPE '\\' ORDER BY type, name");
    std::string definitions;
    while (query.executeStep()) {
        for (int i = 0; i < 4; ++i) {
            const SQLite::Column value = query.getColumn(i);
            // Lengths keep "a" + "bc" apart from "ab" + "c"; NULL apart from the empty text.
            definitions += value.isNull() ? std::string("-") : std::to_string(value.size()) + ":" + value.getString();
            definitions += '\n';
        }
    }
    return crypto::sha256Hex(definitions);
}

std::int32_t verificationStamp(SQLite::Database& db) {
    const std::string digest = crypto::sha256(std::string(kDefinitionsFingerprint) + "\n" + definitionsFingerprint(db));
    std::uint32_t bits = 0;
    // First four digest bytes, high byte first: 81 02 03 04 gives 0x81020304, and the mask below
    // leaves 0x01020304, which is never negative as a signed value.
    for (int i = 0; i < 4; ++i) bits = (bits << 8) | static_cast<unsigned char>(digest[static_cast<std::size_t>(i)]);
    const auto stamp = static_cast<std::int32_t>(bits & 0x7fffffffu);
    return stamp == 0 ? 1 : stamp;
}

std::int32_t storedVerificationStamp(SQLite::Database& db) { return db.execAndGet("PRAGMA application_id").getInt(); }

void storeVerificationStamp(SQLite::Database& db, std::int32_t stamp) {
    db.exec("PRAGMA application_id = " + std::to_string(stamp));
}

}  // namespace pos::schema
