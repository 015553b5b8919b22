/*
 * Writes a sync task's delivery state as text and reads it back leniently, with pending as the
 * fallback.
 */
#include "core_domain/enums/sync_state.h"

#include "core_domain/enums/enum_name_folding.h"
#include "core_domain/text.h"

namespace pos {

std::string_view name(SyncState value) {
    switch (value) {
        case SyncState::pending: return "pending";
        case SyncState::syncing: return "syncing";
        case SyncState::synced: return "synced";
        case SyncState::failed: return "failed";
        case SyncState::conflict: return "conflict";
    }
    return "pending";
}

std::string toString(SyncState value) { return "SyncState." + std::string(name(value)); }

SyncState syncStateFromName(const std::optional<std::string>& text) {
    // The check comes first because the folding below dereferences the optional.
    if (!text || text->empty()) return SyncState::pending;
    const std::string folded = enum_text::foldWithoutSeparators(*text);
    for (SyncState value : kSyncStates) {
        // "SYNCED" folds to "synced" and matches; the whole word must be equal, so "sync" matches
        // nothing and ends as pending.
        if (text::asciiLower(name(value)) == folded) return value;
    }
    return SyncState::pending;
}

}  // namespace pos
