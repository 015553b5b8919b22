/*
 * Turns a history disposition into text, either bare or behind a fixed prefix; a value outside the
 * enumerators reads as none, so the switch has no failing path.
 */
#include "data_local/outbox/historical_sync_task_disposition.h"

namespace pos::outbox {

std::string_view name(HistoricalSyncTaskDisposition value) {
    switch (value) {
        case HistoricalSyncTaskDisposition::none: return "none";
        case HistoricalSyncTaskDisposition::exactReplay: return "exactReplay";
        case HistoricalSyncTaskDisposition::conflict: return "conflict";
    }
    return "none";
}

std::string toString(HistoricalSyncTaskDisposition value) {
    return "_HistoricalSyncTaskDisposition." + std::string(name(value));
}

}  // namespace pos::outbox
