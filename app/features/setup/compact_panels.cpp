/*
 * Draws the compact cards of label and value lines and the scrolling tab body that holds widgets
 * one under the other. A panel receives plain row data, keeps one CompactSettingRow per entry and
 * compares new data with what each row already holds, so a refresh touches only what changed. A
 * row passes its data on to its dot and its two labels, then shares out its width between them.
 * Detail rows take the same path, but inside an expandable section that exists only after the
 * first non-empty group has been set.
 */
#include "features/setup/compact_panels.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "design_system/components/expandable_section.h"
#include "design_system/foundation/accessibility.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/plain_scroll_area.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"

namespace pos {

namespace {

// A 6 px dot in a tone's colour.
class ToneDot : public QWidget {
public:
    explicit ToneDot(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(6, 6); }
    void setTone(StatusTone tone) {
        _tone = tone;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(compactToneColor(_tone));
        painter.drawEllipse(rect());
    }

private:
    StatusTone _tone = StatusTone::neutral;
};

}  // namespace

// Neutral leaves the switch and shares the grey return at the end, so a value outside the listed
// tones also gets a defined colour.
QColor compactToneColor(StatusTone tone) {
    switch (tone) {
        case StatusTone::info:
            return QColor(0x0B, 0x6C, 0xF0);
        case StatusTone::success:
            return QColor(0x35, 0xA8, 0x53);
        case StatusTone::warning:
            return QColor(0xE0, 0x8A, 0x12);
        case StatusTone::danger:
            return QColor(0xD8, 0x4A, 0x4A);
        case StatusTone::neutral:
            break;
    }
    return QColor(0x55, 0x5B, 0x67);
}

CompactSettingRow::CompactSettingRow(const CompactSettingRowData& data, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 5, 0, 5);
    row->setSpacing(8);
    _dot = new ToneDot(this);
    _label = new ElidedLabel(TextRole::bodySmall, this);
    _label->setFixedWidth(kLabelWidth);
    _label->setColorToken(&AppSemanticColors::inkSoft);
    _value = new ElidedLabel(TextRole::bodySmall, this);
    _value->setRole(TextRole::bodySmall, 700);
    _value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The colour is worked out from _data.tone whenever the label asks for it, so setData only has
    // to store the new tone and request a repaint.
    _value->setColorSource([this](const QWidget*) { return compactToneColor(_data.tone); });
    row->addWidget(_dot, 0, Qt::AlignVCenter);
    row->addWidget(_label);
    row->addWidget(_value, 1);
    a11y::setRole(this, QAccessible::StaticText);
    // Comes last because setData writes to the dot and both labels, which must exist by then.
    setData(data);
}

// Replaces the row's whole content. _data is stored first because the value label's colour source
// reads its tone from there.
void CompactSettingRow::setData(const CompactSettingRowData& data) {
    _data = data;
    // _dot is declared as a plain QWidget because ToneDot is local to this source file; the cast
    // holds as long as the constructor puts nothing but a ToneDot there.
    static_cast<ToneDot*>(_dot)->setTone(data.tone);
    _label->setText(data.label);
    _value->setText(data.value);
    // A tone can change while the text stays the same, so the repaint is requested explicitly.
    _value->update();
    setAccessibleName(data.label + QStringLiteral(": ") + data.value);
    // New texts change the natural widths without any resize event, so the label has to be fitted
    // again here.
    fitLabel();
}

void CompactSettingRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitLabel();
}

// Room is the row's width less the dot, the two 8 px gaps and the value's full text. The 2 * 8
// must follow the spacing set in the constructor.
void CompactSettingRow::fitLabel() {
    // Long labels ("Hotel reservations: manage") take the room a short value leaves; the value keeps priority.
    const int room = width() - _dot->width() - 2 * 8 - _value->naturalWidth();
    // In a 300 px row with a 60 px value, room is 300 - 6 - 16 - 60 = 218: a 200 px label gets
    // 200, a 250 px one is held to 218, and a 100 px one keeps the 144 px slot. The outer max also
    // covers a small or negative room.
    _label->setFixedWidth(std::max(kLabelWidth, std::min(_label->naturalWidth(), room)));
}

