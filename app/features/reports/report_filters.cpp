/*
 * Turns customers, shifts and receipts into pickable filter options, and checks a stored filter
 * choice against the ids those records name. Ids are trimmed before they are compared, so options,
 * id sets and stored choices meet on the same text. Customer and shift records are read before
 * receipts, so a receipt adds an option only for an id that no record holds. lists() makes
 * options, ids and search keys from one read; matches() then works on options and keys alone,
 * paired by index.
 */
#include "features/reports/report_filters.h"
#include <QString>

#include <algorithm>
#include <set>
#include <tuple>

#include "core_domain/text.h"
#include "core_domain/value_objects/date_time_text.h"

namespace pos {

namespace {

// Label, detail and value joined in `joined` (kept from option to option, so a search through many options does not
// grow a string for each), in lower case.
std::string searchableText(const ReportFilterOption& option, std::string& joined) {
    // The parts are parted by spaces, so a query can run across them: label "Ama", detail "024",
    // value "c1" gives "ama 024 c1", which holds "ama 02".
    joined.assign(option.label).append(" ").append(option.detail).append(" ").append(option.value);
    return text::asciiLower(joined);
}

}  // namespace

namespace report_filters {
namespace {

// A missing value and a blank one both come out as an empty string, so callers test empty() alone.
std::string trimmed(const std::optional<std::string>& value) { return text::trim(value.value_or("")); }

// Returns pointers into `sales`, which must outlive the result. Receipts of the same moment go by
// larger id first, so their order does not hang on the input order.
std::vector<const Sale*> newestFirst(std::span<const Sale> sales) {
    std::vector<const Sale*> sorted;
    for (const auto& sale : sales) sorted.push_back(&sale);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Sale* a, const Sale* b) {
        if (a->createdAt != b->createdAt) return a->createdAt > b->createdAt;
        return a->id > b->id;
    });
    return sorted;
}

// The trimmed ids the records and the receipts name, blanks left out.
template <class Record>
std::unordered_set<std::string> namedIds(std::span<const Record> records, std::string Record::*recordId,
                                         std::span<const Sale> sales, std::optional<std::string> Sale::*saleId) {
    std::unordered_set<std::string> ids;
    for (const Record& record : records) ids.insert(text::trim(record.*recordId));
    for (const Sale& sale : sales) ids.insert(trimmed(sale.*saleId));
    // Blank ids from both loops collapse into one empty string in the set, so a single erase
    // removes them all.
    ids.erase(std::string());
    return ids;
}

std::unordered_set<std::string> customerIds(std::span<const Customer> customers, std::span<const Sale> sales) {
    return namedIds(customers, &Customer::id, sales, &Sale::customerId);
}

std::unordered_set<std::string> shiftIds(std::span<const SessionRecord> sessions, std::span<const Sale> sales) {
    return namedIds(sessions, &SessionRecord::id, sales, &Sale::sessionId);
}

}  // namespace

std::string shortIdentity(const std::string& id) {
    const auto value = text::trim(id);
    // Ids are ASCII; count characters, not bytes, anyway so a stray multi-byte id is never cut mid-character.
    const auto u32 = QString::fromStdString(value).toStdU32String();
    // An id of 15 characters, "ABCDEFGHIJKLMNO", becomes "…BCDEFGHIJKLMNO"; one of 14 is returned
    // whole.
    if (u32.size() <= 14) return value;
    return "…" + QString::fromStdU32String(u32.substr(u32.size() - 14)).toStdString();
}

std::vector<ReportFilterOption> customerOptions(std::span<const Customer> customers, std::span<const Sale> sales) {
    std::vector<ReportFilterOption> options;
    // Shared by both loops: the first record with an id wins, and a receipt cannot list that
    // customer again.
    std::set<std::string> seen;
    for (const auto& customer : customers) {
        const auto id = text::trim(customer.id);
        if (id.empty() || !seen.insert(id).second) continue;
        std::string detail;
        // Phone comes before email, and the separator is added only once something stands before
        // it, so a lone email has no leading bullet.
        for (const auto& part : {trimmed(customer.phone), trimmed(customer.email)}) {
            if (part.empty()) continue;
            detail += (detail.empty() ? "" : " • ") + part;
        }
        const auto name = text::trim(customer.name);
        options.push_back({id, name.empty() ? "Customer" : name, detail});
    }
    // Going newest first means the first receipt met for an id names it. If that name is blank the
    // fallback label is used, whatever older receipts hold.
    for (const auto* sale : newestFirst(sales)) {
        const auto id = trimmed(sale->customerId);
        if (id.empty() || !seen.insert(id).second) continue;
        const auto name = trimmed(sale->customerName);
        options.push_back({id, name.empty() ? "Historical customer" : name, "Receipt history • " + shortIdentity(id)});
    }
    // Labels compare in lower case; equal labels fall back to the id, which is unique here, so the
    // order is fully settled. std::cref lets the tuple refer to the id instead of copying it at
    // each comparison.
    std::stable_sort(options.begin(), options.end(), [](const auto& a, const auto& b) {
        return std::make_tuple(text::asciiLower(a.label), std::cref(a.value)) <
               std::make_tuple(text::asciiLower(b.label), std::cref(b.value));
    });
    return options;
}

