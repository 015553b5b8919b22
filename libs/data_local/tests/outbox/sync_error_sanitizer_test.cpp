/*
 * Pins down how an error text is cleaned before it is stored with a sync task: credentials are
 * replaced by markers and the text is limited to 500 UTF-16 units. The cases call the static
 * sanitizer directly, so no store is opened.
 */
#include <gtest/gtest.h>

#include "core_domain/text.h"
#include "data_local/store/sqlite_local_store.h"

namespace pos {
namespace {

TEST(SyncErrorSanitizer, RedactsCredentialsInFreeTextAndJson) {
    // Raw text and its stored form. Free-text pairs are rewritten as key=[redacted], dropping
    // spaces around the separator; a comma after the value is swallowed, a semicolon is kept. In
    // JSON the marker is always a quoted string, so the number 42 becomes text, while fields such
    // as id keep their value.
    const std::pair<std::string, std::string> cases[] = {
        {"401 from server: Bearer abc.DEF-123/x= rejected", "401 from server: Bearer [redacted] rejected"},
        {"refused token:abc123, retry later", "refused token=[redacted] retry later"},
        {"token = abc123", "token=[redacted]"},
        {"Refresh : r-1;next", "Refresh=[redacted];next"},
        {"db_url=postgres://u:p@h/db", "db_url=[redacted]"},
        {R"({"token": "abc", "access":"x y", "auth": 42, "id": "sale_1"})",
         R"({"token":"[redacted]", "access":"[redacted]", "auth":"[redacted]", "id": "sale_1"})"},
        {R"(body {"refresh_token" : "abc"})", R"(body {"refresh_token":"[redacted]"})"},
        {"api_key: k-1 and postgresql://u:p@host/db", "api_key=[redacted] and [db-url-redacted]"},
        {"network unreachable", "network unreachable"},
        // The crash log's redactions, shared: other authorization schemes, escaped JSON, values that are not text.
        {"401: Authorization: Basic dXNlcjpwYXNz", "401: authorization: [redacted] [redacted]"},
        {R"({"message":"bad","echo":"{"password":"pw","id":1}"})",
         R"({"message":"bad","echo":"{"password":"[redacted]","id":1}"})"},
        {R"({"password": 5551234})", R"({"password":"[redacted]"})"},
        {R"({"passwd": "refreshToken": "S3cr3t"})", R"({"passwd":"[redacted]"})"},
        {"Token: refresh = X", "Token=[redacted]"},
    };
    for (const auto& [raw, stored] : cases) {
        EXPECT_EQ(SqliteLocalStore::_sanitizeSyncError(raw), stored) << raw;
    }
}

TEST(SyncErrorSanitizer, KeepsTheFirst500CodeUnits) {
    EXPECT_EQ(SqliteLocalStore::_sanitizeSyncError(std::string(600, 'e')), std::string(500, 'e'));
    const std::string ghanaCedi = "\xE2\x82\xB5";  // one UTF-16 unit, three bytes
    std::string text;
    // Builds 600 characters in 1800 bytes. A limit counted in bytes would keep only 166 of them.
    for (int i = 0; i < 600; ++i) text += ghanaCedi;
    EXPECT_EQ(text::utf16Length(SqliteLocalStore::_sanitizeSyncError(text)), 500u);
    // A huge body still reaches the redaction of what is kept.
    EXPECT_EQ(SqliteLocalStore::_sanitizeSyncError("token: " + std::string(200000, 'x')), "token=[redacted]");
    // The expected text lacks the final brace: the body is cut before it is redacted, so its end
    // is lost, while the closing quote comes from the marker.
    EXPECT_EQ(SqliteLocalStore::_sanitizeSyncError("{\"db_url\": \"" + std::string(200000, 'x') + "\"}"),
              "{\"db_url\":\"[redacted]\"");
}

}  // namespace
}  // namespace pos
