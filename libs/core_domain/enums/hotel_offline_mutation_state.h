#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pos {

// State of one queued offline hotel request; stored by name.
enum class HotelOfflineMutationState { pending, delivering, failed, synced };

std::string_view name(HotelOfflineMutationState value);
// "HotelOfflineMutationState.pending"
std::string toString(HotelOfflineMutationState value);
// Exact name; nullopt for anything else.
std::optional<HotelOfflineMutationState> hotelOfflineMutationStateTryParse(std::string_view text);

}  // namespace pos
