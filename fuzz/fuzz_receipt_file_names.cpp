// Receipt archive names from any receipt number and reprint suffix (the input split at its first 0x01 byte): the
// archive lands directly in the receipts folder, under a valid UTF-8 name free of reserved and control characters.
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core_domain/text.h"
#include "fuzz_check.h"
#include "hardware/receipt_print_path_builder.h"
#include "test_support/fixed_clock.h"

using namespace pos;
namespace fs = std::filesystem;

namespace {

bool isSafeName(const std::string& name) {
    return text::isValidUtf8(name) && !text::hasControlCharacters(name) &&
           name.find_first_of("<>:\"/\\|?*") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path folder = fs::temp_directory_path() / ("fuzz_receipts_" + std::to_string(getpid()));
    static const test::FixedClock clock(DateTime::utc(2025, 1, 8, 9, 30, 15));
    static const ReceiptPrintPathBuilder builder(clock);

    const std::string_view text = fuzz::textOf(data, size);
    const std::size_t cut = text.find('\x01');
    const std::string_view number = text.substr(0, cut);
    const std::optional<std::string> suffix =
        cut == std::string_view::npos ? std::nullopt : std::optional(std::string(text.substr(cut + 1)));

    FUZZ_CHECK(isSafeName(sanitizeReceiptFileName(text)));
    const fs::path path = builder.build(suffix, folder, number, "sale_1").path;
    FUZZ_CHECK(path.parent_path() == folder);
    FUZZ_CHECK(isSafeName(path.filename().string()));
    return 0;
}
