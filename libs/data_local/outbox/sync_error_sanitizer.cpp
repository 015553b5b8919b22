#include "data_local/outbox/sync_error_sanitizer.h"

#include <cstddef>
#include <regex>
#include <vector>

#include "core_domain/services/crash_log_sanitizer.h"
#include "core_domain/text.h"

namespace pos::outbox {

namespace {

constexpr std::size_t kStoredSyncErrorLength = 500;
// std::regex recurses per character; a bounded input keeps a huge response body from exhausting the stack.
// Cutting here cannot expose a secret: a value cut short is still redacted, and what lies beyond is dropped.
constexpr std::size_t kSanitizedInputLength = 2048;

struct SyncErrorRule {
    std::regex pattern;
    const char* replacement;
};

const std::vector<SyncErrorRule>& syncErrorRules() {
    constexpr auto icase = std::regex::ECMAScript | std::regex::icase;
    static const std::vector<SyncErrorRule> rules = {
        {std::regex(R"x("([A-Za-z0-9_-]*(?:access|refresh|auth|token|password|secret|database[_ -]?url|db[_ -]?url))"\s*:\s*(?:"(?:[^"\\]|\\.)*"|[^\s,;}\]]+))x",
                    icase),
         "\"$1\":\"[redacted]\""},
        {std::regex(R"(Bearer\s+[A-Za-z0-9._~+/=-]+)", icase), "Bearer [redacted]"},
        {std::regex(R"x((access|refresh|auth|token|password|secret|database[_ -]?url|db[_ -]?url)\s*[=:]\s*(?:"(?:[^"\\]|\\.)*"|[^\s,;]+))x",
                    icase),
         "$1=[redacted]"},
    };
    return rules;
}

}  // namespace

std::string sanitizeSyncError(const std::string& text) {
    std::string out = sanitizeCrashMessage(text::truncateUtf16(text, kSanitizedInputLength));
    for (const auto& rule : syncErrorRules()) out = std::regex_replace(out, rule.pattern, rule.replacement);
    return text::truncateUtf16(out, kStoredSyncErrorLength);
}

}  // namespace pos::outbox
