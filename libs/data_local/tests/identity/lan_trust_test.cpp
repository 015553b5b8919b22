/*
 * Checks the three kinds of record behind pairing over the local network: trusted devices kept by
 * the main register, credentials kept by the client, and nonces of requests already seen. Each
 * test gets its own temporary store and mostly builds a valid record from the fixture, changes one
 * thing and saves it. Results are read back through the repository, by row counts, or from the
 * database files. Times come from the fixture's clock, which tests move by hand, so expected
 * instants can be compared exactly.
 */
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "core_domain/errors.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_local/tests/schema/outbox_guard_fixture.h"
#include "platform/data_protection.h"
#include "test_support/temp_dir.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

namespace fs = std::filesystem;

// Has the length and lower-case hex form that the store keeps for a SHA-256 hash. The parentheses
// matter: braces would make a string of two characters.
const std::string kTokenHash(64, 'a');

// Supplies valid records and short readers for one fixed scope, so a test states only what it
// changes. GoogleTest builds a new fixture object, and with it a new store, for each test.
class LanTrustRecordsTest : public ::testing::Test {
protected:
    // Valid for one day from the clock's present time. Every record shares the same token hash
    // unless the test replaces it, which matters when two clients are saved in one test.
    LanTrustedDeviceRecord trust(const std::string& trustId = "trust-1", const std::string& client = "client-1") {
        const DateTime issued = fixture.clock().nowUtc();
        return {.trustId = trustId,
                .tenantId = "tenant-1",
                .storeId = "store-1",
                .branchId = "branch-1",
                .authorityDeviceId = "main-1",
                .clientDeviceId = client,
                .tokenSha256 = kTokenHash,
                .issuedAt = issued,
                .expiresAt = issued.addSeconds(86400)};
    }
    LanClientCredential credential(const std::string& authority = "main-1") {
        const DateTime installed = fixture.clock().nowUtc();
        return {.authorityDeviceId = authority,
                .clientDeviceId = "client-1",
                .tenantId = "tenant-1",
                .storeId = "store-1",
                .branchId = "branch-1",
                .host = "192.168.1.20",
                .port = 47820,
                .token = "pairing-token-0123456789abcdef",
                .installedAt = installed,
                .expiresAt = installed.addSeconds(86400)};
    }
    // All five arguments are strings, so a swapped pair would compile and simply find nothing; the
    // order is authority, branch, client, store, tenant.
    std::optional<LanTrustedDeviceRecord> stored(const std::string& client = "client-1") {
        return fixture.repository().getLanTrustedDevice("main-1", "branch-1", client, "store-1", "tenant-1");
    }
    // The table name is joined into the SQL because SQLite cannot bind identifiers as parameters.
    // Callers pass literals.
    int rows(const std::string& table) {
        return fixture.store().connection().execAndGet("SELECT COUNT(*) FROM " + table).getInt();
    }

    test::TempStore fixture;
};

// --- Trusted devices ------------------------------------------------------------------------------------------

TEST_F(LanTrustRecordsTest, TokenHashIsStoredTrimmedAndLowerCase) {
    LanTrustedDeviceRecord record = trust();
    record.tokenSha256 = "  " + std::string(64, 'A') + " ";
    fixture.repository().saveLanTrustedDevice(record);
    EXPECT_EQ(stored()->tokenSha256, kTokenHash);
}

TEST_F(LanTrustRecordsTest, RefusesBadTrustRecordsAndWritesNothing) {
    // The same instant as the clock's, only expressed in local time, so the three cases that use
    // it show that the form of the time is checked and not its value.
    const DateTime local = fixture.clock().nowUtc().toLocal();
    // Each entry breaks one rule of a valid record and names the message expected for it. The two
    // hash cases separate length from content: 63 characters are too few, while 63 plus "g" has
    // the right length but is not hex. An expiry equal to the issue time is refused too.
    const std::vector<std::pair<std::function<void(LanTrustedDeviceRecord&)>, std::string>> cases = {
        {[](auto& r) { r.trustId = " trust"; }, "LAN trust ID must be canonical."},
        {[](auto& r) { r.clientDeviceId = ""; }, "LAN client device ID must be canonical."},
        {[](auto& r) { r.tokenSha256 = std::string(63, 'a'); }, "LAN trust token hash must be canonical SHA-256 hex."},
        {[](auto& r) { r.tokenSha256 = std::string(63, 'a') + "g"; },
         "LAN trust token hash must be canonical SHA-256 hex."},
        {[&](auto& r) { r.issuedAt = local; }, "LAN trust timestamps must use UTC."},
        {[](auto& r) { r.expiresAt = r.issuedAt; }, "LAN trust expiry must be after issue time."},
        {[&](auto& r) { r.revokedAt = local; }, "LAN trust revocation timestamp must use UTC."},
        {[&](auto& r) { r.lastSeenAt = local; }, "LAN trust last-seen timestamp must use UTC."},
    };
    for (const auto& [change, message] : cases) {
        // Built anew for each case, so that a change from one case does not carry over to the
        // next.
        LanTrustedDeviceRecord record = trust();
        change(record);
        EXPECT_EQ(test::stateErrorOf([&] { fixture.repository().saveLanTrustedDevice(record); }), message);
    }
    EXPECT_EQ(rows("lan_trusted_devices"), 0);
}

