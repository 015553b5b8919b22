#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// What a merge of missing records did: the live row count of each merged table before and after, in merge order.
// A table the merge skipped has no entry.
struct BackupMergeReport {
    using Counts = std::vector<std::pair<std::string, std::int64_t>>;

    std::string backupPath{};
    Counts beforeCounts{};
    Counts afterCounts{};
    Counts insertedCounts{};
    DateTime mergedAt{};

    std::int64_t totalInserted() const;
    // backupPath, beforeCounts, afterCounts, insertedCounts, totalInserted, mergedAt.
    JsonMap toMap() const;
};

}  // namespace pos
