/*
 * Writes the charge-to-room request as JSON and reads the hotel's confirmation back. The request
 * side copies its fields as held and leaves out a blank customer. The answer side first proves
 * that the confirmation concerns one and the same sale, then reads the posting field by field,
 * where the first missing one aborts with an exception, so a caller never receives a half-filled
 * result.
 */
#include "data_remote/hotel/hotel_post_to_room_records.h"

#include <nlohmann/json.hpp>

#include "core_domain/text.h"

namespace pos {

JsonMap HotelPostToRoomLineInput::toMap() const {
    return JsonMap{{"productId", productId}, {"quantity", quantity}, {"unitPrice", unitPrice}};
}

JsonMap HotelPostToRoomRequest::toMap() const {
    // The key is computed from deviceId and saleId on each call, so both must stay unchanged when
    // the same sale is sent again.
    JsonMap map = JsonMap{{"targetBoundary", targetBoundary.toMap()},
                          {"idempotencyKey", idempotencyKey()},
                          {"folioId", folioId},
                          {"currencyCode", currencyCode},
                          {"saleId", saleId},
                          {"paymentId", paymentId},
                          {"sessionId", sessionId},
                          {"deviceId", deviceId},
                          {"saleNumber", saleNumber},
                          {"soldAt", soldAt.toUtc().toIso8601()}};
    if (!text::isBlankOrNull(customerId)) map["customerId"] = *customerId;
    if (!text::isBlankOrNull(customerName)) map["customerName"] = *customerName;
    map["subtotalAmount"] = subtotalAmount;
    map["discountAmount"] = discountAmount;
    map["taxAmount"] = taxAmount;
    map["totalAmount"] = totalAmount;
    // Starts as an explicit array so that a basket without items is written as [] and not as null.
    JsonMap lines = JsonMap::array();
    for (const HotelPostToRoomLineInput& item : items) lines.push_back(item.toMap());
    map["items"] = std::move(lines);
    return map;
}

HotelPostToRoomResult HotelPostToRoomResult::fromMap(const JsonMap& map) {
    using namespace hotel_read;
    const JsonMap sale = requiredMap(map, "sale");
    const JsonMap posting = requiredMap(map, "posting");
    // Compares trimmed text forms, so a numeric id 42 equals "42". Two absent ids also compare
    // equal here; the requiredString call for sourceSaleId below then rejects that answer.
    if (optionalString(sale, "id") != optionalString(posting, "sourceSaleId")) {
        throw HotelDesktopException("Server returned a mismatched POS sale identity.",
                                    std::string(hotel_code::kPosResponseMismatch));
    }
    HotelPostToRoomResult result;
    result.sourceSaleId = requiredString(posting, "sourceSaleId");
    result.sourceSaleNumber = requiredString(posting, "sourceSaleNumber");
    result.folioId = requiredString(posting, "folioId");
    result.folioNumber = requiredString(posting, "folioNumber");
    result.stayId = requiredString(posting, "stayId");
    result.roomId = requiredString(posting, "roomId");
    result.roomNumber = requiredString(posting, "roomNumber");
    // The value is dropped, but the call still throws when the field is absent or blank. The same
    // holds for amountMinor, currencyCode and balanceMinor below.
    requiredString(posting, "reservationId");
    result.reservationCode = requiredString(posting, "reservationCode");
    optionalString(posting, "guestId");
    result.guestName = optionalString(posting, "guestName");
    requiredInt(posting, "amountMinor");
    requiredString(posting, "currencyCode");
    requiredInt(posting, "balanceMinor");
    return result;
}

}  // namespace pos
