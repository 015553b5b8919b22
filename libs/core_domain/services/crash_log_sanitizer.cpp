#include "core_domain/services/crash_log_sanitizer.h"

#include "core_domain/services/secret_redaction.h"
#include "core_domain/text.h"

namespace pos {

std::string sanitizeCrashMessage(const std::string& text) {
    // Cutting cannot expose a secret: a value cut short is still redacted, and what lies beyond is dropped.
    return redactSecrets(text::truncateUtf16(text, kCrashTextLimit));
}

}  // namespace pos
