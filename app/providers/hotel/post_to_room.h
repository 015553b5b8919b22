#pragma once

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/sale.h"
#include "data_remote/hotel/hotel_post_to_room_records.h"
#include "data_remote/hotel/hotel_records.h"

namespace pos {

class BackOffice;
class ControllerContext;
class CustomerBook;
class HotelWorkspace;
class SellFlow;
class Shifts;

// Charging the whole basket to a guest's room instead of taking a tender: the sell screen's gates, and the command
// that re-verifies the stay, posts the charge (online, or queued inside the sale's own transaction when offline)
// and completes the sale with one payment of method other whose reference is the folio number.
class PostToRoom {
public:
    PostToRoom(ControllerContext& context, HotelWorkspace& hotel, SellFlow& sellFlow, Shifts& shifts,
               const BackOffice& backOffice, const CustomerBook& customers);

    // --- Gates of the sell screen ----------------------------------------------------------------------------------
    bool showPostToRoomAction() const;
    bool canPostToRoom() const;
    // Null when the action is not shown or can run.
    std::optional<std::string> postToRoomDisabledReason() const;
    // The verified targets whose folio is kept in cedis: the basket's amounts are cedis, so only those can take it.
    std::vector<HotelPostToRoomTarget> hotelPostToRoomTargets() const;
    static bool chargeableInCedis(const HotelPostToRoomTarget& target);
    // At least one verified target takes cedis (the action is shown only then).
    static bool hasChargeableTarget(const HotelDesktopContext& context);

    // The committed sale, or none with the outcome in the status line and the sell-flow cue. Never throws. A retry
    // of an unchanged basket after a failure is the same sale to the hotel (same sale id, payment id and time),
    // so a charge the hotel had already accepted is not made twice.
    QCoro::Task<std::optional<Sale>> completePostToRoomSale(HotelPostToRoomTarget target);

private:
    // The sale identity of a sent attempt, reused while the basket stays as it was.
    struct Attempt {
        std::string basketFingerprint;
        std::string saleId;
        std::string paymentId;
        DateTime soldAt;
    };
    std::string basketFingerprint(const std::string& operatorId) const;
    std::string receiptNotes(const HotelPostToRoomResult& result) const;
    void fail(const std::string& message);

    ControllerContext& _context;
    HotelWorkspace& _hotel;
    SellFlow& _sellFlow;
    Shifts& _shifts;
    const BackOffice& _backOffice;
    const CustomerBook& _customers;
    std::optional<Attempt> _attempt{};
};

}  // namespace pos
