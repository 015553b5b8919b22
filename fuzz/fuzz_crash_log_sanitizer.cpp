// The crash log's redaction over text of any length (see fuzz_secret_forms.h for the input's shape).
#include <string>

#include "core_domain/services/crash_log_sanitizer.h"
#include "core_domain/text.h"
#include "fuzz_check.h"
#include "fuzz_secret_forms.h"

using namespace pos;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::SanitizerInput input = fuzz::sanitizerInput(data, size);
    const std::string cleaned = sanitizeCrashMessage(input.text);
    FUZZ_CHECK(text::utf16Length(cleaned) <= 3 * kCrashTextLimit);
    if (input.secretPlaced) FUZZ_CHECK(cleaned.find(fuzz::kSecret) == std::string::npos);
    return 0;
}
