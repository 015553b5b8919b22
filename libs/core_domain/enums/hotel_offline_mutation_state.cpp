/*
 * Converts the state of a queued hotel request to its name and back. Reading is strict: the text
 * is neither trimmed nor lower-cased, so "Pending" gives nullopt and the caller must decide what
 * an unknown state means.
 */
#include "core_domain/enums/hotel_offline_mutation_state.h"

namespace pos {

std::string_view name(HotelOfflineMutationState value) {
    switch (value) {
        case HotelOfflineMutationState::pending:
            return "pending";
        case HotelOfflineMutationState::delivering:
            return "delivering";
        case HotelOfflineMutationState::failed:
            return "failed";
        case HotelOfflineMutationState::synced:
            return "synced";
    }
    return "pending";
}

std::string toString(HotelOfflineMutationState value) {
    return "HotelOfflineMutationState." + std::string(name(value));
}

std::optional<HotelOfflineMutationState> hotelOfflineMutationStateTryParse(std::string_view text) {
    // This list is separate from the switch in name(); a state missing here could be written but
    // not read back.
    for (auto value : {HotelOfflineMutationState::pending, HotelOfflineMutationState::delivering,
                       HotelOfflineMutationState::failed, HotelOfflineMutationState::synced}) {
        if (text == name(value)) return value;
    }
    return std::nullopt;
}

}  // namespace pos