TEST_F(LanTrustRecordsTest, PairingAgainReplacesTrustIdTokenAndRevocation) {
    // The first record is saved as already revoked, so the later comparison also shows that
    // pairing again clears the revocation.
    LanTrustedDeviceRecord first = trust("trust-1");
    first.revokedAt = first.issuedAt.addSeconds(5);
    fixture.repository().saveLanTrustedDevice(first);
    fixture.repository().saveLanTrustedDevice(first);  // the same record again is accepted

    LanTrustedDeviceRecord second = trust("trust-2");
    second.tokenSha256 = std::string(64, 'b');
    fixture.repository().saveLanTrustedDevice(second);

    EXPECT_EQ(rows("lan_trusted_devices"), 1);
    // Compares the whole record: trust ID, hash and times come from the second pairing, and no
    // revocation is left over.
    EXPECT_EQ(*stored(), second);
}

TEST_F(LanTrustRecordsTest, ATokenHashOfAnotherPairingIsRefusedByTheDatabase) {
    fixture.repository().saveLanTrustedDevice(trust("trust-1", "client-1"));
    // Both records carry the fixture's shared hash under different trust IDs and clients. The
    // error is SQLite's own exception and not a StateError, so callers that catch only StateError
    // would miss it.
    EXPECT_THROW(fixture.repository().saveLanTrustedDevice(trust("trust-2", "client-2")), SQLite::Exception);
}

TEST_F(LanTrustRecordsTest, RevokeKeepsTheFirstTimeAndTouchRecordsTheLastRequest) {
    fixture.repository().saveLanTrustedDevice(trust());
    // Revocations happen 10 and 20 seconds after issue. The first time, 10, must remain, while the
    // touch at 20 sets the last-seen time.
    const DateTime firstRevocation = fixture.clock().nowUtc().addSeconds(10);
    fixture.clock().set(firstRevocation);
    fixture.repository().revokeLanTrustedDevice("trust-1");
    fixture.clock().advanceSeconds(10);
    fixture.repository().revokeLanTrustedDevice("trust-1");
    fixture.store().touchLanTrustedDevice("trust-1");
    // An unknown trust ID is ignored without an exception, for touching as for revoking.
    fixture.store().touchLanTrustedDevice("unknown");
    fixture.repository().revokeLanTrustedDevice("unknown");

    const LanTrustedDeviceRecord record = *stored();
    EXPECT_EQ(record.revokedAt, firstRevocation);
    EXPECT_EQ(record.lastSeenAt, fixture.clock().nowUtc());
    // Asked about the moment of issue, 10 seconds before the revocation, the record is still
    // inactive: a revocation counts for earlier instants as well.
    EXPECT_FALSE(record.isActiveAt(record.issuedAt));
}

TEST_F(LanTrustRecordsTest, ListsLatestIssueFirstByInstantThenClient) {
    const DateTime base = DateTime::utc(2024, 3, 1, 12, 0, 0, 500);
    // Takes a separate hash digit for each client, because the database refuses a hash that
    // belongs to another pairing.
    auto save = [&](const std::string& client, DateTime issued, char hashDigit) {
        LanTrustedDeviceRecord record = trust("t-" + client, client);
        record.issuedAt = issued;
        record.expiresAt = issued.addSeconds(60);
        record.tokenSha256 = std::string(64, hashDigit);
        fixture.repository().saveLanTrustedDevice(record);
    };
    save("client-a", base.addSeconds(-1), '1');
    save("client-c", base.addMicros(123), '2');  // ".500123Z" sorts before ".500Z" as text
    save("client-b", base.addMicros(123), '3');
    save("client-e", base, '5');
    save("client-d", base, '4');
    // Written without a fraction by an earlier version: as text "12:00:00Z" sorts after "12:00:00.500Z".
    fixture.store().connection().exec(
        "UPDATE lan_trusted_devices SET issued_at = '2024-03-01T12:00:00Z' WHERE client_device_id = 'client-d'");

    std::vector<std::string> clients;
    for (const auto& record : fixture.repository().listLanTrustedDevices("main-1", "branch-1", "store-1", "tenant-1"))
        clients.push_back(record.clientDeviceId);
    // By instant: b and c at 12:00:00.500123, in client order; e at 12:00:00.500; d at 12:00:00
    // after the update; a at 11:59:59.500. Sorting the stored text would put d first.
    EXPECT_EQ(clients, (std::vector<std::string>{"client-b", "client-c", "client-e", "client-d", "client-a"}));
    EXPECT_TRUE(fixture.repository().listLanTrustedDevices("main-2", "branch-1", "store-1", "tenant-1").empty());
}

