/*
 * Stores a room posting in a sale's notes and reads it back. A payment counts as a room charge
 * only if metadata can recover the object, so the prefix alone is not enough.
 */
#include "core_domain/services/post_to_room_notes.h"

#include <nlohmann/json.hpp>

#include "core_domain/json_text.h"
#include "core_domain/text.h"

namespace pos::post_to_room_notes {

std::string write(const JsonMap& posting) { return std::string(kPrefix) + json::compact(posting); }

std::optional<JsonMap> metadata(const std::optional<std::string>& notes) {
    const std::string trimmed = text::trim(notes.value_or(""));
    if (!text::startsWith(trimmed, kPrefix)) return std::nullopt;
    try {
        JsonMap posting = json::parse(std::string_view(trimmed).substr(kPrefix.size()));
        // Text such as "[1]" parses without error, so the type needs its own test.
        if (!posting.is_object()) return std::nullopt;
        return posting;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool isRoomChargePayment(PaymentMethod method, const std::optional<std::string>& saleNotes) {
    return method == PaymentMethod::other && metadata(saleNotes).has_value();
}

}  // namespace pos::post_to_room_notes
