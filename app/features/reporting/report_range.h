#pragma once

#include <optional>
#include <string>

#include <QDate>
#include <QString>

#include "core_domain/value_objects/date_time.h"

namespace pos {

enum class ReportsDateRange { all, today, yesterday, week, month, custom };

// First and last calendar day of a custom range, both included.
struct ReportDayRange {
    QDate first;
    QDate last;
    bool operator==(const ReportDayRange&) const = default;
};

// Inclusive local bounds; a missing bound is open.
struct ReportBounds {
    std::optional<DateTime> start;
    std::optional<DateTime> end;
};

namespace report_range {

// Local midnight of a calendar day.
DateTime startOfDay(const QDate& day);
QDate localDay(const DateTime& time);
// Bounds step by calendar days, so a day of 23 or 25 hours keeps its own length.
ReportBounds bounds(ReportsDateRange range, const DateTime& now, const std::optional<ReportDayRange>& custom);
// "12/25": month first.
QString shortDate(const QDate& day);
QString label(ReportsDateRange range, const std::optional<ReportDayRange>& custom);
// "all", "today", "yesterday", "week", "month", "custom".
std::string name(ReportsDateRange range);
// The local time in ISO form with ":" and "." replaced by "-": "2026-03-05T14-07-09-120".
std::string fileTimeStamp(const DateTime& now);
// "nelbar-report-<range>-<time>.<extension>"
std::string documentFileName(ReportsDateRange range, const std::string& extension, const DateTime& now);
// The path as given when it already ends in "." + extension (any letter case), else with it appended.
QString ensureExtension(const QString& path, const QString& extension);

}  // namespace report_range
}  // namespace pos
