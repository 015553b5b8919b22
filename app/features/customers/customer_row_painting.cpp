/*
 * Fills the row's rectangle with the tint when the style option marks it selected, otherwise with
 * the colour the member pointer picks, then draws the divider on top along the bottom edge, inside
 * the rectangle.
 */
#include "features/customers/customer_row_painting.h"

#include <QPainter>
#include <QStyleOptionViewItem>

#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"

namespace pos {

void paintCustomerRow(QPainter& painter, const QStyleOptionViewItem& option, QRgb AppSemanticColors::*fill) {
    const AppSemanticColors& c = appColors(option.widget);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    painter.fillRect(option.rect, selected ? color(c.primaryTint) : color(c.*fill));
    painter.setPen(color(c.stroke));
    painter.drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
}

}  // namespace pos
