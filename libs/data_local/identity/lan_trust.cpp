/*
 * Stores in SQLite what registers need to work together over a LAN: the devices a main register
 * trusts, the credential a client holds and the nonces of recent requests; it also reads a change
 * journal. The upserts check the whole record and throw StateError before their statement runs, so
 * a refused record changes nothing. Lookups bind a scope or device ID, step the query and hand the
 * row to a hydrate method. Expiry and revocation are stored and returned, not enforced here.
 * Nonces are claimed at the caller's time, while revoking and touching use the store's clock.
 */
#include "data_local/store/sqlite_local_store.h"

#include <algorithm>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/statement_cache.h"
#include "platform/data_protection.h"

namespace pos {

namespace {

// Once claimLanRequestNonce has purged a nonce, the same one can be claimed again, so shortening
// this window lets old nonces return sooner.
constexpr std::int64_t kLanNonceWindowSeconds = 600;
constexpr std::int64_t kLanJournalPageMax = 500;
// upsertLanClientCredential binds by number in this order: authority_device_id is 1, the scope
// columns are 3 to 5 and expires_at is 10. Moving a name without moving its bind would put values
// into the wrong columns.
const std::vector<std::string_view> kLanCredentialColumns = {"authority_device_id", "client_device_id", "tenant_id",
                                                             "store_id", "branch_id", "host", "port", "token",
                                                             "installed_at", "expires_at"};

// The trust record's token hash is the HMAC key of the client's LAN requests, so it is as secret as the token:
// it is written only to its own column and read only into the record, and no message, map form or support
// snapshot built here carries it.
std::string canonicalLanTokenHash(std::string_view tokenSha256) {
    // Trimmed and lower-cased first, so an upper-case spelling of a hash is stored as the same
    // text. SHA-256 has 32 bytes, hence 64 digits; 63 digits or a single 'g' is refused.
    const std::string hash = text::asciiLower(text::trim(tokenSha256));
    const bool hex = hash.size() == 64 && std::all_of(hash.begin(), hash.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                     });
    if (!hex) throw StateError("LAN trust token hash must be canonical SHA-256 hex.");
    return hash;
}

// The limits are inclusive: 16 and 256 characters pass, 15 and 257 fail. The accepted characters
// are the URL-safe Base64 alphabet without '=' padding. Nothing is trimmed, so a nonce with a
// space around it is refused.
bool isCanonicalLanNonce(std::string_view nonce) {
    return nonce.size() >= 16 && nonce.size() <= 256 && std::all_of(nonce.begin(), nonce.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-';
           });
}

// Fills three neighbouring placeholders, so the SQL must name tenant, store and branch in that
// order. With first = 2 it takes 2, 3 and 4, and the caller goes on at 5. All three are strings,
// so a swapped pair would still compile.
void bindLanScope(SQLite::Statement& statement, int first, const std::string& tenantId, const std::string& storeId,
                  const std::string& branchId) {
    statement.bind(first, tenantId);
    statement.bind(first + 1, storeId);
    statement.bind(first + 2, branchId);
}

std::optional<DateTime> lanOptionalUtc(const std::optional<DateTime>& value) {
    return value ? std::optional<DateTime>(value->toUtc()) : std::nullopt;
}

}  // namespace

// --- Row readers ----------------------------------------------------------------------------------------------

LanTrustedDeviceRecord SqliteLocalStore::_hydrateLanTrustedDevice(SQLite::Statement& row) {
    // Columns are read by name, so SELECT * works whatever the column order, but each name must
    // exist in the result. Times become UTC here, which lets a record read back pass the UTC
    // checks of upsertLanTrustedDevice.
    LanTrustedDeviceRecord record;
    record.trustId = row.getColumn("trust_id").getString();
    record.tenantId = row.getColumn("tenant_id").getString();
    record.storeId = row.getColumn("store_id").getString();
    record.branchId = row.getColumn("branch_id").getString();
    record.authorityDeviceId = row.getColumn("authority_device_id").getString();
    record.clientDeviceId = row.getColumn("client_device_id").getString();
    record.tokenSha256 = row.getColumn("token_sha256").getString();
    record.issuedAt = sql::requiredDateTime(row.getColumn("issued_at")).toUtc();
    record.expiresAt = sql::requiredDateTime(row.getColumn("expires_at")).toUtc();
    // A null revoked_at means the trust is not revoked, so it must reach the caller as nullopt and
    // not as some default time.
    record.revokedAt = lanOptionalUtc(sql::optionalDateTime(row.getColumn("revoked_at")));
    record.lastSeenAt = lanOptionalUtc(sql::optionalDateTime(row.getColumn("last_seen_at")));
    return record;
}

