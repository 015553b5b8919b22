/*
 * Decides which sales the receipts history shows, through a predicate over one loaded sale and a
 * query that narrows what the store returns. Both read the same filter keys, take the current time
 * as an argument and build their days from local midnights. The search text is checked only by the
 * predicate, so the store may return more sales than are shown. The label functions turn the same
 * keys into the words on screen.
 */
#include "features/receipts/sales_history_filter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core_domain/errors.h"
#include "core_domain/services/cash_tender_evidence_policy.h"
#include "core_domain/services/receipt_numbers.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"

namespace pos {
namespace {

using Labels = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// An unknown key gets the first pair's label, so the list must not be empty and its "all" entry
// has to stay first.
std::string_view labelIn(Labels labels, std::string_view key) {
    for (const auto& [k, label] : labels) {
        if (k == key) return label;
    }
    return labels.begin()->second;
}

constexpr std::int64_t kMicrosPerDay = 86'400'000'000LL;

DateTime localMidnight(int year, int month, int day) { return DateTime::local(year, month, day); }

// Steps of 24 hours from noon land between 11:00 and 13:00 of the target day across a one-hour
// clock change, so its date is still right. From midnight, one step over a 25-hour day would end
// at 23:00 of the same day. Negative counts go back.
DateTime addLocalDays(const DateTime& midnight, int days) {
    const auto f = midnight.toLocal().fields();
    // Through the calendar, so a daylight-saving change never shifts the day.
    const DateTime noon = DateTime::local(f.year, f.month, f.day, 12).addMicros(days * kMicrosPerDay);
    const auto n = noon.fields();
    return localMidnight(n.year, n.month, n.day);
}

// Monday 1 .. Sunday 7 of a local midnight.
int isoWeekday(const DateTime& midnight) {
    const auto f = midnight.toLocal().fields();
    // The local date is reread as a UTC date, where a day has exactly 24 hours, so the division
    // leaves no remainder.
    const std::int64_t days = DateTime::utc(f.year, f.month, f.day).microsecondsSinceEpoch() / kMicrosPerDay;
    // Day 0 gives 3 + 1 = 4, Thursday. Before 1970 the first remainder can be negative, which the
    // added 7 corrects: day -4, a Sunday, gives -1, then 6, then 7.
    return static_cast<int>(((days + 3) % 7 + 7) % 7) + 1;  // 1970-01-01 was a Thursday
}

// Cash is handled apart because its reference may hold encoded tender figures, which become
// searchable received and change amounts. Other methods give their code, label and trimmed
// reference.
std::string paymentWords(const Payment& payment) {
    std::vector<std::string> words;
    if (payment.method != PaymentMethod::cash) {
        words = {std::string(name(payment.method)), std::string(label(payment.method)),
                 text::trim(payment.reference.value_or(""))};
    } else {
        words = {"cash", "Cash"};
        std::optional<CashTenderEvidence> evidence;
        bool unreadable = false;
        try {
            evidence = CashTenderEvidencePolicy::decode(payment.reference, payment.amount);
        } catch (const std::exception&) {
            // A synced tender whose figures disagree keeps the receipt listed; only its decoded words go.
            unreadable = true;
        }
        if (!unreadable) {
            // Without evidence the payment is taken as exact cash: the amount loses its sign and
            // the change is zero.
            const double received = evidence ? evidence->receivedAmount : std::abs(payment.amount);
            const double change = evidence ? evidence->changeAmount : 0.0;
            words.push_back("received " + money::formatAmount(received));
            words.push_back("change " + money::formatAmount(change));
        }
        // An encoded reference stays out of the search words even when decoding failed; only a
        // plain one is searchable as written.
        const bool encoded = CashTenderEvidencePolicy::isEncodedReference(payment.reference);
        words.push_back(encoded ? "" : text::trim(payment.reference.value_or("")));
    }
    std::string joined;
    for (std::size_t i = 0; i < words.size(); ++i) joined += (i ? " " : "") + words[i];
    return joined;
}

bool matchesDate(const Sale& sale, const SalesHistoryFilter& filter, const DateTime& now) {
    const std::string& key = filter.dateFilter;
    if (key == "all") return true;
    const DateTime today = startOfLocalDay(now);
    const DateTime day = startOfLocalDay(sale.createdAt);
    if (key == "today") return day == today;
    if (key == "yesterday") return day == addLocalDays(today, -1);
    // Weeks start on Monday: on a Wednesday isoWeekday is 3, so the range begins two days back.
    // Days after today are left out, as in dateWindow, which ends at tomorrow's midnight.
    if (key == "week") return !day.isBefore(addLocalDays(today, -(isoWeekday(today) - 1))) && !day.isAfter(today);
    if (key == "month") {
        const auto d = day.fields();
        const auto t = today.fields();
        return d.year == t.year && d.month == t.month && !day.isAfter(today);
    }
    // With no day picked yet, "custom" filters nothing; dateWindow gives no window in that case
    // either.
    if (key == "custom") return !filter.selectedDate || day == startOfLocalDay(*filter.selectedDate);
    return true;
}

// One matching tender is enough, so a receipt split between cash and card shows under both. A sale
// without payments passes only "all".
bool matchesPayment(const Sale& sale, const std::string& key) {
    if (key == "all") return true;
    return std::any_of(sale.payments.begin(), sale.payments.end(), [&](const Payment& payment) {
        if (key == "other")
            return payment.method == PaymentMethod::other || payment.method == PaymentMethod::bankTransfer;
        return name(payment.method) == key;
    });
}

bool matchesSync(const Sale& sale, const std::string& key, const std::set<std::string>& failedSaleSyncIds) {
    if (key == "local") return !sale.syncedAt;
    if (key == "synced") return sale.syncedAt.has_value();
    // An id still in the failed set after its sale has synced no longer counts as failed.
    if (key == "failed") return !sale.syncedAt && failedSaleSyncIds.count(sale.id) > 0;
    return true;
}

// The local-day window [from, before) of a date key; nullopt for "all" and unknown keys.
std::optional<std::pair<DateTime, DateTime>> dateWindow(const SalesHistoryFilter& filter, const DateTime& now) {
    // The window must cover every sale matchesDate accepts, because one the store leaves out never
    // reaches the predicate. The end is exclusive and both bounds are calendar midnights, so a day
    // window stays right when the day has 23 or 25 hours.
    const DateTime today = startOfLocalDay(now);
    const DateTime tomorrow = addLocalDays(today, 1);
    const std::string& key = filter.dateFilter;
    if (key == "today") return std::pair{today, tomorrow};
    if (key == "yesterday") return std::pair{addLocalDays(today, -1), today};
    if (key == "week") return std::pair{addLocalDays(today, -(isoWeekday(today) - 1)), tomorrow};
    if (key == "month") {
        const auto t = today.fields();
        return std::pair{localMidnight(t.year, t.month, 1), tomorrow};
    }
    if (key == "custom" && filter.selectedDate) {
        const DateTime day = startOfLocalDay(*filter.selectedDate);
        return std::pair{day, addLocalDays(day, 1)};
    }
    return std::nullopt;
}

}  // namespace

bool SalesHistoryFilter::anyFilterActive() const {
    return dateFilter != "all" || statusFilter != "all" || paymentFilter != "all" || syncFilter != "all";
}

int SalesHistoryFilter::activeMenuFilterCount() const {
    // Each comparison adds 0 or 1, so refunded and cash with sync on "all" gives 2.
    return (statusFilter != "all") + (paymentFilter != "all") + (syncFilter != "all");
}

std::string_view dateFilterLabel(std::string_view key) {
    return labelIn({{"all", "All"},
                    {"today", "Today"},
                    {"week", "This week"},
                    {"yesterday", "Yesterday"},
                    {"month", "This month"},
                    {"custom", "Pick date"}},
                   key);
}

std::string_view statusFilterLabel(std::string_view key) {
    return labelIn({{"all", "All status"}, {"completed", "Completed"}, {"refunded", "Refunded"}}, key);
}

std::string_view paymentFilterLabel(std::string_view key) {
    // Each method as receipts and reports name it.
    return labelIn({{"all", "All"},
                    {"cash", label(PaymentMethod::cash)},
                    {"mobileMoney", label(PaymentMethod::mobileMoney)},
                    {"card", label(PaymentMethod::card)},
                    {"other", "Other"}},
                   key);
}

std::string_view syncFilterLabel(std::string_view key) {
    return labelIn({{"all", "All"}, {"local", "Here"}, {"synced", "Cloud"}, {"failed", "Sync issue"}}, key);
}

// Times on the same local day give the same midnight, which lets matchesDate compare whole days
// with ==.
DateTime startOfLocalDay(const DateTime& time) {
    const auto f = time.toLocal().fields();
    return localMidnight(f.year, f.month, f.day);
}

std::string salesSearchText(const Sale& sale) {
    const auto local = sale.createdAt.toLocal().fields();
    std::vector<std::string> parts = {receiptNumberForSale(sale),
                                      receiptLabelFor(sale),
                                      sale.id,
                                      sale.operatorId,
                                      sale.customerId.value_or(""),
                                      sale.customerName.value_or(""),
                                      sale.originalSaleId.value_or(""),
                                      sale.notes.value_or("")};
    std::string payments;
    for (std::size_t i = 0; i < sale.payments.size(); ++i) payments += (i ? " " : "") + paymentWords(sale.payments[i]);
    parts.push_back(std::move(payments));
    std::string products;
    for (std::size_t i = 0; i < sale.lines.size(); ++i) products += (i ? " " : "") + sale.lines[i].productName;
    parts.push_back(std::move(products));
    // For 5 March 2024 at 09:07 the three forms are 2024-03-05, 05/03/2024 and 05/03/2024 09:07.
    // Days and months are zero-padded, so a search for 5/3/2024 does not match.
    parts.push_back(fmt::format("{}-{:02d}-{:02d}", local.year, local.month, local.day));
    parts.push_back(fmt::format("{:02d}/{:02d}/{}", local.day, local.month, local.year));
    parts.push_back(
        fmt::format("{:02d}/{:02d}/{} {:02d}:{:02d}", local.day, local.month, local.year, local.hour, local.minute));
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? " " : "") + parts[i];
    return text::asciiLower(joined);
}

