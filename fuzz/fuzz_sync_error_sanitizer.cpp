// The sync error text as stored in the outbox: the shared redaction, cut to 500 UTF-16 code units (see
// fuzz_secret_forms.h for the input's shape).
#include <string>

#include "core_domain/text.h"
#include "data_local/outbox/sync_error_sanitizer.h"
#include "fuzz_check.h"
#include "fuzz_secret_forms.h"

using namespace pos;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::SanitizerInput input = fuzz::sanitizerInput(data, size);
    const std::string stored = outbox::sanitizeSyncError(input.text);
    FUZZ_CHECK(text::utf16Length(stored) <= 500);
    if (input.secretPlaced) FUZZ_CHECK(stored.find(fuzz::kSecret) == std::string::npos);
    return 0;
}