std::optional<LanClientCredential> SqliteLocalStore::_hydrateLanClientCredential(SQLite::Statement& row) const {
    // The column holds the protected form written by upsertLanClientCredential. If it cannot be
    // turned back into a token, no half-filled credential is built and the caller sees the same
    // nullopt as for a missing row.
    std::optional<std::string> token = dataProtector().unprotect(row.getColumn("token").getString());
    if (!token) return std::nullopt;
    LanClientCredential credential;
    credential.authorityDeviceId = row.getColumn("authority_device_id").getString();
    credential.clientDeviceId = row.getColumn("client_device_id").getString();
    credential.tenantId = row.getColumn("tenant_id").getString();
    credential.storeId = row.getColumn("store_id").getString();
    credential.branchId = row.getColumn("branch_id").getString();
    credential.host = row.getColumn("host").getString();
    credential.port = row.getColumn("port").getInt64();
    credential.token = std::move(*token);
    credential.installedAt = sql::requiredDateTime(row.getColumn("installed_at")).toUtc();
    credential.expiresAt = sql::requiredDateTime(row.getColumn("expires_at")).toUtc();
    return credential;
}

JsonMap SqliteLocalStore::_hydrateLanJournalRow(SQLite::Statement& row) {
    JsonMap payload;
    // Broken payload text raises StateError instead of being skipped. listLanSyncJournal lets the
    // error through, so one such row fails its whole page and no revision is silently passed over.
    try {
        payload = json::parse(row.getColumn("payload_json").getString());
    } catch (const FormatException&) {
        throw StateError("LAN journal payload is not valid JSON.");
    }
    // Text such as [] or 5 parses as JSON but is refused, so users of the map can rely on payload
    // being an object.
    if (!payload.is_object()) throw StateError("LAN journal payload must decode to an object.");
    const SQLite::Column peerVisible = row.getColumn("peer_visible");
    JsonMap map = JsonMap::object();
    map["revision"] = row.getColumn("revision").getInt64();
    map["mutationId"] = row.getColumn("mutation_id").getString();
    map["entityType"] = row.getColumn("entity_type").getString();
    map["entityId"] = row.getColumn("entity_id").getString();
    map["operation"] = row.getColumn("operation").getString();
    map["payload"] = std::move(payload);
    map["tenantId"] = row.getColumn("tenant_id").getString();
    map["storeId"] = row.getColumn("store_id").getString();
    map["branchId"] = row.getColumn("branch_id").getString();
    map["sourceDeviceId"] = row.getColumn("source_device_id").getString();
    map["sourceCreatedAt"] = row.getColumn("source_created_at").getString();
    map["recordedAt"] = row.getColumn("recorded_at").getString();
    // Null and 1 both give true; another number, such as 0, gives false.
    map["peerVisible"] = peerVisible.isNull() || peerVisible.getInt64() == 1;
    return map;
}

// --- Trusted devices (Main register) --------------------------------------------------------------------------

