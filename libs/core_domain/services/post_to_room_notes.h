#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core_domain/enums/payment_method.h"
#include "core_domain/json.h"

// The notes of a sale charged to a hotel room: "HOTEL_POST_TO_ROOM|" followed by the posting as a JSON object.
namespace pos::post_to_room_notes {

inline constexpr std::string_view kPrefix = "HOTEL_POST_TO_ROOM|";

// The prefix and the plain JSON text of the object, members in their order.
std::string write(const JsonMap& posting);
// The posting of notes that carry one (blanks around them allowed); none for other notes, broken JSON or a value
// that is not an object.
std::optional<JsonMap> metadata(const std::optional<std::string>& notes);
// A room charge's single payment (method other under posting notes) carries the folio number as its reference,
// and every charge to the same folio carries the same one: such a payment is exempt from the repeated-reference
// refusal.
bool isRoomChargePayment(PaymentMethod method, const std::optional<std::string>& saleNotes);

}  // namespace pos::post_to_room_notes
