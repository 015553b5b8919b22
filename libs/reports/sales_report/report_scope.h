#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core_domain/entities/cash_movement.h"
#include "core_domain/entities/sale.h"
#include "core_domain/entities/session_record.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/date_time.h"
#include "reports/sales_report_summary.h"

// Pieces of the sales report shared by its source files.
namespace pos::sales_report {

// The period and shift filter of one report, bounds inclusive.
struct ReportScope {
    std::optional<DateTime> start;
    std::optional<DateTime> end;
    std::string sessionId;  // trimmed; empty restricts nothing

    bool contains(const DateTime& at) const { return !(start && at < *start) && !(end && at > *end); }
};

std::string trimmedOrEmpty(const std::optional<std::string>& value);

// Records by trimmed id; blank ids are left out and a later record replaces an earlier one of the same id.
template <class Record>
std::unordered_map<std::string_view, const Record*> indexByTrimmedId(std::span<const Record> records) {
    // Keys are views into the records' own ids: a catalogue of tens of thousands is indexed without a copy.
    std::unordered_map<std::string_view, const Record*> byId;
    byId.reserve(records.size());
    for (const Record& record : records) {
        const std::string_view id = text::trimmedView(record.id);
        if (!id.empty()) byId.insert_or_assign(id, &record);
    }
    return byId;
}

template <class Record>
const Record* findById(const std::unordered_map<std::string_view, const Record*>& byId, std::string_view id) {
    const auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
}

// One entry per shift met in the records, range or receipts, newest opening first.
std::vector<ShiftReportTotal> buildShiftTotals(const std::vector<Sale>& sales, std::span<const SessionRecord> sessions,
                                               std::span<const CashMovement> cashMovements, const ReportScope& scope);

}  // namespace pos::sales_report
