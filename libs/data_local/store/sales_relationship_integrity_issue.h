#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pos {

// The result of one sales relationship check run before an upgrade.
struct SalesRelationshipIntegrityIssue {
    std::string code;
    std::int64_t count = 0;               // 0 when the check was skipped
    std::string remediation;              // or the reason the check was skipped
    std::vector<std::string> sampleRows;  // at most 10 offending rows, rendered for the message
};

}  // namespace pos
