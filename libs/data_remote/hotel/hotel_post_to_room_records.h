#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"
#include "data_remote/hotel/hotel_records.h"

namespace pos {

struct HotelPostToRoomLineInput {
    std::string productId{};
    std::int64_t quantity = 0;
    double unitPrice = 0;

    JsonMap toMap() const;
};

// One basket charged to a room; the body of "/domain/hotel/folios/pos/post".
struct HotelPostToRoomRequest {
    HotelDesktopBoundary targetBoundary{};
    std::string folioId{};
    std::string currencyCode{};
    std::string saleId{};
    std::string paymentId{};
    std::string sessionId{};
    std::string deviceId{};
    std::string saleNumber{};
    DateTime soldAt{};
    std::optional<std::string> customerId{};
    std::optional<std::string> customerName{};
    double subtotalAmount = 0;
    double discountAmount = 0;
    double taxAmount = 0;
    double totalAmount = 0;
    std::vector<HotelPostToRoomLineInput> items{};

    // "pos-post-to-room:<deviceId>:<saleId>": a resend of the same sale is the same charge to the hotel.
    std::string idempotencyKey() const { return "pos-post-to-room:" + deviceId + ":" + saleId; }
    JsonMap toMap() const;
};

// The hotel's confirmation of one posting.
struct HotelPostToRoomResult {
    std::string sourceSaleId{};
    std::string sourceSaleNumber{};
    std::string folioId{};
    std::string folioNumber{};
    std::string stayId{};
    std::string roomId{};
    std::string roomNumber{};
    std::string reservationCode{};
    std::optional<std::string> guestName{};

    // "sale"."id" must equal "posting"."sourceSaleId" (HOTEL_POS_RESPONSE_MISMATCH); every posting field is checked.
    static HotelPostToRoomResult fromMap(const JsonMap& map);
};

}  // namespace pos
