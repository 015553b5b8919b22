#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pos {

// Delivery state of a sync task; the live outbox never holds synced.
enum class SyncState { pending, syncing, synced, failed, conflict };

inline constexpr std::array<SyncState, 5> kSyncStates = {SyncState::pending, SyncState::syncing, SyncState::synced,
                                                         SyncState::failed, SyncState::conflict};

std::string_view name(SyncState value);
// "SyncState.pending"
std::string toString(SyncState value);
// Tolerant: drops "-" and "_", compares lower-cased with each name; null, empty or unknown give pending.
// No trimming: a leading blank gives pending.
SyncState syncStateFromName(const std::optional<std::string>& text);

}  // namespace pos
