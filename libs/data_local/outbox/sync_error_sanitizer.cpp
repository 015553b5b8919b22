#include "data_local/outbox/sync_error_sanitizer.h"

#include <cstddef>

#include "core_domain/services/secret_redaction.h"
#include "core_domain/text.h"

namespace pos::outbox {

namespace {

constexpr std::size_t kStoredSyncErrorLength = 500;
// A response body can be huge and only the first 500 units are kept. Cutting here cannot expose a secret: a value
// cut short is still redacted, and what lies beyond is dropped.
constexpr std::size_t kSanitizedInputLength = 2048;

}  // namespace

std::string sanitizeSyncError(const std::string& text) {
    const std::string redacted = redactSecrets(text::truncateUtf16(text, kSanitizedInputLength));
    return text::truncateUtf16(redacted, kStoredSyncErrorLength);
}

}  // namespace pos::outbox
