#pragma once

#include <qcoro/qcorotask.h>

#include <QDate>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "features/reporting/report_range.h"
#include "features/reports/report_filters.h"

class QWidget;

namespace pos {

namespace report_dialogs {

// A searchable list of filter options; the chosen option's value, or none when closed. The options are shared, not
// copied: a shop's customer book is tens of thousands of them.
struct PickerSpec {
    QString fieldLabel;
    QString emptyMessage;
    std::shared_ptr<const std::vector<ReportFilterOption>> options;
    // Their searchable texts, one an option (ReportFilterLists' keys).
    std::shared_ptr<const std::vector<std::string>> keys;
    std::optional<std::string> selected;
};
QCoro::Task<std::optional<std::string>> pickFilterOption(QWidget* parent, PickerSpec spec);

// Platform-facing defaults of the reports page.
QCoro::Task<std::optional<QString>> savePath(QWidget* parent, QString title, QString fileName, QString extension);
QCoro::Task<std::optional<ReportDayRange>> dateRange(QWidget* parent, ReportDayRange initial, QDate first, QDate last);

}  // namespace report_dialogs
}  // namespace pos