void SqliteLocalStore::upsertLanTrustedDevice(const LanTrustedDeviceRecord& record) {
    _requireSyncPullCheckpointPart(record.trustId, "LAN trust ID");
    _requireSyncPullCheckpointPart(record.tenantId, "LAN tenant ID");
    _requireSyncPullCheckpointPart(record.storeId, "LAN store ID");
    _requireSyncPullCheckpointPart(record.branchId, "LAN branch ID");
    _requireSyncPullCheckpointPart(record.authorityDeviceId, "LAN authority device ID");
    _requireSyncPullCheckpointPart(record.clientDeviceId, "LAN client device ID");
    // Use this cleaned hash from here on; binding record.tokenSha256 instead would store unchecked
    // text.
    const std::string tokenHash = canonicalLanTokenHash(record.tokenSha256);
    // Other time zones are refused, not converted, so the ISO text in the table keeps one form.
    // The expiry test below is strict: equal issue and expiry times are refused.
    if (!record.issuedAt.isUtc() || !record.expiresAt.isUtc()) throw StateError("LAN trust timestamps must use UTC.");
    if (!record.expiresAt.isAfter(record.issuedAt)) throw StateError("LAN trust expiry must be after issue time.");
    if (record.revokedAt && !record.revokedAt->isUtc()) {
        throw StateError("LAN trust revocation timestamp must use UTC.");
    }
    if (record.lastSeenAt && !record.lastSeenAt->isUtc()) {
        throw StateError("LAN trust last-seen timestamp must use UTC.");
    }
    // There is one row per scope, authority and client. Pairing the same client again overwrites
    // it with the new trust ID, hash and times, so the former trust ID no longer finds it. A
    // record without a revocation time also clears an earlier revocation.
    CachedStatement upsert = _statement(
        "INSERT INTO lan_trusted_devices (trust_id, tenant_id, store_id, branch_id, "
        "authority_device_id, client_device_id, token_sha256, issued_at, expires_at, revoked_at, "
        "last_seen_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (tenant_id, store_id, branch_id, authority_device_id, client_device_id) "
        "DO UPDATE SET trust_id = excluded.trust_id, token_sha256 = excluded.token_sha256, "
        "issued_at = excluded.issued_at, expires_at = excluded.expires_at, "
        "revoked_at = excluded.revoked_at, last_seen_at = excluded.last_seen_at");
    upsert.bind(1, record.trustId);
    bindLanScope(upsert, 2, record.tenantId, record.storeId, record.branchId);
    upsert.bind(5, record.authorityDeviceId);
    upsert.bind(6, record.clientDeviceId);
    upsert.bind(7, tokenHash);
    upsert.bind(8, record.issuedAt.toIso8601());
    upsert.bind(9, record.expiresAt.toIso8601());
    sql::bindOptionalDateTime(upsert, 10, record.revokedAt);
    sql::bindOptionalDateTime(upsert, 11, record.lastSeenAt);
    upsert.exec();
}

std::optional<LanTrustedDeviceRecord> SqliteLocalStore::getLanTrustedDevice(const std::string& authorityDeviceId,
                                                                            const std::string& branchId,
                                                                            const std::string& clientDeviceId,
                                                                            const std::string& storeId,
                                                                            const std::string& tenantId) {
    // These five columns are the conflict key of the upsert, so at most one row matches. Revoked
    // and expired trusts are returned too; the dates in the record tell them apart.
    CachedStatement query = _statement(
        "SELECT * FROM lan_trusted_devices WHERE tenant_id = ? AND store_id = ? AND branch_id = ? "
        "AND authority_device_id = ? AND client_device_id = ? LIMIT 1");
    bindLanScope(query, 1, tenantId, storeId, branchId);
    query.bind(4, authorityDeviceId);
    query.bind(5, clientDeviceId);
    if (!query.executeStep()) return std::nullopt;
    return _hydrateLanTrustedDevice(query);
}

std::vector<LanTrustedDeviceRecord> SqliteLocalStore::listLanTrustedDevices(const std::string& authorityDeviceId,
                                                                            const std::string& branchId,
                                                                            const std::string& storeId,
                                                                            const std::string& tenantId) {
    // Revoked clients are listed as well. client_device_id settles ties between equal issue times,
    // so the order stays the same from call to call.
    CachedStatement query = _statement(
        "SELECT * FROM lan_trusted_devices WHERE tenant_id = ? AND store_id = ? AND branch_id = ? "
        "AND authority_device_id = ? ORDER BY " +
        sql::chronologicalOrder("issued_at", true) + ", client_device_id ASC");
    bindLanScope(query, 1, tenantId, storeId, branchId);
    query.bind(4, authorityDeviceId);
    std::vector<LanTrustedDeviceRecord> records;
    while (query.executeStep()) records.push_back(_hydrateLanTrustedDevice(query));
    return records;
}

void SqliteLocalStore::revokeLanTrustedDevice(const std::string& trustId) {
    // The IS NULL condition keeps the first revocation time: a second call matches no row. Neither
    // that nor an unknown trust ID raises an error.
    CachedStatement update =
        _statement("UPDATE lan_trusted_devices SET revoked_at = ? WHERE trust_id = ? AND revoked_at IS NULL");
    update.bind(1, _clock->nowUtc().toIso8601());
    update.bind(2, trustId);
    update.exec();
}

void SqliteLocalStore::touchLanTrustedDevice(const std::string& trustId) {
    // There is no condition on revoked_at, so touching a revoked trust still moves its
    // last_seen_at.
    CachedStatement update = _statement("UPDATE lan_trusted_devices SET last_seen_at = ? WHERE trust_id = ?");
    update.bind(1, _clock->nowUtc().toIso8601());
    update.bind(2, trustId);
    update.exec();
}

