/*
 * Checks the date ranges and file names of reports, then the customer and shift options offered as
 * report filters. Range tests compare bounds as local ISO text. The customer search tests follow
 * one path: build options, derive or receive their search keys, then pass both to matches, which
 * needs each key at the same position as its option.
 */
#include <gtest/gtest.h>

#include "features/reporting/report_range.h"
#include "features/reports/report_filters.h"

namespace pos {
namespace {

using report_range::bounds;

// A missing bound reads open. Times are shown as local, with three decimals when they end on a
// whole millisecond and six for the last microsecond of a day, as in 00.000 and 59.999999.
std::string iso(const std::optional<DateTime>& time) { return time ? time->toLocal().toIso8601() : "open"; }

TEST(ReportRange, BoundsStepByCalendarDays) {
    struct Case {
        const char* name;
        DateTime now;
        ReportsDateRange range;
        const char* start;
        const char* end;
    };
    const DateTime monday = DateTime::local(2024, 3, 4, 15, 30);
    const DateTime sunday = DateTime::local(2024, 3, 10, 8);
    // 4 March 2024 is a Monday and 10 March the Sunday after it, so the same week gives one day in
    // one row and seven in the other. December checks that stepping a month crosses into the next
    // year: the end is 1 January 2025 less one microsecond.
    const std::vector<Case> cases = {
        {"today", monday, ReportsDateRange::today, "2024-03-04T00:00:00.000", "2024-03-04T23:59:59.999999"},
        {"yesterday", monday, ReportsDateRange::yesterday, "2024-03-03T00:00:00.000", "2024-03-03T23:59:59.999999"},
        {"week on a Monday", monday, ReportsDateRange::week, "2024-03-04T00:00:00.000", "2024-03-04T23:59:59.999999"},
        {"week on a Sunday", sunday, ReportsDateRange::week, "2024-03-04T00:00:00.000", "2024-03-10T23:59:59.999999"},
        {"month in a leap February", DateTime::local(2024, 2, 10), ReportsDateRange::month, "2024-02-01T00:00:00.000",
         "2024-02-29T23:59:59.999999"},
        {"month in December", DateTime::local(2024, 12, 31, 23), ReportsDateRange::month, "2024-12-01T00:00:00.000",
         "2024-12-31T23:59:59.999999"},
        {"all", monday, ReportsDateRange::all, "open", "open"},
    };
    for (const auto& c : cases) {
        const auto b = bounds(c.range, c.now, std::nullopt);
        EXPECT_EQ(iso(b.start), c.start) << c.name;
        EXPECT_EQ(iso(b.end), c.end) << c.name;
    }
    const ReportDayRange oneDay{QDate(2024, 12, 25), QDate(2024, 12, 25)};
    const auto custom = bounds(ReportsDateRange::custom, monday, oneDay);
    EXPECT_EQ(iso(custom.start), "2024-12-25T00:00:00.000");
    EXPECT_EQ(iso(custom.end), "2024-12-25T23:59:59.999999");
}

TEST(ReportRange, LabelsAndFileNames) {
    // The days fall in two different years, yet the label shows no year. The week label ignores
    // the custom days passed with it.
    const ReportDayRange range{QDate(2024, 12, 25), QDate(2025, 1, 3)};
    EXPECT_EQ(report_range::label(ReportsDateRange::custom, range), "12/25 - 01/03");
    EXPECT_EQ(report_range::label(ReportsDateRange::week, range), "This week");
    EXPECT_EQ(report_range::fileTimeStamp(DateTime::local(2026, 3, 5, 14, 7, 9, 120)), "2026-03-05T14-07-09-120");
    EXPECT_EQ(report_range::documentFileName(ReportsDateRange::month, "pdf", DateTime::local(2026, 3, 5, 14, 7, 9, 120)),
              "nelbar-report-month-2026-03-05T14-07-09-120.pdf");
    struct Case {
        QString path, extension, expected;
    };
    // Only the end of the path counts: r.pdf.txt gains a second ending, while .CSV and .PDF are
    // accepted in capitals and left as typed.
    for (const auto& c : std::vector<Case>{{"a/report.CSV", "csv", "a/report.CSV"},
                                           {"a/report", "csv", "a/report.csv"},
                                           {"r.PDF", "pdf", "r.PDF"},
                                           {"r.pdf.txt", "pdf", "r.pdf.txt.pdf"}}) {
        EXPECT_EQ(report_range::ensureExtension(c.path, c.extension), c.expected);
    }
}

TEST(ReportFilters, OptionsFromRecordsAndReceipts) {
    Customer kofi{.id = "  c-kofi  ", .name = "Kofi"};
    kofi.phone = "024 555 0101";
    kofi.email = "kofi@example.com";
    Sale byName;
    byName.id = "s1";
    byName.customerId = "c-walk-in-regular";
    byName.customerName = "Esi";
    // Copied before byName gets its own date, so both share the customer id. The newer sale, of 1
    // February, supplies the label Esi, although the older one stands first in the list.
    Sale older = byName;
    older.id = "s0";
    older.customerName = "Old name";
    older.createdAt = DateTime::utc(2024, 1, 1);
    byName.createdAt = DateTime::utc(2024, 2, 1);
    Sale nameless;
    nameless.id = "s2";
    nameless.customerId = "c2";
    nameless.sessionId = "remote-shift-from-another-register";
    nameless.createdAt = DateTime::utc(2024, 2, 2, 10, 5);

    const std::vector<Customer> customers{kofi};
    const std::vector<Sale> sales{older, byName, nameless};
    const auto options = report_filters::customerOptions(customers, sales);
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0].label, "Esi");
    // The 17-character id keeps its last 14 characters after the ellipsis, dropping c-w.
    EXPECT_EQ(options[0].detail, "Receipt history • …alk-in-regular");
    EXPECT_EQ(options[1].label, "Historical customer");
    // The blanks around the id are gone, and Kofi comes last because the options are ordered by
    // label.
    EXPECT_EQ(options[2].value, "c-kofi");
    EXPECT_EQ(options[2].detail, "024 555 0101 • kofi@example.com");
    const auto keys = report_filters::searchKeys(options);
    EXPECT_EQ(report_filters::matches(options, keys, " 555 ").size(), 1u);
    EXPECT_EQ(report_filters::matches(options, keys, "C-KOFI").size(), 1u);

