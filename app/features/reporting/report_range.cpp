/*
 * Turns a report's range choice into local time bounds, screen labels and file names. To get the
 * bounds it reduces the current time to a local calendar day, moves by whole QDate days or months,
 * and only then converts back to times.
 */
#include "features/reporting/report_range.h"

#include <algorithm>

namespace pos::report_range {

DateTime startOfDay(const QDate& day) { return DateTime::local(day.year(), day.month(), day.day()); }

// Converts to local time before reading the date: 23:30 UTC on 4 March is already 5 March in a
// zone one hour ahead.
QDate localDay(const DateTime& time) {
    const auto f = time.toLocal().fields();
    return QDate(f.year, f.month, f.day);
}

namespace {

DateTime endOfDay(const QDate& day) { return startOfDay(day.addDays(1)).addMicros(-1); }

}  // namespace

ReportBounds bounds(ReportsDateRange range, const DateTime& now, const std::optional<ReportDayRange>& custom) {
    const QDate today = localDay(now);
    switch (range) {
        case ReportsDateRange::all:
            return {};
        case ReportsDateRange::today:
            return {startOfDay(today), endOfDay(today)};
        case ReportsDateRange::yesterday:
            return {startOfDay(today.addDays(-1)), endOfDay(today.addDays(-1))};
        case ReportsDateRange::week:
            // dayOfWeek runs from 1 for Monday to 7 for Sunday, so Monday steps back 0 days and
            // Sunday 6. The week ends today, not on the coming Sunday.
            return {startOfDay(today.addDays(-(today.dayOfWeek() - 1))), endOfDay(today)};
        case ReportsDateRange::month: {
            const QDate first(today.year(), today.month(), 1);
            // Unlike the week, the month runs to its last day: on 10 February 2024 the end is 1
            // March less one microsecond, 29 February 23:59:59.999999.
            return {startOfDay(first), startOfDay(first.addMonths(1)).addMicros(-1)};
        }
        case ReportsDateRange::custom:
            // Until days are picked, a custom range is as open as all.
            if (!custom) return {};
            return {startOfDay(custom->first), endOfDay(custom->last)};
    }
    return {};
}

QString shortDate(const QDate& day) { return day.toString(QStringLiteral("MM/dd")); }

QString label(ReportsDateRange range, const std::optional<ReportDayRange>& custom) {
    switch (range) {
        case ReportsDateRange::all:
            return QStringLiteral("All history");
        case ReportsDateRange::today:
            return QStringLiteral("Today");
        case ReportsDateRange::yesterday:
            return QStringLiteral("Yesterday");
        case ReportsDateRange::week:
            return QStringLiteral("This week");
        case ReportsDateRange::month:
            return QStringLiteral("This month");
        case ReportsDateRange::custom:
            if (!custom) return QStringLiteral("Custom");
            return shortDate(custom->first) + QStringLiteral(" - ") + shortDate(custom->last);
    }
    return {};
}

std::string name(ReportsDateRange range) {
    switch (range) {
        case ReportsDateRange::all:
            return "all";
        case ReportsDateRange::today:
            return "today";
        case ReportsDateRange::yesterday:
            return "yesterday";
        case ReportsDateRange::week:
            return "week";
        case ReportsDateRange::month:
            return "month";
        case ReportsDateRange::custom:
            return "custom";
    }
    return "all";
}

std::string fileTimeStamp(const DateTime& now) {
    std::string text = now.toLocal().toIso8601();
    // Windows forbids colons in file names. Replacing the dot as well keeps the time from looking
    // like the start of an extension.
    std::replace(text.begin(), text.end(), ':', '-');
    std::replace(text.begin(), text.end(), '.', '-');
    return text;
}

std::string documentFileName(ReportsDateRange range, const std::string& extension, const DateTime& now) {
    return "nelbar-report-" + name(range) + "-" + fileTimeStamp(now) + "." + extension;
}

QString ensureExtension(const QString& path, const QString& extension) {
    // The dot is part of the test, so reportcsv becomes reportcsv.csv.
    const QString ending = QStringLiteral(".") + extension;
    return path.endsWith(ending, Qt::CaseInsensitive) ? path : path + ending;
}

}  // namespace pos::report_range