// --- Client credentials ---------------------------------------------------------------------------------------

TEST_F(LanTrustRecordsTest, RefusesBadCredentialsAndWritesNothing) {
    // Ports 0 and 65536 lie just outside the accepted range. The line break inside the device ID
    // shows that control characters are refused within a value, not only at its ends.
    const std::vector<std::pair<std::function<void(LanClientCredential&)>, std::string>> cases = {
        {[](auto& c) { c.port = 0; }, "LAN authority port must be between 1 and 65535."},
        {[](auto& c) { c.port = 65536; }, "LAN authority port must be between 1 and 65535."},
        {[](auto& c) { c.host = std::string(256, 'h'); }, "LAN authority host must be canonical."},
        {[](auto& c) { c.token = std::string(513, 't'); }, "LAN client token must be canonical."},
        {[](auto& c) { c.authorityDeviceId = "main\n1"; }, "LAN authority device ID must be canonical."},
        {[](auto& c) { c.expiresAt = c.expiresAt.toLocal(); }, "LAN client credential timestamps must use UTC."},
        {[](auto& c) { c.expiresAt = c.installedAt; }, "LAN client credential expiry must be after install time."},
    };
    for (const auto& [change, message] : cases) {
        LanClientCredential bad = credential();
        change(bad);
        EXPECT_EQ(test::stateErrorOf([&] { fixture.repository().saveLanClientCredential(bad); }), message);
    }
    EXPECT_EQ(rows("lan_client_credentials"), 0);
}

// Credentials are kept per pair of client and main register, so saving a new host and token for
// the same pair updates the one row. Clients can therefore follow a register that moves to another
// address.
TEST_F(LanTrustRecordsTest, ASecondCredentialForTheSameMainRegisterReplacesTheFirst) {
    fixture.repository().saveLanClientCredential(credential());
    LanClientCredential moved = credential();
    moved.host = "192.168.1.21";
    moved.token = "another-pairing-token-0000";
    fixture.repository().saveLanClientCredential(moved);
    EXPECT_EQ(rows("lan_client_credentials"), 1);
    EXPECT_EQ(fixture.repository().getLanClientCredential("client-1"), moved);
}

TEST_F(LanTrustRecordsTest, ReadsTheCredentialInstalledLastAndClearsAll) {
    fixture.repository().saveLanClientCredential(credential("main-b"));
    // As text the later time would sort first, since "0" comes before "Z" at the fourth decimal.
    // The read must therefore compare instants to find main-a.
    fixture.clock().advanceMicros(1);  // ".000001Z" is later than ".000Z"
    const LanClientCredential latest = credential("main-a");
    fixture.repository().saveLanClientCredential(latest);
    EXPECT_EQ(fixture.repository().getLanClientCredential("client-1"), latest);

    // Clears by client ID, so the credentials of both main registers go; removing only the latest
    // would bring main-b back.
    fixture.repository().clearLanClientCredentials("client-1");
    EXPECT_EQ(fixture.repository().getLanClientCredential("client-1"), std::nullopt);
}

TEST_F(LanTrustRecordsTest, TheTokenNeverReachesTheDatabaseFilesInTheClear) {
    const std::string token = "clear-text-pairing-token-4f2a9c";
    LanClientCredential saved = credential();
    saved.token = token;
    fixture.repository().saveLanClientCredential(saved);
    // Shows first that the token can be read back, so its absence from the files is due to
    // protection and not to a failed save.
    EXPECT_EQ(fixture.repository().getLanClientCredential("client-1")->token, token);

    auto fileHoldsToken = [&](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        return bytes.find(token) != std::string::npos;
    };
    const fs::path db = fixture.databasePath();
    const fs::path wal = db.string() + "-wal";
    // Searched while the store is open, because closing it may remove the log. The main file
    // follows after dispose(), when the log's content has been moved into it.
    EXPECT_FALSE(fileHoldsToken(wal));
    fixture.store().dispose();
    for (const fs::path& path : {db, wal}) {
        if (fs::exists(path)) {
            EXPECT_FALSE(fileHoldsToken(path)) << path;
        }
    }
}