// staffName must hold a callable, since it is called unchecked for each listed shift record and an
// empty std::function throws.
std::vector<ReportFilterOption> shiftOptions(std::span<const SessionRecord> sessions, std::span<const Sale> sales,
                                             const std::function<std::string(const std::string&)>& staffName) {
    std::vector<const SessionRecord*> sorted;
    for (const auto& session : sessions) sorted.push_back(&session);
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
        if (a->openedAt != b->openedAt) return a->openedAt > b->openedAt;
        return a->id > b->id;
    });
    std::vector<ReportFilterOption> options;
    std::set<std::string> seen;
    for (const auto* session : sorted) {
        const auto id = text::trim(session->id);
        if (id.empty() || !seen.insert(id).second) continue;
        options.push_back({id, formatDateTime(session->openedAt.toLocal()) + " • " + (session->closedAt ? "closed" : "open"),
                           staffName(session->operatorId) + " • " + shortIdentity(id)});
    }
    // Recovered shifts are appended and not sorted in, so they stand after the recorded shifts
    // even when their receipts are newer.
    for (const auto* sale : newestFirst(sales)) {
        const auto id = trimmed(sale->sessionId);
        if (id.empty() || !seen.insert(id).second) continue;
        options.push_back({id, "Recovered shift • " + formatDateTime(sale->createdAt.toLocal()), shortIdentity(id)});
    }
    return options;
}

// Returns the trimmed text, not the stored one: " c1 " with "c1" known gives "c1".
std::optional<std::string> active(const std::optional<std::string>& stored,
                                  const std::unordered_set<std::string>& known) {
    std::string value = trimmed(stored);
    if (value.empty() || !known.contains(value)) return std::nullopt;
    return value;
}

// Gathers the id set anew on each call; with a ReportFilterLists at hand, active() on its
// customerIds gives the same answer without that work.
std::optional<std::string> activeCustomer(const std::optional<std::string>& stored, std::span<const Customer> customers,
                                          std::span<const Sale> sales) {
    return active(stored, customerIds(customers, sales));
}

std::optional<std::string> activeShift(const std::optional<std::string>& stored, std::span<const SessionRecord> sessions,
                                       std::span<const Sale> sales) {
    return active(stored, shiftIds(sessions, sales));
}

ReportFilterLists lists(std::span<const Customer> customers, std::span<const SessionRecord> sessions,
                        std::span<const Sale> sales, const std::function<std::string(const std::string&)>& staffName) {
    ReportFilterLists lists{.customers = customerOptions(customers, sales),
                            .shifts = shiftOptions(sessions, sales, staffName),
                            .customerIds = customerIds(customers, sales),
                            .shiftIds = shiftIds(sessions, sales)};
    // Keys are made from the finished lists because matches() pairs keys[i] with options[i];
    // reordering the options later would need new keys.
    lists.customerKeys = searchKeys(lists.customers);
    lists.shiftKeys = searchKeys(lists.shifts);
    return lists;
}

std::string summary(int activeCount) {
    if (activeCount == 0) return "All sales";
    return std::to_string(activeCount) + " filter" + (activeCount == 1 ? "" : "s");
}

std::string optionLabel(std::span<const ReportFilterOption> options, const std::string& value,
                        const std::string& fallback) {
    // The comparison is exact, so `value` has to be trimmed already, as the options' own values
    // are.
    for (const auto& option : options) {
        if (option.value == value) return option.label;
    }
    return fallback;
}

std::vector<std::string> searchKeys(std::span<const ReportFilterOption> options) {
    std::vector<std::string> keys;
    keys.reserve(options.size());
    std::string joined;
    for (const auto& option : options) keys.push_back(searchableText(option, joined));
    return keys;
}

// `keys` must be at least as long as `options`, since it is indexed without a check. A query of
// spaces alone trims to nothing and counts as blank.
std::vector<ReportFilterOption> matches(std::span<const ReportFilterOption> options, std::span<const std::string> keys,
                                        const std::string& query) {
    const auto needle = text::asciiLower(text::trim(query));
    std::vector<ReportFilterOption> found;
    const std::size_t cap = needle.empty() ? 80 : 200;
    // Stops as soon as the cap is full: with 500 options and a blank query, 80 are looked at and
    // copied.
    for (std::size_t i = 0; i < options.size() && found.size() < cap; ++i) {
        if (needle.empty() || keys[i].find(needle) != std::string::npos) found.push_back(options[i]);
    }
    return found;
}

}  // namespace report_filters
}  // namespace pos
