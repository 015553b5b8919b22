#pragma once

#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <vector>

#include "design_system/foundation/status_palette.h"
#include "design_system/foundation/surface_box.h"

class QVBoxLayout;

namespace pos {

class ElidedLabel;
class ExpandableSection;

// One label and value line of a compact panel, with the tone of its dot and value.
struct CompactSettingRowData {
    QString label;
    QString value;
    StatusTone tone = StatusTone::neutral;

    bool operator==(const CompactSettingRowData&) const = default;
};

// The tone colours of the compact rows: always the light palette's foregrounds, whatever the theme.
QColor compactToneColor(StatusTone tone);

// A dot in the tone's colour, the label in a 144 px slot (wider when its text needs it and the value leaves room)
// and the value right-aligned, bold, in the tone's colour.
class CompactSettingRow : public QWidget {
    Q_OBJECT
public:
    // 128 px cut "Hotel server module" short.
    static constexpr int kLabelWidth = 144;
    explicit CompactSettingRow(const CompactSettingRowData& data, QWidget* parent = nullptr);

    void setData(const CompactSettingRowData& data);
    const CompactSettingRowData& data() const { return _data; }
    ElidedLabel* labelText() const { return _label; }
    ElidedLabel* valueText() const { return _value; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitLabel();

    CompactSettingRowData _data;
    QWidget* _dot;
    ElidedLabel* _label;
    ElidedLabel* _value;
};

// A bordered card of label and value lines: the title on one line with an optional control at its right, the rows
// with thin dividers between them, and a collapsible group of detail rows (closed when first shown). Rows and
// details are updated in place, so an open group stays open across refreshes.
class CompactSettingsPanel : public SurfaceBox {
    Q_OBJECT
public:
    explicit CompactSettingsPanel(const QString& title, QWidget* trailing = nullptr, QWidget* parent = nullptr);

    void setRows(const std::vector<CompactSettingRowData>& rows);
    // No group while the title is empty or there are no details.
    void setDetails(const QString& title, const std::vector<CompactSettingRowData>& details);

    QString title() const;
    QWidget* trailing() const { return _trailing; }
    std::vector<CompactSettingRowData> rows() const;
    std::vector<CompactSettingRowData> details() const;
    // The row or detail with that label, or null.
    CompactSettingRow* row(const QString& label) const;
    CompactSettingRow* detail(const QString& label) const;
    ExpandableSection* detailsSection() const { return _detailsSection; }

private:
    ElidedLabel* _title;
    QWidget* _trailing;
    QWidget* _rowsBox;
    QVBoxLayout* _rowsLayout;
    std::vector<CompactSettingRow*> _rows;
    QWidget* _detailsBox;
    QVBoxLayout* _detailsLayout;
    std::vector<CompactSettingRow*> _details;
    ExpandableSection* _detailsSection = nullptr;
    QVBoxLayout* _column;
};

// The scrolling body of one tab: its children one under the other, 8 px apart, 8 px above the first and 12 px
// below the last.
class CompactTabBody : public QScrollArea {
    Q_OBJECT
public:
    explicit CompactTabBody(QWidget* parent = nullptr);
    void addChild(QWidget* child);
    QWidget* content() const { return _content; }

private:
    QWidget* _content;
    QVBoxLayout* _column;
};

}  // namespace pos
