#pragma once

#include <string>
#include <vector>

namespace pos {

// What the queue diagnostics read of the latest support-bundle inspection; the protection services fill it.
struct SupportBundleInspection {
    // Names of required bundle files that are missing.
    std::vector<std::string> requiredFilesMissing{};
    // Tenant/store/device warnings found while inspecting.
    std::vector<std::string> boundaryWarnings{};

    bool hasProblems() const { return !requiredFilesMissing.empty() || !boundaryWarnings.empty(); }
};

}  // namespace pos