bool matchesSalesHistoryFilters(const Sale& sale, const SalesHistoryFilter& filter,
                                const std::set<std::string>& failedSaleSyncIds, const DateTime& now) {
    // The query must be lowered by the same function as the search text, or letters of different
    // case would not meet. A blank query skips building that text.
    const std::string query = text::asciiLower(text::trim(filter.query));
    // The query is looked for as one run of characters, spaces included, not word by word.
    if (!query.empty() && salesSearchText(sale).find(query) == std::string::npos) return false;
    if (!matchesDate(sale, filter, now)) return false;
    if (filter.statusFilter != "all" && name(sale.status) != filter.statusFilter) return false;
    if (!matchesPayment(sale, filter.paymentFilter)) return false;
    return matchesSync(sale, filter.syncFilter, failedSaleSyncIds);
}

SalesHistoryQuery salesHistoryStoreQuery(const SalesHistoryFilter& filter, const ScopeFilter& scope,
                                         const std::set<std::string>& failedSaleSyncIds, const DateTime& now) {
    SalesHistoryQuery query{.scope = scope};
    if (filter.statusFilter == "completed") query.statuses = {SaleStatus::completed};
    if (filter.statusFilter == "refunded") query.statuses = {SaleStatus::refunded};
    if (const auto window = dateWindow(filter, now)) {
        query.createdFrom = window->first;
        query.createdBefore = window->second;
    }
    if (filter.syncFilter == "local") query.synced = false;
    if (filter.syncFilter == "synced") query.synced = true;
    // Mirrors matchesSync, where a failed sale must be both unsynced and in the failed set.
    if (filter.syncFilter == "failed") {
        query.synced = false;
        query.saleIds = std::vector<std::string>(failedSaleSyncIds.begin(), failedSaleSyncIds.end());
    }
    if (filter.paymentFilter == "other") query.paymentMethods = {PaymentMethod::other, PaymentMethod::bankTransfer};
    // At most one of the three names equals the key; "all" and "other" match none and leave the
    // methods as set above.
    for (PaymentMethod method : {PaymentMethod::cash, PaymentMethod::mobileMoney, PaymentMethod::card}) {
        if (filter.paymentFilter == name(method)) query.paymentMethods = {method};
    }
    return query;
}

}  // namespace pos