CompactSettingsPanel::CompactSettingsPanel(const QString& title, QWidget* trailing, QWidget* parent)
    : SurfaceBox(
          [](const QWidget* self) {
              const AppSemanticColors& c = appColors(self);
              return BoxStyle{color(c.surfaceCard), color(c.stroke), 7};
          },
          parent),
      _trailing(trailing) {
    setAccessibleName(title);
    a11y::setRole(this, QAccessible::Grouping);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(12, 10, 12, 10);
    _column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    _title = new ElidedLabel(title, TextRole::titleSmall, this);
    _title->setRole(TextRole::titleSmall, 800);
    a11y::setRole(_title, QAccessible::Heading);
    header->addWidget(_title, 1);
    if (trailing) header->addWidget(trailing, 0, Qt::AlignVCenter);
    _column->addLayout(header);
    _rowsBox = new QWidget(this);
    _rowsLayout = new QVBoxLayout(_rowsBox);
    _rowsLayout->setContentsMargins(0, 0, 0, 0);
    _rowsLayout->setSpacing(0);
    _column->addWidget(_rowsBox);
    // Not placed in the column here; setDetails hands it to the section it creates for the first
    // group that has something to show.
    _detailsBox = new QWidget;
    _detailsLayout = new QVBoxLayout(_detailsBox);
    _detailsLayout->setContentsMargins(0, 0, 0, 0);
    _detailsLayout->setSpacing(0);
    // Maximum makes the size hint the upper limit of the height, so spare space in a tall tab does
    // not stretch the card.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

QString CompactSettingsPanel::title() const { return _title->text(); }

// Rebuilds the rows only when their number changes; otherwise each row is updated at its position.
// Going from three rows to four replaces all of them, so pointers obtained from row() must not be
// kept across such a call.
void CompactSettingsPanel::setRows(const std::vector<CompactSettingRowData>& rows) {
    if (rows.size() != _rows.size()) {
        // takeAt gives up ownership of the layout item but not of its widget, so both are disposed
        // of. Going through the layout also removes the dividers, which _rows does not list.
        // deleteLater lets a widget finish an event it may be handling.
        while (QLayoutItem* item = _rowsLayout->takeAt(0)) {
            if (QWidget* widget = item->widget()) widget->deleteLater();
            delete item;
        }
        _rows.clear();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // A divider goes before each row but the first, so three rows get two dividers.
            if (i > 0) _rowsLayout->addWidget(new Divider(_rowsBox));
            auto* row = new CompactSettingRow(rows[i], _rowsBox);
            _rowsLayout->addWidget(row);
            _rows.push_back(row);
        }
        return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!(_rows[i]->data() == rows[i])) _rows[i]->setData(rows[i]);
    }
}

// Creates the section once and from then on only hides or shows it. An empty list differs in size
// from a filled one, so it also clears the old detail rows.
void CompactSettingsPanel::setDetails(const QString& title, const std::vector<CompactSettingRowData>& details) {
    const bool shown = !title.isEmpty() && !details.empty();
    if (!_detailsSection && shown) {
        _detailsSection = new ExpandableSection(title, _detailsBox, this);
        _detailsSection->headerButton()->setObjectName(QStringLiteral("compactPanelDetails"));
        _column->addWidget(_detailsSection);
    }
    // Nothing has been shown so far and there is nothing to show now.
    if (!_detailsSection) return;
    _detailsSection->setVisible(shown);
    _detailsSection->headerButton()->setText(title);
    _detailsSection->headerButton()->setAccessibleName(title);
    if (details.size() != _details.size()) {
        while (QLayoutItem* item = _detailsLayout->takeAt(0)) {
            if (QWidget* widget = item->widget()) widget->deleteLater();
            delete item;
        }
        _details.clear();
        for (const CompactSettingRowData& data : details) {
            auto* row = new CompactSettingRow(data, _detailsBox);
            _detailsLayout->addWidget(row);
            _details.push_back(row);
        }
        return;
    }
    for (std::size_t i = 0; i < details.size(); ++i) {
        if (!(_details[i]->data() == details[i])) _details[i]->setData(details[i]);
    }
}

std::vector<CompactSettingRowData> CompactSettingsPanel::rows() const {
    std::vector<CompactSettingRowData> out;
    for (const CompactSettingRow* row : _rows) out.push_back(row->data());
    return out;
}

std::vector<CompactSettingRowData> CompactSettingsPanel::details() const {
    std::vector<CompactSettingRowData> out;
    for (const CompactSettingRow* row : _details) out.push_back(row->data());
    return out;
}

// With duplicate labels the first row wins. The pointer stays the panel's and is good until the
// number of rows changes.
CompactSettingRow* CompactSettingsPanel::row(const QString& label) const {
    for (CompactSettingRow* row : _rows) {
        if (row->data().label == label) return row;
    }
    return nullptr;
}

CompactSettingRow* CompactSettingsPanel::detail(const QString& label) const {
    for (CompactSettingRow* row : _details) {
        if (row->data().label == label) return row;
    }
    return nullptr;
}

CompactTabBody::CompactTabBody(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    _content = new QWidget;
    _content->setAutoFillBackground(false);
    _column = new QVBoxLayout(_content);
    _column->setContentsMargins(0, 8, 0, 12);
    _column->setSpacing(8);
    // This stretch stays the last item and takes up spare height, which keeps the children at the
    // top.
    _column->addStretch(1);
    setWidget(_content);
}

// Inserts just before the closing stretch: with two children the count is 3, so the new one goes
// to index 2. The layout gives the child its new parent.
void CompactTabBody::addChild(QWidget* child) { _column->insertWidget(_column->count() - 1, child); }

}  // namespace pos
