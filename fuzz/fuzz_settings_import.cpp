// The settings file import: any text is either refused with a FormatException or applied; applied settings are
// exported and imported again to the same settings.
#include "core_domain/errors.h"
#include "fuzz_check.h"
#include "settings/system_settings_json_service.h"

using namespace pos;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::textOf(data, size);
    SystemSettingsJsonService::ImportResult imported;
    try {
        imported = SystemSettingsJsonService::importSettingsWithNotices(input, SystemSettings{});
    } catch (const FormatException&) {
        return 0;
    }
    const std::string exported = SystemSettingsJsonService::exportSettings(imported.settings);
    const SystemSettings again = SystemSettingsJsonService::importSettings(exported, SystemSettings{});
    FUZZ_CHECK(SystemSettingsJsonService::exportSettings(again) == exported);
    return 0;
}
