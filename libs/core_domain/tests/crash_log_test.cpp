/*
 * Checks that secrets are masked in crash messages and that entries reach a log file which is
 * rotated by size. The sanitizer is tested alone on a table of inputs, then through the writer,
 * whose output is read back from disk. Each file test has its own temporary folder, so no log
 * carries over between them.
 */
#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "core_domain/services/crash_log_handler.h"
#include "core_domain/services/crash_log_sanitizer.h"
#include "test_support/temp_dir.h"

namespace pos {
namespace {

// Names and separators are normalised in plain text, so "api-key: 2" becomes "api_key=[redacted]".
// An unquoted value ends at a blank, which keeps "next", while a quoted JSON value is replaced
// whole, blank included. The Bearer row ends with two markers because both the scheme word and the
// token are replaced.
TEST(CrashLogSanitizerTest, RedactsSecretBearingFragments) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"url postgresql://u:p@h/db end", "url [db-url-redacted] end"},
        {"POSTGRESQL://U:P@H/DB", "[db-url-redacted]"},
        // Not a database URL of the first rule, but its user-info still goes.
        {"postgres://u:p@h/db", "postgres://[redacted]@h/db"},
        {"mongodb+srv://x/y and mysql://a", "[db-url-redacted] and [db-url-redacted]"},
        {"Authorization: Bearer abc.DEF-123==", "authorization: [redacted] [redacted]"},
        {"AUTHORIZATION: abc", "authorization: [redacted]"},
        {"Password : hunter2 next", "password=[redacted] next"},
        {"my secret=xyz", "my secret=[redacted]"},
        {"apikey=1 api-key: 2 API_KEY = 3", "api_key=[redacted] api_key=[redacted] api_key=[redacted]"},
        {R"({"password":"p w","deviceSyncToken": "tok"})", R"({"password":"[redacted]","deviceSyncToken":"[redacted]"})"},
        {"token = abc and refresh_token:xyz", "token=[redacted] and refresh_token=[redacted]"},
        {"nothing secret here", "nothing secret here"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitizeCrashMessage(c.in), c.out) << c.in;
}

// Binary mode keeps line ends as written. A file that can't be opened reads as empty text.
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CrashLogHandlerTest, WritesEntriesAndCreatesFolder) {
    test::TempDir dir;
    const auto log = dir / "support" / "crash_log.txt";
    writeSanitizedCrashEntry(log.string(), "  boom password=x  ", std::string("  at frame 1\n  at frame 2 "));
    writeSanitizedCrashEntry(log.string(), "second", std::string("   "));
    writeSanitizedCrashEntry(log.string(), "", std::nullopt);
    const std::string text = readAll(log);
    // The last three digits are optional because a time with no odd microseconds is written with
    // milliseconds only.
    const std::regex entry(R"(--- crash \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?Z ---\n)");
    EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), entry), std::sregex_iterator()), 3);
    // Trimming touches only the ends of the whole trace, so the second frame keeps its indent.
    EXPECT_NE(text.find("---\nboom password=[redacted]\nat frame 1\n  at frame 2\n\n"), std::string::npos);
    EXPECT_NE(text.find("---\nsecond\n\n"), std::string::npos);
    // An empty message still takes up its line, while a blank or absent trace adds none.
    EXPECT_NE(text.find("---\n\n\n"), std::string::npos);
}

TEST(CrashLogHandlerTest, BlankPathWritesNothing) {
    EXPECT_NO_THROW(writeSanitizedCrashEntry("   ", "x", std::nullopt));
}

TEST(CrashLogHandlerTest, RotatesOnlyAboveTheLimit) {
    test::TempDir dir;
    const auto log = dir / "crash_log.txt";
    const auto old = dir / "crash_log.txt.old";
    // These temporary streams close at the end of their statements, so the bytes are on disk
    // before the writer looks at the size.
    std::ofstream(old) << "older";
    std::ofstream(log) << std::string(kCrashLogRotateBytes, 'a');
    writeSanitizedCrashEntry(log.string(), "at limit", std::nullopt);
    // A file exactly at the limit is appended to; being now above it, the next write rotates it.
    EXPECT_GT(std::filesystem::file_size(log), kCrashLogRotateBytes);
    EXPECT_EQ(readAll(old), "older");

    writeSanitizedCrashEntry(log.string(), "over limit", std::nullopt);
    // Position 0 shows that the new log starts afresh, with the earlier text moved to the old
    // file.
    EXPECT_EQ(readAll(log).find("--- crash"), 0u);
    EXPECT_NE(readAll(log).find("over limit"), std::string::npos);
    EXPECT_NE(readAll(old).find("at limit"), std::string::npos);
}

}  // namespace
}  // namespace pos
