/*
 * Checks that the device sync token is protected at rest yet readable through the store. Tests
 * save a profile, then look past the store at the raw column or the file bytes, or change the
 * column or the protector before reading again. The result depends on the protector the store
 * holds at the time of the read.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "data_local/store/sqlite_local_store.h"
#include "platform/data_protection.h"
#include "test_support/temp_store.h"

namespace pos {
namespace device_sync_token_protection_test {

namespace fs = std::filesystem;

constexpr const char* kToken = "dst_live_5f1c9a7e2b";

TerminalProfile terminalWithToken(std::optional<std::string> token) {
    TerminalProfile t;
    t.deviceId = "d1";
    t.deviceLabel = "Front till";
    t.provisionedAt = DateTime::utc(2024, 1, 1);
    t.deviceSyncToken = std::move(token);
    return t;
}

// Binary mode keeps the bytes unchanged on platforms that translate line ends.
std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads the column directly, so the result is the stored form and not the token the store hands
// out. Needs a profile row to exist.
std::string storedToken(SqliteLocalStore& store) {
    return store.connection().execAndGet("SELECT device_sync_token FROM terminal_profile").getString();
}

TEST(DeviceSyncTokenProtection, TheDatabaseFilesNeverHoldTheTokenInTheClear) {
    test::TempStore fixture;
    fixture.repository().saveTerminalProfile(terminalWithToken(kToken));
    EXPECT_EQ(fixture.repository().getTerminalProfile()->deviceSyncToken, kToken);
    EXPECT_TRUE(platform::DataProtector::isProtected(storedToken(fixture.store())));

    const fs::path db = fixture.databasePath();
    const fs::path wal = db.string() + "-wal";
    // A missing file would read as an empty string and pass the search below, so the log has to
    // exist first.
    ASSERT_TRUE(fs::exists(wal));
    EXPECT_EQ(fileBytes(wal).find(kToken), std::string::npos);
    // Closing lets SQLite move the log's content into the main file and remove the log. Both are
    // therefore searched again, the log only if it is still there.
    fixture.store().dispose();
    for (const fs::path& file : {db, wal}) {
        if (fs::exists(file)) {
            EXPECT_EQ(fileBytes(file).find(kToken), std::string::npos) << file;
        }
    }
    ASSERT_GT(fs::file_size(db), 0u);
}

TEST(DeviceSyncTokenProtection, AnUnprotectedTokenOfAnEarlierVersionIsReadAndProtectedAtTheNextSave) {
    test::TempStore fixture;
    // Saving without a token creates the row that the raw UPDATE then fills with plain text.
    fixture.store().upsertTerminalProfile(terminalWithToken(std::nullopt));
    fixture.store().connection().exec("UPDATE terminal_profile SET device_sync_token = 'legacy-plain-token'");

    const auto legacy = fixture.store().getTerminalProfile();
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->deviceSyncToken, "legacy-plain-token");
    fixture.store().upsertTerminalProfile(*legacy);
    EXPECT_TRUE(platform::DataProtector::isProtected(storedToken(fixture.store())));
    EXPECT_EQ(fixture.store().getTerminalProfile()->deviceSyncToken, "legacy-plain-token");
}

TEST(DeviceSyncTokenProtection, ATokenSealedForAnotherUserReadsAsNoToken) {
    test::TempStore fixture;
    fixture.store().upsertTerminalProfile(terminalWithToken(kToken));
    // The row stays sealed under the fixture's key while the store now reads with another one.
    // Only the token is lost; the rest of the profile still loads.
    fixture.store().setDataProtector(
        std::make_shared<platform::UserKeyDataProtector>(fixture.dir() / "other-user" / "key"));

    const auto read = fixture.store().getTerminalProfile();
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->deviceSyncToken.has_value());
    EXPECT_EQ(read->deviceLabel, "Front till");
}

TEST(DeviceSyncTokenProtection, TheTokenSurvivesReopeningWithTheSameUserKey) {
    test::TempStore fixture;
    fixture.store().upsertTerminalProfile(terminalWithToken(kToken));
    fixture.reopen();
    EXPECT_EQ(fixture.store().getTerminalProfile()->deviceSyncToken, kToken);
    // Compares addresses: the reopened store must use the fixture's own protector object, not an
    // equal one.
    EXPECT_EQ(&fixture.store().dataProtector(), fixture.dataProtector().get());
}

}  // namespace device_sync_token_protection_test
}  // namespace pos
