#pragma once

#include <string>
#include <string_view>

namespace pos::outbox {

// How sync history knows a task offered to the live queue: not at all, as exactly this task (a replay), or as
// something else (two history rows, or one that records a different task).
enum class HistoricalSyncTaskDisposition { none, exactReplay, conflict };

std::string_view name(HistoricalSyncTaskDisposition value);
// "_HistoricalSyncTaskDisposition.exactReplay"
std::string toString(HistoricalSyncTaskDisposition value);

}  // namespace pos::outbox
