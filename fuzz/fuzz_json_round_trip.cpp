// The JSON writer and reader: any bytes quoted by the writer parse back (ill-formed UTF-8 as U+FFFD, valid text
// unchanged), and any document the reader takes is written in each layout and read back equal.
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "fuzz_check.h"

using namespace pos;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::textOf(data, size);

    const JsonMap quoted = json::parse(json::quote(input));
    FUZZ_CHECK(quoted.is_string());
    FUZZ_CHECK(quoted.get<std::string>() == text::toValidUtf8(input));
    FUZZ_CHECK(text::isValidUtf8(input) == (quoted.get<std::string>() == input));

    JsonMap doc;
    try {
        doc = json::parse(input);
    } catch (const FormatException&) {
        return 0;
    }
    const std::string compact = json::compact(doc);
    FUZZ_CHECK(json::parse(compact) == doc);
    FUZZ_CHECK(json::compact(json::parse(compact)) == compact);
    FUZZ_CHECK(json::parse(json::indented(doc)) == doc);
    const std::string canonical = json::canonical(doc);
    FUZZ_CHECK(nlohmann::json::parse(canonical) == nlohmann::json::parse(compact));
    FUZZ_CHECK(json::canonical(json::parse(canonical)) == canonical);
    return 0;
}
