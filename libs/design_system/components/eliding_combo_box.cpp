/*
 * Paints a combo box in two steps, the frame and then the label, shortening the text in between.
 */
#include "design_system/components/eliding_combo_box.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace pos {

void ElidingComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // Only the style option is changed, so the box's own currentText() still gives the full entry.
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace pos