// --- Client credentials (client register) ---------------------------------------------------------------------

void SqliteLocalStore::upsertLanClientCredential(const LanClientCredential& credential) {
    _requireSyncPullCheckpointPart(credential.authorityDeviceId, "LAN authority device ID");
    _requireSyncPullCheckpointPart(credential.clientDeviceId, "LAN client device ID");
    _requireSyncPullCheckpointPart(credential.tenantId, "LAN tenant ID");
    _requireSyncPullCheckpointPart(credential.storeId, "LAN store ID");
    _requireSyncPullCheckpointPart(credential.branchId, "LAN branch ID");
    _requireSyncPullCheckpointPart(credential.host, "LAN authority host", 255);
    _requireSyncPullCheckpointPart(credential.token, "LAN client token", 512);
    if (credential.port < 1 || credential.port > 65535) {
        throw StateError("LAN authority port must be between 1 and 65535.");
    }
    if (!credential.installedAt.isUtc() || !credential.expiresAt.isUtc()) {
        throw StateError("LAN client credential timestamps must use UTC.");
    }
    if (!credential.expiresAt.isAfter(credential.installedAt)) {
        throw StateError("LAN client credential expiry must be after install time.");
    }
    // Only the protected form is bound, at 8. A plain token in the table would also break reading,
    // because _hydrateLanClientCredential runs unprotect on whatever it finds there.
    const std::string protectedToken = dataProtector().protect(credential.token);
    CachedStatement upsert =
        _statement(sql::upsertStatement("lan_client_credentials", kLanCredentialColumns, "authority_device_id"));
    upsert.bind(1, credential.authorityDeviceId);
    upsert.bind(2, credential.clientDeviceId);
    bindLanScope(upsert, 3, credential.tenantId, credential.storeId, credential.branchId);
    upsert.bind(6, credential.host);
    upsert.bind(7, credential.port);
    upsert.bind(8, protectedToken);
    upsert.bind(9, credential.installedAt.toIso8601());
    upsert.bind(10, credential.expiresAt.toIso8601());
    upsert.exec();
}

std::optional<LanClientCredential> SqliteLocalStore::getLanClientCredential(const std::string& clientDeviceId) {
    // A client may hold credentials from several authorities; one is picked by install time, and
    // the lower authority ID decides a tie. Only this row is tried, and an expired credential is
    // returned with its date.
    CachedStatement query =
        _statement("SELECT * FROM lan_client_credentials WHERE client_device_id = ? ORDER BY " +
                   sql::chronologicalOrder("installed_at", true) + ", authority_device_id ASC LIMIT 1");
    query.bind(1, clientDeviceId);
    if (!query.executeStep()) return std::nullopt;
    return _hydrateLanClientCredential(query);
}

void SqliteLocalStore::clearLanClientCredentials(const std::string& clientDeviceId) {
    CachedStatement remove = _statement("DELETE FROM lan_client_credentials WHERE client_device_id = ?");
    remove.bind(1, clientDeviceId);
    remove.exec();
}

// --- Request nonces (Main register) ---------------------------------------------------------------------------

bool SqliteLocalStore::claimLanRequestNonce(const std::string& nonce, const DateTime& now, const std::string& trustId) {
    // These checks come before the purge, so a malformed call neither deletes nor stores anything.
    _requireSyncPullCheckpointPart(trustId, "LAN trust ID");
    if (!now.isUtc()) throw StateError("LAN request nonce timestamp must use UTC.");
    if (!isCanonicalLanNonce(nonce)) throw StateError("LAN request nonce is invalid.");
    // Compared as instants: as text, ".000500Z" sorts before ".000Z" and a nonce could be dropped early.
    CachedStatement expire = _statement("DELETE FROM lan_request_nonces WHERE julianday(seen_at) < julianday(?)");
    // The comparison is strict: with now at 12:10:00 the cutoff is 12:00:00, so a nonce seen
    // exactly then stays and one seen a second earlier goes. The purge covers all trust IDs, not
    // just the one asking.
    expire.bind(1, now.addSeconds(-kLanNonceWindowSeconds).toIso8601());
    expire.exec();
    // Testing and storing are one statement, so two equal requests cannot both find the nonce free
    // between a SELECT and an INSERT. OR IGNORE turns the clash into no inserted row instead of an
    // error.
    CachedStatement claim =
        _statement("INSERT OR IGNORE INTO lan_request_nonces (trust_id, nonce, seen_at) VALUES (?, ?, ?)");
    claim.bind(1, trustId);
    claim.bind(2, nonce);
    claim.bind(3, now.toIso8601());
    // exec returns the number of changed rows: 1 means the nonce was new and is now taken, 0 that
    // the insert was ignored.
    return claim.exec() == 1;
}

