#include "core_domain/services/secret_redaction.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <random>
#include <vector>

#include "core_domain/services/crash_log_sanitizer.h"
#include "core_domain/text.h"

namespace pos {
namespace {

struct Case {
    std::string in;
    std::string out;
};

// Each of these once reached the crash log or a stored sync error with its secret in the clear.
TEST(SecretRedactionTest, LeavesNoSecretInTheClear) {
    const Case cases[] = {
        // Authorization schemes other than Bearer.
        {"Authorization: Basic dXNlcjpzM2NyM3Q=", "authorization: [redacted] [redacted]"},
        {"authorization: Token 9f8e7d6c5b4a, retry", "authorization: [redacted] [redacted] retry"},
        {"Proxy-Authorization: Digest username=\"u\", response=\"abc\"", "Proxy-Authorization: [redacted] [redacted]"},
        {"Authorization: Bearer", "authorization: [redacted]"},
        // JSON held as text inside JSON: a request echoed in an error body.
        {R"({"error":"bad","request":"{\"password\":\"hunter2\",\"user\":\"bob\"}"})",
         R"({"error":"bad","request":"{\"password\":\"[redacted]\",\"user\":\"bob\"}"})"},
        {R"("body":"{\"auth\":{\"token\":\"t-1\"},\"id\":2}")", R"("body":"{\"auth\":\"[redacted]\",\"id\":2}")"},
        {R"(x "{\"pin_hash\":7, \"a\":\"{\\\"secret\\\":\\\"s \\\\\\\" s\\\"}\"}")",
         R"(x "{\"pin_hash\":\"[redacted]\", \"a\":\"{\\\"secret\\\":\\\"[redacted]\\\"}\"}")"},
        // Members whose value is not text; null, true and false say nothing secret.
        {R"({"password": 5551234, "n": 1})", R"({"password":"[redacted]", "n": 1})"},
        {R"({"apiKey": [1, "k"], "token": {"a": "}"}, "x": 2})",
         R"({"apiKey":"[redacted]", "token":"[redacted]", "x": 2})"},
        {R"({"password": null, "refreshToken": true})", R"({"password": null, "refreshToken": true})"},
        {"{'password': 'p w', 'secret': 42}", "{'password':'[redacted]', 'secret':'[redacted]'}"},
        // A redacted member must not swallow the next member's quote, leaving its value bare.
        {R"({"passwd": "refreshToken": "S3cr3t"})", R"({"passwd":"[redacted]"})"},
        {R"({"password": "a\"b", "next": "kept"})", R"({"password":"[redacted]", "next": "kept"})"},
        // A value that is itself a key.
        {"Token: refresh = X", "Token=[redacted]"},
        {"password: user: s3cr3t end", "password=[redacted] end"},
        // Quoted free-text values go whole; a value cut off at the end still goes.
        {"password=\"two words\" ok", "password=[redacted] ok"},
        {R"({"db_url": "postgres://u:p@h/db)", R"({"db_url":"[redacted]")"},
        // Names written with a blank or in other letter cases.
        {"database url = postgres://u:p@h/db", "database url=[redacted]"},
        {"ACCESS_TOKEN=abc; x=1", "ACCESS_TOKEN=[redacted] x=1"},
        // A quoted key whose bare value ends in a separator.
        {"\"password\": token: S3cr3t", "\"password\":\"[redacted]\""},
        {"{\"token\": x: S3cr3t}", "{\"token\":\"[redacted]\"}"},
        // The word after Bearer is a key, or Bearer again.
        {"Invalid Bearer token: S3cr3t", "Invalid Bearer [redacted]"},
        {"Authorization: Bearer Bearer S3cr3t", "authorization: [redacted] [redacted]"},
        // A scheme word followed by a separator was a key.
        {"Authorization: refresh = S3cr3t", "authorization: [redacted]"},
        {"Authorization: Basic = S3cr3t", "authorization: [redacted]"},
        // A key name split by a blank, its first half taken as the value of the key before.
        {"auth: db url=S3cr3t", "auth=[redacted]"},
        {"{\"db_url\": auth: db url=S3cr3t}", "{\"db_url\":\"[redacted]\"}"},
        // URL user-info, other separators, other names.
        {"connect postgres://pos:S3cr3t@db/pos failed", "connect postgres://[redacted]@db/pos failed"},
        {"redis://:S3cr3t@cache:6379", "redis://[redacted]@cache:6379"},
        {"token => S3cr3t", "token=[redacted]"},
        {"{\"token\"=>\"S3cr3t\"}", "{\"token\":\"[redacted]\"}"},
        {"pin=S3cr3t; ok", "pin=[redacted]; ok"},
        {"api key: S3cr3t", "api_key=[redacted]"},
        {"GET /sync?deviceSyncToken%3DS3cr3t HTTP", "GET /sync?deviceSyncToken=[redacted] HTTP"},
        {"{\"pin\": \"S3cr3t\"}", "{\"pin\":\"[redacted]\"}"},
        // Nothing secret: untouched.
        {"Tokens expire after 5 minutes; author: Ama", "Tokens expire after 5 minutes; author: Ama"},
        {"https://docs.example/x?a=1, mailto:ama@example.com", "https://docs.example/x?a=1, mailto:ama@example.com"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(redactSecrets(c.in), c.out) << c.in;
        EXPECT_EQ(sanitizeCrashMessage(c.in), c.out) << c.in;
        EXPECT_EQ(redactSecrets(c.out), c.out) << "not stable: " << c.in;
    }
}

// Whatever text stands around it, a secret written after a credential key, in any of the shapes a log line
// carries, never comes out of either redaction.
TEST(SecretRedactionTest, APlantedSecretNeverSurvivesItsSurroundings) {
    const std::string secret = "QQSECRETQQ";
    const std::vector<std::string> keys = {"password", "Passwd",       "client_secret",   "token",
                                           "apiKey",   "api key",      "API-KEY",         "pin",
                                           "pinHash",  "refreshToken", "access",          "oauth",
                                           "db url",   "database_url", "deviceSyncToken", "Authorization"};
    const std::vector<std::string> separators = {":", "=", ": ", " = ", "=>", " => ", "%3D", ":=", " :", "=\n"};
    const std::vector<std::function<std::string(const std::string&, const std::string&)>> forms = {
        [&](auto& key, auto& sep) { return key + sep + secret; },
        [&](auto& key, auto& sep) { return "\"" + key + "\"" + sep + "\"" + secret + "\""; },
        [&](auto& key, auto& sep) { return "\"" + key + "\"" + sep + secret; },
        [&](auto& key, auto& sep) { return "'" + key + "'" + sep + "'" + secret + "'"; },
        [&](auto& key, auto& sep) { return "\\\"" + key + "\\\"" + sep + "\\\"" + secret + "\\\""; },
        [&](auto&, auto& sep) { return "Authorization" + sep + "Basic " + secret; },
        [&](auto&, auto&) { return "Bearer " + secret; },
        [&](auto& key, auto&) { return "redis://" + key + ":" + secret + "@cache/0"; },
        [&](auto&, auto&) { return "postgres://:" + secret + "@db"; },
    };
    // Pieces of text that change how what follows is read: keys, schemes, separators, quotes, escapes.
    std::vector<std::string> pieces;
    const std::string_view words =
        "Bearer |token: |auth: db|Basic |Authorization: |postgresql://|mysql:/|Token |api |null|. |//|%3D|=> "
        "|\"pin\": ";
    for (std::size_t start = 0, bar = 0; bar != std::string_view::npos; start = bar + 1) {
        bar = words.find('|', start);
        pieces.emplace_back(words.substr(start, bar - start));
    }
    for (const char c : std::string_view(" x\"\\'{},;:=@/\n[]")) pieces.emplace_back(1, c);
    std::mt19937 random(4711);
    auto around = [&] {
        std::string text;
        for (std::size_t n = random() % 5; n > 0; --n) text += pieces[random() % pieces.size()];
        return text;
    };
    for (int i = 0; i < 30'000; ++i) {
        std::string before = around();
        // The key starts a word: glued to a letter before it, it would be another word.
        if (!before.empty() && std::isalnum(static_cast<unsigned char>(before.back()))) before += ' ';
        const std::string planted =
            forms[random() % forms.size()](keys[random() % keys.size()], separators[random() % separators.size()]);
        const std::string text = before + planted + around();
        ASSERT_EQ(redactSecrets(text).find(secret), std::string::npos) << text;
        ASSERT_EQ(sanitizeCrashMessage(text).find(secret), std::string::npos) << text;
    }
}

// The former pattern engine recursed per character and overflowed the stack on 16-64 KB of text.
TEST(SecretRedactionTest, LongTextIsCutAndScannedWithoutRecursion) {
    auto repeated = [](std::string_view unit, std::size_t bytes) {
        std::string text;
        while (text.size() < bytes) text += unit;
        return text;
    };
    const std::string cases[] = {
        repeated("a", 1 << 20),
        repeated("plain words of an error message ", 64 << 10),
        repeated("\"", 1 << 20),
        repeated("\\", 1 << 20),
        repeated("token: ", 1 << 20),
        repeated("\"password\":", 1 << 20),
        repeated("{\"token\": [", 1 << 20),
        repeated("Bearer ", 1 << 20),
        repeated("postgresql:// ", 1 << 20),
        "password=" + repeated("\xE2\x82\xB5", 1 << 20),
    };
    for (const auto& text : cases) {
        const std::string cleaned = sanitizeCrashMessage(text);
        EXPECT_LE(text::utf16Length(cleaned), 3 * kCrashTextLimit) << text.substr(0, 20);
        EXPECT_FALSE(redactSecrets(text).empty()) << text.substr(0, 20);
    }
    EXPECT_EQ(sanitizeCrashMessage(repeated("a", 1 << 20)), std::string(kCrashTextLimit, 'a'));
}

}  // namespace
}  // namespace pos