    // One option results, since only nameless is given a session id. No session record is passed
    // for it, so the label falls back to that receipt's time.
    const auto shifts = report_filters::shiftOptions({}, sales, [](const std::string&) { return "Staff"; });
    ASSERT_EQ(shifts.size(), 1u);
    EXPECT_EQ(shifts[0].label, "Recovered shift • 02/02/2024 10:05");

    EXPECT_EQ(report_filters::activeCustomer(std::string(" c-kofi "), customers, sales), "c-kofi");
    // An id found among neither the customers nor the sales is dropped, so a stale choice doesn't
    // stay active.
    EXPECT_EQ(report_filters::activeCustomer(std::string("gone"), customers, sales), std::nullopt);
    EXPECT_EQ(report_filters::shortIdentity("12345678901234"), "12345678901234");
    EXPECT_EQ(report_filters::shortIdentity("123456789012345"), "…23456789012345");
    EXPECT_EQ(report_filters::summary(0), "All sales");
    EXPECT_EQ(report_filters::summary(1), "1 filter");
    EXPECT_EQ(report_filters::summary(3), "3 filters");
}

TEST(ReportFilters, SearchShowsEightyBlankAndTwoHundredMatches) {
    std::vector<ReportFilterOption> options;
    for (int i = 0; i < 250; ++i) options.push_back({"id" + std::to_string(i), "Customer " + std::to_string(i), ""});
    const auto keys = report_filters::searchKeys(options);
    // A blank query stops at 80 options. All 250 labels contain customer, but that search stops at
    // 200.
    EXPECT_EQ(report_filters::matches(options, keys, "  ").size(), 80u);
    EXPECT_EQ(report_filters::matches(options, keys, "customer").size(), 200u);
    // The query also fits customers 120 to 129; id12 comes first, as it does in the list.
    EXPECT_EQ(report_filters::matches(options, keys, "customer 12").front().value, "id12");
}

// The lists' prepared search texts stay beside their options once sorted by name: each query finds the option whose
// name, phone or id holds it, in any case.
TEST(ReportFilters, ListsSearchEachOptionByItsOwnText) {
    // Given out of name order, so sorting moves them: Zainab goes from first to last. Keys left in
    // the old order would make ZAINAB find abena instead.
    const std::vector<Customer> customers{{.id = "cust-zm", .name = "Zainab Mensah", .phone = "0244 100 200"},
                                          {.id = "cust-ao", .name = "abena Owusu"},
                                          {.id = "cust-km", .name = "Kojo Mensah", .email = "kojo@shop.gh"}};
    const ReportFilterLists lists = report_filters::lists(customers, {}, {}, [](const std::string&) { return ""; });
    struct Case {
        const char* query;
        std::vector<std::string> found;
    };
    // The query mensah returns Kojo before Zainab, which is the sorted order and not that of the
    // input.
    const std::vector<Case> cases{{"ZAINAB", {"cust-zm"}},  {" 0244 ", {"cust-zm"}},
                                  {"cust-ao", {"cust-ao"}}, {"mensah", {"cust-km", "cust-zm"}},
                                  {"KOJO@", {"cust-km"}},   {"efua", {}}};
    for (const Case& c : cases) {
        std::vector<std::string> found;
        for (const ReportFilterOption& option : report_filters::matches(lists.customers, lists.customerKeys, c.query))
            found.push_back(option.value);
        EXPECT_EQ(found, c.found) << c.query;
    }
}

}  // namespace
}  // namespace pos