// --- Change journal -------------------------------------------------------------------------------------------

std::int64_t SqliteLocalStore::currentLanSyncRevision(const std::string& branchId, const std::string& storeId,
                                                      const std::string& tenantId) {
    // MAX over no rows is NULL, which COALESCE turns into 0. Such an aggregate yields exactly one
    // row even for an empty journal, so the single step below needs no check.
    CachedStatement query = _statement(
        "SELECT COALESCE(MAX(revision), 0) FROM lan_sync_journal "
        "WHERE tenant_id = ? AND store_id = ? AND branch_id = ?");
    bindLanScope(query, 1, tenantId, storeId, branchId);
    query.executeStep();
    return query.getColumn(0).getInt64();
}

std::vector<JsonMap> SqliteLocalStore::listLanSyncJournal(std::int64_t afterRevision, const std::string& branchId,
                                                          std::int64_t limit, const std::string& storeId,
                                                          const std::string& tenantId) {
    if (afterRevision < 0) throw StateError("LAN journal revision cannot be negative.");
    // The caller passes the highest revision it has and gets the rows after it in rising order.
    // With revisions 1 to 1200 and limit 500, calls after 0, 500 and 1000 return 500, 500 and 200
    // rows.
    CachedStatement query = _statement(
        "SELECT * FROM lan_sync_journal WHERE tenant_id = ? AND store_id = ? AND branch_id = ? "
        "AND revision > ? ORDER BY revision ASC LIMIT ?");
    bindLanScope(query, 1, tenantId, storeId, branchId);
    query.bind(4, afterRevision);
    // A limit of 0 becomes 1 and 2000 becomes 500. Without the lower bound a negative value would
    // mean no limit to SQLite.
    query.bind(5, std::clamp<std::int64_t>(limit, 1, kLanJournalPageMax));
    std::vector<JsonMap> rows;
    while (query.executeStep()) rows.push_back(_hydrateLanJournalRow(query));
    return rows;
}

std::optional<JsonMap> SqliteLocalStore::findLanSyncJournalMutation(const std::string& branchId,
                                                                    const std::string& mutationId,
                                                                    const std::string& storeId,
                                                                    const std::string& tenantId) {
    CachedStatement query = _statement(
        "SELECT * FROM lan_sync_journal WHERE tenant_id = ? AND store_id = ? AND branch_id = ? "
        "AND mutation_id = ? LIMIT 1");
    // The scope is part of the search, so the same mutation ID recorded for another branch is not
    // found.
    bindLanScope(query, 1, tenantId, storeId, branchId);
    query.bind(4, mutationId);
    if (!query.executeStep()) return std::nullopt;
    return _hydrateLanJournalRow(query);
}

}  // namespace pos

namespace pos {

std::optional<std::string> SqliteLocalStore::findLanQueuedMutationPayload(const std::string& branchId,
                                                                          const std::string& idempotencyKey,
                                                                          const std::string& storeId,
                                                                          const std::string& tenantId) {
    // The tables are tried in turn and the first match ends the search, so a key in both
    // sync_tasks and synced_sync_tasks yields the sync_tasks payload. Each needs its own SQL text
    // because a table name cannot be a bound parameter.
    for (const char* sql :
         {"SELECT payload_json FROM sync_tasks WHERE tenant_id = ? AND store_id = ? AND branch_id = ? "
          "AND idempotency_key = ? LIMIT 1",
          "SELECT payload_json FROM synced_sync_tasks WHERE tenant_id = ? AND store_id = ? AND branch_id = ? "
          "AND idempotency_key = ? LIMIT 1",
          "SELECT payload_json FROM resolved_sync_tasks WHERE tenant_id = ? AND store_id = ? AND branch_id = ? "
          "AND idempotency_key = ? LIMIT 1"}) {
        CachedStatement query = _statement(sql);
        bindLanScope(query, 1, tenantId, storeId, branchId);
        query.bind(4, idempotencyKey);
        // The text is returned as stored, without the JSON checks that _hydrateLanJournalRow
        // makes.
        if (query.executeStep()) return query.getColumn(0).getString();
    }
    return std::nullopt;
}

}  // namespace pos
