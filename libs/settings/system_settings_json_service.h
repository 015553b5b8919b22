#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/entities/system_settings.h"

namespace pos {

// Settings as a JSON file that can be read back on this or another register. Export leaves out the id, the
// scope ids and updatedAt; import checks each key, applies only the keys present over the current settings and
// normalises through copyWith. Failures are FormatException with a message for the user; nothing is applied then.
class SystemSettingsJsonService {
public:
    static constexpr std::size_t kMaxDocumentBytes = 262'144;

    struct ImportResult {
        SystemSettings settings;
        // Values the document asked for that were not applied, for the user to read.
        std::vector<std::string> notices;
    };

    // Two-space indented JSON without a final line break.
    static std::string exportSettings(const SystemSettings& settings);
    static SystemSettings importSettings(std::string_view text, const SystemSettings& current);
    static ImportResult importSettingsWithNotices(std::string_view text, const SystemSettings& current);
};

}  // namespace pos
