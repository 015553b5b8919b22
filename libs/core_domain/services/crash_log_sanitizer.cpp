#include "core_domain/services/crash_log_sanitizer.h"

#include <regex>
#include <vector>

namespace pos {
namespace {

struct Rule {
    std::regex pattern;
    std::string replacement;
};

const std::vector<Rule>& rules() {
    using std::regex;
    constexpr auto icase = regex::ECMAScript | regex::icase;
    static const std::vector<Rule> list = {
        // Quoted JSON members first, so their values are gone before the free-text rules look.
        {regex(R"x("((?:[A-Za-z_-]*(?:password|passwd|secret|token|api[_-]?key|authorization|pin_?hash))[A-Za-z_-]*)"\s*:\s*"(?:[^"\\]|\\.)*")x",
               icase),
         "\"$1\":\"[redacted]\""},
        {regex(R"(postgresql://\S+)", icase), "[db-url-redacted]"},
        {regex(R"(mysql://\S+)", icase), "[db-url-redacted]"},
        {regex(R"(mongodb(\+srv)?://\S+)", icase), "[db-url-redacted]"},
        {regex(R"(Bearer\s+[A-Za-z0-9\-._~+/]+=*)", icase), "Bearer [redacted]"},
        {regex(R"(authorization:\s*\S+)", icase), "authorization: [redacted]"},
        {regex(R"(password\s*[:=]\s*\S+)", icase), "password=[redacted]"},
        {regex(R"(secret\s*[:=]\s*\S+)", icase), "secret=[redacted]"},
        {regex(R"(api[_-]?key\s*[:=]\s*\S+)", icase), "api_key=[redacted]"},
        {regex(R"(\b([A-Za-z_]*token)\s*[:=]\s*\S+)", icase), "$1=[redacted]"},
    };
    return list;
}

}  // namespace

std::string sanitizeCrashMessage(const std::string& text) {
    std::string out = text;
    for (const auto& rule : rules()) out = std::regex_replace(out, rule.pattern, rule.replacement);
    return out;
}

}  // namespace pos
