/*
 * Turns the receipts, session records and drawer movements of a report into one cash total per
 * shift. buildShiftTotals gathers shift ids from the three lists, groups receipts and movements
 * under the trimmed id, and has shiftTotal combine each group with its session record, if there is
 * one. Records and movements are tested against the scope here, whereas receipts are counted as
 * given, so the list passed in decides which of them enter. The index and the receipt groups point
 * into the caller's lists, which must stay unchanged until the totals are built.
 */
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "reports/sales_report/report_scope.h"
#include "reports/takings.h"

namespace pos::sales_report {
namespace {

// The counted drawer movements of one shift.
struct ShiftMovements {
    double sum = 0;
    DateTime earliest{};
    std::string operatorId{};  // of the first counted movement in list order
};

// Bounds are inclusive, so a shift closed exactly at the start still overlaps. One without a
// closing time counts as still running and is left out only when it opened after the end.
bool overlaps(const SessionRecord& shift, const ReportScope& scope) {
    if (shift.closedAt && scope.start && *shift.closedAt < *scope.start) return false;
    return !(scope.end && shift.openedAt > *scope.end);
}

// The stored drawer count stands only for a shift that opened and closed inside the period.
bool isSettled(const SessionRecord* shift, const ReportScope& scope) {
    if (!shift || !shift->closedAt) return false;
    if (scope.start && shift->openedAt < *scope.start) return false;
    return !(scope.end && *shift->closedAt > *scope.end);
}

// Equal times are settled by the smaller id, so the choice does not depend on list order; null for
// no receipts.
const Sale* earliestReceipt(const std::vector<const Sale*>& receipts) {
    const Sale* earliest = nullptr;
    for (const Sale* sale : receipts) {
        if (!earliest || sale->createdAt < earliest->createdAt ||
            (sale->createdAt.isAtSameMomentAs(earliest->createdAt) && sale->id < earliest->id)) {
            earliest = sale;
        }
    }
    return earliest;
}

ShiftReportTotal shiftTotal(const std::string& id, const SessionRecord* record,
                            const std::vector<const Sale*>& receipts, const ShiftMovements* movements,
                            const ReportScope& scope) {
    ShiftReportTotal total{.sessionId = id};
    Takings takings;
    for (const Sale* sale : receipts) {
        takings.add(*sale);
        total.salesDuringShift += sale->totalAmount;
        // A receipt with a total of -20 lowers salesDuringShift by 20 and raises refunds by 20.
        if (sale->totalAmount < 0) total.refunds -= sale->totalAmount;
    }
    total.cashSales = takings.cash;
    total.mobileMoneySales = takings.mobileMoney;
    total.cardSales = takings.card;
    total.otherSales = takings.other;
    total.onAccountSales = takings.onAccount;
    total.cashMovements = movements ? movements->sum : 0.0;
    // A shift already open when the period starts gets no opening float, so its expected cash
    // covers only the receipts and movements counted here.
    const bool openedBeforePeriod = record && scope.start && record->openedAt < *scope.start;
    total.openingCash = record && !openedBeforePeriod ? record->openingFloat : 0.0;
    if (isSettled(record, scope)) {
        total.expectedCash = record->expectedCash;
        total.countedCash = record->closingCash;
        total.difference = record->closingCash - record->expectedCash;
    } else {
        // A float of 100, cash sales of 250 and movements of -30 give 320. Counted cash and
        // difference stay null on this path.
        total.expectedCash = total.openingCash + total.cashSales + total.cashMovements;
    }
    if (record) {
        total.openedAt = record->openedAt;
        total.operatorId = record->operatorId;
        total.closedAt = record->closedAt;
    } else if (const Sale* first = earliestReceipt(receipts)) {
        total.openedAt = first->createdAt;
        total.operatorId = first->operatorId;
    } else if (movements) {
        total.openedAt = movements->earliest;
        total.operatorId = movements->operatorId;
    } else {
        total.openedAt = DateTime::fromMicros(0);
    }
    return total;
}

}  // namespace

std::vector<ShiftReportTotal> buildShiftTotals(const std::vector<Sale>& sales, std::span<const SessionRecord> sessions,
                                               std::span<const CashMovement> cashMovements, const ReportScope& scope) {
    std::vector<std::string> ids;
    std::unordered_set<std::string> seen;
    const auto addId = [&](const std::string& id) {
        if (!id.empty() && seen.insert(id).second) ids.push_back(id);
    };

    const auto records = indexByTrimmedId(sessions);
    for (const SessionRecord& session : sessions) {
        const std::string id = text::trim(session.id);
        if (id.empty() || (!scope.sessionId.empty() && id != scope.sessionId)) continue;
        // Among records with the same id the last one decides, and it is also the one shiftTotal
        // receives later.
        if (overlaps(*findById(records, id), scope)) addId(id);
    }

    std::unordered_map<std::string, std::vector<const Sale*>> receiptsByShift;
    // A period's receipts come shift by shift: an id is trimmed and looked up only where it changes.
    const std::optional<std::string>* lastId = nullptr;
    std::vector<const Sale*>* lastShift = nullptr;  // of lastId; null for a receipt without a shift
    for (const Sale& sale : sales) {
        if (!lastId || *lastId != sale.sessionId) {
            lastId = &sale.sessionId;
            std::string id = trimmedOrEmpty(sale.sessionId);
            lastShift = nullptr;
            if (id.empty()) continue;
            addId(id);
            // The pointer survives later insertions, since unordered_map does not move its
            // elements when it rehashes. addId has to run first, because the id is moved from
            // here.
            lastShift = &receiptsByShift[std::move(id)];
        }
        if (lastShift) lastShift->push_back(&sale);
    }

    std::unordered_map<std::string, ShiftMovements> movementsByShift;
    for (const CashMovement& movement : cashMovements) {
        const std::string id = text::trim(movement.sessionId);
        if (id.empty() || (!scope.sessionId.empty() && id != scope.sessionId)) continue;
        if (!scope.contains(movement.occurredAt)) continue;
        const auto [it, first] = movementsByShift.try_emplace(id);
        ShiftMovements& counted = it->second;
        // The first movement sets the time outright, as the default of a new entry must not take
        // part in the comparison below.
        if (first) {
            counted.earliest = movement.occurredAt;
            counted.operatorId = movement.operatorId;
        } else if (movement.occurredAt < counted.earliest) {
            counted.earliest = movement.occurredAt;
        }
        counted.sum += movement.signedAmount();
        addId(id);
    }

    // A named empty list lets the conditional below bind by reference instead of copying a shift's
    // receipts.
    static const std::vector<const Sale*> kNoReceipts;
    std::vector<ShiftReportTotal> totals;
    totals.reserve(ids.size());
    for (const std::string& id : ids) {
        const auto receipts = receiptsByShift.find(id);
        const auto movements = movementsByShift.find(id);
        // The record is looked up again without the overlap test, so a shift brought in by
        // receipts or movements alone still gets its record.
        totals.push_back(shiftTotal(id, findById(records, id),
                                    receipts == receiptsByShift.end() ? kNoReceipts : receipts->second,
                                    movements == movementsByShift.end() ? nullptr : &movements->second, scope));
    }
    // Ids are unique here, so breaking ties by the larger id gives one fixed order.
    std::sort(totals.begin(), totals.end(), [](const ShiftReportTotal& a, const ShiftReportTotal& b) {
        const auto at = a.openedAt.microsecondsSinceEpoch();
        const auto bt = b.openedAt.microsecondsSinceEpoch();
        return at != bt ? at > bt : a.sessionId > b.sessionId;
    });
    return totals;
}

}  // namespace pos::sales_report
