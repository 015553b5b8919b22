/*
 * Adds up the inserted rows of a merge and writes the report as a JSON map.
 */
#include "data_local/backup/backup_merge_report.h"

#include <nlohmann/json.hpp>

namespace pos {

namespace {

// Turns the list into an object keyed by table; for a repeated table the later count would win.
JsonMap countsMap(const BackupMergeReport::Counts& counts) {
    JsonMap map = JsonMap::object();
    for (const auto& [table, count] : counts) map[table] = count;
    return map;
}

}  // namespace

std::int64_t BackupMergeReport::totalInserted() const {
    std::int64_t total = 0;
    // Summed from insertedCounts, not from after minus before.
    for (const auto& [table, count] : insertedCounts) total += count;
    return total;
}

JsonMap BackupMergeReport::toMap() const {
    JsonMap map = JsonMap::object();
    map["backupPath"] = backupPath;
    map["beforeCounts"] = countsMap(beforeCounts);
    map["afterCounts"] = countsMap(afterCounts);
    map["insertedCounts"] = countsMap(insertedCounts);
    map["totalInserted"] = totalInserted();
    map["mergedAt"] = mergedAt.toUtc().toIso8601();
    return map;
}

}  // namespace pos
