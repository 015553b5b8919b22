#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/status_palette.h"
#include "reports/sales_report_summary.h"

namespace pos {

class ElidedLabel;
class IconTile;

struct MetricData {
    QString label;
    QString value;
    AppIcon icon = AppIcon::none;
    StatusTone tone = StatusTone::neutral;
};

// Tiles in rows 8 apart: 4 a row from 1200 wide, 3 from 760, else 2.
class MetricWrap : public QWidget {
    Q_OBJECT
public:
    explicit MetricWrap(const std::vector<MetricData>& metrics, QWidget* parent = nullptr);
    // The tiles' figures set in place; false (nothing set) when the metrics are not as many as the tiles.
    bool setMetrics(const std::vector<MetricData>& metrics);
    static int perRow(int width);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {200, heightForWidth(200)}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place(int width);
    QList<QWidget*> _tiles;
};

// One figure: a tone stripe, the icon in a tone box, the label over the value.
class MetricTile : public QWidget {
    Q_OBJECT
public:
    explicit MetricTile(const MetricData& data, QWidget* parent = nullptr);
    const MetricData& data() const { return _data; }
    void setData(const MetricData& data);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MetricData _data;
    IconTile* _icon;
    ElidedLabel* _label;
    ElidedLabel* _value;
};

// A list row: tone marker, title over subtitle, and a value badge or a trailing control.
class ReportRow : public QWidget {
    Q_OBJECT
public:
    // Makes the trailing control under the row it is given.
    using Trailing = std::function<QWidget*(QWidget* row)>;
    ReportRow(const QString& title, const QString& subtitle, const QString& value, StatusTone tone,
              const QString& tooltip = {}, const Trailing& trailing = {}, QWidget* parent = nullptr);
    StatusTone tone() const { return _tone; }
    // The value goes to the value badge; a row with a trailing control keeps the control as it is.
    void setContent(const QString& title, const QString& subtitle, const QString& value, StatusTone tone,
                    const QString& tooltip = {});

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StatusTone _tone;
};

// `count` rows separated by thin dividers, in a list made under `parent`; `row(i, list)` makes row i under it.
QWidget* dividedList(std::size_t count, const std::function<QWidget*(std::size_t, QWidget*)>& row, QWidget* parent);

// A bordered read-only tile: icon, title over subtitle, status badge.
class ManagerActionTile : public QWidget {
    Q_OBJECT
public:
    ManagerActionTile(const QString& title, const QString& subtitle, const QString& status, StatusTone tone,
                      AppIcon icon, QWidget* parent = nullptr);
    void setContent(const QString& title, const QString& subtitle, const QString& status, StatusTone tone,
                    AppIcon icon);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StatusTone _tone;
    IconTile* _icon;
};

// Primary and secondary side by side (3 : 2) from 920 wide, else stacked.
class TwoPaneSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSideBySideFrom = 920;
    explicit TwoPaneSection(QWidget* parent = nullptr);
    // The panes, made with this section as their parent.
    void setPanes(QWidget* primary, QWidget* secondary);
    bool isSideBySide() const { return _sideBySide; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _primary = nullptr;
    QWidget* _secondary = nullptr;
    bool _sideBySide = false;
};

// "Open" without a closing time, else "Closed".
QString shiftStatusLabel(const ShiftReportTotal& line);
// Info while open; warning when the counted difference is 0.01 or more either way; else success.
StatusTone shiftStatusTone(const ShiftReportTotal& line);

// The shift table: a header band and one row per shift line (weights 2:3:3:2:2:2).
QWidget* shiftTableHeader(QWidget* parent);
QWidget* shiftTableRow(const ShiftReportTotal& line, const QString& operatorLabel, QWidget* parent);
// A row made by shiftTableRow showing another line.
void setShiftTableRow(QWidget* row, const ShiftReportTotal& line, const QString& operatorLabel);

}  // namespace pos
