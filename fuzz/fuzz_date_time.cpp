// The ISO-8601 reader behind every record date and a setup pack's expiry: it refuses or reads, and what it reads
// is written and read back to the same instant.
#include "core_domain/errors.h"
#include "core_domain/value_objects/date_time.h"
#include "fuzz_check.h"

using namespace pos;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::textOf(data, size);
    const auto parsed = DateTime::tryParse(input);
    if (!parsed) {
        try {
            DateTime::parse(input);
            FUZZ_CHECK(false);
        } catch (const FormatException&) {
        }
        return 0;
    }
    FUZZ_CHECK(DateTime::parse(input) == *parsed);
    const DateTime::Fields f = parsed->fields();
    FUZZ_CHECK(f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= 31);
    const auto utc = DateTime::tryParse(parsed->toUtc().toIso8601());
    FUZZ_CHECK(utc && utc->isAtSameMomentAs(*parsed) && utc->isUtc());
    const auto same = DateTime::tryParse(parsed->toIso8601());
    FUZZ_CHECK(same && same->isUtc() == parsed->isUtc() && same->isAtSameMomentAs(*parsed));
    return 0;
}