TEST_F(LanTrustRecordsTest, ATokenSealedElsewhereReadsAsAbsentAndAPlainLegacyTokenAsIs) {
    fixture.repository().saveLanClientCredential(credential());
    test::TempDir otherUser;
    const platform::UserKeyDataProtector otherProtector(otherUser / "key");
    // Replaces only the stored form, sealing the same token text under another key. The statement
    // has no WHERE clause because the table holds a single row here.
    SQLite::Statement seal(fixture.store().connection(), "UPDATE lan_client_credentials SET token = ?");
    seal.bind(1, otherProtector.protect("pairing-token-0123456789abcdef"));
    seal.exec();
    // The credential as a whole reads as absent, not as a record with an empty token, so callers
    // need to handle just one missing case.
    EXPECT_EQ(fixture.repository().getLanClientCredential("client-1"), std::nullopt);

    fixture.store().connection().exec("UPDATE lan_client_credentials SET token = 'legacy-plain-token'");
    EXPECT_EQ(fixture.repository().getLanClientCredential("client-1")->token, "legacy-plain-token");
}

// --- Request nonces -------------------------------------------------------------------------------------------

TEST_F(LanTrustRecordsTest, ANonceIsAcceptedOncePerTrustWithinTheWindow) {
    SqliteLocalStore& store = fixture.store();
    // Starts 500 microseconds into the second, so that instants within one millisecond can be told
    // apart below.
    const DateTime now = DateTime::utc(2024, 5, 1, 9, 0, 0, 0, 500);
    const std::string nonce = "nonce_0123456789-AB";
    EXPECT_TRUE(store.claimLanRequestNonce(nonce, now, "trust-1"));
    EXPECT_FALSE(store.claimLanRequestNonce(nonce, now.addSeconds(1), "trust-1"));
    // The same nonce under another trust ID is a separate claim and does not collide.
    EXPECT_TRUE(store.claimLanRequestNonce(nonce, now, "trust-2"));
    // Exactly 600 seconds later it is still inside the window; the sub-millisecond part must count.
    EXPECT_FALSE(store.claimLanRequestNonce(nonce, now.addSeconds(600), "trust-1"));
    // The instant is 09:10:00.000900, in the same millisecond as the 600-second mark at
    // 09:10:00.000500, and still refused.
    EXPECT_FALSE(store.claimLanRequestNonce(nonce, now.addSeconds(600).addMicros(400), "trust-1"));
    // Accepted although claims were refused a moment earlier, so a refused claim does not restart
    // the window; it runs from the first accepted one.
    EXPECT_TRUE(store.claimLanRequestNonce(nonce, now.addSeconds(601), "trust-1"));
}

TEST_F(LanTrustRecordsTest, RefusesBadNonceClaims) {
    SqliteLocalStore& store = fixture.store();
    const DateTime now = fixture.clock().nowUtc();
    // Lengths of 15 and 257 are refused. The other three have 16 or 17 characters, so they fail on
    // the dot or the space and not on length.
    for (const std::string& nonce : {std::string(15, 'n'), std::string(257, 'n'), std::string("nonce.0123456789"),
                                    std::string("nonce 0123456789"), std::string(" nonce0123456789x")}) {
        EXPECT_EQ(test::stateErrorOf([&] { store.claimLanRequestNonce(nonce, now, "trust-1"); }),
                  "LAN request nonce is invalid.")
            << nonce;
    }
    // These two calls use a well-formed nonce of 16 characters, so the message names the timestamp
    // or the trust ID instead.
    EXPECT_EQ(test::stateErrorOf([&] { store.claimLanRequestNonce(std::string(16, 'n'), now.toLocal(), "trust-1"); }),
              "LAN request nonce timestamp must use UTC.");
    EXPECT_EQ(test::stateErrorOf([&] { store.claimLanRequestNonce(std::string(16, 'n'), now, ""); }),
              "LAN trust ID must be canonical.");
    // A refused claim must not leave a row behind, or a later valid request could be taken for a
    // repeat.
    EXPECT_EQ(rows("lan_request_nonces"), 0);
}

}  // namespace
}  // namespace pos
