#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core_domain/entities/sale.h"
#include "core_domain/value_objects/date_time.h"
#include "data_local/sales/sales_history_page.h"

// Which receipts the receipts page shows: the filter keys of the filter bar and the one predicate over a sale.
namespace pos {

// The page's filter values. Keys outside the known sets filter nothing and show the "all" label.
struct SalesHistoryFilter {
    std::string query{};
    std::string dateFilter = "all";          // all, today, yesterday, week, month, custom
    std::optional<DateTime> selectedDate{};  // local midnight of the picked day ("custom" only)
    std::string statusFilter = "all";        // all, completed, refunded
    std::string paymentFilter = "all";       // all, cash, mobileMoney, card, other
    std::string syncFilter = "all";          // all, local, synced, failed

    // A date, status, payment or cloud status filter other than "all" (the search text does not count).
    bool anyFilterActive() const;
    // How many of status, payment and cloud status are not "all".
    int activeMenuFilterCount() const;
    bool operator==(const SalesHistoryFilter&) const = default;
};

std::string_view dateFilterLabel(std::string_view key);
std::string_view statusFilterLabel(std::string_view key);
std::string_view paymentFilterLabel(std::string_view key);
std::string_view syncFilterLabel(std::string_view key);

// The lower-cased words a search matches against: receipt number and label, ids, customer, notes, payment words,
// product names and the local creation day and time in three forms.
std::string salesSearchText(const Sale& sale);

// `now` is the current time (any zone); days are compared in local time.
bool matchesSalesHistoryFilters(const Sale& sale, const SalesHistoryFilter& filter,
                                const std::set<std::string>& failedSaleSyncIds, const DateTime& now);

// The store's share of the filter: scope, statuses, the date window, sync state, failed ids and payment methods.
// Every receipt the store returns for it still goes through matchesSalesHistoryFilters.
SalesHistoryQuery salesHistoryStoreQuery(const SalesHistoryFilter& filter, const ScopeFilter& scope,
                                         const std::set<std::string>& failedSaleSyncIds, const DateTime& now);

// Local midnight of the value's local day.
DateTime startOfLocalDay(const DateTime& time);

}  // namespace pos
