/*
 * Converts the state of the local and cloud id pairing to its name and reads it back from tolerant
 * text. Several words fold into one state, so reading and then writing normalises them: "synced"
 * becomes cloudLinked and is written as "cloudLinked".
 */
#include "core_domain/enums/local_cloud_mapping_status.h"

#include "core_domain/enums/folded_alias.h"

namespace pos {

std::string_view name(LocalCloudMappingStatus value) {
    switch (value) {
        case LocalCloudMappingStatus::localOnly:
            return "localOnly";
        case LocalCloudMappingStatus::pendingCloudLink:
            return "pendingCloudLink";
        case LocalCloudMappingStatus::cloudLinked:
            return "cloudLinked";
        case LocalCloudMappingStatus::linkFailed:
            return "linkFailed";
    }
    return "localOnly";
}

std::string toString(LocalCloudMappingStatus value) { return "LocalCloudMappingStatus." + std::string(name(value)); }

LocalCloudMappingStatus localCloudMappingStatusFromName(const std::optional<std::string>& text) {
    using L = LocalCloudMappingStatus;
    // "Link-Failed" folds to "linkfailed" and gives linkFailed. Text without an entry counts as
    // localOnly, not as linkFailed; "localonly" itself relies on that, so changing the fallback
    // would also change how that name is read.
    return fromFoldedAlias<L>(text,
                              {{"pendingcloudlink", L::pendingCloudLink},
                               {"pending", L::pendingCloudLink},
                               {"pendinglink", L::pendingCloudLink},
                               {"cloudlinked", L::cloudLinked},
                               {"linked", L::cloudLinked},
                               {"synced", L::cloudLinked},
                               {"linkfailed", L::linkFailed},
                               {"failed", L::linkFailed},
                               {"error", L::linkFailed}},
                              L::localOnly);
}

}  // namespace pos
